// Splits a 1 MiB Portuguese text into the words the spell checker asks about, beside a bare Intl.Segmenter
// word walk of the same text (the floor), in interleaved rounds; prints MB/s and the ratio of medians. The floor
// walks line by line, as the checker does: V8's segmenter slows down quadratically over one 1 MiB string.
// Run: node bench/spell-tokens.bench.mjs
import { wordTokens } from '../ui/js/editor/spell-highlight.js';

function portugueseText(bytes) {
  const lines = [
    'A reunião de amanhã começa às nove; levar o orçamento revisado e as atas da última sessão.',
    'Ver `codigo_interno` e o [[Plano de ação]] antes de enviar para ana@example.com ou https://exemplo.com.br/a.',
    '- [ ] conferir a programação do evento em São João del-Rei',
    '```',
    'const naoEhTexto = "isto fica fora da verificação";',
    '```',
    'Coração, informação, pão e maçã: palavras acentuadas não devem custar mais do que as outras.',
    '',
  ];
  let out = '';
  for (let i = 0; out.length < bytes; i++) out += `${lines[i % lines.length]}\n`;
  return out.slice(0, bytes);
}

const text = portugueseText(1024 * 1024);
const segmenter = new Intl.Segmenter('pt-BR', { granularity: 'word' });
const floor = (t) => {
  let n = 0;
  for (const line of t.split('\n')) for (const s of segmenter.segment(line)) if (s.isWordLike) n += 1;
  return n;
};
const ours = (t) => wordTokens(t, 'pt-BR').length;

const time = (fn) => {
  const started = performance.now();
  fn(text);
  return (performance.now() - started) / 1000;
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

for (let i = 0; i < 2; i++) { ours(text); floor(text); }
const a = [];
const b = [];
for (let round = 0; round < 7; round++) { a.push(time(ours)); b.push(time(floor)); }
const mbps = (s) => (text.length / (1024 * 1024) / s).toFixed(1);
console.log(`wordTokens        ${mbps(median(a))} MB/s`);
console.log(`Intl.Segmenter    ${mbps(median(b))} MB/s`);
console.log(`ratio (ours time / floor time): ${(median(a) / median(b)).toFixed(2)} (goal within 2)`);
