// Table and code cards in headless Chromium against the harness (browser mode), in interleaved rounds:
// - the repaint after a cell edit of a 100 × 20 table card (Enter in the cell editor until the next frame),
//   beside one cell of a bare table of the same cells changed until the next frame (the floor);
// - paintCode of 90,000 characters of JavaScript, beside Prism's own highlight to an HTML string (the peer).
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/tables-code.bench.mjs
import { startHarness, openBrowser, layoutPage } from '../tests/browser/harness.mjs';

const ROUNDS = Number(process.env.ROUNDS || 9);
const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const row = (name, ours, floor, floorName) => console.log(`${name.padEnd(34)} ${ours.toFixed(2).padStart(8)} ms   ` +
  `${floorName.padEnd(26)} ${floor.toFixed(2).padStart(8)} ms   ratio ${(ours / floor).toFixed(2)}`);

try {
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const rows = Array.from({ length: 100 }, (_, r) => ({ color: '', cells: Array.from({ length: 20 }, (_, c) => `r${r} c${c}`) }));
  const body = JSON.stringify({ version: 1, columns: rows[0].cells.map(() => ({ color: '', align: '' })), rows });
  await layoutPage(page, [{ type: 'table', x: 0, y: 0, w: 1200, h: 700, body }]);
  await page.waitForSelector('.table-cell-view[data-row="5"][data-col="3"]');

  const table = [];
  const bare = [];
  for (let round = 0; round < ROUNDS; round++) {
    await page.click('.table-cell-view[data-row="5"][data-col="3"]');
    await page.keyboard.type('x');
    table.push(await page.evaluate(() => new Promise((resolve) => {
      const field = document.activeElement;
      const t0 = performance.now();
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
    })));
    bare.push(await page.evaluate(({ cells, round }) => new Promise((resolve) => {
      let grid = document.getElementById('bench-bare');
      if (!grid) {
        grid = document.createElement('table');
        grid.id = 'bench-bare';
        grid.style.cssText = 'position:fixed;left:0;top:0;background:#fff;z-index:-1';
        for (const r of cells) {
          const tr = grid.insertRow();
          for (const text of r.cells) tr.insertCell().textContent = text;
        }
        document.body.append(grid);
      }
      const t0 = performance.now();
      grid.rows[5].cells[3].textContent = `r5 c3${'x'.repeat(round + 1)}`;
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
    }), { cells: rows, round }));
  }
  row('table card: cell edit to paint', median(table), median(bare), 'bare table: cell to paint');

  const code = await page.evaluate(async (rounds) => {
    const { paintCode, codeHighlighter } = await import('/js/cards/code.js');
    const unit = 'function total(items) {\n  // sums the prices\n  return items.reduce((sum, { price }) => sum + price * 1.5, 0);\n}\nconst label = `total: ${total([{ price: 2 }])}`;\n';
    const text = unit.repeat(Math.ceil(90000 / unit.length)).slice(0, 90000);
    const target = document.createElement('pre');
    document.body.append(target);
    paintCode(target, `${text.slice(0, -1)} `, 'js');
    while (!codeHighlighter.prism) await new Promise((r) => setTimeout(r, 20));
    const prism = codeHighlighter.prism;
    const ours = [];
    const peer = [];
    for (let i = 0; i < rounds; i++) {
      const variant = `${text.slice(0, -1)}${i % 10}`;
      let t0 = performance.now();
      paintCode(target, variant, 'js');
      ours.push(performance.now() - t0);
      t0 = performance.now();
      prism.highlight(variant, prism.languages.javascript, 'javascript');
      peer.push(performance.now() - t0);
    }
    return { ours, peer, spans: target.querySelectorAll('span.token').length };
  }, ROUNDS);
  if (!code.spans) throw new Error('the code was not coloured');
  row('paintCode 90,000 chars', median(code.ours), median(code.peer), 'Prism.highlight to HTML');
} finally {
  await browser.stop();
  await harness.stop();
}
