// Spelling marks, the zoom bar and the wheel zoom in the real window: a far-out view, or a board painted below half
// while a zoom out runs, carries no marks, a view back at full size has them again; the board is painted anew once
// a zoom rests, and the cards it uncovers built then.
import assert from 'node:assert/strict';
import { useWindow, layoutPage, eventually, spellMark, spellMarks } from './window.mjs';

const w = useWindow();

// The dictionaries load as the program starts: a loaded machine takes many seconds.
const READY_MS = 90000;
const marks = async (win) => (await win.script(spellMarks)).map((mark) => mark.word);
const zoom = (win) => win.script(() => document.getElementById('zoom-label').textContent.trim());

w.test('zoomed out with the zoom bar past half size the marks go; "Voltar a 100%" brings them back', async (win) => {
  await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Uma palavrra aqui' }]);
  await spellMark(win, 'palavrra', READY_MS);
  const out = await win.rect('.zoom-btn[aria-label="Reduzir"]');
  for (let i = 0; i < 12 && parseInt(await zoom(win), 10) >= 50; i += 1) await win.click(out.cx, out.cy);
  assert.ok(parseInt(await zoom(win), 10) < 50, `the zoom bar reads ${await zoom(win)}`);
  assert.deepEqual(await eventually(() => marks(win), []), []);
  const back = await win.rect('#zoom-label');
  await win.click(back.cx, back.cy);
  assert.equal(await eventually(() => zoom(win), '100%'), '100%');
  assert.deepEqual(await eventually(() => marks(win), ['palavrra']), ['palavrra']);
});

w.test('a wheel zoom out going on past a step drops the marks while the board is painted below half, and they return at rest', async (win) => {
  await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Uma palavrra aqui' }]);
  await spellMark(win, 'palavrra', READY_MS);
  // Three notches out (to about 74%), then small steps in, one a frame, so the zoom has not rested yet.
  const during = await win.script(async () => {
    const viewport = document.getElementById('viewport');
    const r = viewport.getBoundingClientRect();
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const wheel = (deltaY) => viewport.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true,
      clientX: r.left + 200, clientY: r.top + 200, deltaY, ctrlKey: true }));
    for (let i = 0; i < 3; i += 1) {
      wheel(10);
      await frame();
    }
    let left = -1;
    for (let i = 0; i < 30 && left !== 0; i += 1) {
      wheel(-0.2);
      await frame();
      left = CSS.highlights.get('erro-ortografico')?.size ?? 0;
    }
    return { left, painted: document.getElementById('world-scale').style.transform };
  });
  assert.deepEqual(during.left, 0, JSON.stringify(during));
  const shown = parseInt(await zoom(win), 10);
  assert.ok(shown >= 50 && shown < 100, `the zoom bar reads ${shown}%`);
  assert.deepEqual(await eventually(() => marks(win), ['palavrra']), ['palavrra']);
  // Back at 100%, painted there, for the tests after this one.
  const back = await win.rect('#zoom-label');
  await win.click(back.cx, back.cy);
  await win.waitFor(() => document.getElementById('world-scale').style.transform === 'scale(1)'
    && document.getElementById('viewport').hasAttribute('data-card-shadow'));
});

w.test('the dot grid goes once its cells are under 7 pixels and is back at 100%', async (win) => {
  await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 260, h: 120, body: 'Uma nota' }]);
  const grid = () => win.script(() => getComputedStyle(document.getElementById('canvas-grid')).display);
  assert.notEqual(await grid(), 'none');
  const out = await win.rect('.zoom-btn[aria-label="Reduzir"]');
  for (let i = 0; i < 12 && parseInt(await zoom(win), 10) >= 29; i += 1) await win.click(out.cx, out.cy);
  assert.equal(await eventually(grid, 'none'), 'none');
  const back = await win.rect('#zoom-label');
  await win.click(back.cx, back.cy);
  assert.equal(await eventually(() => zoom(win), '100%'), '100%');
  assert.notEqual(await eventually(grid, 'block'), 'none');
  await win.waitFor(() => document.getElementById('world-scale').style.transform === 'scale(1)'
    && document.getElementById('viewport').hasAttribute('data-card-shadow'));
});

w.test('a zoom bar step first shows the board as painted, scaled, with its 100% shadows, and paints it at 120% once it rests', async (win) => {
  await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 260, h: 120, body: 'Uma nota' }]);
  // What the page holds at each change of the world layer, from the click on until the zoom has rested.
  await win.script(() => {
    const world = document.getElementById('world');
    const seen = window.__zoomSeen = [];
    new MutationObserver(() => seen.push({
      world: world.style.transform,
      painted: document.getElementById('world-scale').style.transform,
      shadows: document.getElementById('viewport').hasAttribute('data-card-shadow'),
      zoom: document.getElementById('viewport').style.getPropertyValue('--canvas-zoom'),
    })).observe(world, { attributes: true, attributeFilter: ['style'] });
  });
  assert.equal(await win.script(() => document.getElementById('viewport').hasAttribute('data-card-shadow')), true);
  const plus = await win.rect('.zoom-btn[aria-label="Ampliar"]');
  await win.click(plus.cx, plus.cy);
  assert.equal(await eventually(() => zoom(win), '120%'), '120%');
  const rested = (list) => list.at(-1)?.painted === 'scale(1.2)';
  let seen = [];
  for (const end = Date.now() + 10000; !rested(seen) && Date.now() < end;) seen = await win.script(() => window.__zoomSeen);
  assert.ok(rested(seen), JSON.stringify(seen));
  assert.match(seen[0].world, /scale\(1\.2\)/);
  assert.deepEqual([seen[0].painted, seen[0].shadows, seen[0].zoom], ['scale(1)', true, '1']);
  const last = seen.at(-1);
  assert.doesNotMatch(last.world, /scale/);
  assert.deepEqual([last.shadows, last.zoom], [false, '1.2']);
});

// Plays `notches` wheel events one a frame at the viewport's top left and records, after each frame, whether the
// card `id` has a node and where its left edge (board x `x`) lies on screen.
async function wheelFrames(win, id, x, notches, event) {
  return win.script(async (card, boardX, count, init) => {
    const viewport = document.getElementById('viewport');
    const r = viewport.getBoundingClientRect();
    const { view } = await import('/js/canvas/camera.js');
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const seen = [];
    for (let i = 0; i < count; i += 1) {
      viewport.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaMode: 0,
        clientX: r.left + 20, clientY: r.top + 20, ...init }));
      await frame();
      const built = Boolean(document.querySelector(`.card[data-id="${card}"]`));
      seen.push({ built, left: view.x + view.zoom * boardX, width: r.width });
    }
    return seen;
  }, id, x, notches, event);
}

w.test('a wheel zoom out that uncovers a pile of cards builds them once it rests, not while it runs', async (win) => {
  const width = (await win.rect('#viewport')).width;
  // Three notes where the page opens, and a pile of thirty three views to the right, beyond the ring of cards
  // built around the view: more than a moving view builds at once.
  const near = [40, 280, 520].map((x, i) => ({ type: 'note', x, y: 40, w: 200, h: 120, body: `nota ${i}` }));
  const pile = Array.from({ length: 30 }, (_, i) => ({ type: 'note', x: 3 * width + i, y: 40 + i, w: 200, h: 120,
    body: `pilha ${i}` }));
  const ids = await layoutPage(win, [...near, ...pile]);
  const far = ids[3];
  const built = () => win.script((card) => Boolean(document.querySelector(`.card[data-id="${card}"]`)), far);
  assert.equal(await eventually(() => win.script(() => document.querySelectorAll('#cards-layer .card').length), 3), 3);
  // One notch a frame, out to about a fifth: the pile comes into view.
  const during = await wheelFrames(win, far, 3 * width, 16, { ctrlKey: true, deltaY: 10 });
  const inView = await win.script(async (x) => {
    const { view } = await import('/js/canvas/camera.js');
    return x * view.zoom + view.x < document.getElementById('viewport').getBoundingClientRect().width;
  }, 3 * width);
  assert.ok(inView, 'the pile is in view at the end of the zoom');
  assert.deepEqual(during.map((f) => f.built), Array(16).fill(false));
  assert.equal(await eventually(built, true), true);
});

w.test('a pan builds a card entering the view while the wheel still turns', async (win) => {
  const width = (await win.rect('#viewport')).width;
  // The page is laid out at the view the last test left: back at 100% first, so the far note is built only by the pan.
  await layoutPage(win, []);
  const ids = await layoutPage(win, [40, 280, 520, 3 * width].map((x, i) => ({ type: 'note', x, y: 40, w: 200,
    h: 120, body: `nota ${i}` })));
  const far = ids[3];
  assert.equal(await eventually(() => win.script(() => document.querySelectorAll('#cards-layer .card').length), 3), 3);
  // Three views to the right in notches of 80 pixels, one a frame.
  const frames = await wheelFrames(win, far, 3 * width, Math.ceil((3 * width) / 80) + 4, { deltaX: 80 });
  const entered = frames.findIndex((f) => f.left < f.width);
  assert.ok(entered >= 0 && entered < frames.length - 2, `in view while panning: ${JSON.stringify(frames)}`);
  assert.ok(frames.slice(entered + 1).every((f) => f.built), `built while panning: ${JSON.stringify(frames)}`);
});
