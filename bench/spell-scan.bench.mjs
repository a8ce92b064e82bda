// One spelling scan of a 5,000-card page with 300 cards in view, in headless Chromium against the harness
// (desktop mode, shipped pt-BR pack): median and 95th percentile over repeated scans once every word is
// cached, so the native round trip is left out.
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/spell-scan.bench.mjs
import { startHarness, openBrowser, layoutPage } from '../tests/browser/harness.mjs';

const harness = await startHarness({});
const browser = await openBrowser();
try {
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const words = ['reunião', 'orçamento', 'amanhã', 'palavrra', 'projeto', 'entrega', 'cliente', 'revisão'];
  const cards = Array.from({ length: 5000 }, (_, i) => {
    // 300 cards in a 20 × 15 block at the origin, the rest far away.
    const near = i < 300;
    const x = near ? (i % 20) * 62 : 20000 + (i % 70) * 300;
    const y = near ? Math.floor(i / 20) * 52 : 20000 + Math.floor(i / 70) * 200;
    const body = Array.from({ length: 12 }, (_, k) => words[(i + k) % words.length]).join(' ');
    return { type: 'note', x, y, w: 60, h: 50, body };
  });
  await layoutPage(page, cards);
  const result = await page.evaluate(async () => {
    const spell = await import('/js/editor/spell-checker.js');
    const start = Date.now();
    while (!spell.spellingEnabled() && Date.now() - start < 60000) await new Promise((r) => setTimeout(r, 100));
    if (!spell.spellingEnabled()) throw new Error('spell checking did not start');
    await spell.scan();
    const times = [];
    for (let i = 0; i < 30; i++) {
      const t0 = performance.now();
      await spell.scan();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return { median: times[15], p95: times[Math.floor(times.length * 0.95)],
      marks: CSS.highlights.get('erro-ortografico')?.size ?? 0 };
  });
  console.log(`spelling scan, 5,000 cards with 300 in view: median ${result.median.toFixed(1)} ms, ` +
    `p95 ${result.p95.toFixed(1)} ms (${result.marks} marks)`);
} finally {
  await browser.stop();
  await harness.stop();
}
