// On a page of 5,000 cards in headless Chromium against the harness (browser mode): pans with the wheel for
// 3 seconds with every card selected (the selection bar follows) and prints the frame times (median, 95th
// percentile) beside the same pan with nothing selected (the peer); then duplicates 500 selected cards and
// prints the time to the commit beside the time of the plain page commit that follows it.
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/selection-bar.bench.mjs
import { booted, startHarness, openBrowser } from '../tests/browser/harness.mjs';
import { noteGrid } from './bench-page.mjs';
import { measureFrames } from './frame-times.mjs';

const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();

async function wheelPan(page, seconds = 3) {
  await page.mouse.move(640, 400);
  const end = Date.now() + seconds * 1000;
  let t = 0;
  while (Date.now() < end) {
    t += 1;
    await page.mouse.wheel(Math.sin(t / 10) * 40, Math.cos(t / 13) * 40);
  }
}

const select = (page, all) => page.evaluate(async (everything) => {
  const canvas = await import('/js/canvas/canvas.js');
  if (everything) canvas.selectAll();
  else canvas.select([]);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
}, all);

try {
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await booted(page);
  await page.evaluate(noteGrid, 5000);
  await select(page, false);
  const bare = await measureFrames(page, () => wheelPan(page));
  await select(page, true);
  const selected = await measureFrames(page, () => wheelPan(page));
  const show = (name, r) => `${name}: median ${r.median.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms (${r.count} frames)`;
  console.log(show('pan, nothing selected (peer)', bare));
  console.log(show('pan, 5,000 selected', selected));
  console.log(`ratio selected/peer: median ${(selected.median / bare.median).toFixed(2)}, p95 ${(selected.p95 / bare.p95).toFixed(2)}`);

  const times = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    const blocks = await import('/js/canvas/block-clipboard.js');
    canvas.select(ws.ws.board.cards.slice(0, 500).map((c) => c.id), { includeGroup: false });
    const t0 = performance.now();
    await blocks.duplicateSelection();
    const t1 = performance.now();
    ws.commit('medida');
    const t2 = performance.now();
    return { duplicate: t1 - t0, commit: t2 - t1, cards: ws.ws.board.cards.length };
  });
  console.log(`duplicate 500 of 5,000 to commit: ${times.duplicate.toFixed(1)} ms (page now ${times.cards} cards)`);
  console.log(`peer, a commit of the same page: ${times.commit.toFixed(1)} ms; ratio ${(times.duplicate / times.commit).toFixed(2)}`);
} finally {
  await browser.stop();
  await harness.stop();
}
