// Where an idle process tree's memory lies, from the mappings bench/startup_memory.sh keeps under SMAPS=dir:
// per process, its PSS and its anonymous memory, and the PSS by kind of mapping (heap and anonymous memory,
// libraries, shared memory, other files). Rss of file mappings is given too: their PSS depends on what else runs
// on the machine. Run: node bench/smaps-summary.mjs dir/<side>-<round>... Not a test.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

function kind(name) {
  if (name === '' || name === '[heap]' || name.startsWith('[anon')) return 'anon';
  if (name.startsWith('[')) return name;
  if (name.startsWith('/memfd:') || name.startsWith('/dev/shm') || name.startsWith('/SYSV')) return 'shared';
  if (/\.so(\.|$)/.test(name)) return 'libraries';
  return 'files';
}

function readTree(dir) {
  return readdirSync(dir).filter((f) => f.endsWith('.smaps')).map((f) => {
    const [comm, , ...lines] = readFileSync(join(dir, f), 'utf8').split('\n');
    const sums = { pss: 0, anonymous: 0, fileRss: 0, kinds: {} };
    let name = null;
    for (const line of lines) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) { name = head[1]; continue; }
      const field = /^(\w+):\s+(\d+) kB/.exec(line);
      if (!field || name === null) continue;
      const kib = Number(field[2]);
      if (field[1] === 'Pss') {
        sums.pss += kib;
        sums.kinds[kind(name)] = (sums.kinds[kind(name)] ?? 0) + kib;
      } else if (field[1] === 'Anonymous') sums.anonymous += kib;
      else if (field[1] === 'Rss' && name.startsWith('/') && kind(name) !== 'shared') sums.fileRss += kib;
    }
    return { comm, ...sums };
  });
}

const mib = (kib) => (kib / 1024).toFixed(1);
for (const dir of process.argv.slice(2)) {
  const tree = readTree(dir);
  console.log(`${dir}: PSS ${mib(tree.reduce((s, p) => s + p.pss, 0))} MiB`);
  for (const p of tree) {
    const kinds = Object.entries(p.kinds).sort((a, b) => b[1] - a[1]).filter(([, v]) => v >= 512)
      .map(([k, v]) => `${k} ${mib(v)}`).join(', ');
    console.log(`  ${p.comm.padEnd(16)} PSS ${mib(p.pss).padStart(6)}  anonymous ${mib(p.anonymous).padStart(6)}  ` +
      `file Rss ${mib(p.fileRss).padStart(6)}  (${kinds})`);
  }
}
