// Opens pages of 1,000, 5,000 and 10,000 note cards in headless Chromium against the harness (browser mode),
// then pans and zooms for 5 seconds; prints the first render time and the frame times (median, 95th
// percentile), the 95th percentile beside one frame at 60 Hz, the floor. Run:
// VUSK_HARNESS=build/brask-loft-harness node bench/canvas.bench.mjs
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';

const FRAME = 1000 / 60;
const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();
try {
  for (const count of [1000, 5000, 10000]) {
    const page = await browser.freshPage();
    await page.goto(harness.url);
    await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
    const result = await page.evaluate(async (n) => {
      const ws = await import('/js/core/workspace.js');
      const canvas = await import('/js/canvas/canvas.js');
      const camera = await import('/js/canvas/camera.js');
      ws.ws.board.cards.length = 0;
      for (let i = 0; i < n; i++) {
        ws.ws.board.cards.push({ id: `c${i}`, type: 'note', x: (i % 100) * 320, y: Math.floor(i / 100) * 220,
          w: 288, h: 192, props: {}, body: `**Nota ${i}**\n- item\n- [ ] tarefa` });
      }
      const t0 = performance.now();
      canvas.renderBoard();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const firstRender = performance.now() - t0;
      const frames = [];
      let last = performance.now();
      const end = last + 5000;
      await new Promise((resolve) => {
        const step = (now) => {
          frames.push(now - last);
          last = now;
          const phase = (now % 2000) / 2000;
          if (phase < 0.5) {
            camera.view.x -= 12;
            camera.view.y -= 4;
          } else {
            camera.changeZoom(phase < 0.75 ? 1.01 : 1 / 1.01, 640, 400);
          }
          camera.applyView();
          if (now < end) requestAnimationFrame(step);
          else resolve();
        };
        requestAnimationFrame(step);
      });
      frames.sort((a, b) => a - b);
      const at = (q) => frames[Math.min(frames.length - 1, Math.floor(q * frames.length))];
      return { firstRender, median: at(0.5), p95: at(0.95), frames: frames.length,
        nodes: document.querySelectorAll('#cards-layer .card').length };
    }, count);
    console.log(`${String(count).padStart(6)} cards: first render ${result.firstRender.toFixed(0)} ms, ` +
      `frames median ${result.median.toFixed(1)} ms, p95 ${result.p95.toFixed(1)} ms ` +
      `(${result.frames} frames, ${result.nodes} nodes built)`);
    console.log(`@bench\tcanvas, ${count.toLocaleString('en')} cards, pan and zoom frames p95 (Chromium)\t` +
      `${result.p95.toFixed(1)} ms\tone frame at 60 Hz\t${FRAME.toFixed(1)} ms\t${(result.p95 / FRAME).toFixed(2)}`);
    await page.close();
  }
} finally {
  await browser.stop();
  await harness.stop();
}
