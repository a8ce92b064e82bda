// The page's reader on the page that page_reader_bench writes (run that first), in MB/s.
// Usage: node bench/page_reader.bench.mjs [page.md]
import { readFileSync } from 'node:fs';
import { parseBoardSource, parseBoard } from '../ui/js/core/format.js';

const path = process.argv[2] ?? '/tmp/vusk-bench-page.md';
const text = readFileSync(path, 'utf8');
const mb = Buffer.byteLength(text) / 1e6;
const best = (run) => {
  let least = Infinity;
  for (let i = 0; i < 7; i += 1) {
    const t0 = performance.now();
    run();
    least = Math.min(least, performance.now() - t0);
  }
  return least;
};
const scan = best(() => parseBoardSource(text));
const board = best(() => parseBoard(text));
console.log(`page: ${mb.toFixed(1)} MB, ${parseBoardSource(text).cards.length} cards`);
console.log(`page reader scan: ${scan.toFixed(1)} ms, ${(mb / (scan / 1e3)).toFixed(0)} MB/s`);
console.log(`page reader with fields: ${board.toFixed(1)} ms, ${(mb / (board / 1e3)).toFixed(0)} MB/s`);
