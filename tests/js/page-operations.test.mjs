import './memory-storage.mjs';
import { test, mock, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { api } from '../../ui/js/core/api.js';
import { guardedMemoryDisk } from './guarded-disk.mjs';
import { bus } from '../../ui/js/core/bus.js';
import { newBoard, parseBoard, serializeBoard } from '../../ui/js/core/format.js';
import {
  addCard, canUndo, commit, flush, flushTabSession, initWorkspace, openBoard, removeCards, undo, ws,
} from '../../ui/js/core/workspace.js';
import {
  cleanUnusedMedia, createBoardTab, createTopic, editBoardCards, listTopics, readDoc, renameBoardTitle,
  runObjectOperation, setBoardIcon, topicFile,
} from '../../ui/js/core/page-operations.js';

let disk;
let writes;

function freshDisk() {
  ({ disk, writes } = guardedMemoryDisk());
  Object.assign(ws, { board: null, path: [], tabs: [], dirty: false, saveState: 'saved', saveError: '' });
}

async function workspaceWith(pages = {}) {
  for (const [path, title] of Object.entries(pages)) {
    await disk.writeText(path ? `${path}/board.md` : 'board.md', serializeBoard(newBoard(title)));
  }
  await initWorkspace('x');
}

const pageAt = async (path) => parseBoard(await disk.readText(path ? `${path}/board.md` : 'board.md'));
const pagesWritten = () => writes.filter((p) => !p.startsWith('.vusk/') && !p.startsWith('logs/'));

beforeEach(() => {
  freshDisk();
  mock.method(console, 'log', () => {});
  mock.method(console, 'error', () => {});
});

test('two child pages titled Tarefas get the folders tarefas and tarefas-2, each with its folder card', async () => {
  await workspaceWith();
  await openBoard([]);
  await createBoardTab('Tarefas', { x: 0, y: 0, w: 240, h: 96 });
  assert.deepEqual(ws.path, ['tarefas']);
  await openBoard([]);
  await createBoardTab('Tarefas', { x: 0, y: 120, w: 240, h: 96 });
  assert.deepEqual(ws.path, ['tarefas-2']);
  assert.equal((await pageAt('tarefas-2')).title, 'Tarefas');
  const folders = (await pageAt('')).cards.filter((c) => c.type === 'board');
  assert.deepEqual(folders.map((c) => [c.props.ref, c.body, c.y]), [['tarefas', 'Tarefas', 0], ['tarefas-2', 'Tarefas', 120]]);
  assert.deepEqual(ws.tabs.map((t) => t.path), [[], ['tarefas'], ['tarefas-2']]);
});

test('renaming a child page rewrites its title and the parent folder cards that showed the old one', async () => {
  await workspaceWith({ '': 'Início', proj: 'Projeto' });
  await openBoard([]);
  const shown = addCard({ type: 'board', body: 'Projeto', props: { ref: 'proj' } });
  const other = addCard({ type: 'board', body: 'Outro', props: { ref: 'outro' } });
  const pinned = addCard({ type: 'board', body: 'Projeto', props: { ref: 'proj', target: 'proj' } });
  commit();
  await openBoard(['proj']);
  const titled = [];
  const off = bus.on('board:titled', (title) => titled.push(title));
  await renameBoardTitle('Projeto novo');
  off();
  assert.equal((await pageAt('proj')).title, 'Projeto novo');
  const parent = await pageAt('');
  const body = (id) => parent.cards.find((c) => c.id === id).body;
  assert.deepEqual([body(shown.id), body(other.id), body(pinned.id)], ['Projeto novo', 'Outro', 'Projeto']);
  assert.deepEqual(ws.titles, ['Início', 'Projeto novo']);
  assert.equal(ws.tabs.find((t) => t.path[0] === 'proj').title, 'Projeto novo');
  assert.deepEqual(titled, ['Projeto novo']);
  assert.equal(ws.objectBusy, false);
  assert.deepEqual(await disk.list('.vusk/transactions'), [], 'the transaction left nothing behind');
});

test('a rename over cards changed elsewhere takes the file as the open page', async () => {
  await workspaceWith({ plano: 'Plano' });
  await openBoard(['plano']);
  const outside = parseBoard(ws.diskSource);
  outside.cards.push({ id: 'c_fora0000', type: 'note', x: 0, y: 0, w: 10, h: 10, props: {}, body: 'de fora' });
  await disk.writeText('plano/board.md', serializeBoard(outside));
  const reasons = [];
  const off = bus.on('board:changed', (c) => reasons.push(c.reason));
  await renameBoardTitle('Plano B');
  off();
  assert.deepEqual(reasons, ['external']);
  assert.deepEqual(ws.board.cards.map((c) => c.body), ['de fora']);
  assert.equal(ws.board.title, 'Plano B');
  assert.equal(ws.diskSource, await disk.readText('plano/board.md'));
  assert.equal(canUndo(), false, 'the reloaded page starts a history of its own');
});

test('a rename is refused when the page changed meanwhile and does nothing for the same title', async (t) => {
  const cases = [
    { name: 'same title', title: 'Plano', outside: null, error: null },
    { name: 'title changed on disk', title: 'Novo', outside: (b) => ({ ...b, title: 'Outro fora' }),
      error: 'O título do Space mudou em disco. Abra a renomeação novamente.' },
    { name: 'another page in the file', title: 'Novo', outside: (b) => ({ ...b, id: 'b_outrapag' }),
      error: 'O Space aberto mudou. Abra a renomeação novamente.' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      freshDisk();
      await workspaceWith({ plano: 'Plano' });
      await openBoard(['plano']);
      const noted = { root: ws.root, path: [...ws.path], originalTitle: ws.board.title, originalSource: ws.diskSource };
      if (c.outside) await disk.writeText('plano/board.md', serializeBoard(c.outside(ws.board)));
      const before = await disk.readText('plano/board.md');
      writes.length = 0;
      const renaming = renameBoardTitle(c.title, noted);
      if (c.error) await assert.rejects(renaming, { message: c.error });
      else await renaming;
      assert.deepEqual(pagesWritten(), []);
      assert.equal(await disk.readText('plano/board.md'), before);
      assert.equal(ws.objectBusy, false);
    });
  }
  freshDisk();
  await workspaceWith({ a: 'A', b: 'B' });
  await openBoard(['a']);
  const noted = { root: ws.root, path: [...ws.path], originalTitle: 'A', originalSource: ws.diskSource };
  await openBoard(['b']);
  await assert.rejects(renameBoardTitle('C', noted), { message: 'O Space aberto mudou. Abra a renomeação novamente.' });
});

test('an operation removing the open page folder opens the nearest existing ancestor and drops its tab', async () => {
  await workspaceWith({ a: 'A', 'a/b': 'B', 'a/b/c': 'C' });
  for (const path of [[], ['a'], ['a', 'b'], ['a', 'b', 'c']]) await openBoard(path);
  const busy = [];
  const off = bus.on('objects:busy', (flag) => busy.push(flag));
  await runObjectOperation(async () => {
    await api.rename('a/b', '.trash/objetos_abcdefgh');
    return { changes: [['a']], relocations: [{ from: ['a', 'b'], to: null }] };
  });
  off();
  assert.deepEqual(busy, [true, false]);
  assert.deepEqual(ws.path, ['a']);
  assert.deepEqual(ws.tabs.map((t) => t.path), [[], ['a']]);
  await flushTabSession();
  assert.deepEqual(JSON.parse(await disk.readText('.vusk-session.json')).paths, [[], ['a']]);
});

test('an operation moving a folder keeps its tabs under the new paths and drops their histories', async () => {
  await workspaceWith({ p: 'P', 'p/q': 'Q' });
  for (const path of [[], ['p'], ['p', 'q']]) await openBoard(path);
  addCard({ body: 'passo' });
  commit();
  assert.equal(canUndo(), true);
  await runObjectOperation(async () => {
    await api.rename('p', 'r');
    return { relocations: [{ from: ['p'], to: ['r'] }] };
  });
  assert.deepEqual(ws.path, ['r', 'q']);
  assert.deepEqual(ws.tabs.map((t) => t.path), [[], ['r'], ['r', 'q']]);
  assert.equal(canUndo(), false);
  assert.equal(ws.board.cards[0].body, 'passo', 'the saved edit moved with the page');
});

test('a failed operation still clears the busy flag and reaches the caller', async () => {
  await workspaceWith();
  await openBoard([]);
  await assert.rejects(runObjectOperation(async () => {
    throw new Error('falhou');
  }), { message: 'falhou' });
  assert.equal(ws.objectBusy, false);
});

test('a new bookmark preview replaces the old one in every undo step and its old media are collected', async () => {
  await workspaceWith();
  await openBoard([]);
  const old = await api.putMedia(new Blob(['velha']), 'png');
  const kept = await api.putMedia(new Blob(['outra']), 'png');
  const mark = addCard({ type: 'bookmark', body: 'Título velho', props: { url: 'https://a.example/', preview: old } });
  commit();
  mark.props.note = 'x';
  commit();
  const photo = addCard({ type: 'image', props: { src: kept } });
  commit();
  removeCards([photo.id]);
  commit();
  await flush();
  let changed = false;
  const off = bus.on('board:changed', (c) => { changed ||= c.reason === 'objects'; });
  const ids = await runObjectOperation(async () => {
    const board = parseBoard(await api.readText('board.md'));
    const card = board.cards.find((c) => c.id === mark.id);
    card.props.preview = `media:${'b'.repeat(64)}.png`;
    card.body = 'Título novo';
    await api.writeText('board.md', serializeBoard(board));
    return { changes: [[]], history: true, ids: [mark.id], bookmark: { ...card, automaticTitle: 'Título novo' },
      retiredMedia: [old, old] };
  });
  off();
  assert.deepEqual(ids, [mark.id]);
  assert.equal(changed, true);
  assert.equal(ws.board.cards.find((c) => c.id === mark.id).props.preview, `media:${'b'.repeat(64)}.png`);
  while (canUndo()) {
    undo();
    const card = ws.board.cards.find((c) => c.id === mark.id);
    if (card) assert.deepEqual([card.props.preview, card.body], [`media:${'b'.repeat(64)}.png`, 'Título novo']);
  }
  assert.deepEqual((await api.listMedia()).sort(), [kept], 'the retired preview is gone, history media stay');
  await flush();
});

test('undo after an operation that deleted cards can bring them back', async () => {
  await workspaceWith();
  await openBoard([]);
  const before = structuredClone(ws.board.cards);
  await runObjectOperation(async () => {
    const board = parseBoard(await api.readText('board.md'));
    board.cards = [];
    await api.writeText('board.md', serializeBoard(board));
    return { changes: [[]], undoBase: before };
  });
  assert.equal(ws.board.cards.length, 0);
  undo();
  assert.deepEqual(ws.board.cards.map((c) => c.body), before.map((c) => c.body));
  await flush();
});

test('cleaning unused media keeps what the undo history still holds', async () => {
  await workspaceWith();
  await openBoard([]);
  const held = await api.putMedia(new Blob(['um']), 'png');
  const loose = await api.putMedia(new Blob(['dois']), 'png');
  const shown = await api.putMedia(new Blob(['três']), 'png');
  addCard({ type: 'image', props: { src: shown } });
  const gone = addCard({ type: 'image', props: { src: held } });
  commit();
  removeCards([gone.id]);
  commit();
  assert.equal(await cleanUnusedMedia(), 1);
  assert.deepEqual((await api.listMedia()).sort(), [held, shown].sort());
  assert.ok(!(await api.listMedia()).includes(loose));
});

test('icons: an emoji replaces an image icon; another page gets only its front matter rewritten', async () => {
  await workspaceWith({ outra: 'Outra' });
  await openBoard([]);
  ws.board.meta.iconImage = `media:${'c'.repeat(64)}.png`;
  commit();
  await flush();
  const icons = [];
  const off = bus.on('board:icon-changed', (e) => icons.push(e));
  await setBoardIcon([], { emoji: '🌿' });
  const root = await pageAt('');
  assert.equal(root.meta.iconEmoji, '🌿');
  assert.equal(root.meta.iconImage, undefined);
  assert.deepEqual(ws.tabs[0].icon, { iconEmoji: '🌿' });

  const card = 'Texto livre   \n\n\n::: card id=c_1 type=note x=0 y=0 w=10 h=10\ncorpo\n:::\n';
  const text = `---\nvusk: 1\nkind: board\nid: b_outra123\ntitle: Outra\niconImage: media:${'d'.repeat(64)}.png\n---\n\n# Outra\n\n${card}`;
  await disk.writeText('outra/board.md', text);
  await setBoardIcon(['outra'], { emoji: '📌' });
  off();
  const after = await disk.readText('outra/board.md');
  assert.equal(after, `---\nvusk: 1\nkind: board\nid: b_outra123\ntitle: Outra\niconEmoji: 📌\n---\n\n# Outra\n\n${card}`);
  assert.deepEqual(icons.map((e) => e.icon), [{ iconEmoji: '🌿' }, { iconEmoji: '📌' }]);
});

test('editing another page writes it guarded and gives it an undo step for when it is opened', async () => {
  await workspaceWith({ outra: 'Outra' });
  await openBoard([]);
  writes.length = 0;
  assert.equal((await editBoardCards(['outra'], () => false)).title, 'Outra');
  assert.deepEqual(pagesWritten(), [], 'an edit that changed nothing writes nothing');
  const edits = [];
  const off = bus.on('board:background-edit', (e) => edits.push(e.path));
  await editBoardCards(['outra'], (cards) => cards.push({ id: 'c_novo0000', type: 'note', x: 0, y: 0, w: 10, h: 10, props: {}, body: 'novo' }));
  off();
  assert.deepEqual(edits, [['outra']]);
  assert.equal((await pageAt('outra')).cards.length, 1);
  await openBoard(['outra']);
  assert.equal(canUndo(), true);
  undo();
  assert.equal(ws.board.cards.length, 0);
  await flush();
});

test('topics: none without the folder; unreadable ones left out; sorted by title; documents know their offset', async () => {
  await workspaceWith();
  assert.deepEqual(await listTopics(), []);
  const b = await createTopic('Beta', 'texto');
  const a = await createTopic('Alfa');
  const broken = await createTopic('Quebrado');
  await disk.writeText('topics/nota.md', 'não é tópico');
  const read = api.readText;
  api.readText = (path) => (path === topicFile(broken) ? Promise.reject(new Error('ilegível')) : read(path));
  try {
    assert.deepEqual(await listTopics(), [{ id: a, title: 'Alfa' }, { id: b, title: 'Beta' }]);
  } finally {
    api.readText = read;
  }
  assert.throws(() => topicFile('topic_../../x'), { message: 'Referência de tópico inválida.' });
  const doc = await readDoc(topicFile(b));
  assert.deepEqual([doc.title, doc.text, doc.lineOffset], ['Beta', 'texto', 6]);
});
