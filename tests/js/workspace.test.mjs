import './memory-storage.mjs';
import { test, mock, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { api } from '../../ui/js/core/api.js';
import { CONFLICT, guardedMemoryDisk } from './guarded-disk.mjs';
import { parseBoard, serializeBoard } from '../../ui/js/core/format.js';
import {
  addCard, canRedo, canUndo, checkExternalChange, closeBoardTab, commit, flush, flushLogs, initWorkspace,
  flushTabSession, listBoards, log, openBoard, readTabsAhead, removeCards, restoreBoardTabs, scheduleSave, undo, ws,
} from '../../ui/js/core/workspace.js';
import { bus } from '../../ui/js/core/bus.js';
import { installFakeDocument } from './fake-dom.mjs';
import { storageTransaction } from '../../ui/js/core/storage-journal.js';

let disk;
let writes;

function freshDisk() {
  ({ disk, writes } = guardedMemoryDisk());
  ws.board = null;
  ws.path = [];
  ws.tabs = [];
  ws.dirty = false;
  ws.saveState = 'saved';
  ws.saveError = '';
}

beforeEach(() => {
  freshDisk();
  mock.method(console, 'log', () => {});
  mock.method(console, 'error', () => {});
});

test('a new workspace is seeded around an existing page without touching it', async () => {
  const existing = '---\nvusk: 1\nkind: board\ntitle: Minha\n---\n# Minha\n';
  await disk.writeText('board.md', existing);
  await initWorkspace('qualquer');
  assert.equal(await disk.readText('board.md'), existing);
  assert.equal((await disk.stat('logs')).is_dir, true);
  assert.match(await disk.readText('plugins/LEIA-ME.md'), /plugin\.json/);
  assert.match(await disk.readText('workspace.md'), /name: Meu espaço de trabalho/);
  assert.equal(ws.settings.grid, 24);

  freshDisk();
  await initWorkspace('qualquer');
  const welcome = parseBoard(await disk.readText('board.md'));
  assert.equal(welcome.title, 'Meu canvas');
  assert.deepEqual(welcome.cards.map((c) => [c.type, c.x, c.y, c.w, c.h]), [['text', 96, 96, 480, 72], ['note', 96, 192, 480, 288]]);
  assert.equal(welcome.cards[0].props.size, 'l');
  assert.ok(welcome.cards[1].body.endsWith('- [ ] Experimente marcar esta tarefa'));
});

test('an existing workspace keeps its settings over the defaults', async () => {
  await disk.writeText('workspace.md', '---\nvusk: 1\nkind: workspace\nname: Casa\ngrid: 48\n---\n# Casa\n');
  await initWorkspace('x');
  assert.equal(ws.settings.name, 'Casa');
  assert.equal(Number(ws.settings.grid), 48);
  assert.equal(ws.settings.snap, true);
  assert.equal(writes.includes('board.md'), false, 'an existing workspace is not seeded');
});

// A change cut short after it took `path` away: its journal is left uncommitted, for the next opening to recover.
async function removeCutShort(path) {
  let removed;
  const gone = new Promise((resolve) => { removed = resolve; });
  storageTransaction(async (tx) => {
    await tx.remove(path);
    removed();
    await new Promise(() => {});
  }, { log: () => {} });
  await gone;
  assert.equal(await disk.stat(path), null);
}

test('settings a recovery brings back are read, not replaced by the defaults', async () => {
  const settings = '---\nvusk: 1\nkind: workspace\nname: Casa\ngrid: 48\n---\n# Casa\n';
  await disk.writeText('workspace.md', settings);
  await removeCutShort('workspace.md');
  await initWorkspace('x');
  assert.equal(ws.settings.name, 'Casa');
  assert.equal(await disk.readText('workspace.md'), settings);
});

test('a page a recovery brings back on a first start is kept, not seeded over', async () => {
  const page = '---\nvusk: 1\nkind: board\ntitle: Minha\n---\n# Minha\n';
  await disk.writeText('board.md', page);
  await removeCutShort('board.md');
  await initWorkspace('x');
  assert.equal(await disk.readText('board.md'), page);
  assert.match(await disk.readText('workspace.md'), /kind: workspace/);
});

test('ten changes 100 ms apart are written once, 350 ms after the last', async (t) => {
  await initWorkspace('x');
  await openBoard([]);
  writes.length = 0;
  t.mock.timers.enable({ apis: ['setTimeout'] });
  for (let i = 0; i < 10; i += 1) {
    ws.board.cards[0].body = `mudança ${i}`;
    commit();
    t.mock.timers.tick(100);
  }
  t.mock.timers.tick(249);
  await flushMicrotasks();
  assert.deepEqual(writes, []);
  t.mock.timers.tick(1);
  await flush();
  assert.deepEqual(writes, ['board.md']);
  assert.equal(parseBoard(await disk.readText('board.md')).cards[0].body, 'mudança 9');
  assert.equal(ws.saveState, 'saved');
});

test('an outside change reloads a clean page and makes a dirty one fail with one toast', async (t) => {
  const dom = installFakeDocument();
  t.after(dom.remove);
  await initWorkspace('x');
  await openBoard([]);
  const outside = (title) => disk.writeText('board.md', serializeBoard({ ...ws.board, title }));
  await outside('Mudou fora');
  assert.equal(await checkExternalChange(true), true);
  assert.equal(ws.board.title, 'Mudou fora');
  assert.equal(await checkExternalChange(true), false, 'the text on disk is what the page has');

  await outside('Mudou de novo');
  ws.board.cards[0].body = 'minha edição';
  scheduleSave();
  assert.equal(await checkExternalChange(true), false, 'never loaded over a pending edit');
  await flush();
  assert.equal(ws.saveState, 'error');
  assert.equal(ws.saveError, CONFLICT);
  assert.equal(ws.dirty, true);
  assert.equal(ws.board.cards[0].body, 'minha edição', 'the edit stays open');
  scheduleSave();
  await flush();
  assert.deepEqual(dom.toasts(), [{ kind: 'toast error', text: CONFLICT }]);
  await assert.rejects(openBoard(['outra']), { message: CONFLICT }, 'a page change is refused meanwhile');
});

test('a missing page is created unless it must already exist', async () => {
  await initWorkspace('x');
  await assert.rejects(openBoard(['nada'], { existingOnly: true }), { message: 'Página indisponível: nada/board.md' });
  const board = await openBoard(['Projetos']);
  assert.equal(board.title, 'Projetos');
  assert.deepEqual(ws.titles, ['Meu canvas', 'Projetos']);
  assert.ok(await disk.stat('Projetos/board.md'));
});

test('page listing visits only folders that hold a page and skips hidden ones', async () => {
  for (const path of ['board.md', 'a/board.md', 'a/b/board.md', 'c/d/board.md', '.oculta/board.md']) {
    await disk.writeText(path, `---\nvusk: 1\nkind: board\nid: id-${path.length}\n---\n`);
  }
  await initWorkspace('x');
  assert.deepEqual((await listBoards()).map((p) => p.path), [[], ['a'], ['a', 'b']]);
  assert.deepEqual((await listBoards()).map((p) => p.title), ['Meu canvas', 'a', 'b']);
});

test('undo keeps 199 steps back and cards removed take their arrows along', async () => {
  await initWorkspace('x');
  await openBoard([]);
  const changes = [];
  const off = bus.on('board:changed', (c) => changes.push(c.reason));
  for (let i = 0; i < 201; i += 1) {
    ws.board.cards[0].body = `v${i}`;
    commit();
  }
  let steps = 0;
  while (canUndo()) {
    undo();
    steps += 1;
  }
  off();
  assert.equal(steps, 199);
  assert.equal(ws.board.cards[0].body, 'v1');
  assert.equal(canRedo(), true);
  const a = addCard({ type: 'board' });
  assert.match(a.props.borderColor, /^#[0-9a-f]{6}$/);
  assert.ok(Number(a.props.createdAt) > 0);
  const b = addCard({});
  const arrow = addCard({ type: 'arrow', props: { from: a.id, to: b.id } });
  assert.deepEqual(removeCards([a.id]).map((c) => c.id), [a.id, arrow.id]);
  await flush();
});

test('tabs come back after a restart, the active page open', async () => {
  await initWorkspace('x');
  await openBoard([]);
  await openBoard(['a']);
  await openBoard(['b']);
  await openBoard(['a']);
  await closeBoardTab(['b']);
  await flushTabSession();
  assert.deepEqual(ws.tabs.map((t) => t.path), [[], ['a']]);
  assert.deepEqual(JSON.parse(await disk.readText('.vusk-session.json')),
    { paths: [[], ['a']], active: ['a'], recent: [[], ['a']] });
  ws.tabs = [];
  ws.board = null;
  await restoreBoardTabs();
  assert.deepEqual(ws.tabs.map((t) => t.path), [[], ['a']]);
  assert.deepEqual(ws.path, ['a']);
  await closeBoardTab(['a']);
  assert.deepEqual(ws.path, []);
  await closeBoardTab([]);
  assert.deepEqual(ws.tabs.map((t) => t.path), [[]], 'the last tab of the root page stays');
});

test('tabs read ahead restore as a fresh restore would, from the same reads, and only for the same folder', async () => {
  const wsOpen = api.wsOpen;
  api.wsOpen = async (root) => ({ root, name: root });
  await initWorkspace('x');
  await openBoard([]);
  await openBoard(['a']);
  await openBoard(['b']);
  await openBoard(['a']);
  await flushTabSession();
  const reads = [];
  const readText = api.readText;
  api.readText = (path) => {
    reads.push(path);
    return readText(path);
  };
  const restored = async (ahead) => {
    ws.tabs = [];
    ws.board = null;
    reads.length = 0;
    if (ahead) ahead();
    await restoreBoardTabs();
    return { tabs: ws.tabs.map((t) => [t.path, t.title, t.lastOpened]), path: ws.path, title: ws.board.title };
  };
  const fresh = await restored();
  const freshReads = [...reads].sort();
  assert.deepEqual(fresh.path, ['a']);
  assert.deepEqual(await restored(readTabsAhead), fresh);
  assert.deepEqual([...reads].sort(), freshReads, 'the same files, each as often');

  // Read ahead for one folder, then another opens: the restore reads the new folder's session.
  readTabsAhead();
  await initWorkspace('y');
  await disk.writeText('.vusk-session.json', JSON.stringify({ paths: [['b']], active: ['b'] }));
  assert.deepEqual((await restored()).path, ['b']);

  // No session in a new folder: the root page opens, as a fresh restore opens it, from the same reads.
  await initWorkspace('z');
  const forget = async () => {
    await flushTabSession();
    await disk.removeFile('.vusk-session.json');
    for (const key of ['vusk:tabs:v1:z', 'vusk:tabs:v1:z:pending']) localStorage.removeItem(key);
  };
  await forget();
  const root = await restored(readTabsAhead);
  assert.deepEqual([root.path, root.tabs.map(([path]) => path)], [[], [[]]]);
  const aheadReads = [...reads].sort();
  await forget();
  assert.deepEqual(await restored(), root);
  assert.deepEqual(aheadReads, [...reads].sort(), 'the same files, each as often');
  Object.assign(api, { readText, wsOpen });
});

// The root page is looked at and read beside the session; whichever way it opens, its file is read once.
test('the root page opens from its early read, read once, or is made when it is missing', async () => {
  await initWorkspace('x');
  await openBoard([]);
  await openBoard(['a']);
  await openBoard([]);
  await flushTabSession();
  const readText = api.readText;
  const reads = [];
  api.readText = (path) => {
    reads.push(path);
    return readText(path);
  };
  const restore = async () => {
    ws.tabs = [];
    ws.board = null;
    reads.length = 0;
    await restoreBoardTabs();
    return reads.filter((path) => path === 'board.md').length;
  };
  try {
    const rootText = await disk.readText('board.md');
    // The root page is the session's active tab.
    assert.equal(await restore(), 1);
    assert.deepEqual([ws.path, ws.tabs.map((t) => t.path)], [[], [[], ['a']]]);
    assert.equal(serializeBoard(ws.board), rootText);
    // No session: the root page opens by itself.
    const forget = async () => {
      await disk.removeFile('.vusk-session.json').catch(() => {});
      for (const key of [`vusk:tabs:v1:${ws.root}`, `vusk:tabs:v1:${ws.root}:pending`]) localStorage.removeItem(key);
    };
    await forget();
    assert.equal(await restore(), 1);
    assert.deepEqual(ws.path, []);
    assert.equal(serializeBoard(ws.board), rootText);
    // No session and no root page: an empty one is made.
    await forget();
    await disk.removeFile('board.md');
    await restore();
    assert.deepEqual(ws.path, []);
    assert.equal(ws.board.cards.length, 0);
    assert.ok(await disk.stat('board.md'));
  } finally {
    api.readText = readText;
  }
});

test('log lines reach the day file with its head once the workspace is open', async () => {
  await initWorkspace('x');
  log('warn', 'duas\nlinhas');
  await flushLogs();
  const day = (await disk.list('logs')).map((e) => e.name);
  assert.equal(day.length, 1);
  const text = await disk.readText(`logs/${day[0]}`);
  assert.match(text, /^---\nvusk: 1\nkind: log\n/);
  assert.match(text, /- \d\d:\d\d:\d\d `info` workspace aberto: Vusk \(navegador\)\n/);
  assert.match(text, /- \d\d:\d\d:\d\d `warn` duas ⏎ linhas\n$/);
});

async function flushMicrotasks() {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

test('stacks and pins shape the saved tabs; a stack of one is dropped', async () => {
  await initWorkspace('x');
  for (const path of [[], ['a'], ['b'], ['c']]) await openBoard(path);
  const { stackBoardTabs, toggleBoardTabPinned, unstackBoardTab, reorderTabGroup } =
    await import('../../ui/js/core/workspace.js');
  await stackBoardTabs(['a'], ['c'], { showStack: true });
  assert.deepEqual(ws.tabs.map((t) => t.path), [[], ['b'], ['c'], ['a']]);
  await toggleBoardTabPinned(['b']);
  await reorderTabGroup(['a'], [], false);
  await flushTabSession();
  const saved = JSON.parse(await disk.readText('.vusk-session.json'));
  assert.deepEqual(saved.paths, [['b'], ['c'], ['a'], []], 'pinned group first, the stack moved as one');
  assert.deepEqual(saved.pinned, [['b']]);
  assert.deepEqual(saved.stacks, [[['c'], ['a']]]);
  await unstackBoardTab(['a']);
  await flushTabSession();
  const after = JSON.parse(await disk.readText('.vusk-session.json'));
  assert.equal(after.stacks, undefined);
  assert.ok(ws.tabs.every((t) => t.stack === undefined));
});

test('histories keep alive the media an undo could bring back', async () => {
  const { historyMediaReferences } = await import('../../ui/js/core/workspace.js');
  await initWorkspace('x');
  await openBoard([]);
  const ref = `media:${'a'.repeat(64)}.png`;
  const card = addCard({ type: 'image', props: { src: ref } });
  commit();
  removeCards([card.id]);
  commit();
  assert.ok(historyMediaReferences().includes(ref));
  await flush();
});
