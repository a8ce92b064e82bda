// Drags one card with 20 attached arrows for 3 seconds across a page of 5,000 cards and 2,500 arrows in
// headless Chromium against the harness (browser mode) and prints the frame times (median, 95th percentile),
// beside the same drag on that page without its arrows.
// Run: VUSK_HARNESS=build/brask-loft-harness node bench/lines.bench.mjs
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';
import { measureFrames } from './frame-times.mjs';

const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();

const measure = measureFrames;

async function sweep(page, from, seconds = 3) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const end = Date.now() + seconds * 1000;
  let t = 0;
  while (Date.now() < end) {
    t += 1;
    await page.mouse.move(from.x + Math.sin(t / 20) * 300, from.y + Math.cos(t / 25) * 150);
  }
  await page.mouse.up();
}

// Builds the page (with or without arrows) and answers the screen point of the dragged card.
const setUp = (page, withArrows) => page.evaluate(async (arrows) => {
  const ws = await import('/js/core/workspace.js');
  const canvas = await import('/js/canvas/canvas.js');
  const camera = await import('/js/canvas/camera.js');
  const cards = [];
  for (let i = 0; i < 5000; i++) {
    cards.push({ id: `c${i}`, type: 'note', x: 200 + (i % 100) * 168, y: 200 + Math.floor(i / 100) * 120,
      w: 144, h: 96, props: {}, body: `Nota ${i}` });
  }
  if (arrows) {
    for (let i = 0; i < 2500; i++) {
      const from = i < 20 ? 'c0' : `c${(i * 7) % 5000}`;
      const to = i < 20 ? `c${(i + 1) * 3}` : `c${(i * 13 + 1) % 5000}`;
      cards.push({ id: `a${i}`, type: 'arrow', x: 0, y: 0, w: 0, h: 0, body: '',
        props: { from, to, points: '[]', head: 'arrow' } });
    }
  }
  ws.ws.board.cards = cards;
  Object.assign(camera.view, { x: 0, y: 0, zoom: 0.5 });
  camera.applyView();
  canvas.renderBoard();
  canvas.select([]);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const r = document.querySelector('.card[data-id="c0"]').getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}, withArrows);

try {
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const bare = await setUp(page, false);
  const plain = await measure(page, () => sweep(page, bare));
  const joined = await setUp(page, true);
  const arrows = await measure(page, () => sweep(page, joined));
  const drawn = await page.locator('#arrows .arrow').count();
  const show = (name, r) => `${name}: median ${r.median.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms (${r.count} frames)`;
  console.log(show(`drag 1 card with 20 arrows, 5,000 cards, ${drawn} arrows`, arrows));
  console.log(show('the same drag without arrows (peer)', plain));
  console.log(`ratio arrows/plain: median ${(arrows.median / plain.median).toFixed(2)}, p95 ${(arrows.p95 / plain.p95).toFixed(2)}`);
} finally {
  await browser.stop();
  await harness.stop();
}
