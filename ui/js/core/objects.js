// Cards as objects that may own stored content (a sub-page folder, a document, an image, a bookmark
// preview): moving and copying them between pages, saved format models, the workspace trash, the object
// listing, restore and purge. Every change runs as one object operation with one storage transaction.
//
// Layout: constants and card rules; shared steps; move and copy; trash; listing; restore; purge.
// Later operations of the same service (synced groups, bookmark previews) build on the shared steps.
import { api } from './api.js';
import { bus } from './bus.js';
import { newBoard, parseBoard, parseFrontmatter, serializeBoard, stringifyFrontmatter, uid } from './format.js';
import { expandGroups, isSyncedPath, remapGroup } from './groups.js';
import { mediaReferences } from './media.js';
import { readDoc, runObjectOperation } from './page-operations.js';
import { storageTransaction } from './storage-journal.js';
import {
  boardDir, boardFile, commit, iconRecord, join, listBoards, log, removeCards, samePath, splitPath, within, ws,
} from './workspace.js';

// ---- Constants and card rules ----

export const scratchpadDir = '.vusk/scratchpad';
export const modelFolder = (name) => /^modelo_[a-z0-9]{8}$/.test(String(name ?? ''));
export const TRASH_DIR = '.trash';
export const trashRetentionOptions = Object.freeze([0, 7, 21, 30]);
export const DAY_MS = 86_400_000;
export const MODEL_LIMIT = 256;
const MODEL_BYTES = 2 * 1024 * 1024;
const OBJECT_ENTRY = /^objetos_[a-z0-9]{8}$/;
const IMAGE_TYPES = new Set(['image', 'image-frame', 'banner']);
const PLACED = { x: 0, y: 0, w: 240, h: 96 };

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));
const fail = (message) => {
  throw new Error(message);
};
const journalLog = (error) => log('error', `diário de arquivos: ${errorText(error)}`);
const isArrow = (card) => card?.type === 'arrow';
const pathLabel = (path) => `/${join(path)}`;
const scratchpadPath = () => splitPath(scratchpadDir);

export function trashRetentionDays() {
  const days = Number(ws.settings?.trashRetentionDays);
  return trashRetentionOptions.includes(days) ? days : 0;
}

// A page card without a target owns the sub-page folder named by its ref.
export function ownedFolder(card) {
  if (card?.type !== 'board' || card.props?.target) return false;
  const ref = card.props?.ref;
  return typeof ref === 'string' && ref !== '' && !'./\\:'.includes(ref[0]) && !/[/\\:]/.test(ref);
}

export function canTrash(card) {
  const p = card?.props || {};
  switch (card?.type) {
    case 'board': return ownedFolder(card);
    case 'image': case 'image-frame': case 'banner': case 'audio': return Boolean(p.src);
    case 'doc': return Boolean(p.ref);
    case 'bookmark': case 'button-mark': return Boolean(p.url || p.preview);
    case 'synced': return Boolean(p.syncId);
    case 'database': return true;
    default: return false;
  }
}

// The prop of a card that names a file in its page's folder, and its value; null for anything else.
// Empty, `.` and `..` names are refused: `assets/.` would carry the whole folder along.
export function resource(card) {
  const p = card?.props || {};
  let prop;
  let value;
  if (card?.type === 'bookmark' || card?.type === 'button-mark') {
    prop = 'preview';
    value = p.preview;
    if (typeof value !== 'string' || !/^assets\/bookmark_[a-z0-9-]+\.json$/i.test(value)) return null;
    return { prop, value };
  }
  if (card?.type === 'doc') [prop, value] = ['ref', p.ref];
  else if (IMAGE_TYPES.has(card?.type)) [prop, value] = ['src', p.src];
  else return null;
  const match = typeof value === 'string' && /^(docs|assets)\/([^/\\:]+)$/.exec(value);
  if (!match || match[2] === '.' || match[2] === '..') return null;
  return { prop, value };
}

export function trashEntryCards(cards) {
  const list = Array.isArray(cards) ? cards : [];
  const objects = list.filter((card) => !isArrow(card));
  return objects.length ? objects : list;
}

// ---- Shared steps ----

// The name itself, else stem-2.ext, stem-3.ext, … until nothing is there.
export async function freePath(folder, name) {
  const dot = name.lastIndexOf('.');
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  for (let n = 1; ; n += 1) {
    const candidate = n === 1 ? name : `${stem}-${n}${ext}`;
    if (!await api.stat(join(folder, candidate))) return join(folder, candidate);
  }
}

const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

async function readPageAt(path) {
  return parseBoard(await api.readText(boardFile(path)));
}

// A copy of a sub-page card becomes a shortcut to that page: never a second owner of its folder.
export async function folderAlias(card, path) {
  if (card?.type !== 'board' || !card.props?.ref || card.props?.target) return structuredClone(card);
  const target = [...path, card.props.ref];
  let id = '';
  try {
    id = (await readPageAt(target)).id;
  } catch {
    // The shortcut still leads there by path.
  }
  const copy = structuredClone(card);
  delete copy.props.ref;
  copy.props.target = join(target);
  if (id) copy.props.targetId = String(id);
  return copy;
}

// The requested cards with their block groups; arrows come along when asked (deleting) or when both
// ends are among the chosen objects.
export function selectedCards(cards, ids, deleting) {
  const requested = expandGroups(cards, ids);
  const chosen = new Set(cards.filter((c) => requested.has(c.id) && !isArrow(c)).map((c) => c.id));
  return cards.filter((c) => {
    if (!isArrow(c)) return chosen.has(c.id);
    const from = chosen.has(c.props?.from);
    const to = chosen.has(c.props?.to);
    return deleting ? requested.has(c.id) || from || to : from && to;
  });
}

// Shifts the non-arrow cards so their top-left corner lands at the point, or below the destination's cards.
export function position(cards, destination, point) {
  const objects = cards.filter((c) => !isArrow(c));
  if (!objects.length) return cards;
  const minX = Math.min(...objects.map((c) => c.x));
  const minY = Math.min(...objects.map((c) => c.y));
  let target;
  const others = (destination || []).filter((c) => !isArrow(c));
  if (point) target = point;
  else if (others.length) {
    const grid = Number(ws.settings?.grid) || 24;
    target = { x: Math.min(...others.map((c) => c.x)), y: Math.max(...others.map((c) => c.y + c.h)) + grid };
  } else target = { x: 72, y: 72 };
  const dx = target.x - minX;
  const dy = target.y - minY;
  for (const c of objects) {
    c.x += dx;
    c.y += dy;
  }
  return cards;
}

// Moves or copies a stored file inside the transaction; a missing file or a folder stops the operation.
export async function transferResource(tx, from, to, value, copy) {
  const stat = await api.stat(from).catch(() => null);
  if (!stat || stat.is_dir) fail(`Arquivo do objeto indisponível: ${value}`);
  if (copy) await tx.copy(from, to);
  else await tx.rename(from, to);
}

async function isFile(path) {
  const stat = await api.stat(path).catch(() => null);
  return Boolean(stat && !stat.is_dir);
}

async function isFolder(path) {
  const stat = await api.stat(path).catch(() => null);
  return Boolean(stat?.is_dir);
}

const retiredPath = () => `${TRASH_DIR}/.retired-${uid('item')}`;

async function purgeRetired(paths) {
  for (const path of paths) {
    try {
      await api.purgeTrash(path);
    } catch (error) {
      log('error', `falha ao limpar entrada encerrada da lixeira: ${errorText(error)}`);
    }
  }
}

// ---- Move and copy ----

export function transferObjects(source, ids, destination, options = {}) {
  const { copy = false, at = null, modelTitle } = options;
  const root = ws.root;
  return runObjectOperation(() => storageTransaction(async (tx) => {
    if (ws.root !== root) fail('O workspace mudou.');
    const same = samePath(source, destination);
    const from = await readPageAt(source);
    const model = modelTitle !== undefined && modelTitle !== null;
    const to = model ? newBoard(modelTitle) : same ? from : await readPageAt(destination);
    const selected = selectedCards(from.cards, ids, false);
    if (!selected.some((c) => !isArrow(c))) fail('Selecione ao menos um objeto do canvas.');
    if (model) {
      if (selected.length > MODEL_LIMIT) fail('Selecione até 256 blocos para salvar um modelo.');
      to.meta.scratchpad = true;
    }
    if (isSyncedPath(destination) &&
        selected.some((c) => ['synced', 'database', 'database-query'].includes(c.type))) {
      fail('Escolha uma página fora do grupo sincronizado.');
    }
    if (!copy && selected.some((c) => c.props?.locked === 'true' || c.props?.locked === true)) {
      fail('Destrave os objetos antes de movê-los para outra posição.');
    }
    if (!copy && !same && selected.some((c) => ownedFolder(c) && within(destination, [...source, c.props.ref]))) {
      fail('Escolha um destino fora da página que está sendo movida.');
    }
    const chosen = new Set(selected.map((c) => c.id));
    const remaining = from.cards.filter((c) => !chosen.has(c.id));
    const idMap = new Map(selected.map((c) => [c.id, copy ? uid('c') : c.id]));
    const groupMap = new Map();
    const destIds = new Set(to.cards.map((c) => c.id));
    const relocations = [];
    const newNames = new Map();
    const sourceDir = boardDir(source);
    const destDir = boardDir(destination);
    const placed = [];
    for (const original of selected) {
      let card = copy ? remapGroup(await folderAlias(original, source), groupMap) : structuredClone(original);
      card.id = idMap.get(original.id);
      if (!same && destIds.has(card.id)) fail('Já existe um objeto com este ID na pasta de destino.');
      if (isArrow(card)) {
        card.props.from = idMap.get(card.props.from) ?? card.props.from;
        card.props.to = idMap.get(card.props.to) ?? card.props.to;
      }
      if (!copy && !same && ownedFolder(card)) {
        const target = await freePath(destDir, card.props.ref);
        await tx.rename(join(sourceDir, card.props.ref), target);
        relocations.push({ from: [...source, card.props.ref], to: [...destination, baseName(target)] });
        card.props.ref = baseName(target);
      }
      const stored = !same && resource(card);
      if (stored) {
        if (!newNames.has(stored.value)) {
          const folder = stored.value.slice(0, stored.value.indexOf('/'));
          const target = await freePath(join(destDir, folder), baseName(stored.value));
          const shared = remaining.some((c) => resource(c)?.value === stored.value);
          await transferResource(tx, join(sourceDir, stored.value), target, stored.value, copy || shared);
          newNames.set(stored.value, target.slice(destDir ? destDir.length + 1 : 0));
        }
        card.props[stored.prop] = newNames.get(stored.value);
      }
      placed.push(card);
    }
    if (!copy) {
      from.cards = remaining;
      if (same) to.cards = remaining;
    }
    position(placed, to.cards, at);
    to.cards.push(...placed);
    const text = serializeBoard(to);
    if (model && new TextEncoder().encode(text).length > MODEL_BYTES) fail('O conteúdo do modelo ultrapassa 2 MiB.');
    if (model) await tx.create(boardFile(destination), text);
    else await tx.write(boardFile(destination), text);
    if (!copy && !same) await tx.write(boardFile(source), serializeBoard(from));
    log('info', `${copy ? 'copiar' : 'mover'} ${selected.length} objeto(s): ${pathLabel(source)} → ${pathLabel(destination)}`);
    return {
      changes: !copy && !same ? [source, destination] : [destination],
      relocations,
      history: same || within(source, scratchpadPath()),
      ids: placed.map((c) => c.id),
    };
  }, { log: journalLog }));
}

// Saves cards of the open page as a new model in the scratchpad.
export function saveFormatModel(ids, title) {
  return transferObjects(ws.path, ids, [...scratchpadPath(), uid('modelo')], { copy: true, at: { x: 0, y: 0 },
    modelTitle: title });
}

// ---- Trash ----

function entryText(payload) {
  return stringifyFrontmatter({ vusk: 1, kind: 'trash-item' }) + JSON.stringify(payload);
}

function hasCardIds(cards, ids) {
  return cards.length > 0 && cards.every((c) => ids.has(c.id));
}

export function trashObjects(path, ids) {
  const openPage = !ws.objectBusy && ws.board && samePath(path, ws.path);
  if (openPage) {
    const selected = selectedCards(ws.board.cards, ids, true);
    if (!selected.some(canTrash)) {
      if (!selected.length) return Promise.resolve([]);
      removeCards(selected.map((c) => c.id));
      commit('apagar objetos');
      bus.emit('objects:changed');
      return Promise.resolve([]);
    }
  }
  const entry = `${TRASH_DIR}/${uid('objetos')}`;
  const retired = [];
  return runObjectOperation(async () => {
    const result = await storageTransaction((tx) => trashInto(tx, entry, path, ids, retired),
      { log: journalLog, trash: entry });
    await purgeRetired(retired);
    return result;
  });
}

async function trashInto(tx, entry, path, ids, retired) {
  const page = await readPageAt(path);
  const selected = selectedCards(page.cards, ids, true);
  if (!selected.length) return {};
  const chosen = new Set(selected.map((c) => c.id));
  const archived = selected.filter(canTrash);
  const archivedIds = new Set(archived.map((c) => c.id));
  const stays = new Set(page.cards.filter((c) => !chosen.has(c.id)).map((c) => c.id));
  const attachments = selected.filter((c) => isArrow(c) && (archivedIds.has(c.props?.from) || archivedIds.has(c.props?.to)) &&
    [c.props?.from, c.props?.to].every((end) => archivedIds.has(end) || stays.has(end)));
  const localDeletion = page.cards.filter((c) => !archivedIds.has(c.id) &&
    !(isArrow(c) && (archivedIds.has(c.props?.from) || archivedIds.has(c.props?.to))));
  if (archived.length) {
    const onPage = new Set(page.cards.map((c) => c.id));
    for (const item of await readTrash()) {
      if (item.legacy) continue;
      const cards = trashEntryCards(item.cards);
      if (hasCardIds(cards, onPage) && cards.some((c) => archivedIds.has(c.id))) {
        const target = retiredPath();
        await tx.rename(item.path, target);
        retired.push(target);
      }
    }
  }
  page.cards = page.cards.filter((c) => !chosen.has(c.id));
  const dir = boardDir(path);
  const folders = {};
  const files = {};
  const relocations = [];
  let moved = false;
  for (const card of archived) {
    if (ownedFolder(card) && await isFolder(join(dir, card.props.ref))) {
      const inside = `pastas/${Object.keys(folders).length}`;
      await tx.rename(join(dir, card.props.ref), `${entry}/${inside}`);
      folders[card.id] = inside;
      relocations.push({ from: [...path, card.props.ref], to: null });
      moved = true;
    }
    const stored = resource(card);
    if (stored && !(stored.value in files) && await isFile(join(dir, stored.value))) {
      const shared = page.cards.some((c) => resource(c)?.value === stored.value);
      const inside = `arquivos/${stored.value}`;
      if (shared) await tx.copy(join(dir, stored.value), `${entry}/${inside}`);
      else {
        await tx.rename(join(dir, stored.value), `${entry}/${inside}`);
        moved = true;
      }
      files[stored.value] = inside;
    }
  }
  if (archived.length) {
    const payload = { source: [...path], sourceId: page.id, date: new Date().toISOString(),
      cards: [...archived, ...attachments], files, folders };
    await tx.create(`${entry}/entry.md`, entryText(payload));
    log('info', `${archived.length} objeto(s) na lixeira: ${pathLabel(path)}`);
  }
  await tx.write(boardFile(path), serializeBoard(page));
  const history = !moved && !relocations.length;
  const result = { changes: [path], relocations, history, ids: archived.map((c) => c.id) };
  if (!history && localDeletion.length > page.cards.length) result.undoBase = localDeletion;
  return result;
}

// 13 digits and a hyphen are milliseconds, 10 digits and a hyphen seconds.
export function legacyTime(name) {
  const ms = /^(\d{13})-/.exec(name);
  if (ms) return Number(ms[1]);
  const seconds = /^(\d{10})-/.exec(name);
  return seconds ? Number(seconds[1]) * 1000 : null;
}

function legacyItem(path, entry) {
  const trashedAt = legacyTime(entry.name);
  const time = trashedAt ?? (Number.isFinite(entry.mtime) ? entry.mtime : 0);
  return { path, legacy: true, name: entry.name, date: new Date(time).toISOString(), trashedAt,
    is_dir: Boolean(entry.is_dir) };
}

async function readEntry(path, entry) {
  if (!entry.is_dir || !OBJECT_ENTRY.test(entry.name)) return legacyItem(path, entry);
  try {
    const { body } = parseFrontmatter(await api.readText(`${path}/entry.md`));
    const payload = JSON.parse(body);
    const at = Date.parse(payload?.date);
    const ok = Array.isArray(payload?.cards) && Array.isArray(payload?.source) && payload.folders &&
      typeof payload.folders === 'object' && payload.files && typeof payload.files === 'object' && Number.isFinite(at);
    if (!ok) return legacyItem(path, entry);
    return { ...payload, path, trashedAt: at };
  } catch {
    return legacyItem(path, entry);
  }
}

export async function readTrash() {
  if (!await api.stat(TRASH_DIR)) return [];
  const entries = await api.list(TRASH_DIR);
  const items = await Promise.all(entries.map((entry) => readEntry(`${TRASH_DIR}/${entry.name}`, entry)));
  return items.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

// Every card of the archived pages, with the owned sub-pages below them.
async function pageContents(path, out) {
  let page;
  try {
    page = await readPageAt(path);
  } catch {
    return;
  }
  for (const card of page.cards) out.push({ card, path });
  for (const card of page.cards) if (ownedFolder(card)) await pageContents([...path, card.props.ref], out);
}

export async function trashContents(item) {
  const out = [];
  const folders = item.legacy ? (item.is_dir ? [item.path] : []) : Object.values(item.folders || {})
    .filter((inside) => typeof inside === 'string' && /^pastas\/\d+$/.test(inside)).map((inside) => `${item.path}/${inside}`);
  for (const folder of folders) await pageContents(splitPath(folder), out);
  return out;
}

// ---- Listing ----

export async function listObjects() {
  const [pages, media, trash] = await Promise.all([listBoards({ includeCards: true }), api.listMedia().catch(() => []),
    readTrash()]);
  const boards = [];
  const objects = [];
  const onPages = new Set();
  for (const page of pages) {
    const open = ws.board && samePath(page.path, ws.path);
    const cards = open ? ws.board.cards : page.cards;
    const title = open ? ws.board.title : page.title;
    boards.push({ path: page.path, id: open ? ws.board.id : page.id, title, icon: iconRecord(open ? ws.board.meta : page.meta) });
    for (const card of cards) {
      objects.push({ card, path: page.path, boardId: page.id, boardTitle: title });
      onPages.add(card.id);
    }
  }
  const kept = trash.filter((item) => item.legacy || trashEntryCards(item.cards).some((c) => !onPages.has(c.id)));
  await Promise.all(kept.map(async (item) => {
    item.contents = await trashContents(item);
  }));
  return { boards, objects, trash: kept, media: Array.isArray(media) ? media : [] };
}

// ---- Restore ----

export function restoreObjects(item) {
  const retired = [];
  return runObjectOperation(async () => {
    const result = await storageTransaction((tx) => restoreInto(tx, item, retired), { log: journalLog });
    await purgeRetired(retired);
    return result;
  });
}

async function restoreInto(tx, item, retired) {
  let path = [];
  if (!item.legacy && item.sourceId) {
    const found = (await listBoards()).find((page) => page.id === item.sourceId);
    if (found) path = found.path;
  }
  const page = await readPageAt(path);
  const dir = boardDir(path);
  if (item.legacy) {
    const placed = await restoreLegacy(tx, item, page, dir);
    if (!placed) return {};
    page.cards.push(...position([placed], page.cards, null));
  } else {
    const onPage = new Set(page.cards.map((c) => c.id));
    const names = new Map();
    for (const original of trashEntryCards(item.cards).length ? item.cards : []) {
      if (onPage.has(original.id)) continue;
      const card = structuredClone(original);
      card.props = card.props || {};
      const folder = item.folders?.[card.id];
      if (typeof folder === 'string' && ownedFolder(card)) {
        const target = await freePath(dir, card.props.ref);
        await tx.rename(`${item.path}/${folder}`, target);
        card.props.ref = baseName(target);
      }
      const stored = resource(card);
      const inside = stored && item.files?.[stored.value];
      if (typeof inside === 'string') {
        if (!names.has(stored.value)) {
          const sub = stored.value.slice(0, stored.value.indexOf('/'));
          const target = await freePath(join(dir, sub), baseName(stored.value));
          await transferResource(tx, `${item.path}/${inside}`, target, stored.value, false);
          names.set(stored.value, target.slice(dir ? dir.length + 1 : 0));
        }
        card.props[stored.prop] = names.get(stored.value);
      }
      page.cards.push(card);
    }
    const target = retiredPath();
    await tx.rename(item.path, target);
    retired.push(target);
  }
  await tx.write(boardFile(path), serializeBoard(page));
  log('info', `restaurar objetos em ${pathLabel(path)}`);
  return { changes: [path] };
}

// An entry made outside the objects service: a page folder, a model, a document or any other file.
async function restoreLegacy(tx, item, page, dir) {
  const base = item.name.replace(/^\d+-(\d+-)?/, '') || item.name;
  if (await isFile(`${item.path}/board.md`)) {
    const inner = await readPageAt(splitPath(item.path));
    if (modelFolder(base) && (inner.meta.scratchpad === true || inner.meta.scratchpad === 'true')) {
      await tx.rename(item.path, `${scratchpadDir}/${uid('modelo')}`);
      return null;
    }
    const target = await freePath(dir, base);
    await tx.rename(item.path, target);
    return { id: uid('c'), type: 'board', ...PLACED, props: { ref: baseName(target) }, body: inner.title };
  }
  const isDoc = base.endsWith('.md');
  const target = await freePath(join(dir, isDoc ? 'docs' : 'recuperados'), base);
  await tx.rename(item.path, target);
  if (!isDoc) return null;
  let title = baseName(target).slice(0, -3);
  try {
    title = (await readDoc(target)).title || title;
  } catch {
    // A document without a readable title keeps its file name.
  }
  return { id: uid('c'), type: 'doc', ...PLACED, props: { ref: `docs/${baseName(target)}` }, body: title };
}

// ---- Purge ----

export function trashExpired(item, days, now = Date.now()) {
  return days > 0 && Number.isFinite(item?.trashedAt) && item.trashedAt <= now - days * DAY_MS;
}

function itemMedia(item, contents) {
  const refs = new Set();
  for (const card of item.cards || []) for (const ref of mediaReferences(JSON.stringify(card.props || {}))) refs.add(ref);
  for (const { card } of contents) for (const ref of mediaReferences(JSON.stringify(card.props || {}))) refs.add(ref);
  return [...refs];
}

function purgeItems(items, { sweep = false } = {}) {
  const root = ws.root;
  const failures = [];
  const run = runObjectOperation(async () => {
    if (ws.root !== root) return {};
    const days = trashRetentionDays();
    const list = sweep ? items.filter((item) => trashExpired(item, days)) : items;
    if (!list.length) return {};
    const pages = list.some((item) => !item.legacy) ? await listBoards() : [];
    const forget = [];
    const retiredMedia = [];
    for (const item of list) {
      try {
        if (!await api.stat(item.path)) continue;
        const contents = item.contents ?? await trashContents(item);
        const media = itemMedia(item, contents);
        if (sweep && !trashExpired(item, trashRetentionDays())) continue;
        await api.purgeTrash(item.path);
        const source = !item.legacy && pages.find((page) => page.id === item.sourceId);
        if (source) forget.push(source.path);
        retiredMedia.push(...media);
        log('info', `lixeira: exclusão definitiva de ${item.path}`);
      } catch (error) {
        failures.push(error);
        log('error', `lixeira: falha ao excluir ${item.path}: ${errorText(error)}`);
      }
    }
    return { forget, retiredMedia };
  });
  return run.then(() => {
    if (failures.length) throw failures[0];
  });
}

export function purgeObjects(item) {
  return purgeItems([item]);
}

export function purgeSelectedTrash(items) {
  const seen = new Set();
  return purgeItems((items || []).filter((item) => !seen.has(item.path) && seen.add(item.path)));
}

let sweeping = null;

export function purgeExpiredTrash() {
  if (!trashRetentionDays() || !ws.board || ws.syncedDraft) return Promise.resolve();
  if (sweeping) return sweeping;
  const root = ws.root;
  sweeping = (async () => {
    const items = await readTrash();
    if (ws.root !== root) return;
    await purgeItems(items, { sweep: true });
  })().finally(() => {
    sweeping = null;
  });
  return sweeping;
}
