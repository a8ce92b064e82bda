import './memory-storage.mjs';
import { test, mock, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { api } from '../../ui/js/core/api.js';
import { guardedMemoryDisk } from './guarded-disk.mjs';
import { card, pageFixtures } from './page-fixtures.mjs';
import { initWorkspace, openBoard, ws } from '../../ui/js/core/workspace.js';
import {
  createSyncedGroup, detachSyncedGroup, loadButtonMarkIcon, pasteSyncedGroup, readBookmarkPreview,
  saveBookmarkPreview,
} from '../../ui/js/core/objects.js';

let disk;
let writes;

const { pageAt, writePage } = pageFixtures(() => disk);

async function files(dir = '') {
  const out = [];
  for (const entry of await disk.list(dir).catch(() => [])) {
    const path = dir ? `${dir}/${entry.name}` : entry.name;
    if (entry.is_dir) out.push(...await files(path));
    else if (!path.startsWith('logs/')) out.push([path, await disk.readB64(path)]);
  }
  return out;
}

beforeEach(async () => {
  ({ disk, writes } = guardedMemoryDisk());
  Object.assign(ws, { board: null, path: [], tabs: [], dirty: false, saveState: 'saved', saveError: '', syncedDraft: null });
  mock.method(console, 'log', () => {});
  mock.method(console, 'error', () => {});
  await writePage([], 'Início', [], 'b_root0000');
  await initWorkspace('x');
});

test('a group made from one frame takes the cards inside it; arrows to them aim at the instance', async () => {
  await disk.writeB64('docs/plano.md', 'AAAA');
  await writePage([], 'Início', [
    card('f', 'frame', {}, { x: 100, y: 200, w: 300, h: 100, body: '  Plano  ' }),
    card('n', 'note', { groupId: 'grupo_aaaaaaaa' }, { x: 120, y: 220, w: 60, h: 40 }),
    card('d', 'doc', { ref: 'docs/plano.md' }, { x: 250, y: 230, w: 60, h: 40 }),
    card('o', 'note', {}, { x: 600, y: 600 }),
    card('a', 'arrow', { from: 'o', to: 'n' }),
  ], 'b_root0000');
  await openBoard([]);
  const [id] = await createSyncedGroup([], ['f']);
  const page = await pageAt([]);
  const instance = page.cards.find((c) => c.id === id);
  assert.equal(instance.type, 'synced');
  assert.deepEqual([instance.x, instance.y, instance.w, instance.h], [88, 158, 326, 156]);
  assert.deepEqual(page.cards.map((c) => c.id).sort(), ['a', 'o', id].sort());
  const arrow = page.cards.find((c) => c.id === 'a');
  assert.deepEqual([arrow.props.from, arrow.props.to], ['o', id]);
  assert.deepEqual(JSON.parse(instance.props.syncConnections), { a: { from: 'o', to: 'n' } });
  const group = await pageAt([`.${instance.props.syncId}`]);
  assert.equal(group.title, 'Plano');
  assert.equal(group.meta.syncSourceId, 'b_root0000');
  const note = group.cards.find((c) => c.id === 'n');
  assert.deepEqual([note.x, note.y, note.props.groupId], [20, 20, undefined]);
  assert.equal(await disk.readB64(`.${instance.props.syncId}/docs/plano.md`), 'AAAA');
  assert.equal(await disk.readB64('docs/plano.md'), 'AAAA');
  assert.deepEqual(ws.board.cards.map((c) => c.id).sort(), ['a', 'o', id].sort());
});

test('a locked member or a failing write leaves every file as it was', async () => {
  await writePage([], 'Início', [card('n', 'note', { locked: 'true' }), card('m', 'note', {}, { x: 200 })], 'b_root0000');
  await openBoard([]);
  const before = await files();
  await assert.rejects(createSyncedGroup([], ['n', 'm']), { message: 'Selecione blocos compatíveis e destravados para sincronizar.' });
  assert.deepEqual(await files(), before);
  const write = api.writeText;
  api.writeText = async () => {
    throw new Error('disco cheio');
  };
  try {
    await assert.rejects(createSyncedGroup([], ['m']), { message: 'disco cheio' });
  } finally {
    api.writeText = write;
  }
  assert.deepEqual(await files(), before);
  await assert.rejects(createSyncedGroup(['.sync_abcdefgh'], ['m']), { message: 'Crie o grupo sincronizado em um board do workspace.' });
});

test('a pasted instance lands one grid step below the lowest card, or at 72, 72 on an empty page', async () => {
  await writePage(['.sync_abcdefgh'], 'Grupo', [card('g', 'note', {}, { x: 0, y: 0, w: 100, h: 50 })]);
  await writePage(['vazia'], 'Vazia', [], 'b_vazia000');
  await writePage([], 'Início', [card('a', 'note', {}, { x: 40, y: 10, h: 50 }), card('b', 'note', {}, { x: 90, y: 300, h: 60 })],
    'b_root0000');
  await openBoard([]);
  const [id] = await pasteSyncedGroup([], 'sync_abcdefgh');
  const placed = (await pageAt([])).cards.find((c) => c.id === id);
  assert.deepEqual([placed.x, placed.y, placed.props.syncId], [40, 384, 'sync_abcdefgh']);
  const [other] = await pasteSyncedGroup(['vazia'], 'sync_abcdefgh');
  const lone = (await pageAt(['vazia'])).cards.find((c) => c.id === other);
  assert.deepEqual([lone.x, lone.y], [72, 72]);
  const [at] = await pasteSyncedGroup(['vazia'], 'sync_abcdefgh', { x: 500, y: 5 });
  assert.deepEqual([(await pageAt(['vazia'])).cards.find((c) => c.id === at).x], [500]);
  await assert.rejects(pasteSyncedGroup(['.sync_abcdefgh'], 'sync_abcdefgh'),
    { message: 'Cole a referência em um board fora do grupo sincronizado.' });
});

test('detaching gives taken ids new ones, follows recorded arrow ends and keeps the group page', async () => {
  await disk.writeB64('.sync_abcdefgh/assets/foto.png', 'BBBB');
  await disk.writeB64('assets/foto.png', 'CCCC');
  await writePage(['.sync_abcdefgh'], 'Grupo', [
    card('n', 'note', {}, { x: 10, y: 10 }), card('m', 'image', { src: 'assets/foto.png' }, { x: 200, y: 10 }),
  ]);
  const instance = card('s', 'synced', { syncId: 'sync_abcdefgh', syncConnections: JSON.stringify({ r: { from: 'o', to: 'm' } }) },
    { x: 100, y: 100, w: 400, h: 200 });
  await writePage([], 'Início', [instance, card('n', 'note', {}, { x: 900 }), card('o', 'note', {}, { x: 900, y: 400 }),
    card('r', 'arrow', { from: 'o', to: 's' }), card('q', 'arrow', { from: 's', to: 'o' })], 'b_root0000');
  await openBoard([]);
  const ids = await detachSyncedGroup([], 's');
  const page = await pageAt([]);
  const [noteId, imageId] = ids;
  assert.notEqual(noteId, 'n');
  assert.equal(imageId, 'm');
  const note = page.cards.find((c) => c.id === noteId);
  assert.deepEqual([note.x, note.y], [112, 142]);
  assert.equal(page.cards.find((c) => c.id === 'r').props.to, 'm');
  assert.equal(page.cards.find((c) => c.id === 'q').props.from, noteId);
  assert.equal(page.cards.find((c) => c.id === 'm').props.src, 'assets/foto-2.png');
  assert.equal(await disk.readB64('assets/foto-2.png'), 'BBBB');
  assert.ok(await disk.stat('.sync_abcdefgh/board.md'));
  assert.equal(page.cards.some((c) => c.id === 's'), false);

  await writePage(['.sync_vazioooo'], 'Vazio', []);
  await writePage([], 'Início', [card('t', 'synced', { syncId: 'sync_vazioooo' }), card('o', 'note'),
    card('r', 'arrow', { from: 'o', to: 't' })], 'b_root0000');
  await openBoard([]);
  assert.deepEqual(await detachSyncedGroup([], 't'), []);
  assert.deepEqual((await pageAt([])).cards.map((c) => c.id), ['o']);
  await assert.rejects(detachSyncedGroup([], 'o'), { message: 'Selecione um grupo sincronizado destravado.' });
});

test('bookmark previews: key order, unchanged saves write nothing, refusals keep the saved one', async () => {
  await writePage([], 'Início', [card('b', 'bookmark', { url: 'https://a.example/', previewRevision: 'pv_1', bookmarkPending: '1' })],
    'b_root0000');
  await openBoard([]);
  const puts = [];
  const put = api.putMedia;
  api.putMedia = async (...args) => {
    puts.push(args[1]);
    return put(...args);
  };
  const source = (revision) => ({ path: [], id: 'b', root: ws.root, boardId: 'b_root0000', revision, draft: null });
  const fetched = { title: 'A', description: 'Sobre', site: '', limited: false, image: null, icon: null };
  try {
    await saveBookmarkPreview(source('pv_1'), 'https://a.example/', { ...fetched, site: 'A site' });
    let saved = (await pageAt([])).cards[0];
    assert.equal(saved.body, 'A');
    assert.equal(saved.props.bookmarkPending, undefined);
    const record = await readBookmarkPreview(saved, []);
    assert.deepEqual(Object.keys(record), ['url', 'title', 'description', 'image', 'site']);
    assert.deepEqual(puts, ['json']);

    writes.length = 0;
    puts.length = 0;
    await saveBookmarkPreview(source(saved.props.previewRevision), 'https://a.example/', { ...fetched, site: 'A site' });
    assert.deepEqual([writes, puts], [[], []]);

    await assert.rejects(saveBookmarkPreview(source(saved.props.previewRevision), 'https://a.example/', { ...fetched, limited: true }),
      { message: 'O site não liberou uma nova prévia. A prévia salva foi mantida.' });
    await saveBookmarkPreview(source('pv_outro'), 'https://a.example/', { ...fetched, title: 'B' });
    saved = (await pageAt([])).cards[0];
    assert.equal(saved.body, 'A');
    assert.deepEqual(writes, []);
  } finally {
    api.putMedia = put;
  }
});

test('a site icon equal to the stored one reports success without a write', async () => {
  const png = 'data:image/png;base64,iVBORw0KGgo=';
  const icon = await api.putMedia(new Blob([Buffer.from('iVBORw0KGgo=', 'base64')]), 'png');
  await writePage([], 'Início', [card('m', 'button-mark', { url: 'https://a.example/', siteIcon: icon })], 'b_root0000');
  await openBoard([]);
  api.fetchBookmark = async () => ({ icon: png });
  const source = { path: [], id: 'm', root: ws.root, boardId: 'b_root0000' };
  writes.length = 0;
  assert.equal(await loadButtonMarkIcon(source, 'https://a.example/', { replace: true }), true);
  assert.deepEqual(writes.filter((path) => !path.startsWith('.vusk/transactions/')), []);
  assert.equal(await loadButtonMarkIcon(source, 'https://a.example/'), false);
  api.fetchBookmark = async () => ({ icon: null });
  assert.equal(await loadButtonMarkIcon(source, 'https://a.example/', { replace: true }), false);
});
