import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  arrowTarget, createGraphLoader, doubleClickTarget, fitSpatialScale, frameBox, graphRequest, legendLines,
  motionAllowed, normalizeSearch, readGraphChoices, searchMatches, wheelFactor, zoomPercent,
} from '../../ui/js/panels/graph-view.js';
import { clipLabel, dotRadius, fallbackOverview, labelBudget, pointsPixelRatio } from '../../ui/js/panels/graph-points.js';
import {
  SPATIAL_REFUSAL, createdOrder, createdTime, graphSpatial, historyDuration, rotateAngles, spatialPixelRatio,
  validPositions,
} from '../../ui/js/panels/graph-spatial.js';

const nodes = [
  { kind: 'folder', label: 'Aparência', path: [] },
  { kind: 'folder', label: 'Plano de estudo', path: ['estudos'] },
  { kind: 'folder', label: 'Receitas', path: ['casa', 'cozinha'] },
];

test('search ignores accents and case, matches label and folder path, keeps node order', () => {
  assert.equal(normalizeSearch('  APARÊNCIA '), 'aparencia');
  const cases = [['', [0, 1, 2]], ['aparencia', [0]], ['ESTUDO', [1]], ['cozinha', [2]], ['plano estudo', []],
    ['de est', [1]], ['zzz', []]];
  for (const [text, expected] of cases) assert.deepEqual(searchMatches(nodes, text), expected, text);
  assert.deepEqual(searchMatches(nodes, '', new Set([2, 0])), [0, 2], 'the local set restricts the matches');
});

test('legend counts with singular and plural forms and the help line of each view', () => {
  assert.deepEqual(legendLines({ pages: 1, objects: 0, edges: 1, spatial: false }),
    ['1 página', '1 conexão', 'Clique para aproximar · Dois cliques para abrir']);
  assert.deepEqual(legendLines({ pages: 3, objects: 2, edges: 0, spatial: true, matches: 1 }),
    ['3 páginas', '2 objetos', '0 conexões', '1 resultado',
      'Clique para aproximar · Arraste para girar · Dois cliques para abrir']);
  assert.equal(legendLines({ pages: 2, objects: 1, edges: 5, spatial: true })[1], '1 objeto');
});

test('camera formulas: wheel factor, framing and fitting clamps, zoom percentage', () => {
  assert.equal(wheelFactor(0), 1);
  assert.ok(Math.abs(wheelFactor(100) - Math.exp(-0.14)) < 1e-12);
  assert.ok(Math.abs(wheelFactor(3, 1) - Math.exp(-3 * 16 * 0.0014)) < 1e-12, 'line deltas count 16 px each');
  const size = { width: 860, height: 660 };
  const framed = frameBox({ x0: 0, y0: 0, x1: 766, y1: 266 }, size);
  assert.equal(framed.scale, 1);
  assert.deepEqual([framed.x, framed.y], [430 - 383, 330 - 133]);
  assert.equal(frameBox({ x0: 5, y0: 5, x1: 5, y1: 5 }, size).scale, 3.8, 'a single point is capped at 3.8');
  assert.equal(frameBox({ x0: 0, y0: 0, x1: 1e9, y1: 1 }, size).scale, 0.015);
  assert.equal(fitSpatialScale({ width: 0, height: 0 }, size), 3.8);
  assert.equal(fitSpatialScale({ width: 756, height: 556 }, size), 1);
  assert.equal(zoomPercent(1), '100%');
  assert.equal(zoomPercent(0.015), '2%');
});

test('arrow focus takes only candidates strictly ahead, by squared distance over the distance along', () => {
  const from = { x: 0, y: 0 };
  const candidates = [{ index: 1, x: 10, y: 0 }, { index: 2, x: 20, y: 1 }, { index: 3, x: 5, y: 8 },
    { index: 4, x: 0, y: -10 }, { index: 5, x: -3, y: 0 }];
  assert.equal(arrowTarget(from, candidates, 'ArrowRight'), 1);
  assert.equal(arrowTarget(from, candidates, 'ArrowLeft'), 5);
  assert.equal(arrowTarget(from, candidates, 'ArrowUp'), 4);
  assert.equal(arrowTarget(from, candidates, 'ArrowDown'), 3);
  assert.equal(arrowTarget(from, [{ index: 9, x: 0, y: 5 }], 'ArrowRight'), -1, 'a node level with the focus is not ahead');
});

test('a double click opens the node clicked before within 12 px, else the node under the pointer', () => {
  const previous = { x: 100, y: 100, index: 4 };
  assert.equal(doubleClickTarget(previous, { x: 108, y: 108 }, 7), 4);
  assert.equal(doubleClickTarget(previous, { x: 100, y: 113 }, 7), 7);
  assert.equal(doubleClickTarget({ x: 100, y: 100, index: -1 }, { x: 100, y: 100 }, 7), 7);
  assert.equal(doubleClickTarget(null, { x: 0, y: 0 }, -1), -1);
});

test('stored choices default to points, motion on and an unpinned drawer', () => {
  const storage = (values) => ({ getItem: (k) => values[k] ?? null });
  assert.deepEqual(readGraphChoices(storage({})), { view: 'points', motion: 'on', pinned: false });
  assert.deepEqual(readGraphChoices(storage({ 'vusk:graph-view': 'spatial', 'vusk:graph-motion': 'system',
    'vusk:graph-drawer-pinned': 'true' })), { view: 'spatial', motion: 'system', pinned: true });
  assert.deepEqual(readGraphChoices(storage({ 'vusk:graph-view': '3d', 'vusk:graph-motion': 'fast' })),
    { view: 'points', motion: 'on', pinned: false });
  assert.deepEqual(readGraphChoices({ getItem: () => { throw new Error('blocked'); } }),
    { view: 'points', motion: 'on', pinned: false });
  assert.deepEqual([motionAllowed('on', true), motionAllowed('system', true), motionAllowed('system', false),
    motionAllowed('off', false)], [true, false, true, false]);
  assert.deepEqual(graphRequest('points', { local: true, distance: 90 }), { local: false, distance: 90, pagesOnly: true });
  assert.deepEqual(graphRequest('spatial', { local: false }), { local: false, spatial: true });
});

function fakeLoader({ saveState = 'saved', answers = [] } = {}) {
  const seen = { requests: 0, answers: [], failures: [], flushes: 0 };
  const pending = [];
  const loader = createGraphLoader({
    flush: async () => { seen.flushes++; },
    saveState: () => saveState,
    fetchGraph: () => {
      seen.requests++;
      const answer = answers.shift();
      return new Promise((resolve) => pending.push(() => resolve(answer)));
    },
    isOpen: () => true,
    onAnswer: (answer) => seen.answers.push(answer),
    onFailure: (error) => seen.failures.push(error.message),
  });
  return { loader, seen, pending };
}

test('graph reads run one at a time and an answer older than the latest request is dropped', async () => {
  const { loader, seen, pending } = fakeLoader({ answers: ['old', 'new'] });
  const first = loader.request({});
  await new Promise((r) => setTimeout(r, 0));
  const second = loader.request({});
  assert.equal(seen.requests, 1, 'the second read waits for the first');
  pending.shift()();
  await first;
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(seen.answers, [], 'the older answer is not shown');
  pending.shift()();
  await second;
  assert.deepEqual(seen.answers, ['new']);
});

test('a page that cannot be saved asks to be saved and never reaches the graph command', async () => {
  const { loader, seen } = fakeLoader({ saveState: 'error' });
  await loader.request({});
  assert.equal(seen.requests, 0);
  assert.deepEqual(seen.failures, ['Salve a página antes de atualizar o grafo.']);
});

test('points view: dot radius, pixel ratio caps, fallback overview stride, labels and their budget', () => {
  assert.equal(dotRadius(10, 1), 8.8);
  assert.equal(dotRadius(10, 0.01), 0.64 + 0.6);
  assert.equal(pointsPixelRatio(3, 800, 600), 2);
  assert.ok(Math.abs(pointsPixelRatio(2, 3000, 3000) - Math.sqrt(0.5)) < 1e-12);
  assert.equal(pointsPixelRatio(2, 16384, 10), 0.5);
  assert.equal(fallbackOverview(2200).length, 2200);
  assert.deepEqual(fallbackOverview(2201).slice(0, 3), [0, 2, 4]);
  assert.equal(fallbackOverview(4401).length, Math.ceil(4401 / 3));
  const label33 = 'a'.repeat(33);
  assert.equal(clipLabel(label33), label33);
  assert.equal(clipLabel('b'.repeat(34)), `${'b'.repeat(32)}…`);
  assert.equal(clipLabel('🙂'.repeat(34)), `${'🙂'.repeat(32)}…`, 'units of text, not code units');
  assert.deepEqual([labelBudget(100, 100), labelBudget(1200, 800), labelBudget(4000, 4000)], [12, 64, 70]);
});

test('3D view refuses missing or broken positions', () => {
  const graph = (spatialPositions) => ({ nodes: [{}, {}], edges: [], spatialPositions });
  const refused = [undefined, [[0, 0, 0]], [[0, 0, 0], null], [[0, 0, 0], [0, null, 0]], [[0, 0, 0], [0, NaN, 0]],
    [[0, 0, 0], [0, 0]], [[0, 0, 0], ['1', 0, 0]]];
  for (const positions of refused) assert.equal(validPositions(graph(positions)), false, JSON.stringify(positions));
  assert.equal(validPositions(graph([[0, 0, 0], [1, 2, 3]])), true);
  const fakeCanvas = { getContext: () => ({}), width: 1, height: 1 };
  globalThis.getComputedStyle ??= () => ({ getPropertyValue: () => '' });
  assert.throws(() => graphSpatial(fakeCanvas, {}).setData(graph([[0, 0, 0], [0, null, 0]]), [[], []]),
    { message: SPATIAL_REFUSAL });
});

test('3D history: durations, the reading of creation texts and their order', () => {
  assert.deepEqual([historyDuration(10), historyDuration(200), historyDuration(1000)], [4200, 7200, 14500]);
  assert.equal(createdTime('1700000000000'), 1700000000000);
  assert.equal(createdTime('17000000000'), 17000000000, 'eleven digits are milliseconds too');
  assert.equal(createdTime('2024-01-02T03:04:05Z'), Date.UTC(2024, 0, 2, 3, 4, 5));
  assert.ok(Number.isNaN(createdTime('')));
  const order = createdOrder([{ created: '' }, { created: '2024-01-02T00:00:00Z' }, { created: '1600000000000' },
    { created: 'não é data' }, { created: '1600000000000' }]);
  assert.deepEqual(order, [2, 4, 1, 0, 3]);
});

test('3D rotation wraps the yaw and clamps the pitch; its pixel ratio is capped', () => {
  const turned = rotateAngles({ yaw: 6.2, pitch: 1.39 }, 100, 100);
  assert.ok(Math.abs(turned.yaw - (6.2 + 0.9 - Math.PI * 2)) < 1e-12);
  assert.equal(turned.pitch, 1.4);
  assert.equal(rotateAngles({ yaw: 0, pitch: -1.3 }, 0, -100).pitch, -1.4);
  assert.ok(rotateAngles({ yaw: 0, pitch: 0 }, -10, 0).yaw > 6);
  assert.equal(spatialPixelRatio(2, 800, 600), 1.5);
  assert.ok(Math.abs(spatialPixelRatio(2, 3000, 2000) - Math.sqrt(0.5)) < 1e-12);
});
