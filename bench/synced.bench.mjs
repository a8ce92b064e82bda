// Ten instances of a 300-member synced group in headless Chromium against the harness (browser mode): the
// first render and the re-render after one member changed, beside the same 300 members as plain cards of a
// page (the peer). Goal: the re-render within one frame (16.7 ms).
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/synced.bench.mjs
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';

const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();

try {
  const page = await browser.freshPage();
  const address = new URL(harness.url);
  address.searchParams.set('n', process.env.INSTANCES || 10);
  await page.goto(address.href);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const times = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    const camera = await import('/js/canvas/camera.js');
    const format = await import('/js/core/format.js');
    const { api } = await import('/js/core/api.js');
    const { bus } = await import('/js/core/bus.js');
    const COUNT = Number(new URL(location.href).searchParams.get('n') || 10);
    const members = Array.from({ length: 300 }, (_, i) => ({ id: `m${i}`, type: 'note', x: (i % 20) * 168,
      y: Math.floor(i / 20) * 120, w: 144, h: 96, props: {}, body: `Membro ${i}` }));
    const group = format.newBoard('Grupo');
    group.cards.push(...members);
    await api.mkdir('.sync_bench001');
    await api.writeText('.sync_bench001/board.md', format.serializeBoard(group));
    Object.assign(camera.view, { x: 0, y: 0, zoom: 0.1 });
    camera.applyView();
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

    // Peer: the members as plain cards of the page.
    ws.ws.board.cards.length = 0;
    let t0 = performance.now();
    ws.ws.board.cards.push(...structuredClone(members));
    canvas.renderBoard();
    const plain = performance.now() - t0;

    ws.ws.board.cards.length = 0;
    canvas.renderBoard();
    let rendered = 0;
    const all = new Promise((resolve) => {
      const off = bus.on('synced:rendered', () => {
        rendered += 1;
        if (rendered === COUNT) {
          off();
          resolve();
        }
      });
    });
    t0 = performance.now();
    for (let i = 0; i < COUNT; i++) {
      ws.ws.board.cards.push({ id: `s${i}`, type: 'synced', x: (i % 5) * 3600, y: Math.floor(i / 5) * 2000, w: 3400,
        h: 1900, props: { syncId: 'sync_bench001' }, body: 'Grupo' });
    }
    // Every instance, also those beyond the ring of cards the canvas builds around a far-out view.
    canvas.buildAllCards();
    const late = new Promise((_, reject) => setTimeout(() => reject(new Error(`${rendered} of ${COUNT} instances rendered`)), 60000));
    await Promise.race([all, late]);
    const first = performance.now() - t0;
    await frame();

    const moved = structuredClone(group);
    moved.cards[7].x += 24;
    t0 = performance.now();
    bus.emit('synced:changed', { syncId: 'sync_bench001', board: moved });
    const again = performance.now() - t0;
    return { plain, first, again };
  });
  console.log(`peer, 300 plain cards rendered: ${times.plain.toFixed(1)} ms`);
  console.log(`ten instances of a 300-member group, first render (with the group read): ${times.first.toFixed(1)} ms; ratio ${(times.first / times.plain).toFixed(2)}`);
  console.log(`re-render of the ten after one member moved: ${times.again.toFixed(1)} ms (goal 16.7 ms); ratio ${(times.again / times.plain).toFixed(2)}`);
} finally {
  await browser.stop();
  await harness.stop();
}
