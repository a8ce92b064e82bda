// Drags 500 selected cards across a page of 5,000 for 3 seconds in headless Chromium against the harness
// (browser mode) and prints the frame times (median, 95th percentile), beside panning the same page for
// 3 seconds (one transform of the world: the floor any canvas motion can reach).
// Run: VUSK_HARNESS=build/brask-loft-harness node bench/gestures.bench.mjs
import { booted, startHarness, openBrowser } from '../tests/browser/harness.mjs';
import { noteGrid } from './bench-page.mjs';
import { measureFrames } from './frame-times.mjs';

const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();

const measure = measureFrames;

async function sweep(page, from, button, seconds = 3) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down({ button });
  const end = Date.now() + seconds * 1000;
  let t = 0;
  while (Date.now() < end) {
    t += 1;
    await page.mouse.move(from.x + Math.sin(t / 20) * 300, from.y + Math.cos(t / 25) * 150);
  }
  await page.mouse.up({ button });
}

try {
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await booted(page);
  await page.evaluate(noteGrid, 5000);
  const first = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    // 500 selected cards: the first five rows, most of them on screen.
    canvas.select(ws.ws.board.cards.slice(0, 500).map((c) => c.id));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const r = document.querySelector('.card[data-id="c0"]').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  const drag = await measure(page, () => sweep(page, first, 'left'));
  const pan = await measure(page, () => sweep(page, { x: 900, y: 700 }, 'middle'));
  const show = (name, r) => `${name}: median ${r.median.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms (${r.count} frames)`;
  console.log(show('drag 500 of 5,000 cards', drag));
  console.log(show('pan the same page (floor)', pan));
  console.log(`ratio drag/pan: median ${(drag.median / pan.median).toFixed(2)}, p95 ${(drag.p95 / pan.p95).toFixed(2)}`);
} finally {
  await browser.stop();
  await harness.stop();
}
