// The topics card in Chromium: first render of a 5,000-topic document (goal <= 300 ms, beside rendering the
// same count of bare list items, the floor), keystroke-to-paint in a row of it (goal p95 <= 16.7 ms, beside a
// bare textarea) and the heap after 80 separate edits of a 1 MiB document (beside the heap once it is shown).
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/outliner-card.bench.mjs (BENCH_ROUNDS=5 by default)
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);

const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();
try {
  const page = await browser.freshPage();
  page.on('crash', () => console.log('the page crashed'));
  page.on('console', (m) => { if (m.text().startsWith('bench:')) console.log(m.text()); });
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const result = await page.evaluate(async (ROUNDS) => {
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
    // The browser harness keeps its files in local storage, written out a moment after each write: that moment
    // passes before anything is timed.
    const writeTopic = async (id, text) => {
      await api.writeText(`topics/${id}.md`, `---\nvusk: 1\nkind: doc\ntitle: Bench\n---\n${text}\n`);
      await new Promise((r) => setTimeout(r, 200));
    };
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

    // Interleaved rounds: each round renders the bare list and the card, then types into the bare textarea and
    // into a row, so a busy machine slows peer and card alike.
    await writeTopic('topic_bench001', outline(5000));
    const rounds = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const floorRender = await bareList(5000);
      const first = await show('topic_bench001');
      const bare = document.createElement('textarea');
      bare.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:60px;z-index:5000';
      document.body.append(bare);
      const floorKeys = await keystrokes(bare);
      bare.remove();
      first.el.querySelectorAll('.outline-topic .outliner-view')[10].click();
      await frame();
      const rowKeys = await keystrokes(first.el.querySelector('.outline-topic-editor'));
      first.el.querySelector('.outline-topic-editor')?.blur();
      await ws.flushBoardTasks();
      rounds.push({ floorRender, render: first.ms, floorKeys, rowKeys });
      console.log(`bench: round ${round + 1} of ${ROUNDS} done`);
    }

    let big = outline(20000);
    while (big.length < 1024 * 1024) big += `\n${outline(500)}`;
    await writeTopic('topic_bench002', big);
    console.log('bench: writing big');
    const second = await show('topic_bench002');
    console.log('bench: big shown');
    await ws.flushBoardTasks();
    globalThis.benchCard = second.el;
    return { rounds, bigSize: big.length };
  }, ROUNDS);
  // The heap is read after a full collection, through the browser's own tools.
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await new Promise((r) => setTimeout(r, 300));
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  result.heapShown = await heap();
  await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    globalThis.benchCard.querySelectorAll('.outline-topic .outliner-view')[5].click();
    await frame();
    const field = globalThis.benchCard.querySelector('.outline-topic-editor');
    for (let i = 0; i < 80; i += 1) {
      document.execCommand('insertText', false, 'x');
      await new Promise((r) => setTimeout(r, 420));
    }
    field.blur();
    await ws.flushBoardTasks();
  });
  result.heapEdited = await heap();
  const mb = (n) => (n / 1048576).toFixed(1);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const of = (pick) => median(result.rounds.map(pick));
  const floorRender = of((r) => r.floorRender);
  const render = of((r) => r.render);
  console.log(`first render of 5,000 topics, median of ${ROUNDS} interleaved rounds`);
  console.log(`  bare list items: ${floorRender.toFixed(1)} ms`);
  console.log(`  topics card:     ${render.toFixed(1)} ms, ratio ${(render / floorRender).toFixed(2)}x (goal <= 300 ms)`);
  console.log('keystroke to paint, 60 keys a round, medians of the rounds');
  const keys = (name, pick) => console.log(`  ${name} median ${of((r) => pick(r).median).toFixed(1)} ms, p95 ${of((r) => pick(r).p95).toFixed(1)} ms`);
  keys('bare textarea:  ', (r) => r.floorKeys);
  keys('topic row:      ', (r) => r.rowKeys);
  console.log(`  row p95 / textarea p95: ${(of((r) => r.rowKeys.p95) / of((r) => r.floorKeys.p95)).toFixed(2)}x (goal row p95 <= 16.7 ms)`);
  console.log(`heap with the ${mb(result.bigSize)} MiB document shown: ${mb(result.heapShown)} MiB; after 80 edits: ${mb(result.heapEdited)} MiB, ratio ${(result.heapEdited / result.heapShown).toFixed(2)}x`);
} finally {
  await browser.stop();
  await harness.stop();
}
