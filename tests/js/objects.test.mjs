import './memory-storage.mjs';
import { test, mock, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { api } from '../../ui/js/core/api.js';
import { guardedMemoryDisk } from './guarded-disk.mjs';
import { card, file, pageFixtures } from './page-fixtures.mjs';
import { parseFrontmatter, serializeBoard } from '../../ui/js/core/format.js';
import { initWorkspace, openBoard, ws } from '../../ui/js/core/workspace.js';
import {
  DAY_MS, canTrash, freePath, legacyTime, listObjects, position, purgeSelectedTrash, readTrash, resource,
  restoreObjects, transferObjects, trashEntryCards, trashExpired, trashObjects,
} from '../../ui/js/core/objects.js';

let disk;

const { pageAt, writePage } = pageFixtures(() => disk);

// Every file of the virtual disk outside the journal and the logs, with its text.
async function snapshot() {
  const out = {};
  async function walk(dir) {
    for (const entry of await disk.list(dir)) {
      const path = dir ? `${dir}/${entry.name}` : entry.name;
      if (entry.is_dir) await walk(path);
      else out[path] = await disk.readB64(path);
    }
  }
  await walk('');
  for (const hidden of ['.trash', '.vusk/scratchpad']) if (await disk.stat(hidden)) await walk(hidden);
  for (const key of Object.keys(out)) if (key.startsWith('logs/')) delete out[key];
  return out;
}

beforeEach(async () => {
  ({ disk } = guardedMemoryDisk());
  Object.assign(ws, { board: null, path: [], tabs: [], dirty: false, saveState: 'saved', saveError: '' });
  mock.method(console, 'log', () => {});
  mock.method(console, 'error', () => {});
  await writePage([], 'Início', [], 'b_root0000');
  await initWorkspace('x');
});

test('which cards carry content to the trash, and which props name a stored file', () => {
  const cases = [
    [card('a', 'board', { ref: 'plano' }), true, null],
    [card('a', 'board', { ref: 'plano', target: 'x' }), false, null],
    [card('a', 'board', { ref: '.oculto' }), false, null],
    [card('a', 'board', { ref: 'a/b' }), false, null],
    [card('a', 'board', { ref: 'c:d' }), false, null],
    [card('a', 'image', { src: 'assets/foto.png' }), true, 'assets/foto.png'],
    [card('a', 'banner', { src: 'media:' + 'a'.repeat(64) + '.png' }), true, null],
    [card('a', 'image', { src: 'assets/.' }), true, null],
    [card('a', 'image', { src: 'assets/..' }), true, null],
    [card('a', 'image', { src: 'assets/' }), true, null],
    [card('a', 'image', { src: '/etc/passwd' }), true, null],
    [card('a', 'doc', { ref: 'docs/plano.md' }), true, 'docs/plano.md'],
    [card('a', 'doc', { ref: 'docs/a:b.md' }), true, null],
    [card('a', 'bookmark', { preview: 'ASSETS/Bookmark_ab-1.JSON' }), true, 'ASSETS/Bookmark_ab-1.JSON'],
    [card('a', 'button-mark', { preview: 'assets/bookmark_.json' }), true, null],
    [card('a', 'audio', { src: 'media:x' }), true, null],
    [card('a', 'audio', {}), false, null],
    [card('a', 'database', {}), true, null],
    [card('a', 'note', { src: 'assets/x.png' }), false, null],
  ];
  for (const [c, trash, value] of cases) {
    assert.equal(canTrash(c), trash, JSON.stringify(c.props));
    assert.equal(resource(c)?.value ?? null, value, JSON.stringify(c.props));
  }
  const arrow = card('r', 'arrow');
  assert.deepEqual(trashEntryCards([arrow, card('n', 'note')]).map((c) => c.id), ['n']);
  assert.deepEqual(trashEntryCards([arrow]).map((c) => c.id), ['r']);
});

test('free names, placement, legacy times and expiry', async () => {
  await disk.writeText('docs/plano.md', 'x');
  await disk.writeText('.env', 'x');
  assert.equal(await freePath('docs', 'plano.md'), 'docs/plano-2.md');
  assert.equal(await freePath('', '.env'), '.env-2');
  assert.equal(await freePath('docs', 'novo.md'), 'docs/novo.md');

  const moved = position([card('a', 'note', {}, { x: 10, y: 20 }), card('b', 'note', {}, { x: 30, y: 5 })],
    [card('d', 'note', {}, { x: 200, y: 100, h: 40 }), card('r', 'arrow', {}, { x: -500, y: 900 })], null);
  assert.deepEqual(moved.map((c) => [c.x, c.y]), [[200, 179], [220, 164]]); // below 140 plus the grid of 24
  assert.deepEqual(position([card('a', 'note', {}, { x: 10, y: 20 })], [], null).map((c) => [c.x, c.y]), [[72, 72]]);
  assert.deepEqual(position([card('a', 'note', {}, { x: 10, y: 20 })], [], { x: 0, y: 0 }).map((c) => [c.x, c.y]), [[0, 0]]);

  assert.equal(legacyTime('1700000000-plano.md'), 1_700_000_000_000);
  assert.equal(legacyTime('1700000000123-plano.md'), 1_700_000_000_123);
  assert.equal(legacyTime('170000000-plano.md'), null);
  assert.equal(legacyTime('plano.md'), null);
  const now = 1_000 * DAY_MS;
  for (const [trashedAt, days, expired] of [[now - 7 * DAY_MS - 1, 7, true], [now - 7 * DAY_MS, 7, true],
    [now - 7 * DAY_MS + 1, 7, false], [0, 0, false], [null, 7, false]]) {
    assert.equal(trashExpired({ trashedAt }, days, now), expired, `${trashedAt} ${days}`);
  }
});

test('moves and copies that cannot run say why and leave the disk as it was', async () => {
  await writePage(['sub'], 'Sub', [card('n', 'note')]);
  await writePage([], 'Início', [
    card('n', 'note'), card('l', 'note', { locked: 'true' }), card('f', 'board', { ref: 'sub' }),
    card('s', 'synced', { syncId: 'sync_ab12cd34' }), card('r', 'arrow', { from: 'n', to: 'zz' }),
    card('i', 'image', { src: 'assets/sumiu.png' }),
  ], 'b_root0000');
  await writePage(['.sync_ab12cd34'], 'Grupo');
  await writePage(['outra'], 'Outra');
  const cases = [
    [['r'], ['outra'], {}, 'Selecione ao menos um objeto do canvas.'],
    [['l'], ['outra'], {}, 'Destrave os objetos antes de movê-los para outra posição.'],
    [['s'], ['.sync_ab12cd34'], { copy: true }, 'Escolha uma página fora do grupo sincronizado.'],
    [['f'], ['sub'], {}, 'Escolha um destino fora da página que está sendo movida.'],
    [['n'], ['sub'], {}, 'Já existe um objeto com este ID na pasta de destino.'],
    [['i'], ['outra'], {}, 'Arquivo do objeto indisponível: assets/sumiu.png'],
  ];
  const before = await snapshot();
  for (const [ids, to, options, message] of cases) {
    await assert.rejects(transferObjects([], ids, to, options), { message }, message);
    assert.deepEqual(await snapshot(), before, message);
  }
  const many = Array.from({ length: 257 }, (_, i) => card(`m${i}`, 'note'));
  await writePage(['cheia'], 'Cheia', many);
  await assert.rejects(transferObjects(['cheia'], many.map((c) => c.id), ['.vusk', 'scratchpad', 'modelo_aaaaaaaa'],
    { copy: true, modelTitle: 'M' }), { message: 'Selecione até 256 blocos para salvar um modelo.' });
  assert.equal(await disk.stat('.vusk/scratchpad/modelo_aaaaaaaa'), null);
});

test('an owned folder card moves with its folder under a free name; a copy becomes a shortcut', async () => {
  await writePage(['proj'], 'Projeto', [], 'b_proj0000');
  await writePage(['proj', 'fundo'], 'Fundo');
  await writePage(['dest'], 'Destino');
  await writePage(['dest', 'proj'], 'Já existe');
  await writePage([], 'Início', [card('f', 'board', { ref: 'proj', groupId: 'g1' }), card('g', 'note', { groupId: 'g1' })],
    'b_root0000');
  await openBoard([]);
  ws.tabs.push({ path: ['proj', 'fundo'], title: 'Fundo' });

  const copied = await transferObjects([], ['f'], ['dest'], { copy: true });
  let dest = await pageAt(['dest']);
  const alias = dest.cards.find((c) => c.type === 'board');
  assert.deepEqual([alias.props.ref, alias.props.target, alias.props.targetId], [undefined, 'proj', 'b_proj0000']);
  const groups = new Set(dest.cards.map((c) => c.props.groupId));
  assert.equal(groups.size, 1);
  assert.match([...groups][0], /^grupo_/);
  assert.equal(copied.length, 2);
  assert.ok(copied.every((id) => id !== 'f' && id !== 'g'));

  await transferObjects([], ['f'], ['dest']);
  dest = await pageAt(['dest']);
  const owner = dest.cards.find((c) => c.id === 'f');
  assert.equal(owner.props.ref, 'proj-2');
  assert.equal((await pageAt(['dest', 'proj-2', 'fundo'])).title, 'Fundo');
  assert.equal(await disk.stat('proj/board.md'), null);
  assert.deepEqual((await pageAt([])).cards, []);
  assert.ok(ws.tabs.some((tab) => tab.path.join('/') === 'dest/proj-2/fundo'), 'the tab follows its page');
});

test('trashing a folder card and a shared image writes one entry; undo-free restore brings them back', async () => {
  await writePage(['proj'], 'Projeto');
  await disk.writeB64('assets/foto.png', 'AAAA');
  await disk.writeText('docs/plano.md', '---\nvusk: 1\nkind: doc\ntitle: Plano\n---\n');
  await writePage([], 'Início', [
    card('f', 'board', { ref: 'proj' }), card('i', 'image', { src: 'assets/foto.png' }),
    card('j', 'image', { src: 'assets/foto.png' }), card('d', 'doc', { ref: 'docs/plano.md' }),
    card('n', 'note'), card('r', 'arrow', { from: 'i', to: 'n' }),
  ], 'b_root0000');
  await openBoard([]);
  const ids = await trashObjects([], ['f', 'i', 'd']);
  assert.deepEqual(ids, ['f', 'i', 'd']);
  const [item] = await readTrash();
  assert.match(item.path, /^\.trash\/objetos_[a-z0-9]{8}$/);
  const text = await disk.readText(`${item.path}/entry.md`);
  assert.ok(text.startsWith('---\nvusk: 1\nkind: trash-item\n---\n{"source":[],"sourceId":"b_root0000","date":"'));
  assert.ok(!text.endsWith('\n'));
  assert.deepEqual(Object.keys(JSON.parse(parseFrontmatter(text).body)), ['source', 'sourceId', 'date', 'cards', 'files', 'folders']);
  assert.deepEqual(item.folders, { f: 'pastas/0' });
  assert.deepEqual(item.files, { 'assets/foto.png': 'arquivos/assets/foto.png', 'docs/plano.md': 'arquivos/docs/plano.md' });
  assert.deepEqual(item.cards.map((c) => c.id), ['f', 'i', 'd', 'r']);
  assert.equal(await disk.readB64('assets/foto.png'), 'AAAA', 'still used by j');
  assert.equal(await disk.stat('docs/plano.md'), null);
  assert.equal((await pageAt([...item.path.split('/'), 'pastas', '0'])).title, 'Projeto');
  assert.deepEqual(ws.board.cards.map((c) => c.id), ['j', 'n']);

  const listing = await listObjects();
  assert.equal(listing.trash.length, 1);
  assert.deepEqual(listing.trash[0].contents, []);

  await disk.writeText('docs/plano.md', 'another file took the name');
  await restoreObjects(item);
  const root = await pageAt([]);
  assert.deepEqual(root.cards.map((c) => c.id), ['j', 'n', 'f', 'i', 'd', 'r']);
  assert.equal(root.cards.find((c) => c.id === 'd').props.ref, 'docs/plano-2.md');
  assert.equal(root.cards.find((c) => c.id === 'i').props.src, 'assets/foto-2.png');
  assert.equal((await pageAt(['proj'])).title, 'Projeto');
  assert.deepEqual(await readTrash(), []);
  assert.deepEqual((await disk.list('.trash')).length, 0);
});

test('a failing move in the middle of trashing leaves every file as it was', async () => {
  await writePage(['proj'], 'Projeto');
  await disk.writeB64('assets/foto.png', 'AAAA');
  await writePage([], 'Início', [card('f', 'board', { ref: 'proj' }), card('i', 'image', { src: 'assets/foto.png' })],
    'b_root0000');
  await openBoard([]);
  const before = await snapshot();
  const rename = api.rename;
  let calls = 0;
  api.rename = async (from, to) => {
    calls += 1;
    if (calls === 2) throw new Error('disco cheio');
    return rename(from, to);
  };
  try {
    await assert.rejects(trashObjects([], ['f', 'i']), { message: 'disco cheio' });
  } finally {
    api.rename = rename;
  }
  assert.deepEqual(await snapshot(), before);
  assert.equal(await disk.stat('.trash/x'), null);
  assert.deepEqual((await disk.list('.trash').catch(() => [])).length, 0);
});

test('plain notes are deleted as one undo step without a trash entry', async () => {
  await writePage([], 'Início', [card('n', 'note'), card('m', 'note')], 'b_root0000');
  await openBoard([]);
  assert.deepEqual(await trashObjects([], ['n']), []);
  assert.deepEqual(ws.board.cards.map((c) => c.id), ['m']);
  assert.equal(await disk.stat('.trash'), null);
});

test('restoring when the source page is gone lands on the root page at the old place', async () => {
  await writePage(['velha'], 'Velha', [card('i', 'image', { src: 'assets/a.png' }, { x: 300, y: 400 })], 'b_velha000');
  await disk.writeB64('velha/assets/a.png', 'AAAA');
  await trashObjects(['velha'], ['i']);
  const [item] = await readTrash();
  await disk.rename('velha', '.gone');
  await restoreObjects(item);
  const restored = (await pageAt([])).cards.find((c) => c.id === 'i');
  assert.deepEqual([restored.x, restored.y, restored.props.src], [300, 400, 'assets/a.png']);
  assert.equal(await disk.readB64('assets/a.png'), 'AAAA');
});

test('legacy entries restore as documents and as models', async () => {
  await disk.writeText('.trash/1700000000-1-plano.md', '---\nvusk: 1\nkind: doc\ntitle: Plano velho\n---\ntexto\n');
  await disk.writeText('docs/plano.md', 'ocupado');
  await writePage([], 'Início', [card('n', 'note', {}, { x: 0, y: 0, h: 50 })], 'b_root0000');
  await writePage(['.trash', '1700000001-modelo_abcdefgh'], 'Modelo');
  const model = await pageAt(['.trash', '1700000001-modelo_abcdefgh']);
  model.meta.scratchpad = true;
  await disk.writeText('.trash/1700000001-modelo_abcdefgh/board.md', serializeBoard(model));
  await disk.writeText('.trash/objetos_brokenxx/entry.md', 'not json');

  const trash = await readTrash();
  // A broken entry is kept as a legacy one, dated by its folder's time and never expiring.
  assert.deepEqual(trash.map((i) => [i.name, i.legacy, i.trashedAt]), [
    ['objetos_brokenxx', true, null], ['1700000001-modelo_abcdefgh', true, 1_700_000_001_000],
    ['1700000000-1-plano.md', true, 1_700_000_000_000],
  ]);
  const rootBefore = await disk.readText('board.md');
  await restoreObjects(trash.find((i) => i.name.includes('modelo')));
  assert.equal(await disk.readText('board.md'), rootBefore, 'the page is not written for a model');
  const models = await disk.list('.vusk/scratchpad');
  assert.equal(models.length, 1);
  assert.match(models[0].name, /^modelo_[a-z0-9]{8}$/);
  assert.notEqual(models[0].name, 'modelo_abcdefgh');

  await restoreObjects(trash.find((i) => i.name.endsWith('plano.md')));
  const root = await pageAt([]);
  const doc = root.cards.find((c) => c.type === 'doc');
  assert.deepEqual([doc.props.ref, doc.body, doc.x, doc.y], ['docs/plano-2.md', 'Plano velho', 0, 74]);
  assert.match(await disk.readText('docs/plano-2.md'), /texto/);
});

test('a purge that fails for one entry goes on with the others and then reports the failure', async () => {
  await disk.writeText('.trash/1700000000-a.md', 'a');
  await disk.writeText('.trash/1700000001-b.md', 'b');
  const purge = api.purgeTrash;
  api.purgeTrash = async (path) => {
    if (path.endsWith('b.md')) throw new Error('negado');
    return purge(path);
  };
  try {
    const items = await readTrash();
    await assert.rejects(purgeSelectedTrash([...items, items[0]]), { message: 'negado' });
  } finally {
    api.purgeTrash = purge;
  }
  assert.deepEqual((await readTrash()).map((i) => i.name), ['1700000001-b.md']);
});

test('an image kept only by a saved model survives trashing and purging its original', async () => {
  const reference = await api.putMedia(new Uint8Array([1, 2, 3]), 'png');
  await writePage([], 'Início', [card('i', 'image', { src: reference })], 'b_root0000');
  await openBoard([]);
  await transferObjects([], ['i'], ['.vusk', 'scratchpad', 'modelo_abcdefgh'], { copy: true, at: { x: 0, y: 0 }, modelTitle: 'Foto' });
  assert.deepEqual(await trashObjects([], ['i']), ['i']);
  const [item] = await readTrash();
  assert.deepEqual(item.files, {}, 'a media reference is no file of the page');
  await purgeSelectedTrash([item]);
  assert.deepEqual(await readTrash(), []);
  assert.deepEqual(await api.listMedia(), [reference]);
  const model = await pageAt(['.vusk', 'scratchpad', 'modelo_abcdefgh']);
  assert.deepEqual([model.title, model.meta.scratchpad, model.cards[0].props.src], ['Foto', true, reference]);
});

test('a card\'s label is its first line, as plain text, else the address, else its kind', async () => {
  const { cardLabel } = await import('../../ui/js/dialogs/object-dialogs.js');
  const cases = [
    [{ type: 'note', body: '**Compras** da semana\nleite', props: {} }, 'Compras da semana'],
    [{ type: 'mystery', body: '\nsegunda linha', props: {} }, 'mystery'],
    [{ type: 'bookmark', body: '', props: { url: 'https://a.b/c' } }, 'https://a.b/c'],
    [{ type: 'image', body: 'legenda', props: { assetName: 'mar.png' } }, 'mar.png'],
    [{ type: 'arrow', body: '', props: {} }, 'Seta'],
  ];
  for (const [card, want] of cases) assert.equal(cardLabel(card), want, JSON.stringify(card));
});
