import { test } from 'node:test';
import assert from 'node:assert/strict';
import { edgePanSpeed, movingCards, resizeBox, snapToGrid } from '../../ui/js/canvas/gestures.js';

test('grid snapping goes to the nearest multiple, exact halves to the larger one, negatives included', () => {
  const cases = [
    [0, 24, 0], [11.9, 24, 0], [12, 24, 24], [35.9, 24, 24], [36, 24, 48],
    [-11.9, 24, -0], [-12, 24, -0], [-12.1, 24, -24], [-36, 24, -24], [-36.1, 24, -48],
    [5, 10, 10], [-5, 10, -0],
  ];
  for (const [value, step, expected] of cases) assert.equal(snapToGrid(value, step) + 0, expected + 0, `${value} on ${step}`);
});

test('edge pan: still in the middle, quadratic towards either edge, sign pointing into the page', () => {
  const cases = [
    // pos, len, speed (screen px per ms)
    [400, 800, 0],
    [48, 800, 0],
    [0, 800, 1.2],
    [24, 800, 0.3], // e = 0.5
    [800, 800, -1.2],
    [776, 800, -0.3],
    [-20, 800, 1.2], // clamped beyond the edge
    [30, 90, 0], // margin = 30 for a short axis
    [15, 90, 0.3],
    [0, 0, 0], // no margin, no pan
  ];
  for (const [pos, len, speed] of cases) assert.ok(Math.abs(edgePanSpeed(pos, len) - speed) < 1e-9, `${pos} of ${len}`);
});

const card = (id, x, y, w, h, extra = {}) => ({ id, type: 'note', x, y, w, h, props: {}, ...extra });

test('the moving set follows attachment, frames and groups; individual and copy drags carry only what they take', () => {
  const a = card('a', 0, 0, 200, 100);
  const under = card('under', 0, 100, 200, 100); // stacked right below a
  const far = card('far', 1000, 0, 200, 100);
  const frame = card('frame', 2000, 0, 600, 400, { type: 'frame' });
  const inside = card('inside', 2100, 100, 100, 100);
  const lockedInside = card('lockedInside', 2300, 100, 100, 100, { props: { locked: 'true' } });
  const mate = card('mate', 3000, 0, 100, 100, { props: { groupId: 'g' } });
  const grouped = card('grouped', 4000, 0, 100, 100, { props: { groupId: 'g' } });
  const arrow = card('arrow', 0, 0, 0, 0, { type: 'arrow' });
  const list = [a, under, far, frame, inside, lockedInside, mate, grouped, arrow];
  const ids = (selected, pressed, options) => movingCards(list, new Set(selected), pressed, options).map((c) => c.id);

  assert.deepEqual(ids(['a'], a), ['a', 'under']);
  assert.deepEqual(ids(['a'], a, { attach: false }), ['a'], 'Alt or card snapping off: no attached cards');
  assert.deepEqual(ids(['a', 'far', 'arrow'], a, { individual: true }), ['a']);
  assert.deepEqual(ids(['a'], a, { copy: true }), ['a']);
  assert.deepEqual(ids(['frame'], frame), ['frame', 'inside']);
  assert.deepEqual(ids(['mate'], mate), ['mate', 'grouped']);
  assert.deepEqual(ids(['a', 'lockedInside'], a), ['a', 'under'], 'locked cards stay unless copied');
  assert.deepEqual(ids(['lockedInside'], lockedInside, { copy: true }), ['lockedInside']);
});

test('resizing keeps minimums, maximums and, on corners when asked, the aspect ratio', () => {
  const start = { x: 100, y: 100, w: 200, h: 100 };
  const min = { w: 72, h: 48 };
  const snap = (v) => snapToGrid(v, 24);
  const cases = [
    ['e', 50, 0, {}, { x: 100, y: 100, w: 250, h: 100 }],
    ['e', -500, 0, {}, { x: 100, y: 100, w: 72, h: 100 }],
    ['w', 50, 0, {}, { x: 150, y: 100, w: 150, h: 100 }],
    ['s', 0, -500, {}, { x: 100, y: 100, w: 200, h: 48 }],
    ['n', 0, -40, {}, { x: 100, y: 60, w: 200, h: 140 }],
    ['se', 100, 0, { keepRatio: true }, { x: 100, y: 100, w: 300, h: 150 }],
    ['se', 100, 10, {}, { x: 100, y: 100, w: 300, h: 110 }],
    ['e', 100, 50, { keepRatio: true }, { x: 100, y: 100, w: 300, h: 100 }], // an edge never keeps the ratio
    ['s', 0, 500, { maxH: 320 }, { x: 100, y: 100, w: 200, h: 320 }],
    ['s', 0, -500, { header: 34 }, { x: 100, y: 100, w: 200, h: 82 }],
    ['e', 37, 0, { snap }, { x: 100, y: 100, w: 240, h: 100 }],
    ['nw', -10, -10, { snap }, { x: 84, y: 80, w: 216, h: 120 }], // 210 → 216 and 110 → 120; the far corner stays
  ];
  for (const [edge, dx, dy, options, expected] of cases) {
    const got = resizeBox(start, edge, dx, dy, { min, ...options });
    assert.deepEqual(got, expected, `${edge} ${dx},${dy} ${JSON.stringify(options)}`);
  }
});
