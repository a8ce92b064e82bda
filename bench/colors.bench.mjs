// On a page of 5,000 cards (1,000 coloured, 20 banners) in headless Chromium against the harness (desktop
// form, so banners load from the media store): the time from a colour style switch to the next painted frame,
// beside a no-op class toggle on the root of the same page (the peer); then the frame times while a banner's
// picture of 4000 × 1000 is dragged by its reposition button (goal: p95 at most 16.7 ms), beside a plain
// pointer sweep over the same page.
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/colors.bench.mjs
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';
import { measureFrames } from './frame-times.mjs';

const harness = await startHarness();
const browser = await openBrowser();
const COLOURS = ['red', 'orange', 'yellow', 'green', 'teal', 'blue', 'purple', 'pink'];

try {
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  await page.evaluate(async (colours) => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    const camera = await import('/js/canvas/camera.js');
    const picture = new OffscreenCanvas(4000, 1000);
    const g = picture.getContext('2d');
    const grad = g.createLinearGradient(0, 0, 4000, 0);
    grad.addColorStop(0, '#d2452c');
    grad.addColorStop(0.5, '#2c8fd2');
    grad.addColorStop(1, '#3fb56b');
    g.fillStyle = grad;
    g.fillRect(0, 0, 4000, 1000);
    const blob = await picture.convertToBlob({ type: 'image/png' });
    const src = await ws.saveAsset(new File([blob], 'faixa.png', { type: 'image/png' }));
    ws.ws.board.cards.length = 0;
    for (let i = 0; i < 5000; i++) {
      const banner = i % 250 === 0;
      const props = banner ? { src } : i % 5 === 0 ? { color: colours[i % 8] } : {};
      ws.ws.board.cards.push({ id: `c${i}`, type: banner ? 'banner' : 'note', x: (i % 100) * 168,
        y: Math.floor(i / 100) * 120 + 40, w: banner ? 800 : 144, h: banner ? 200 : 96, props, body: `Nota ${i}` });
    }
    Object.assign(camera.view, { x: 100, y: 0, zoom: 1 });
    camera.applyView();
    canvas.renderBoard();
  }, COLOURS);
  await page.waitForFunction(() => document.querySelectorAll('.banner-band.banner-colored').length > 0, null,
    { timeout: 60000 });

  // Time from a change to the frame after it is painted, median of 20.
  const timed = (change) => page.evaluate(async (kind) => {
    const ws = await import('/js/core/workspace.js');
    const shell = await import('/js/shell/shell.js');
    const styles = ['brask-forge', 'gruvbox-dark', 'light', 'dark'];
    const times = [];
    for (let i = 0; i < 20; i++) {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const t0 = performance.now();
      if (kind === 'style') {
        ws.ws.settings.theme = styles[i % styles.length];
        shell.applyTheme();
      } else {
        document.documentElement.classList.toggle('bench-noop');
      }
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b)[10];
  }, change);
  const peer = await timed('noop');
  const style = await timed('style');
  console.log(`style switch to next painted frame: ${style.toFixed(1)} ms; peer, no-op class toggle: ${peer.toFixed(1)} ms; ratio ${(style / peer).toFixed(2)}`);

  const button = page.locator('.card[data-id="c0"] .banner-reframe');
  await page.locator('.card[data-id="c0"]').hover();
  const box = await button.boundingBox();
  const sweep = async (press) => {
    await page.mouse.move(box.x + 15, box.y + 15);
    if (press) await page.mouse.down();
    for (let i = 0; i < 180; i++) await page.mouse.move(box.x + 15 + Math.sin(i / 12) * 300, box.y + 15, { steps: 1 });
    if (press) await page.mouse.up();
  };
  const still = await measureFrames(page, () => sweep(false));
  const drag = await measureFrames(page, () => sweep(true));
  const show = (name, r) => `${name}: median ${r.median.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms (${r.count} frames)`;
  console.log(show('pointer sweep without a drag (peer)', still));
  console.log(show('banner drag, 4000 × 1000 picture', drag));
  console.log(`ratio drag/peer: p95 ${(drag.p95 / still.p95).toFixed(2)}; goal p95 ≤ 16.7 ms: ${drag.p95 <= 16.7 ? 'met' : 'missed'}`);
} finally {
  await browser.stop();
  await harness.stop();
}
