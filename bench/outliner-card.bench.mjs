// The topics card in Chromium: first render of a 5,000-topic document (goal <= 300 ms, beside rendering the
// same count of bare list items, the floor), keystroke-to-paint in a row of it (goal p95 <= 16.7 ms, beside a
// bare textarea) and the heap after 80 separate edits of a 1 MiB document (beside the heap once it is shown).
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/outliner-card.bench.mjs
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';

const harness = await startHarness({ browserMode: true });
const browser = await openBrowser({ args: ['--enable-precise-memory-info', '--js-flags=--expose-gc'] });
try {
  const page = await browser.freshPage();
  page.on('crash', () => console.log('the page crashed'));
  page.on('console', (m) => { if (m.text().startsWith('bench:')) console.log(m.text()); });
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const result = await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const outline = (topics) => {
      const lines = [];
      for (let i = 0; i < topics; i += 1) {
        const depth = i % 4 === 0 ? 0 : 1 + (i % 3);
        lines.push(`${'  '.repeat(depth)}${i % 7 === 0 ? '1.' : '-'} Tópico ${i} com **negrito** e um [[link]]`);
      }
      return lines.join('\n');
    };
    const writeTopic = (id, text) => api.writeText(`topics/${id}.md`, `---\nvusk: 1\nkind: doc\ntitle: Bench\n---\n${text}\n`);
    const show = async (id) => {
      ws.ws.board.cards.length = 0;
      const card = ws.addCard({ type: 'doc', x: 40, y: 40, w: 700, h: 600, body: 'Bench', props: { topicId: id } });
      ws.commit('bench');
      const t0 = performance.now();
      canvas.renderBoard();
      const el = () => document.querySelector(`.card[data-id="${card.id}"]`);
      while (!el()?.querySelector('.outline-topic')) await new Promise((r) => setTimeout(r, 1));
      await frame();
      return { ms: performance.now() - t0, el: el() };
    };
    const bareList = async (count) => {
      const ul = document.createElement('ul');
      ul.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:600px;overflow:auto;z-index:5000';
      const t0 = performance.now();
      for (let i = 0; i < count; i += 1) {
        const li = document.createElement('li');
        li.innerHTML = `Tópico ${i} com <strong>negrito</strong> e um <a href="#">link</a>`;
        ul.append(li);
      }
      document.body.append(ul);
      await frame();
      const ms = performance.now() - t0;
      ul.remove();
      return ms;
    };
    const keystrokes = async (field, keys = 60) => {
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
      await frame();
      const times = [];
      for (let i = 0; i < keys; i += 1) {
        const t0 = performance.now();
        document.execCommand('insertText', false, 'a');
        await frame();
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
    };

    await writeTopic('topic_bench001', outline(5000));
    const floorRender = await bareList(5000);
    console.log('bench: floor done');
    const first = await show('topic_bench001');
    const bare = document.createElement('textarea');
    bare.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:60px;z-index:5000';
    document.body.append(bare);
    const floorKeys = await keystrokes(bare);
    bare.remove();
    first.el.querySelectorAll('.outline-topic .outliner-view')[10].click();
    await frame();
    const rowKeys = await keystrokes(first.el.querySelector('.outline-topic-editor'));
    console.log('bench: keys done');
    first.el.querySelector('.outline-topic-editor')?.blur();

    let big = outline(20000);
    while (big.length < 1024 * 1024) big += `\n${outline(500)}`;
    await writeTopic('topic_bench002', big);
    console.log('bench: writing big');
    const second = await show('topic_bench002');
    console.log('bench: big shown');
    await ws.flushBoardTasks();
    globalThis.gc?.();
    await frame();
    const heapShown = performance.memory?.usedJSHeapSize ?? 0;
    second.el.querySelectorAll('.outline-topic .outliner-view')[5].click();
    await frame();
    const field = second.el.querySelector('.outline-topic-editor');
    for (let i = 0; i < 80; i += 1) {
      document.execCommand('insertText', false, 'x');
      await new Promise((r) => setTimeout(r, 420));
    }
    field.blur();
    await ws.flushBoardTasks();
    globalThis.gc?.();
    await frame();
    const heapEdited = performance.memory?.usedJSHeapSize ?? 0;
    return { floorRender, render: first.ms, floorKeys, rowKeys, heapShown, heapEdited, bigSize: big.length };
  });
  const mb = (n) => (n / 1048576).toFixed(1);
  console.log('first render of 5,000 topics');
  console.log(`  bare list items: ${result.floorRender.toFixed(1)} ms`);
  console.log(`  topics card:     ${result.render.toFixed(1)} ms, ratio ${(result.render / result.floorRender).toFixed(2)}x (goal <= 300 ms)`);
  console.log('keystroke to paint, 60 keys');
  console.log(`  bare textarea:   median ${result.floorKeys.median.toFixed(1)} ms, p95 ${result.floorKeys.p95.toFixed(1)} ms`);
  console.log(`  topic row:       median ${result.rowKeys.median.toFixed(1)} ms, p95 ${result.rowKeys.p95.toFixed(1)} ms (goal p95 <= 16.7 ms)`);
  console.log(`heap with the ${mb(result.bigSize)} MiB document shown: ${mb(result.heapShown)} MiB; after 80 edits: ${mb(result.heapEdited)} MiB, ratio ${(result.heapEdited / result.heapShown).toFixed(2)}x`);
} finally {
  await browser.stop();
  await harness.stop();
}
