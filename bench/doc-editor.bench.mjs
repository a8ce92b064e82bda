// Keystroke-to-paint in the document editor on a 1 MiB document, beside a bare textarea holding the same text
// (the floor). Goal: within 2x of the bare textarea and under 16.7 ms.
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/doc-editor.bench.mjs
import { openBenchPage } from './bench-page.mjs';

const KEYS = 60;
const { page, stop } = await openBenchPage({ browserMode: true });
try {
  const result = await page.evaluate(async (keys) => {
    const line = 'Um parágrafo com **negrito**, _itálico_, `código` e um [[link]] para outra página.\n';
    const text = line.repeat(Math.ceil((1024 * 1024) / line.length));
    const { openDocModal } = await import('/js/dialogs/doc-editor.js');
    const { api } = await import('/js/core/api.js');
    await api.writeText('docs/grande.md', `---\nvusk: 1\nkind: doc\ntitle: Grande\n---\n${text}`);
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    async function measure(field) {
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
      await frame();
      const times = [];
      for (let i = 0; i < keys; i++) {
        const t0 = performance.now();
        document.execCommand('insertText', false, 'a');
        await frame();
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
    }
    const bare = document.createElement('textarea');
    bare.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:600px;z-index:5000';
    bare.value = text;
    document.body.append(bare);
    const floor = await measure(bare);
    bare.remove();
    const editor = await openDocModal({ path: 'docs/grande.md' });
    await new Promise((r) => setTimeout(r, 100));
    const doc = await measure(document.querySelector('.modal-box.doc .doc-source'));
    editor.close();
    return { floor, doc, size: text.length };
  }, KEYS);
  const ratio = result.doc.median / result.floor.median;
  console.log(`document of ${(result.size / 1048576).toFixed(2)} MiB, ${KEYS} keystrokes`);
  console.log(`  bare textarea:   median ${result.floor.median.toFixed(1)} ms, p95 ${result.floor.p95.toFixed(1)} ms`);
  console.log(`  document editor: median ${result.doc.median.toFixed(1)} ms, p95 ${result.doc.p95.toFixed(1)} ms`);
  console.log(`  ratio ${ratio.toFixed(2)}x (goal <= 2x and under 16.7 ms)`);
  console.log(`@bench\tdocument editor, 1 MiB document, keystroke to paint\t${result.doc.median.toFixed(1)} ms\tbare textarea\t${result.floor.median.toFixed(1)} ms\t${ratio.toFixed(2)}`);
} finally {
  await stop();
}
