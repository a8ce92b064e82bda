// The object listing on 1,000 pages, 20,000 cards and 200 trash entries, beside the page listing with cards
// on the same workspace (every page read once), over the in-memory disk; and the dialog's filtering of the
// rows on each keystroke. Usage: node bench/objects.bench.mjs
import '../tests/js/memory-storage.mjs';
import { api, browserApi } from '../ui/js/core/api.js';
import { newBoard, serializeBoard, stringifyFrontmatter } from '../ui/js/core/format.js';
import { initWorkspace, listBoards, ws } from '../ui/js/core/workspace.js';
import { listObjects } from '../ui/js/core/objects.js';
import { activeItems, filterItems } from '../ui/js/dialogs/object-dialogs.js';

console.log = ((log) => (...args) => (String(args[0]).startsWith('[vusk]') ? undefined : log(...args)))(console.log);
Object.assign(api, browserApi({ getItem: () => null, setItem() {} }));
const PAGES = 1000;
const CARDS = 20;
for (let g = 0; g < PAGES / 100; g += 1) await api.writeText(`p${g}/board.md`, serializeBoard(newBoard(`Grupo ${g}`)));
for (let p = 0; p < PAGES; p += 1) {
  const board = newBoard(`Página ${p}`);
  board.cards = Array.from({ length: CARDS }, (_, i) => ({ id: `c_${p}_${i}`, type: i % 5 ? 'note' : 'todo',
    x: i * 10, y: i * 10, w: 200, h: 100, props: {}, body: `nota ${p} ${i} com texto` }));
  const dir = p === 0 ? '' : `p${Math.floor(p / 100)}/q${p}`;
  await api.writeText(dir ? `${dir}/board.md` : 'board.md', serializeBoard(board));
}
for (let e = 0; e < 200; e += 1) {
  const payload = { source: [], sourceId: 'x', date: new Date(e * 1000).toISOString(),
    cards: [{ id: `t${e}`, type: 'doc', x: 0, y: 0, w: 10, h: 10, props: { ref: `docs/d${e}.md` }, body: 'doc' }],
    files: {}, folders: {} };
  await api.writeText(`.trash/objetos_${String(e).padStart(8, 'a')}/entry.md`,
    stringifyFrontmatter({ vusk: 1, kind: 'trash-item' }) + JSON.stringify(payload));
}
await initWorkspace('bench');
ws.board = null;

const best = async (run, times = 5) => {
  let least = Infinity;
  for (let i = 0; i < times; i += 1) {
    const t0 = performance.now();
    await run();
    least = Math.min(least, performance.now() - t0);
  }
  return least;
};
const peer = await best(() => listBoards({ includeCards: true }));
const mine = await best(() => listObjects());
console.log(`listBoards({ includeCards: true }): ${peer.toFixed(1)} ms`);
console.log(`listObjects: ${mine.toFixed(1)} ms (${(mine / peer).toFixed(2)}× the page listing; goal ≤ 1.3×)`);
const listing = await listObjects();
const items = activeItems(listing);
const keystroke = await best(() => filterItems(items, { query: 'nota 99' }).slice(0, 60), 20);
console.log(`rows: ${items.length}; filtering on a keystroke: ${keystroke.toFixed(1)} ms (goal ≤ 16 ms)`);
