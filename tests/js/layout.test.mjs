import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  findCardSnap, attachedCardIds, findVerticalInsertion, planDropInsertion, planTaskInsertion, limitCardGrowth,
  cardsTouch, clipToRect,
} from '../../ui/js/core/layout.js';

const card = (id, x, y, w, h, props = {}, type = 'note') => ({ id, type, x, y, w, h, props });

test('card snapping', () => {
  const target = card('t', 0, 0, 100, 50);
  const right3 = findCardSnap({ x: 3, y: 10, w: 100, h: 50 }, [target], 1);
  assert.deepEqual(right3.x, { offset: -3, at: 0, target });
  // At zoom 2 the tolerance is 4 units and the reach across the other axis 32.
  assert.equal(findCardSnap({ x: 5, y: 0, w: 100, h: 50 }, [target], 2).x, null);
  assert.equal(findCardSnap({ x: 3, y: 50 + 33, w: 100, h: 50 }, [target], 2).x, null);
  assert.equal(findCardSnap({ x: 3, y: 50 + 31, w: 100, h: 50 }, [target], 2).x.offset, -3);
  // Edge to edge only when the boxes are close across the other axis.
  const beside = findCardSnap({ x: 104, y: 0, w: 40, h: 50 }, [target], 1);
  assert.deepEqual([beside.x.offset, beside.x.at], [-4, 100]);
  assert.equal(findCardSnap({ x: 104, y: 70, w: 40, h: 50 }, [target], 1).x, null);
  // The smaller offset wins, the first target on ties.
  const a = card('a', 0, 0, 50, 50);
  const b = card('b', 2, 0, 50, 50);
  assert.equal(findCardSnap({ x: 3, y: 60, w: 50, h: 20 }, [a, b], 1).x.target, b);
});

test('attached cards follow only exactly touching edges', () => {
  const cards = [
    card('a', 0, 0, 100, 50), card('b', 0, 50, 100, 50), card('c', 100, 50, 80, 40), card('d', 0, 108, 100, 50),
    card('e', 0, -50, 100, 50), card('l', 0, 100, 100, 8, { locked: 'true' }),
  ];
  assert.deepEqual([...attachedCardIds(cards, ['a'])].sort(), ['a', 'b', 'c']);
});

test('dropping into a stacked column pushes the cards below just enough', () => {
  const upper = card('u', 0, 0, 100, 40);
  const lower = card('l', 0, 60, 100, 40);
  const under = card('x', 0, 100, 100, 40);
  const box = { x: 0, y: 35, w: 100, h: 100 };
  const slot = findVerticalInsertion(box, [upper, lower, under], 42, null, 1);
  assert.deepEqual(slot, { y: 40, upper, lower });
  const moves = planDropInsertion({ ...box, y: slot.y }, [upper, lower, under]);
  assert.deepEqual(moves.map((m) => [m.card.id, m.y]), [['l', 140], ['x', 180]]);
  const locked = card('l', 0, 60, 100, 40, { locked: 'true' });
  assert.equal(planDropInsertion({ ...box, y: 40 }, [upper, locked]), null);
  // A gap as tall as the box needs no slot.
  assert.equal(findVerticalInsertion({ x: 0, y: 40, w: 100, h: 20 }, [upper, lower], 42, null, 1), null);
});

test('a box already moved by the vertical snap is inserted at the guide, far from the pointer', () => {
  const upper = card('u', 0, 0, 100, 40);
  const lower = card('l', 0, 60, 100, 40);
  const slot = { y: 40, upper, lower };
  // The guide's offset is what the snap moved the box by; the box handed in has moved already.
  const cases = [
    ['bottom snapped to the lower card top', { x: 0, y: -40, w: 100, h: 100 }, { offset: 3, at: 60, target: lower }, slot],
    ['top snapped to the upper card bottom', { x: 0, y: 40, w: 100, h: 100 }, { offset: -5, at: 40, target: upper }, slot],
    ['snapped elsewhere', { x: 0, y: -37, w: 100, h: 100 }, { offset: 3, at: 60, target: lower }, null],
  ];
  for (const [name, box, snapY, want] of cases) {
    assert.deepEqual(findVerticalInsertion(box, [upper, lower], 500, snapY, 1), want, name);
  }
});

test('a new task goes under its source, or to the first free place when a grouped card is in the way', () => {
  const source = card('s', 0, 0, 100, 30, {}, 'task');
  const next = card('n', 0, 30, 100, 30, {}, 'task');
  const free = planTaskInsertion(source, [source, next]);
  assert.deepEqual([free.x, free.y, free.moves.map((m) => [m.card.id, m.y])], [0, 30, [['n', 60]]]);
  const grouped = card('g', 0, 30, 100, 30, { groupId: 'G' }, 'task');
  const after = card('h', 0, 60, 100, 30, {}, 'task');
  assert.deepEqual(planTaskInsertion(source, [source, grouped, after]), { x: 0, y: 90, moves: [] });
});

test('growth stops at the next card and never shrinks', () => {
  const c = card('c', 0, 0, 100, 100);
  assert.deepEqual(limitCardGrowth(c, { w: 200, h: 100 }, [c, card('o', 150, 20, 50, 50)]), { w: 150, h: 100, blocked: true });
  assert.deepEqual(limitCardGrowth(c, { w: 50, h: 20 }, [c, card('o', 150, 20, 50, 50)]), { w: 100, h: 100, blocked: false });
  const frame = card('f', -10, -10, 400, 400, {}, 'frame');
  assert.deepEqual(limitCardGrowth(c, { w: 200, h: 300 }, [c, frame]), { w: 200, h: 300, blocked: false });
});

test('touching boxes and line ends', () => {
  assert.equal(cardsTouch({ x: 0, y: 0, w: 10, h: 10 }, { x: 5, y: 10.0000001, w: 10, h: 10 }), true);
  assert.equal(cardsTouch({ x: 0, y: 0, w: 10, h: 10 }, { x: 10, y: 10, w: 10, h: 10 }), false);
  assert.equal(cardsTouch({ x: 0, y: 0, w: 10, h: 10 }, { x: 10, y: 5, w: 10, h: 10 }), true);
  assert.deepEqual(clipToRect({ x: 0, y: 0, w: 100, h: 50 }, { x: 200, y: 25 }), { x: 105, y: 25 });
  assert.deepEqual(clipToRect({ x: 0, y: 0, w: 100, h: 50 }, { x: 50, y: 25 }), { x: 50, y: 25 });
});
