// Reads and writes a 1 MiB topics outline (20,000 topics) with parseOutline + serializeOutline and prints MB/s
// beside splitting the same text into lines (the floor). Goal: at least 0.2x the floor.
// Run: node bench/outliner.bench.mjs
import { parseOutline, serializeOutline } from '../ui/js/core/outliner.js';

function outline(topics) {
  const shapes = [
    (i) => `- Tópico ${i} com **negrito** e um [[link]]`,
    (i) => `  - filho ${i}\n    continua na linha seguinte`,
    (i) => `    1. neto numerado ${i}`,
    (i) => `  * outro filho ${i}\n    <!-- vusk:highlight -->`,
    (i) => `- ![imagem ${i}](media:${'a'.repeat(64)}.png)\n  <!-- vusk:layout align=center width=50 -->`,
    (i) => `- \`\`\`js\n  const x = ${i};\n  \`\`\``,
    () => '',
    (i) => `Parágrafo solto ${i}`,
  ];
  const lines = [];
  for (let i = 0; i < topics; i += 1) lines.push(shapes[i % shapes.length](i));
  return lines.join('\n');
}

// MB/s of one run of `fn` over `text`, after a warm-up.
function speed(fn, text, runs = 4) {
  const started = performance.now();
  for (let i = 0; i < runs; i += 1) fn(text);
  return (text.length * runs) / (1024 * 1024) / ((performance.now() - started) / 1000);
}

let text = outline(20000);
while (text.length < 1024 * 1024) text += `\n${outline(1000)}`;
const rows = parseOutline(text);
if (serializeOutline(rows) !== text) throw new Error('round trip differs');
console.log(`outline of ${(text.length / 1048576).toFixed(2)} MiB, ${rows.length} rows`);
const edited = parseOutline(text);
for (const row of edited) if (row.marker !== null) delete row.raw;
const cases = [
  ['split into lines (floor)', (t) => t.split('\n').length],
  ['parseOutline + serializeOutline', (t) => serializeOutline(parseOutline(t)).length],
  ['serializeOutline after a restructure', () => serializeOutline(edited).length],
];
// Interleaved rounds of the same text in the same run, medians: a busy machine slows all cases of a round alike.
for (const [, fn] of cases) speed(fn, text, 3);
const rounds = cases.map(() => []);
for (let round = 0; round < 15; round += 1) cases.forEach(([, fn], i) => rounds[i].push(speed(fn, text)));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const speeds = rounds.map(median);
const [floor, ours] = speeds;
cases.forEach(([name], i) => {
  console.log(`${name.padEnd(38)} ${speeds[i].toFixed(1)} MB/s  ${(speeds[i] / floor).toFixed(2)}x the floor`);
});
console.log(`ratio (ours / floor): ${(ours / floor).toFixed(2)} (goal >= 0.2)`);
console.log(['@bench', 'read + write a 1 MiB outline', `${ours.toFixed(1)} MB/s`, 'split into lines',
  `${floor.toFixed(1)} MB/s`, (ours / floor).toFixed(2)].join('\t'));
