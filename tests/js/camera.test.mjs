import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  view, initCamera, changeZoom, limitUpwardPan, setTopBanner, gridPhase, fitView, revealTarget, revealDuration,
  readSavedView, restoreView, flushView, viewStorageKey, resetCameraForTests, applyView, onWheel, isMoving,
} from '../../ui/js/canvas/camera.js';

function memoryStorage() {
  const m = new Map();
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), map: m };
}

beforeEach(() => resetCameraForTests());

test('zoom stays within 0.1 and 4 and keeps the point under the pointer', () => {
  for (let i = 0; i < 40; i++) changeZoom(1.2, 100, 100);
  assert.equal(view.zoom, 4);
  for (let i = 0; i < 80; i++) changeZoom(1 / 1.2, 100, 100);
  assert.equal(view.zoom, 0.1);
  Object.assign(view, { x: 10, y: 20, zoom: 1 });
  changeZoom(2, 110, 120);
  assert.deepEqual(view, { x: -90, y: -80, zoom: 2 });
});

test('the top banner bounds the camera', () => {
  setTopBanner({ id: 'b', type: 'banner', x: 0, y: 500, w: 200, h: 100 });
  Object.assign(view, { x: 0, y: -600, zoom: 1 });
  assert.equal(limitUpwardPan(1000), -492);
  assert.equal(limitUpwardPan(-700), -700);
  Object.assign(view, { x: 0, y: -492, zoom: 1 });
  changeZoom(2, 0, 0);
  assert.equal(view.y, 8 - 500 * 2);
});

test('grid phase puts dots on multiples of the step', () => {
  for (const [offset, cell] of [[0, 24], [13, 24], [-100, 24], [7.5, 7]]) {
    const p = gridPhase(offset, cell);
    assert.ok(p > -cell && p <= 0, `${p}`);
    const firstDot = p + cell / 2;
    assert.ok(Math.abs(((firstDot - offset) / cell) - Math.round((firstDot - offset) / cell)) < 1e-9);
  }
});

test('fit and reveal targets', () => {
  assert.deepEqual(fitView([], 1000, 800), { x: 72, y: 72, zoom: 1 });
  assert.deepEqual(fitView([{ type: 'note', x: 0, y: 0, w: 100, h: 100 }], 1000, 800), { x: 450, y: 350, zoom: 1 });
  assert.equal(fitView([{ type: 'note', x: 0, y: 0, w: 100, h: 100 }], 150, 150).zoom, 0.1);
  const end = revealTarget({ x: 0, y: 1000, w: 100, h: 50 }, 'end', [], 1000, 800, 1);
  assert.equal(end.y + (1000 + 50), 800 - 40);
  assert.equal(revealDuration(0, 'center', false), 330);
  assert.equal(revealDuration(10000, 'banner', false), 1200);
  assert.equal(revealDuration(100, 'center', true), 400);
});

test('saved views: valid ones return, the first page after start-up ignores them', () => {
  const storage = memoryStorage();
  const key = viewStorageKey('/ws', ['a', 'b']);
  assert.equal(key, 'vusk:view:/ws|a/b');
  const cards = [{ id: 'n', type: 'note', x: 0, y: 0, w: 100, h: 100 }];
  initCamera({ storage, pageKey: () => key, cards: () => cards, settings: () => ({}) });
  for (const bad of ['nope', '{"x":1,"y":null,"zoom":1}', '{"x":1,"y":2,"zoom":5}']) {
    storage.setItem(key, bad);
    assert.equal(readSavedView(key), null, bad);
  }
  storage.setItem(key, '{"x":5,"y":6,"zoom":2}');
  restoreView();
  assert.notDeepEqual({ ...view }, { x: 5, y: 6, zoom: 2 });
  restoreView();
  assert.deepEqual({ ...view }, { x: 5, y: 6, zoom: 2 });
  view.x = 42;
  applyView();
  flushView();
  assert.deepEqual(JSON.parse(storage.getItem(key)), { x: 42, y: 6, zoom: 2 });
});

// A stand-in for the camera's elements: their style properties and classes.
function element() {
  const props = new Map();
  const classes = new Set();
  return { props, classes, style: { setProperty: (k, v) => props.set(k, v) }, dataset: {},
    classList: { add: (c) => classes.add(c), remove: (c) => classes.delete(c), contains: (c) => classes.has(c) } };
}

test('while the zoom changes the world layer scales the painted board; once it rests the board is painted at the new zoom', async () => {
  const viewport = element();
  const world = element();
  const worldScale = element();
  initCamera({ viewport, worldScale, world, grid: null, settings: () => ({ showGrid: false }) });
  Object.assign(view, { x: 10, y: 20 });
  applyView();
  assert.equal(viewport.props.get('--canvas-zoom'), '1');
  assert.equal(worldScale.style.transform, 'scale(1)');
  assert.equal(world.style.transform, 'translate(10px, 20px)');
  // [zoom, the board's painted scale, the world layer's scale, shadows]: shrunk below half, the board is painted
  // again at once, at half the new zoom when zooming out, without shadows until the zoom rests; a zoom out going
  // on past one step from a picture already shrunk paints it at half the zoom too; an enlarged one is only scaled.
  const play = (steps) => {
    for (const [zoom, painted, scale, shadows] of steps) {
      view.zoom = zoom;
      applyView();
      assert.equal(worldScale.style.transform, `scale(${painted})`, `painted at ${zoom}`);
      assert.equal(!viewport.classes.has('zooming-view'), shadows, `shadows at ${zoom}`);
      const layer = world.style.transform.match(/scale\((.*)\)/)?.[1] ?? '1';
      assert.ok(Math.abs(Number(layer) - scale) < 1e-9, `layer scale ${layer} at ${zoom}`);
    }
  };
  play([[1.2, 1, 1.2, true], [4, 1, 4, true], [0.6, 1, 0.6, true], [0.45, 0.225, 2, false],
    [0.3, 0.225, 0.3 / 0.225, false], [0.9, 0.225, 4, false]]);
  assert.equal(viewport.props.get('--canvas-zoom'), '1');
  await new Promise((resolve) => setTimeout(resolve, 400));
  assert.equal(viewport.props.get('--canvas-zoom'), '0.9');
  assert.equal(worldScale.style.transform, 'scale(0.9)');
  assert.equal(world.style.transform, 'translate(10px, 20px)');
  assert.ok(!viewport.classes.has('zooming-view'));
  // From rest: one step out only scales (a zoom bar click); the next paints at half its zoom.
  play([[0.8, 0.9, 0.8 / 0.9, true], [0.7, 0.35, 2, false], [0.5, 0.35, 0.5 / 0.35, false], [0.15, 0.075, 2, false]]);
  await new Promise((resolve) => setTimeout(resolve, 400));
  assert.equal(worldScale.style.transform, 'scale(0.15)');
  assert.ok(!viewport.classes.has('zooming-view'));
});

test('the dot grid is hidden on its own element once its cells are under 7 pixels, and shown again', () => {
  const viewport = element();
  const grid = { ...element(), hidden: false };
  initCamera({ viewport, worldScale: element(), world: element(), grid, settings: () => ({ grid: 24 }) });
  for (const [zoom, shown] of [[1, true], [0.25, false], [0.5, true]]) {
    view.zoom = zoom;
    applyView();
    assert.equal(grid.hidden, !shown, `grid at ${zoom}`);
    assert.equal(viewport.dataset.grid, shown ? '1' : '0');
  }
});

test('a wheel zoom is painted at its new scale once the wheel has paused, even when its notches come frames apart', async () => {
  const queue = new Map();
  let next = 0;
  globalThis.requestAnimationFrame = (callback) => {
    next += 1;
    queue.set(next, callback);
    return next;
  };
  globalThis.cancelAnimationFrame = (id) => queue.delete(id);
  globalThis.Element ??= class {};
  const frames = (n) => {
    for (let i = 0; i < n; i += 1) {
      const due = [...queue];
      queue.clear();
      for (const [, callback] of due) callback(0);
    }
  };
  try {
    const viewport = element();
    const worldScale = element();
    initCamera({ viewport, worldScale, world: element(), grid: null, settings: () => ({ showGrid: false }) });
    applyView();
    const notch = { ctrlKey: true, deltaY: -10, deltaMode: 0, clientX: 0, clientY: 0, target: null,
      preventDefault() {} };
    assert.equal(isMoving(), false);
    onWheel(notch);
    frames(6);
    assert.equal(viewport.props.get('--canvas-zoom'), '1');
    assert.equal(worldScale.style.transform, 'scale(1)');
    // The canvas builds the cards a gesture uncovers only once the camera is still.
    assert.equal(isMoving(), true);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(isMoving(), true, 'the wheel has paused but the zoom has not rested');
    frames(1);
    assert.equal(viewport.props.get('--canvas-zoom'), String(view.zoom));
    assert.equal(worldScale.style.transform, `scale(${view.zoom})`);
    assert.equal(isMoving(), false);
  } finally {
    delete globalThis.requestAnimationFrame;
    delete globalThis.cancelAnimationFrame;
  }
});
