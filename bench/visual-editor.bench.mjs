// Per-keystroke cost of the visual editor on a 100 KB and a 1 MiB note in headless Chromium, beside a bare
// textarea holding the same text (the floor): each keystroke is an insertText edit followed by the editor's
// own input handling and one animation frame. Prints median and p95 and the ratio to the floor.
// Run: VUSK_HARNESS=build/brask-loft-harness node bench/visual-editor.bench.mjs
import { openBenchPage } from './bench-page.mjs';

const KEYS = 60;
const { page, stop } = await openBenchPage({ browserMode: true });
try {
  for (const size of [100 * 1024, 1024 * 1024]) {
    const result = await page.evaluate(async ({ bytes, keys }) => {
      const { enhanceVisualEditor } = await import('/js/editor/visual-editor.js');
      const line = 'Um **negrito** e *itálico*, [um link](https://example.com) e texto comum para encher. ';
      let text = '';
      while (text.length < bytes) text += `${line}\n- item da lista\n`;
      const run = async (visual) => {
        const field = document.createElement('textarea');
        field.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:400px;font:14px sans-serif';
        field.value = text;
        document.body.append(field);
        const editor = visual ? enhanceVisualEditor(field, { note: true }) : null;
        field.focus();
        field.setSelectionRange(200, 200);
        const times = [];
        for (let i = 0; i < keys; i++) {
          const t0 = performance.now();
          document.execCommand('insertText', false, 'x');
          await new Promise((r) => requestAnimationFrame(r));
          times.push(performance.now() - t0);
        }
        editor?.dispose();
        field.remove();
        times.sort((a, b) => a - b);
        return { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
      };
      return { bare: await run(false), visual: await run(true) };
    }, { bytes: size, keys: KEYS });
    const label = size >= 1024 * 1024 ? '1 MiB' : '100 KB';
    const { bare, visual } = result;
    console.log(`${label.padStart(6)}: visual editor median ${visual.median.toFixed(1)} ms, p95 ${visual.p95.toFixed(1)} ms; ` +
      `bare textarea median ${bare.median.toFixed(1)} ms, p95 ${bare.p95.toFixed(1)} ms; ` +
      `ratio ${(visual.median / bare.median).toFixed(2)}×`);
  }
} finally {
  await stop();
}
