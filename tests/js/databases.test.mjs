import './memory-storage.mjs';
import { test, mock, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { api } from '../../ui/js/core/api.js';
import { CONFLICT, guardedMemoryDisk } from './guarded-disk.mjs';
import { bus } from '../../ui/js/core/bus.js';
import { newBoard, parseBoard, serializeBoard } from '../../ui/js/core/format.js';
import { initWorkspace, openBoard, ws } from '../../ui/js/core/workspace.js';
import { createTopic, readTopic, topicFile } from '../../ui/js/core/page-operations.js';
import { databaseBody, readDatabase } from '../../ui/js/core/database-model.js';
import {
  databaseCatalog, editDatabase, editRecord, saveRecordChoice,
} from '../../ui/js/core/databases.js';

let disk;
let writes;

const database = (name, fields = {}) => ({ version: 1, name, properties: [], records: [], view: { id: 'v' }, ...fields });

async function writePage(folder, cards) {
  const board = newBoard(folder || 'Início');
  board.cards = cards.map((card, i) => ({ x: 0, y: i * 400, w: 624, h: 336, props: {}, ...card }));
  await disk.writeText(folder ? `${folder}/board.md` : 'board.md', serializeBoard(board));
}

const dbCard = (id, object, bare = false) => ({ id, type: 'database', body: bare ? JSON.stringify(object) : databaseBody(object) });
const pageCards = async (folder) => parseBoard(await disk.readText(`${folder}/board.md`)).cards;

beforeEach(async () => {
  ({ disk, writes } = guardedMemoryDisk());
  Object.assign(ws, { board: null, path: [], tabs: [], dirty: false, saveState: 'saved', saveError: '' });
  mock.method(console, 'log', () => {});
  mock.method(console, 'error', () => {});
});

async function openWorkspace() {
  await initWorkspace('x');
  await openBoard([]);
  // Every test has a fresh disk behind the same root: as after a change made outside.
  bus.emit('objects:changed');
}

test('a scan that overlaps an object change is discarded and the catalogue scans again', async () => {
  await writePage('', []);
  await writePage('a', [dbCard('db_a', database('A'))]);
  await openWorkspace();
  const readText = api.readText;
  let injected = false;
  api.readText = async (path) => {
    const text = await readText(path);
    if (path === 'a/board.md' && !injected) {
      injected = true;
      await writePage('b', [dbCard('db_b', database('B'))]);
      bus.emit('objects:changed');
    }
    return text;
  };
  try {
    const catalog = await databaseCatalog();
    assert.ok(injected);
    assert.deepEqual([...catalog.keys()].sort(), ['db_a', 'db_b']);
    assert.deepEqual(catalog.get('db_b').path, ['b']);
  } finally {
    api.readText = readText;
  }
});

test('edits write a page only when the body changed; a bare body is written in the fenced form', async () => {
  await writePage('', []);
  await writePage('a', [dbCard('db_a', database('A')), dbCard('db_bare', database('Crua'), true),
    { id: 'db_bad', type: 'database', body: '{"version": 1' }]);
  await openWorkspace();
  assert.equal((await databaseCatalog()).has('db_bad'), false);
  writes.length = 0;
  await editDatabase('db_a', (object) => {
    object.name = 'A';
  }, 'renomear base de dados');
  await editDatabase('db_bare', () => {}, 'nada');
  assert.deepEqual(writes, []);
  await editDatabase('db_bare', (object) => {
    object.name = 'Cozida';
  }, 'renomear base de dados');
  const bare = (await pageCards('a')).find((c) => c.id === 'db_bare');
  assert.match(bare.body, /^# Cozida\n\n```json\n/);
  assert.equal((await databaseCatalog()).get('db_bare').data.name, 'Cozida');
  await assert.rejects(editDatabase('db_bad', () => {}, 'x'), /Base de dados indisponível\./);
  assert.equal((await pageCards('a')).find((c) => c.id === 'db_bad').body, '{"version": 1');
});

test('saveRecordChoice chooses, creates and removes for select, multi and relation', async () => {
  const people = database('Pessoas', { records: [{ id: 'p1', name: 'Ana', values: {} }, { id: 'p2', name: 'Bia', values: {} }] });
  const tasks = database('Tarefas', {
    properties: [
      { id: 's', name: 'Estado', type: 'select', options: ['Feito'] },
      { id: 'm', name: 'Tags', type: 'multi', options: ['a'] },
      { id: 'r', name: 'Quem', type: 'relation', target: 'db_people' },
      { id: 't', name: 'Texto', type: 'text' },
    ],
    records: [{ id: 'x', name: 'X', values: {} }],
  });
  await writePage('', [dbCard('db_people', people), dbCard('db_tasks', tasks)]);
  await openWorkspace();
  const save = (property, op) => saveRecordChoice('db_tasks', 'x', property, op);
  assert.deepEqual(await save('s', { id: 'feito', create: true }), ['Feito']);
  assert.deepEqual(await save('s', { id: 'Outro', remove: true }), ['Feito']);
  assert.deepEqual(await save('s', { id: 'Feito', remove: true }), []);
  assert.deepEqual(await save('m', { id: 'Novo', create: true }), ['Novo']);
  assert.deepEqual(await save('m', { id: 'a' }), ['Novo', 'a']);
  assert.deepEqual(await save('m', { id: 'a' }), ['Novo', 'a']);
  assert.deepEqual(await save('m', { id: 'Novo', remove: true }), ['a']);
  assert.deepEqual(await save('r', { id: 'p2' }), ['p2']);
  assert.deepEqual(await save('r', { id: 'p1' }), ['p2', 'p1']);
  assert.deepEqual(await save('r', { id: 'p2', remove: true }), ['p1']);
  await assert.rejects(save('t', { id: 'a' }), /A propriedade foi removida\./);
  await assert.rejects(saveRecordChoice('db_tasks', 'gone', 's', { id: 'Feito' }), /Este registro foi removido\./);
  const stored = readDatabase(ws.board.cards.find((c) => c.id === 'db_tasks').body);
  assert.deepEqual(stored.properties[1].options, ['a', 'Novo']);
  assert.deepEqual(stored.records[0].values, { m: ['a'], r: ['p1'] });
});

test('renaming a record renames its topic, but never over a change made to the topic meanwhile', async () => {
  await writePage('', []);
  await openWorkspace();
  const topicId = await createTopic('Recife', 'texto');
  await writePage('a', [dbCard('db', database('D', { records: [{ id: 'r', name: 'Recife', topicId, values: {} }] }))]);
  await editRecord('db', 'r', { name: 'Olinda' });
  assert.deepEqual([(await readTopic(topicId)).title, (await readTopic(topicId)).text], ['Olinda', 'texto']);
  const readText = api.readText;
  api.readText = async (path) => {
    const text = await readText(path);
    if (path === topicFile(topicId)) await disk.writeText(path, text.replace('texto', 'mudado'));
    return text;
  };
  try {
    await assert.rejects(editRecord('db', 'r', { name: 'Recife' }), (error) => String(error?.message ?? error) === CONFLICT);
  } finally {
    api.readText = readText;
  }
  assert.equal((await readTopic(topicId)).text, 'mudado');
});
