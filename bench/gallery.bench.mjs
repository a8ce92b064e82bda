// Opens the image gallery over a workspace of 1,000 pages holding 5,000 image cards and prints the time to
// its first grid page, beside reading every page with its cards alone (listBoards with cards), the floor the
// gallery builds on.
// Run: VUSK_HARNESS=build/brask-loft-harness node bench/gallery.bench.mjs
import { newBoard } from '../ui/js/core/format.js';
import { openBenchPage, writePages } from './bench-page.mjs';

const { page, stop } = await openBenchPage();
try {
  await writePages(page, 1000, (p) => {
    const board = newBoard(`Página ${p}`);
    for (let i = 0; i < 5; i += 1) {
      const n = p * 5 + i;
      board.cards.push({ id: `c_${n}`, type: 'image', x: i * 300, y: 0, w: 288, h: 192, body: '',
        props: { src: `media:${n.toString(16).padStart(64, '0')}.png`, assetName: `foto ${n}.png` } });
    }
    return board;
  });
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
  await stop();
}
