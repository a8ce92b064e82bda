// Opens the image gallery over a workspace of 1,000 pages holding 5,000 image cards and prints the time to
// its first grid page, beside reading every page with its cards alone (listBoards with cards), the floor the
// gallery builds on.
// Run: VUSK_HARNESS=build/brask-loft-harness node bench/gallery.bench.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';
import { newBoard, serializeBoard } from '../ui/js/core/format.js';

const harness = await startHarness();
const browser = await openBrowser();
try {
  const page = browser.page;
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  for (let p = 0; p < 1000; p += 1) {
    const board = newBoard(`Página ${p}`);
    for (let i = 0; i < 5; i += 1) {
      const n = p * 5 + i;
      board.cards.push({ id: `c_${n}`, type: 'image', x: i * 300, y: 0, w: 288, h: 192, body: '',
        props: { src: `media:${n.toString(16).padStart(64, '0')}.png`, assetName: `foto ${n}.png` } });
    }
    const folder = join(root, `pagina-${p}`);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'board.md'), serializeBoard(board));
  }
  const runs = [];
  for (let run = 0; run < 3; run += 1) {
    runs.push(await page.evaluate(async () => {
      const ws = await import('/js/core/workspace.js');
      const { openImageGallery } = await import('/js/dialogs/image-gallery.js');
      let start = performance.now();
      await ws.listBoards({ includeCards: true });
      const floor = performance.now() - start;
      start = performance.now();
      openImageGallery();
      await new Promise((resolve) => {
        const check = () => (document.querySelectorAll('.gallery-item').length >= 20 ? resolve() : setTimeout(check, 5));
        check();
      });
      const gallery = performance.now() - start;
      document.querySelector('.image-gallery .modal-close').click();
      return { floor, gallery };
    }));
  }
  const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[1];
  const floor = median('floor');
  const gallery = median('gallery');
  console.log(`listBoards({ includeCards: true }) over 1,000 pages: ${floor.toFixed(0)} ms (floor)`);
  console.log(`gallery, first grid page of 5,000 images: ${gallery.toFixed(0)} ms (${(gallery / floor).toFixed(2)} × floor)`);
} finally {
  await browser.stop();
  await harness.stop();
}
