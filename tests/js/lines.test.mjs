import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  attachLineEndpoints, drawingGeometry, drawingPoints, encodeLinePoints, freeLineGeometry, insertionIndex,
  lineHeadControl, lineRouteControl, lineSmoothControl, linePath, localLinePoints, rdp, worldLinePoints,
} from '../../ui/js/core/lines.js';

const P = (x, y) => ({ x, y });
const numbers = (d) => d.match(/-?\d+(\.\d+)?/g).map(Number);
const letters = (d) => d.replace(/[^A-Z]/g, '');

test('linePath: straight ignores bends, sharp is a polyline, smooth uses shortened Catmull–Rom controls', () => {
  const three = [P(0, 0), P(10, 0), P(20, 0)];
  const cases = [
    ['straight ignores bends', three, false, true, 'ML', [0, 0, 20, 0]],
    ['two points curved stay straight', [P(1, 2), P(3, 4)], true, true, 'ML', [1, 2, 3, 4]],
    ['curved and sharp', three, true, false, 'MLL', [0, 0, 10, 0, 20, 0]],
    ['curved and smooth', three, true, true, 'MCC',
      [0, 0, 1.667, 0, 6.667, 0, 10, 0, 13.333, 0, 18.333, 0, 20, 0]],
    ['rounded to 3 decimals', [P(0.12345, 0), P(1, 1.00049)], false, true, 'ML', [0.123, 0, 1, 1]],
  ];
  for (const [name, points, curved, smooth, shape, want] of cases) {
    const d = linePath(points, curved, smooth);
    assert.equal(letters(d), shape, name);
    assert.deepEqual(numbers(d), want, name);
  }
  assert.equal(linePath([P(1, 1)], true, true), '');
  assert.equal(linePath([], false), '');
});

test('attachLineEndpoints leaves the start card 5 out and the end card 7 out with a head, 5 without', () => {
  const a = { x: 0, y: 0, w: 100, h: 100 };
  const b = { x: 300, y: 0, w: 100, h: 100 };
  assert.deepEqual(attachLineEndpoints({ type: 'arrow', props: {} }, a, b, []), [P(105, 50), P(293, 50)]);
  assert.deepEqual(attachLineEndpoints({ type: 'arrow', props: { head: 'none' } }, a, b, []), [P(105, 50), P(295, 50)]);
  // A moldable line aims its ends at the nearest bends.
  const bent = attachLineEndpoints({ type: 'arrow', props: { route: 'curve' } }, a, b, [P(50, 300), P(350, 300)]);
  assert.deepEqual([bent[0], bent[3]], [P(50, 105), P(350, 107)]);
});

test('worldLinePoints follows the start card, and skips arrows missing a card or joining a card to itself', () => {
  const a = { id: 'a', x: 0, y: 0, w: 100, h: 100 };
  const b = { id: 'b', x: 300, y: 0, w: 100, h: 100 };
  const look = (id) => ({ a, b })[id];
  const arrow = (props) => ({ type: 'arrow', props: { points: '[]', ...props } });
  assert.equal(worldLinePoints(arrow({ from: 'a', to: 'b', points: '[[150,200]]', route: 'curve' }), look)[1].y, 200);
  assert.deepEqual(worldLinePoints(arrow({ from: 'a', to: 'gone' }), look), []);
  assert.deepEqual(worldLinePoints(arrow({ from: 'a', to: 'a' }), look), []);
  assert.deepEqual(worldLinePoints({ type: 'line', x: 10, y: 20, props: { points: '[[0,0],[5,5]]' } }), [P(10, 20), P(15, 25)]);
});

test('points texts that are not arrays of pairs of finite numbers count as no bends', () => {
  for (const text of [undefined, '', 'nonsense', '{}', '[1,2]', '[[1]]', '[[1,2,3]]', '[["1",2]]', '[[1,null]]',
    '[[1,2],[3]]', '[[1e999,0]]']) {
    assert.deepEqual(localLinePoints({ props: { points: text } }), [], String(text));
  }
  assert.deepEqual(localLinePoints({ props: { points: '[[1,2],[-3.5,4]]' } }), [P(1, 2), P(-3.5, 4)]);
});

test('insertionIndex picks the nearest segment, the first of equal distances', () => {
  const points = [P(0, 0), P(100, 0), P(100, 100)];
  assert.equal(insertionIndex(points, P(50, 5), false), 1);
  assert.equal(insertionIndex(points, P(95, 50), false), 2);
  assert.equal(insertionIndex(points, P(50, 5), true), 1);
  assert.equal(insertionIndex(points, P(105, 60), true), 2);
  // (100, 0) lies on both segments: the first wins.
  assert.equal(insertionIndex(points, P(100, 0), false), 1);
  assert.equal(insertionIndex([P(0, 0)], P(1, 1), false), 1);
});

test('freeLineGeometry and encodeLinePoints round to 3 decimals; a flat line is still 1 high', () => {
  assert.equal(encodeLinePoints([P(10.12345, 5), P(-0.0001, 7)], 10, 5), '[[0.123,0],[-10,2]]');
  assert.deepEqual(freeLineGeometry([P(10.0004, 20), P(30.5, 20)]),
    { x: 10, y: 20, w: 20.5, h: 1, points: '[[0,0],[20.5,0]]' });
});

test('rdp keeps what the tolerance tells apart, with an explicit stack for huge strokes', () => {
  const bump = [P(0, 0), P(5, 0.5), P(10, 0)];
  assert.equal(rdp(bump, 0.8).length, 2);
  assert.equal(rdp(bump, 0.4).length, 3);
  assert.deepEqual(rdp([P(0, 0), P(1, 1)], 0.1), [P(0, 0), P(1, 1)]);
  // a = b: distances are measured from the point itself.
  assert.deepEqual(rdp([P(0, 0), P(3, 4), P(0, 0)], 1), [P(0, 0), P(3, 4), P(0, 0)]);
  const spiral = Array.from({ length: 50_000 }, (_, i) => P(Math.cos(i / 50) * i / 10, Math.sin(i / 50) * i / 10));
  const simple = rdp(spiral, 0.8);
  assert.ok(simple.length > 2 && simple.length < spiral.length);
  assert.deepEqual([simple[0], simple[simple.length - 1]], [spiral[0], spiral[spiral.length - 1]]);
});

test('a one-click pen stroke is 8.1 × 8 with two points; drawing bodies skip unreadable tokens', () => {
  const card = drawingGeometry([P(100, 100)]);
  assert.deepEqual(card, { x: 96, y: 96, w: 8.1, h: 8, props: { sw: '3' }, body: '4,4 4.1,4' });
  assert.deepEqual(drawingGeometry([P(0.04, 0), P(10, 3.333)]).body, '4,4 14,7.3');
  assert.deepEqual(drawingPoints('1,2 3,a  5,6 7 ,8 9,10,11'), [P(1, 2), P(5, 6)]);
});

test('line properties: head, route and smoothing states and what a press changes', () => {
  const card = (type, props = {}) => ({ type, props });
  const headed = [card('arrow'), card('line', { head: 'arrow' })];
  assert.equal(lineHeadControl(headed).pressed, true);
  assert.deepEqual(lineHeadControl(headed).changes().map((c) => c[2]), ['none', 'none']);
  const mixed = [card('arrow'), card('line', { head: 'none' })];
  assert.deepEqual(lineHeadControl(mixed).changes().map((c) => c[2]), ['arrow', 'arrow']);

  const locked = card('arrow', { route: 'curve', locked: 'true' });
  const route = lineRouteControl([card('line'), locked]);
  assert.deepEqual([route.pressed, route.disabled], [false, false]);
  assert.deepEqual(route.changes().map((c) => c[0].type + c[2]), ['linecurve']);
  assert.equal(lineRouteControl([locked]).disabled, true);

  const smooth = lineSmoothControl([card('line')]);
  assert.equal(smooth.hidden, true);
  const sharp = card('line', { route: 'curve', smooth: 'false' });
  const mixedSmooth = lineSmoothControl([sharp, card('arrow', { route: 'curve' })]);
  assert.deepEqual([mixedSmooth.hidden, mixedSmooth.pressed], [false, false]);
  assert.deepEqual(mixedSmooth.changes().map((c) => c[2]), [undefined, undefined]);
  assert.equal(lineSmoothControl([locked]).disabled, true);
});
