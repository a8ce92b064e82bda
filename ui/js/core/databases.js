// The workspace's database cards (the catalogue) and every edit of a database or query card.
import { bus } from './bus.js';
import { boardDir, listBoards, samePath, ws } from './workspace.js';
import { editBoardCards, readTopic, validTopicId, writeTopic } from './page-operations.js';
import {
  addChoice, databaseBody, fieldById, isChoiceField, rawValue, readDatabase, readQuery, setRecordValue,
} from './database-model.js';

// page folder → Map(card id → {id, path, page, source, data})
const index = new Map();
let indexRoot = null;
let stale = true;
let generation = 0;
let scanning = null;
let listening = false;
let valid = null;

const fail = (message) => {
  throw new Error(message);
};

function followRoot() {
  if (indexRoot === ws.root) return;
  indexRoot = ws.root;
  index.clear();
  valid = null;
  stale = true;
  generation += 1;
}

// Keeps every entry whose body and page title are unchanged; reports whether anything changed.
function indexPage(path, title, cards) {
  const dir = boardDir(path);
  const before = index.get(dir);
  const next = new Map();
  let changed = false;
  for (const card of cards ?? []) {
    if (card?.type !== 'database') continue;
    const source = String(card.body ?? '');
    const page = String(title ?? '');
    const kept = before?.get(card.id);
    if (kept && kept.source === source && kept.page === page) next.set(card.id, kept);
    else {
      next.set(card.id, { id: card.id, path: [...path], page, source, data: readDatabase(source) });
      changed = true;
    }
  }
  if (before) for (const id of before.keys()) if (!next.has(id)) changed = true;
  if (next.size) index.set(dir, next);
  else index.delete(dir);
  if (changed) valid = null;
  return changed;
}

function indexOpenPage() {
  followRoot();
  if (ws.board && indexPage(ws.path, ws.board.title, ws.board.cards)) bus.emit('databases:changed');
}

function listen() {
  if (listening) return;
  listening = true;
  for (const event of ['board:changed', 'board:opened', 'board:titled']) bus.on(event, indexOpenPage);
  bus.on('board:background-edit', ({ path, board } = {}) => {
    followRoot();
    if (path && board && indexPage(path, board.title, board.cards)) bus.emit('databases:changed');
  });
  bus.on('objects:changed', () => {
    stale = true;
    generation += 1;
    bus.emit('databases:changed');
  });
}

async function scan() {
  const started = generation;
  const pages = await listBoards({ includeCards: true });
  if (started !== generation) return;
  const alive = new Set(pages.map((page) => boardDir(page.path)));
  if (ws.board) alive.add(boardDir(ws.path));
  for (const dir of [...index.keys()]) {
    if (!alive.has(dir)) {
      index.delete(dir);
      valid = null;
    }
  }
  for (const page of pages) {
    if (!(ws.board && samePath(page.path, ws.path))) indexPage(page.path, page.title, page.cards);
  }
  if (ws.board) indexPage(ws.path, ws.board.title, ws.board.cards);
  stale = false;
}

// Card id → catalogue entry, valid databases only. The answer is shared: callers read it, never change it.
export async function databaseCatalog() {
  listen();
  followRoot();
  while (stale) {
    scanning ??= scan().finally(() => {
      scanning = null;
    });
    await scanning;
  }
  if (!valid) {
    valid = new Map();
    for (const cards of index.values()) for (const entry of cards.values()) if (entry.data) valid.set(entry.id, entry);
  }
  return valid;
}

// Runs `edit` on the parsed object of one card and writes the body back only when it changed.
async function editCardObject(path, id, kind, read, edit, label) {
  let result;
  const board = await editBoardCards(path, async (cards) => {
    const card = cards.find((c) => c.id === id && c.type === kind);
    if (!card) fail('O bloco foi removido ou movido. Abra a página novamente.');
    const object = read(card.body);
    if (!object) fail('O conteúdo deste bloco está inválido.');
    const before = databaseBody(object);
    result = await edit(object, card);
    const body = databaseBody(object);
    if (body === before) return false;
    card.body = body;
    return true;
  }, label);
  followRoot();
  if (board && indexPage(path, board.title, board.cards)) bus.emit('databases:changed');
  return result;
}

export async function editDatabase(id, edit, label) {
  listen();
  const entry = (await databaseCatalog()).get(id);
  if (!entry) fail('Base de dados indisponível.');
  return editCardObject(entry.path, id, 'database', readDatabase, edit, label);
}

export function editQuery(path, id, edit, label) {
  listen();
  return editCardObject(path, id, 'database-query', readQuery, edit, label);
}

const recordIn = (object, recordId) => object.records.find((r) => r.id === recordId) ??
  fail('Este registro foi removido.');

export async function editRecord(databaseId, recordId, changes = {}) {
  let retitle = null;
  const record = await editDatabase(databaseId, (object) => {
    const found = recordIn(object, recordId);
    if (typeof changes.name === 'string' && changes.name !== found.name) {
      found.name = changes.name;
      retitle = found.topicId;
    }
    if (Object.hasOwn(changes, 'topicId')) {
      found.topicId = changes.topicId;
      delete found.content;
    }
    if (Object.hasOwn(changes, 'cover')) {
      if (changes.cover) found.cover = changes.cover;
      else delete found.cover;
    }
    if (Object.hasOwn(changes, 'content')) found.content = changes.content;
    const values = changes.values instanceof Map ? [...changes.values] : Object.entries(changes.values ?? {});
    for (const [id, value] of values) {
      const property = fieldById(object, id);
      if (!property || property.type === 'rollup' || id === 'name') continue;
      setRecordValue(found, property, value);
    }
    return found;
  }, 'editar registro');
  // The topic is rewritten over the text as read: a change made meanwhile is refused, not overwritten.
  if (validTopicId(retitle)) {
    const doc = await readTopic(retitle);
    if (doc.title !== record.name) await writeTopic(retitle, { title: record.name, text: doc.text, meta: doc.meta }, doc.diskSource);
  }
  return record;
}

export function changeChoiceField(databaseId, propertyId, change, label) {
  return editDatabase(databaseId, (object) => {
    const property = fieldById(object, propertyId);
    if (!isChoiceField(property)) fail('A propriedade de seleção foi removida.');
    return change(property, object);
  }, label);
}

// Chooses or removes one option (or related record id); answers the resulting list.
export function saveRecordChoice(databaseId, recordId, propertyId, { id, remove = false, create = false } = {}) {
  return editDatabase(databaseId, (object) => {
    const property = fieldById(object, propertyId);
    if (!property || !(isChoiceField(property) || property.type === 'relation')) fail('A propriedade foi removida.');
    const record = recordIn(object, recordId);
    let value = String(id ?? '');
    if (create && isChoiceField(property)) value = addChoice(property, value);
    if (!value) return property.type === 'select' ? [rawValue(record, property)].filter(Boolean) : rawValue(record, property);
    let list;
    if (property.type === 'select') {
      const current = rawValue(record, property);
      list = remove ? (current === value ? [] : [current].filter(Boolean)) : [value];
      setRecordValue(record, property, list[0]);
    } else {
      const current = rawValue(record, property).filter((item) => typeof item === 'string');
      list = remove ? current.filter((item) => item !== value) : current.includes(value) ? current : [...current, value];
      setRecordValue(record, property, list);
    }
    return list;
  }, 'editar seleção');
}
