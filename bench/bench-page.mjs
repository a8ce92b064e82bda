// What the browser benchmarks share: a harness with a booted page, pages written straight into the
// workspace folder, and page-side set-ups passed to `page.evaluate`.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { booted, openBrowser, startHarness } from '../tests/browser/harness.mjs';
import { serializeBoard } from '../ui/js/core/format.js';

export async function openBenchPage(options) {
  const harness = await startHarness(options);
  const browser = await openBrowser();
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await booted(page);
  const stop = async () => {
    await browser.stop();
    await harness.stop();
  };
  return { harness, browser, page, stop };
}

// Writes `count` pages, `pagina-0` … into the open workspace, each the board `build(index)` answers.
export async function writePages(page, count, build) {
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  for (let p = 0; p < count; p += 1) {
    const folder = join(root, `pagina-${p}`);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'board.md'), serializeBoard(build(p)));
  }
}

// Run in the page (`page.evaluate(noteGrid, count)`): replaces the open page's cards with `count` notes in rows
// of 100 and shows them from the origin at 50 %.
export async function noteGrid(count) {
  const ws = await import('/js/core/workspace.js');
  const canvas = await import('/js/canvas/canvas.js');
  const camera = await import('/js/canvas/camera.js');
  ws.ws.board.cards.length = 0;
  for (let i = 0; i < count; i++) {
    ws.ws.board.cards.push({ id: `c${i}`, type: 'note', x: (i % 100) * 168, y: Math.floor(i / 100) * 120,
      w: 144, h: 96, props: {}, body: `Nota ${i}` });
  }
  Object.assign(camera.view, { x: 0, y: 0, zoom: 0.5 });
  camera.applyView();
  canvas.renderBoard();
}
