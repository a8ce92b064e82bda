import './memory-storage.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newPagePlace } from '../../ui/js/shell/top-bar.js';
import { matchBoards } from '../../ui/js/dialogs/board-dialogs.js';

const card = (y, h, extra = {}) => ({ type: 'note', x: 0, y, w: 240, h, ...extra });

test('a page created from the tab bar takes the first free place of its column going down from the centre', () => {
  const size = { w: 240, h: 96 };
  const cases = [
    { name: 'empty page: centred, on the grid', center: { x: 130, y: 61 }, cards: [], want: { x: 0, y: 24 } },
    { name: 'a column of touching cards: below the last one', center: { x: 120, y: 48 },
      cards: [card(0, 100), card(100, 100), card(200, 100)], want: { x: 0, y: 336 } },
    { name: 'a gap tall enough is used', center: { x: 120, y: 48 },
      cards: [card(0, 100), card(240, 100)], want: { x: 0, y: 144 } },
    { name: 'a gap too short is skipped', center: { x: 120, y: 48 },
      cards: [card(0, 100), card(200, 100)], want: { x: 0, y: 336 } },
    { name: 'frames, arrows and cards beside the column do not count', center: { x: 120, y: 48 },
      cards: [card(0, 500, { type: 'frame' }), card(0, 500, { type: 'arrow' }), card(0, 500, { x: 240 })],
      want: { x: 0, y: 0 } },
    { name: 'cards listed out of order are walked by their top', center: { x: 120, y: 48 },
      cards: [card(120, 48), card(0, 96)], want: { x: 0, y: 192 } },
  ];
  for (const c of cases) {
    assert.deepEqual(newPagePlace({ center: c.center, size, grid: 24, cards: c.cards }), { ...c.want, ...size }, c.name);
  }
});

test('the page picker matches titles and folder paths, and lists every page for an empty query', () => {
  const pages = [
    { path: [], title: 'Meu canvas' },
    { path: ['viagens'], title: 'Férias' },
    { path: ['viagens', 'japao'], title: 'Tóquio' },
  ];
  assert.deepEqual(matchBoards(pages, '  ').map((p) => p.title), ['Meu canvas', 'Férias', 'Tóquio']);
  assert.deepEqual(matchBoards(pages, 'VIAGENS').map((p) => p.title), ['Férias', 'Tóquio']);
  assert.deepEqual(matchBoards(pages, 'tóq').map((p) => p.title), ['Tóquio']);
  assert.deepEqual(matchBoards(pages, 'nada'), []);
});
