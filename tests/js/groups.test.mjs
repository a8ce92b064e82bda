import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  validSyncId, isSyncedPath, blockBounds, insideFrame, expandGroups, canContact, contactPairs, connectedByContact,
  contactsInBoard, remapContact, remapGroup,
} from '../../ui/js/core/groups.js';

const card = (id, x, y, w, h, props = {}, type = 'note') => ({ id, type, x, y, w, h, props });

test('sync ids and group page paths', () => {
  for (const [text, ok] of [['sync_ab12cd34', true], ['sync_AB12CD34', false], ['sync_ab12cd3', false],
    ['sync_ab12cd345', false], ['grupo_ab12cd34', false], [null, false]]) assert.equal(validSyncId(text), ok, text);
  assert.equal(isSyncedPath(['.sync_ab12cd34']), true);
  assert.equal(isSyncedPath(['.sync_ab12cd34', 'sub']), true);
  assert.equal(isSyncedPath(['sync_ab12cd34']), false);
  assert.equal(isSyncedPath([]), false);
});

test('bounds and frame membership', () => {
  assert.deepEqual(blockBounds([]), { x: 0, y: 0, w: 0, h: 0 });
  assert.deepEqual(blockBounds([card('a', 10, 20, 30, 40), card('b', -5, 50, 10, 100)]), { x: -5, y: 20, w: 45, h: 130 });
  const frame = card('f', 0, 0, 100, 100, {}, 'frame');
  assert.equal(insideFrame(card('a', 90, 90, 20, 20), frame), true); // centre on the edge
  assert.equal(insideFrame(card('a', 91, 0, 20, 20), frame), false);
});

test('groups expand a choice to their members', () => {
  const cards = [card('a', 0, 0, 1, 1, { groupId: 'g1' }), card('b', 0, 0, 1, 1, { groupId: 'g1' }),
    card('c', 0, 0, 1, 1, { groupId: 'g2' }), card('d', 0, 0, 1, 1)];
  assert.deepEqual([...expandGroups(cards, ['a'])].sort(), ['a', 'b']);
  assert.deepEqual([...expandGroups(cards, ['d', 'zz'])].sort(), ['d', 'zz']);
});

test('contacts: touching pairs and connection', () => {
  const a = card('a', 0, 0, 100, 50);
  const b = card('b', 100, 10, 60, 20); // right edge of a
  const c = card('c', 100.0000001, 30, 60, 40); // within the rounding tolerance
  const far = card('far', 400, 0, 50, 50);
  assert.deepEqual(contactPairs([a, b, c]).map(([x, y]) => x.id + y.id), ['ab', 'ac', 'bc']);
  const cases = [
    [[a, b], true], [[a, b, c], true], [[a, b, far], false], [[a], false],
    [[a, card('l', 100, 0, 10, 10, {}, 'line')], false], [[a, card('z', 100, 0, 0, 10)], false],
  ];
  for (const [cards, expected] of cases) assert.equal(connectedByContact(cards), expected, cards.map((x) => x.id).join());
  assert.equal(canContact(card('d', 0, 0, 5, 5, {}, 'divider')), false);
  // Members of one contact pair up; cards of different contacts never do.
  const p = card('p', 0, 0, 10, 10, { contactId: 'k1' });
  const q = card('q', 10, 0, 10, 10, { contactId: 'k1' });
  const r = card('r', 0, 10, 10, 10, { contactId: 'k2' });
  assert.deepEqual(contactsInBoard([p, q, r]).map(([x, y]) => x.id + y.id), ['pq']);
});

test('a copy gets fresh group and contact ids, shared across the copied cards', () => {
  const map = new Map();
  const cards = [card('a', 0, 0, 1, 1, { groupId: 'g', contactId: 'k' }), card('b', 0, 0, 1, 1, { groupId: 'g' }),
    card('c', 0, 0, 1, 1, { contactId: 'k' }), card('d', 0, 0, 1, 1)];
  const copies = cards.map((c) => remapGroup(c, map));
  assert.match(copies[0].props.groupId, /^grupo_[a-z0-9]{8}$/);
  assert.match(copies[0].props.contactId, /^contato_[a-z0-9]{8}$/);
  assert.equal(copies[1].props.groupId, copies[0].props.groupId);
  assert.equal(copies[2].props.contactId, copies[0].props.contactId);
  assert.deepEqual(copies[3], cards[3]);
  assert.equal(cards[0].props.groupId, 'g'); // the original is untouched
  const only = remapContact(cards[0], new Map());
  assert.equal(only.props.groupId, 'g');
  assert.notEqual(only.props.contactId, 'k');
});
