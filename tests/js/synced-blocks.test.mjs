import './memory-storage.mjs';
import { test, mock, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { guardedMemoryDisk } from './guarded-disk.mjs';
import { newBoard, parseBoard, serializeBoard } from '../../ui/js/core/format.js';
import { bus } from '../../ui/js/core/bus.js';
import {
  canSyncCards, referencedSyncId, syncedInstance, syncedMinimum, syncedPath,
} from '../../ui/js/core/synced-blocks.js';
import { beginSyncedDraft, commit, finishSyncedDraft, undo, ws } from '../../ui/js/core/workspace.js';

const card = (id, type, x, y, w, h, props = {}) => ({ id, type, x, y, w, h, props, body: '' });

test('an instance stands 12 left of and 42 above its members and is large enough to hold them', () => {
  const group = { title: 'Plano', cards: [card('a', 'note', 100, 200, 100, 40), card('b', 'note', 300, 260, 100, 40),
    card('r', 'arrow', 0, 0, 0, 0, { from: 'a', to: 'b' })] };
  const instance = syncedInstance('sync_abcd1234', group);
  assert.deepEqual([instance.type, instance.x, instance.y, instance.w, instance.h], ['synced', 88, 158, 326, 156]);
  assert.deepEqual([instance.body, instance.props], ['Plano', { syncId: 'sync_abcd1234' }]);
  assert.match(instance.id, /^c_/);
  assert.deepEqual([syncedInstance('sync_abcd1234', group, { x: 5, y: 6 }).x, syncedInstance('sync_abcd1234', group, { x: 5, y: 6 }).y], [5, 6]);
  assert.deepEqual(syncedMinimum({ w: 10, h: 10 }), { w: 224, h: 112 });
});

test('references and paths take only a sync id; members only of the accepted kinds', () => {
  assert.deepEqual(syncedPath('sync_abcd1234'), ['.sync_abcd1234']);
  assert.equal(referencedSyncId('vusk:sync:sync_abcd1234'), 'sync_abcd1234');
  assert.equal(referencedSyncId('texto'), null);
  for (const bad of ['vusk:sync:sync_abcd12345', 'vusk:sync:sync_ABCD1234', 'vusk:sync:']) {
    assert.throws(() => referencedSyncId(bad), /Referência de grupo sincronizado inválida\./, bad);
  }
  assert.throws(() => syncedPath('../x'), /inválida/);
  assert.equal(canSyncCards([card('a', 'note'), card('b', 'line'), card('c', 'image-frame')]), true);
  for (const bad of [[], [card('a', 'synced')], [card('a', 'note'), card('d', 'database')], [card('a', 'arrow')]]) {
    assert.equal(canSyncCards(bad), false, JSON.stringify(bad.map((c) => c.type)));
  }
});

let disk;
let writes;
const GROUP = '.sync_abcd1234/board.md';

async function openDraftFixture() {
  ({ disk, writes } = guardedMemoryDisk());
  const group = newBoard('Plano');
  group.cards.push(card('m1', 'note', 0, 0, 100, 60));
  await disk.mkdir('.sync_abcd1234');
  await disk.writeText(GROUP, serializeBoard(group));
  const origin = newBoard('Início');
  origin.cards.push(card('inst', 'synced', 0, 0, 300, 200, { syncId: 'sync_abcd1234' }));
  Object.assign(ws, { root: 'mem', board: origin, path: [], dirty: false, syncedDraft: null, objectBusy: false, diskSource: '' });
  return origin;
}

beforeEach(() => {
  mock.method(console, 'log', () => {});
  mock.method(console, 'error', () => {});
});

test('a draft edits the group in place of the page and writes it only on apply', async () => {
  const origin = await openDraftFixture();
  const seen = [];
  const offs = ['synced:editing', 'synced:changed', 'synced:finished'].map((name) => bus.on(name, (v) => seen.push([name, v?.syncId ?? v])));
  await beginSyncedDraft('sync_abcd1234', 'inst');
  assert.deepEqual([ws.path, ws.board.cards.map((c) => c.id)], [['.sync_abcd1234'], ['m1']]);
  ws.board.cards[0].x = 48;
  commit('mover');
  assert.equal(parseBoard(await disk.readText(GROUP)).cards[0].x, 0, 'nothing is saved while the draft is open');
  await assert.rejects(beginSyncedDraft('sync_abcd1234', 'inst'), /Aplique ou cancele a edição do grupo primeiro\./);
  await finishSyncedDraft(true);
  assert.equal(parseBoard(await disk.readText(GROUP)).cards[0].x, 48);
  assert.equal(ws.board, origin);
  assert.deepEqual(ws.path, []);
  assert.equal(ws.syncedDraft, null);
  assert.deepEqual(seen, [['synced:editing', 'sync_abcd1234'], ['synced:changed', 'sync_abcd1234'],
    ['synced:editing', null], ['synced:finished', 'inst']]);
  offs.forEach((off) => off());
});

test('an apply without changes writes nothing yet redraws; an outside change refuses and keeps the draft; cancel restores', async () => {
  const origin = await openDraftFixture();
  let changed = 0;
  const off = bus.on('synced:changed', () => changed++);
  await beginSyncedDraft('sync_abcd1234', 'inst');
  writes.length = 0;
  await finishSyncedDraft(true);
  assert.deepEqual([writes, changed], [[], 1]);

  await beginSyncedDraft('sync_abcd1234', 'inst');
  ws.board.cards[0].x = 96;
  commit('mover');
  const outside = parseBoard(await disk.readText(GROUP));
  outside.cards[0].body = 'do agente';
  await disk.writeText(GROUP, serializeBoard(outside));
  await assert.rejects(finishSyncedDraft(true), /O grupo foi alterado fora do editor\. Cancele e abra a edição novamente\./);
  assert.deepEqual([ws.path, ws.objectBusy], [['.sync_abcd1234'], false]);
  undo();
  assert.equal(ws.board.cards[0].x, 0, 'the draft has its own undo history');
  await finishSyncedDraft(false);
  assert.deepEqual([ws.board, ws.path, parseBoard(await disk.readText(GROUP)).cards[0].body], [origin, [], 'do agente']);
  // A gone instance or another group opens nothing.
  assert.equal(await beginSyncedDraft('sync_zzzz9999', 'inst'), null);
  assert.equal(await beginSyncedDraft('sync_abcd1234', 'nada'), null);
  off();
});
