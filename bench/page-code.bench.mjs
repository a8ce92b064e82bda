// Encodes and reads a 40 MiB page bundle (a page, documents and media) with the page-code codec, beside a bare
// CompressionStream/DecompressionStream gzip round trip of the same JSON bytes (the peer). Prints MB/s and the
// peak memory above what the input already holds, each case in a fresh process so peaks do not mix.
// Run: node bench/page-code.bench.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import '../tests/js/memory-storage.mjs';

const MIB = 1024 * 1024;
const BUNDLE = 40 * MIB;

// The same bundle in every process: a seeded generator, media as Base64 of noise, text that compresses.
function bundleFiles() {
  let seed = 42;
  const noise = (size) => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i += 1) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      bytes[i] = seed >>> 24;
    }
    return Buffer.from(bytes).toString('base64');
  };
  const files = [{ name: 'pages/board.md', value: `---\nvusk: 1\nkind: board\nid: b_bench001\ntitle: Bench\n---\n\n# Bench\n` }];
  let total = files[0].value.length;
  for (let i = 0; total < BUNDLE * 0.25; i += 1) {
    const value = `---\nvusk: 1\nkind: doc\ntitle: Doc ${i}\n---\n\n${'Linha com "aspas" e texto de nota.\n'.repeat(4000)}`;
    files.push({ name: `pages/docs/doc-${i}.md`, value });
    total += value.length;
  }
  for (let i = 0; total < BUNDLE; i += 1) {
    const value = noise(Math.min(3 * MIB, Math.floor(((BUNDLE - total) * 3) / 4)) || 3);
    files.push({ name: `pages/assets/foto-${i}.png`, value });
    total += value.length;
  }
  return files;
}

// The highest resident size seen while `run` works, sampled between the stream's turns.
async function peakWhile(run) {
  globalThis.gc?.();
  const before = process.memoryUsage.rss();
  let top = before;
  const sample = () => {
    top = Math.max(top, process.memoryUsage.rss());
  };
  const timer = setInterval(sample, 2);
  const started = performance.now();
  const result = await run();
  const seconds = (performance.now() - started) / 1000;
  sample();
  clearInterval(timer);
  return { result, seconds, peak: (top - before) / MIB };
}

async function child(mode, file) {
  const { encodeBundle, readBundle } = await import('../ui/js/core/page-code.js');
  let bytes = 0;
  let run;
  if (mode === 'read') {
    const code = readFileSync(file, 'latin1');
    bytes = Number(readFileSync(`${file}.size`, 'utf8'));
    run = () => readBundle(code);
  } else {
    const files = bundleFiles();
    bytes = files.reduce((sum, f) => sum + JSON.stringify(f).length + 1, 14);
    if (mode === 'encode') {
      run = () => encodeBundle([], files);
    } else {
      const json = new TextEncoder().encode(JSON.stringify({ origin: [], files }));
      files.length = 0;
      run = async () => {
        const packed = [];
        const gzip = new Blob([json]).stream().pipeThrough(new CompressionStream('gzip'));
        for await (const chunk of gzip) packed.push(chunk);
        const plain = [];
        const gunzip = new Blob(packed).stream().pipeThrough(new DecompressionStream('gzip'));
        for await (const chunk of gunzip) plain.push(chunk);
        return plain;
      };
    }
  }
  const { result, seconds, peak } = await peakWhile(run);
  if (mode === 'encode') {
    writeFileSync(file, Buffer.from(await result.arrayBuffer()));
    writeFileSync(`${file}.size`, String(bytes));
  }
  process.stdout.write(JSON.stringify({ seconds, peak, bytes }));
}

if (process.argv[2]) {
  await child(process.argv[2], process.argv[3]);
} else {
  const dir = mkdtempSync(join(tmpdir(), 'vusk-code-bench-'));
  const file = join(dir, 'code.txt');
  const self = fileURLToPath(import.meta.url);
  const measure = (mode) => JSON.parse(execFileSync(process.execPath, ['--expose-gc', self, mode, file], { encoding: 'utf8' }));
  try {
    const encode = measure('encode');
    const read = measure('read');
    const peer = measure('peer');
    const mbps = (r) => (r.bytes / MIB / r.seconds).toFixed(1);
    const line = (name, r) => console.log(`${name.padEnd(30)} ${mbps(r).padStart(7)} MB/s  peak +${r.peak.toFixed(0)} MiB` +
      ` (${(r.peak / (r.bytes / MIB)).toFixed(2)}× the bundle)`);
    console.log(`bundle: ${(encode.bytes / MIB).toFixed(1)} MiB of JSON, code ${(readFileSync(file).length / MIB).toFixed(1)} MiB`);
    line('encodeBundle', encode);
    line('readBundle', read);
    line('gzip round trip (peer)', peer);
    const ours = encode.seconds + read.seconds;
    console.log(`ratio (peer round trip time / encode + read time): ${(peer.seconds / ours).toFixed(2)}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
