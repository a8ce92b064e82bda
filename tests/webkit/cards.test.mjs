// Cards handled with the keys and the mouse in the real window, read back from the page file.
import assert from 'node:assert/strict';
import { useWindow, layoutPage, Keys } from './window.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const w = useWindow();

// The page's cards as board.md holds them once `accept(cards)` holds (or the last read, for the assertion).
async function cardsOnDisk(win, accept) {
  let cards = [];
  await win.fileWhen('board.md', (text) => accept((cards = parseBoard(text).cards)));
  return cards;
}

// Viewport pixels of a world point: layoutPage puts the camera at the origin, at 100 %.
async function screenOf(win) {
  const view = await win.rect('#viewport');
  return (x, y) => ({ x: view.x + x, y: view.y + y });
}

w.test('Ctrl+C and Ctrl+V copy two selected notes through the clipboard, Ctrl+D duplicates them', async (win) => {
  const originals = await layoutPage(win, [
    { type: 'note', x: 96, y: 96, w: 240, h: 120, body: 'primeira' },
    { type: 'note', x: 384, y: 96, w: 240, h: 120, body: 'segunda' },
  ], [0, 1]);
  const at = await screenOf(win);
  await win.keys(['Control', 'c']);
  const target = at(240, 480);
  await win.pointer([{ type: 'pointerMove', ...target }]);
  await win.keys(['Control', 'v']);
  const bodies = (cards) => cards.filter((c) => c.type === 'note').map((c) => c.body).sort();
  let cards = await cardsOnDisk(win, (list) => list.length === 4);
  assert.deepEqual(bodies(cards), ['primeira', 'primeira', 'segunda', 'segunda']);
  // The pasted copies are selected once the paste is done: Ctrl+D copies them once more.
  await win.waitFor((ids) => {
    const selected = [...document.querySelectorAll('#cards-layer .card.selected')].map((e) => e.dataset.id);
    return selected.length === 2 && !selected.some((id) => ids.includes(id));
  }, { args: [originals] });
  await win.keys(['Control', 'd']);
  cards = await cardsOnDisk(win, (list) => list.length === 6);
  assert.deepEqual(bodies(cards), ['primeira', 'primeira', 'primeira', 'segunda', 'segunda', 'segunda']);
  assert.equal(new Set(cards.map((c) => `${c.x},${c.y}`)).size, 6, 'every copy has a place of its own');
});

w.test('an arrow drawn from one note to another stays joined to them when the second is dragged away', async (win) => {
  const [a, b] = await layoutPage(win, [
    { type: 'note', x: 96, y: 96, w: 144, h: 96, body: 'de' },
    { type: 'note', x: 480, y: 96, w: 144, h: 96, body: 'para' },
  ]);
  const at = await screenOf(win);
  await win.keys('a');
  await win.drag(at(168, 144), at(552, 144));
  let cards = await cardsOnDisk(win, (list) => list.some((c) => c.type === 'arrow'));
  const arrow = cards.find((c) => c.type === 'arrow');
  assert.deepEqual([arrow?.props.from, arrow?.props.to], [a, b]);
  await win.keys(Keys.Escape);
  await win.drag(at(552, 110), at(552, 110 + 192));
  cards = await cardsOnDisk(win, (list) => list.find((c) => c.id === b)?.y > 96);
  assert.deepEqual(cards.map((c) => [c.id, c.y, c.props.from ?? null, c.props.to ?? null]), [
    [a, 96, null, null], [b, 288, null, null], [arrow.id, arrow.y, a, b]]);
});
