import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createOutlineState } from '../../ui/js/shell/outline.js';
import { outlineLandmarks } from '../../ui/js/canvas/canvas.js';
import { ws } from '../../ui/js/core/workspace.js';

const card = (id, type, x, y, body = '', props = {}) => ({ id, type, x, y, w: 200, h: 60, body, props });

// The outline as the page would show it: what the canvas lists for the open page, through the outline's state.
function outlineOf(cards) {
  ws.board = { cards };
  const state = createOutlineState().update(outlineLandmarks());
  return { first: state.first?.id ?? null, titles: state.titles.map((m) => m.id), entries: state.entries };
}

test('landmarks: which page shows an outline, what it lists and where "Ir ao início" goes', () => {
  const cases = [
    { name: 'no title or banner: no outline', cards: [card('n', 'note', 0, 0, 'x'), card('t', 'text', 0, 90, 'y')],
      first: null, titles: [] },
    { name: 'a banner below a title still comes first',
      cards: [card('a', 'title', 0, 100, 'Topo'), card('b', 'banner', 0, 900), card('c', 'title', 0, 1200, 'Fim')],
      first: 'b', titles: ['a', 'c'] },
    { name: 'only a banner: a toggle without titles', cards: [card('b', 'banner', 0, 40)], first: 'b', titles: [] },
    { name: 'sorted by y, then x, whatever the page order',
      cards: [card('r', 'title', 500, 300, 'R'), card('top', 'title', 900, 10, 'T'), card('l', 'title', 20, 300, 'L')],
      first: 'top', titles: ['top', 'l', 'r'] },
  ];
  for (const c of cases) {
    const got = outlineOf(c.cards);
    assert.equal(got.first, c.first, c.name);
    assert.deepEqual(got.titles, c.titles, c.name);
  }
});

test('entries carry the level and the title reduced to plain text', () => {
  const { entries } = outlineOf([
    card('a', 'title', 0, 0, '  **Plano**   de\n  `ação` ', { level: 'h1' }),
    card('b', 'title', 0, 100, '', { level: 'h3' }),
    card('c', 'title', 0, 200, '** **', { level: 'h9' }),
    card('d', 'title', 0, 300, 'Ver [[Notas]] e [site](https://example.com)'),
  ]);
  assert.deepEqual(entries, [
    { level: 'h1', text: 'Plano de ação' },
    { level: 'h3', text: 'Título sem texto' },
    { level: 'h2', text: 'Título sem texto' },
    { level: 'h2', text: 'Ver Notas e site' },
  ]);
});

test('the list is drawn again only when the titles\' text, level or order change', () => {
  const state = createOutlineState();
  const marks = (cards) => cards.map((c) => ({ id: c.id, kind: c.type, card: c, x: c.x, y: c.y }));
  const base = () => [card('a', 'title', 0, 0, 'Um'), card('b', 'title', 0, 100, 'Dois'), card('n', 'banner', 0, 50)];
  assert.equal(state.update(marks(base())).changed, true);
  assert.equal(state.update(marks(base())).changed, false, 'same titles from new objects');
  const moved = base();
  moved[1].y = 400;
  moved[2].y = 999;
  assert.equal(state.update(marks(moved)).changed, false, 'moving cards without changing the order');
  const relevelled = base();
  relevelled[0].props.level = 'h1';
  assert.equal(state.update(marks(relevelled)).changed, true, 'a level');
  assert.equal(state.update(marks(relevelled)).changed, false);
  const reordered = base();
  reordered[1].y = -10;
  assert.equal(state.update(marks(reordered)).changed, true, 'the order');
  const retitled = base();
  retitled[0].body = 'Um!';
  assert.equal(state.update(marks(retitled)).changed, true, 'a text');
  assert.equal(state.update([]).changed, true, 'all titles gone');
});
