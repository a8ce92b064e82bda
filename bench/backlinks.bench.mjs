// Back-links of one page on a generated workspace of 2,000 pages (40 pages of 49 subpages each) with 500
// linking cards, through the harness (the native side), beside the floor: `fs_link_sources` plus reading the
// same files in batches of 8 through the bridge, the least any back-link search must do. Each round runs the
// floor, a search after a page change (the page list walked again) and one with the page list kept; five
// interleaved rounds, medians. Goal: ≤ 1.5× the floor.
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/backlinks.bench.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';
import { serializeBoard } from '../ui/js/core/format.js';

const ROUNDS = Number(process.env.ROUNDS || 5);
const harness = await startHarness({ env: { ASAN_OPTIONS: 'detect_leaks=0' } });
const browser = await openBrowser();

const filler = 'Texto de exemplo com algumas palavras para dar corpo ao card, sem nenhum vínculo. '.repeat(4);
function writeWorkspace(root) {
  let linking = 0;
  const page = (path, title, i) => {
    const cards = [{ id: `c${i}a`, type: 'note', x: 0, y: 0, w: 288, h: 192, props: {}, body: filler }];
    if (i % 4 === 1 && linking < 500) {
      linking += 1;
      cards.push({ id: `c${i}b`, type: i % 8 === 1 ? 'text' : 'note', x: 320, y: 0, w: 288, h: 192, props: {},
        body: `${filler}\nVeja [[Alvo]] e também [[Página ${i + 1}]] para comparar.` });
    }
    mkdirSync(join(root, ...path), { recursive: true });
    writeFileSync(join(root, ...path, 'board.md'), serializeBoard({ id: `b${i}`, title, created: '2026-01-01T00:00:00Z',
      intro: '', meta: {}, cards }));
  };
  let i = 0;
  for (let top = 0; top < 40; top++) {
    const folder = `s${String(top).padStart(2, '0')}`;
    page([folder], top === 0 ? 'Alvo' : `Página ${i}`, i++);
    for (let sub = 0; sub < 49; sub++) page([folder, `p${String(sub).padStart(2, '0')}`], `Página ${i}`, i++);
  }
  return linking;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

try {
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  const linking = writeWorkspace(root);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const rounds = await page.evaluate(async (count) => {
    const { findBacklinks } = await import('/js/core/backlinks.js');
    const { api } = await import('/js/core/api.js');
    const { bus } = await import('/js/core/bus.js');
    const makeDocument = () => document.implementation.createHTMLDocument('');
    const floor = async () => {
      const files = await api.linkSources();
      for (let i = 0; i < files.length; i += 8) {
        await Promise.all(files.slice(i, i + 8).map((f) => api.readText(f).catch(() => '')));
      }
      return files.length;
    };
    const timed = async (run) => {
      const t0 = performance.now();
      const value = await run();
      return [performance.now() - t0, value];
    };
    const out = [];
    for (let r = 0; r < count; r++) {
      const [base, files] = await timed(floor);
      // A page moved in this window drops the kept page list: the cold search walks every page again.
      bus.emit('objects:changed');
      const [cold, records] = await timed(() => findBacklinks(['s00'], null, { makeDocument }));
      const [warm, again] = await timed(() => findBacklinks(['s00'], null, { makeDocument }));
      if (JSON.stringify(again) !== JSON.stringify(records)) throw new Error('the kept page list changed the answer');
      out.push({ base, cold, warm, files, records: records.length });
    }
    return out;
  }, ROUNDS);
  for (const r of rounds) console.log(`round: floor ${r.base.toFixed(0)} ms, walked ${r.cold.toFixed(0)} ms, kept ${r.warm.toFixed(0)} ms`);
  const base = median(rounds.map((r) => r.base));
  const warm = median(rounds.map((r) => r.warm));
  const cold = median(rounds.map((r) => r.cold));
  console.log(`workspace: 2000 pages, ${linking} linking cards, ${rounds[0].files} link sources, ${rounds[0].records} back-links`);
  console.log(`floor, fs_link_sources + reading the sources 8 at a time: ${base.toFixed(0)} ms (median of ${ROUNDS})`);
  console.log(`findBacklinks, page list kept from the last search: ${warm.toFixed(0)} ms; ratio ${(warm / base).toFixed(2)} (goal ≤ 1.5)`);
  console.log(`@bench\tback-links of one page, 2000 pages\t${warm.toFixed(2)} ms\tlink sources + reads by 8\t${base.toFixed(2)} ms\t${(warm / base).toFixed(2)}`);
  console.log(`findBacklinks after a page change (the page list walked, two calls per page): ${cold.toFixed(0)} ms; ratio ${(cold / base).toFixed(2)}`);
} finally {
  await browser.stop();
  await harness.stop();
}
