// Cards as objects that may own stored content (a sub-page folder, a document, an image, a bookmark
// preview): moving and copying them between pages, saved format models, the workspace trash, the object
// listing, restore and purge. Every change runs as one object operation with one storage transaction.
//
// Layout: constants and card rules; shared steps; move and copy; trash; listing; restore; purge; synced
// groups; bookmark previews and site icons.
import { api } from './api.js';
import { bus } from './bus.js';
import { newBoard, parseBoard, parseFrontmatter, serializeBoard, stringifyFrontmatter, uid } from './format.js';
import { blockBounds, expandGroups, insideFrame, isSyncedPath, remapContact, remapGroup } from './groups.js';
import { mediaPath, mediaReferences } from './media.js';
import { readDoc, runObjectOperation } from './page-operations.js';
import { assertStorageReady, storageTransaction } from './storage-journal.js';
import { canSyncCards, readSyncedBoard, syncedInsets, syncedInstance, syncedPath } from './synced-blocks.js';
import { base64ToBytes } from './util.js';
import {
  boardDir, boardFile, commit, iconRecord, join, listBoards, log, removeCards, samePath, splitPath, trackBoardTask,
  within, ws,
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
const isLocked = (card) => card?.props?.locked === 'true' || card?.props?.locked === true;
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

// Moves or copies a card's stored file into the same sub-folder of another page's folder under a free name;
// later cards with the same value reuse the name the first one got.
async function placeResource(tx, card, fromDir, toDir, names, copy) {
  const stored = resource(card);
  if (!stored) return;
  if (!names.has(stored.value)) {
    const folder = stored.value.slice(0, stored.value.indexOf('/'));
    const target = await freePath(join(toDir, folder), baseName(stored.value));
    await transferResource(tx, join(fromDir, stored.value), target, stored.value, copy(stored.value));
    names.set(stored.value, target.slice(toDir ? toDir.length + 1 : 0));
  }
  card.props[stored.prop] = names.get(stored.value);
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
    if (!copy && selected.some(isLocked)) {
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
      if (!same) {
        await placeResource(tx, card, sourceDir, destDir, newNames,
          (value) => copy || remaining.some((c) => resource(c)?.value === value));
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

// ---- Synced groups ----

// The selection leaves the page for a new group page; an instance card takes its place, and arrows that
// pointed at the members point at the instance, their old ends kept for a later detach.
export function createSyncedGroup(path, ids) {
  return runObjectOperation(() => storageTransaction(async (tx) => {
    if (isSyncedPath(path)) fail('Crie o grupo sincronizado em um board do workspace.');
    const page = await readPageAt(path);
    const frame = ids.length === 1 ? page.cards.find((c) => c.id === ids[0] && c.type === 'frame') : null;
    const chosenIds = frame ? page.cards.filter((c) => !isArrow(c) && insideFrame(c, frame)).map((c) => c.id) : ids;
    const selected = selectedCards(page.cards, chosenIds, false);
    const objects = selected.filter((c) => !isArrow(c));
    if (!canSyncCards(objects) || objects.some(isLocked)) {
      fail('Selecione blocos compatíveis e destravados para sincronizar.');
    }
    const syncId = uid('sync');
    const groupPath = syncedPath(syncId);
    const group = newBoard(String(frame?.body ?? '').trim() || 'Grupo sincronizado');
    group.meta.syncSourceId = page.id;
    const bounds = blockBounds(objects);
    const sourceDir = boardDir(path);
    const groupDir = boardDir(groupPath);
    const copied = new Set();
    for (const original of selected) {
      const card = await folderAlias(original, path);
      if (card.props) delete card.props.groupId;
      if (!isArrow(card)) {
        card.x -= bounds.x;
        card.y -= bounds.y;
      }
      const stored = resource(card);
      if (stored && !copied.has(stored.value)) {
        copied.add(stored.value);
        await transferResource(tx, join(sourceDir, stored.value), join(groupDir, stored.value), stored.value, true);
      }
      group.cards.push(card);
    }
    const instance = syncedInstance(syncId, group, { x: bounds.x - syncedInsets.left, y: bounds.y - syncedInsets.top });
    const chosen = new Set(selected.map((c) => c.id));
    page.cards = page.cards.filter((c) => !chosen.has(c.id));
    const connections = {};
    for (const arrow of page.cards.filter(isArrow)) {
      const from = chosen.has(arrow.props?.from);
      const to = chosen.has(arrow.props?.to);
      if (!from && !to) continue;
      connections[arrow.id] = { from: arrow.props.from, to: arrow.props.to };
      if (from) arrow.props.from = instance.id;
      if (to) arrow.props.to = instance.id;
    }
    if (Object.keys(connections).length) instance.props.syncConnections = JSON.stringify(connections);
    page.cards.push(instance);
    await tx.create(boardFile(groupPath), serializeBoard(group));
    await tx.write(boardFile(path), serializeBoard(page));
    return { changes: [path], history: true, ids: [instance.id] };
  }, { log: journalLog }));
}

// A new instance of an existing group: at the point, else below the page's cards.
export function pasteSyncedGroup(path, syncId, point = null) {
  return runObjectOperation(() => storageTransaction(async (tx) => {
    if (isSyncedPath(path)) fail('Cole a referência em um board fora do grupo sincronizado.');
    const group = await readSyncedBoard(syncId);
    const page = await readPageAt(path);
    const instance = syncedInstance(syncId, group, point ?? undefined);
    position([instance], page.cards, point);
    page.cards.push(instance);
    await tx.write(boardFile(path), serializeBoard(page));
    return { changes: [path], history: true, ids: [instance.id] };
  }, { log: journalLog }));
}

function recordedConnections(text) {
  try {
    const value = JSON.parse(String(text ?? ''));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

// The instance becomes plain cards where its members were shown; the group page stays for other instances.
export function detachSyncedGroup(path, instanceId) {
  return runObjectOperation(() => storageTransaction(async (tx) => {
    const page = await readPageAt(path);
    const instance = page.cards.find((c) => c.id === instanceId);
    if (instance?.type !== 'synced' || isLocked(instance)) fail('Selecione um grupo sincronizado destravado.');
    const groupPath = syncedPath(instance.props?.syncId);
    const group = await readSyncedBoard(instance.props.syncId);
    const taken = new Set(page.cards.map((c) => c.id));
    const idMap = new Map();
    for (const card of group.cards) {
      let id = card.id;
      while (taken.has(id)) id = uid('c');
      taken.add(id);
      idMap.set(card.id, id);
    }
    const bounds = blockBounds(group.cards.filter((c) => !isArrow(c)));
    const dx = instance.x + syncedInsets.left - bounds.x;
    const dy = instance.y + syncedInsets.top - bounds.y;
    const groupId = instance.props?.groupId;
    const remap = new Map();
    const names = new Map();
    const pageDir = boardDir(path);
    const detached = [];
    for (const original of group.cards) {
      let card = await folderAlias(original, groupPath);
      card = groupId ? { ...remapContact(card, remap) } : remapGroup(card, remap);
      card.props = groupId ? { ...card.props, groupId } : { ...(card.props || {}) };
      card.id = idMap.get(original.id);
      if (isArrow(card)) {
        card.props.from = idMap.get(card.props.from) ?? card.props.from;
        card.props.to = idMap.get(card.props.to) ?? card.props.to;
      } else {
        card.x += dx;
        card.y += dy;
      }
      await placeResource(tx, card, boardDir(groupPath), pageDir, names, () => true);
      detached.push(card);
    }
    const first = detached.find((c) => !isArrow(c));
    const attached = (c) => isArrow(c) && (c.props?.from === instance.id || c.props?.to === instance.id);
    page.cards = page.cards.filter((c) => c.id !== instance.id && (first || !attached(c)));
    const connections = recordedConnections(instance.props?.syncConnections);
    for (const arrow of page.cards.filter(attached)) {
      for (const end of ['from', 'to']) {
        if (arrow.props[end] === instance.id) arrow.props[end] = idMap.get(connections[arrow.id]?.[end]) ?? first.id;
      }
    }
    page.cards.push(...detached);
    await tx.write(boardFile(path), serializeBoard(page));
    return { changes: [path], history: true, ids: detached.map((c) => c.id) };
  }, { log: journalLog }));
}

// ---- Bookmark previews and site icons ----

// The file that holds a bookmark's stored preview: a media record, or an older file in the page's folder.
export function bookmarkPath(card, path) {
  const preview = String(card?.props?.preview ?? '');
  if (preview.endsWith('.json') && mediaPath(preview)) return mediaPath(preview);
  const stored = resource(card);
  return stored?.prop === 'preview' ? join(boardDir(path), stored.value) : null;
}

export async function readBookmarkPreview(card, path) {
  const file = bookmarkPath(card, path);
  if (!file) return null;
  return JSON.parse(await api.readText(file));
}

// The stored record, its keys in this order; `site` and `limited` only when they say something.
export function previewRecord(url, fetched, image) {
  const record = { url, title: String(fetched?.title ?? ''), description: String(fetched?.description ?? ''),
    image: image ?? null };
  if (fetched?.site) record.site = String(fetched.site);
  if (fetched?.limited) record.limited = true;
  return record;
}

const dataBlob = (address, match, type) => new Blob([base64ToBytes(address.slice(match[0].length))], { type });

// An SVG icon drawn by the web view's own decoder: its longer side becomes 64 pixels. A failed decode, an
// image without a size or a canvas the drawing tainted gives no icon.
async function svgIconPng(address) {
  const image = new Image(64, 64);
  try {
    image.src = address;
    await image.decode();
    const { naturalWidth: w, naturalHeight: h } = image;
    if (!(w > 0 && h > 0)) return null;
    const scale = 64 / Math.max(w, h);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(w * scale));
    canvas.height = Math.max(1, Math.round(h * scale));
    canvas.getContext('2d').drawImage(image, 0, 0, canvas.width, canvas.height);
    return await new Promise((resolve) => {
      canvas.toBlob((blob) => resolve(blob), 'image/png');
    });
  } catch {
    return null;
  }
}

// Stores a fetched site icon as a PNG medium; the reference, or null when the address gives no icon.
export async function putSiteIcon(address) {
  const text = String(address ?? '');
  const png = /^data:image\/png;base64,/i.exec(text);
  if (png) return api.putMedia(dataBlob(text, png, 'image/png'), 'png');
  if (!/^data:image\/svg\+xml;base64,/i.test(text)) return null;
  const blob = await svgIconPng(text);
  return blob ? api.putMedia(blob, 'png') : null;
}

// The bookmark card the preview was fetched for, if the page still holds it unchanged.
function previewTarget(page, source, address) {
  if (!page || page.id !== source.boardId) return null;
  const card = page.cards.find((c) => c.id === source.id);
  const props = card?.props || {};
  if (card?.type !== 'bookmark' || (props.previewRevision ?? '') !== (source.revision ?? '')) return null;
  return props.url && props.url !== address ? null : card;
}

async function preparePreview(card, path, address, fetched) {
  let savedText = null;
  let saved = null;
  const file = bookmarkPath(card, path);
  if (file) {
    try {
      savedText = await api.readText(file);
      saved = JSON.parse(savedText);
    } catch {
      savedText = null;
      saved = null;
    }
  }
  if (saved?.url === address) {
    if (fetched?.limited && !saved.limited) fail('O site não liberou uma nova prévia. A prévia salva foi mantida.');
    if (fetched?.imageUnavailable && saved.image) fail('Não foi possível atualizar a imagem. A prévia salva foi mantida.');
  }
  const jpeg = /^data:image\/jpeg;base64,/i.exec(String(fetched?.image ?? ''));
  const image = jpeg ? await api.putMedia(dataBlob(fetched.image, jpeg, 'image/jpeg'), 'jpg') : null;
  const text = JSON.stringify(previewRecord(address, fetched, image));
  const props = card.props || {};
  const stored = fetched?.icon ? await putSiteIcon(fetched.icon) : null;
  const icon = stored || (props.url === address ? props.siteIcon || null : null);
  const unchanged = savedText === text && (icon ?? '') === (props.siteIcon ?? '') && !props.bookmarkPending;
  return { text, icon, unchanged };
}

function applyPreview(card, reference, address, fetched, icon) {
  const props = { ...(card.props || {}), preview: reference, url: address, previewRevision: uid('pv') };
  if (icon) props.siteIcon = icon;
  else delete props.siteIcon;
  delete props.bookmarkPending;
  card.props = props;
  card.body = props.bookmarkTitle ? props.bookmarkTitle : String(fetched?.title ?? '');
}

const putRecord = (text) => api.putMedia(new Blob([text], { type: 'application/json' }), 'json');

async function savePreviewInDraft(source, address, fetched) {
  const page = ws.board;
  const still = () => ws.root === source.root && ws.syncedDraft === source.draft && ws.board === page &&
    samePath(ws.path, source.path);
  if (!still()) return;
  const card = previewTarget(page, source, address);
  if (!card) return;
  const prepared = await preparePreview(card, source.path, address, fetched);
  if (prepared.unchanged) return;
  const reference = await putRecord(prepared.text);
  if (!still() || previewTarget(page, source, address) !== card) return;
  applyPreview(card, reference, address, fetched, prepared.icon);
  commit('atualizar prévia do bookmark');
}

async function savePreviewToFile(source, address, fetched) {
  if (ws.root !== source.root) return {};
  const file = boardFile(source.path);
  const before = await api.readText(file);
  const page = parseBoard(before);
  const card = previewTarget(page, source, address);
  if (!card) return {};
  const old = [card.props?.preview, card.props?.siteIcon];
  const prepared = await preparePreview(card, source.path, address, fetched);
  if (prepared.unchanged) return {};
  const reference = await putRecord(prepared.text);
  applyPreview(card, reference, address, fetched, prepared.icon);
  assertStorageReady();
  await api.writeText(file, serializeBoard(page), before);
  const kept = new Set([card.props.preview, card.props.siteIcon]);
  return { changes: [source.path], history: true, bookmark: { ...card, automaticTitle: String(fetched?.title ?? '') },
    retiredMedia: old.filter((ref) => ref && mediaPath(ref) && !kept.has(ref)) };
}

// Stores a fetched preview on its bookmark card; nothing happens when the page or the card moved on meanwhile.
export function saveBookmarkPreview(source, address, fetched) {
  if (source?.draft) return trackBoardTask(savePreviewInDraft(source, address, fetched));
  return runObjectOperation(() => savePreviewToFile(source, address, fetched)).then(() => undefined);
}

// Fetches and stores a button mark's site icon; whether an icon was stored.
export async function loadButtonMarkIcon(source, address, { replace = false } = {}) {
  const fetched = await api.fetchBookmark(address, { iconOnly: true });
  if (!fetched?.icon) return false;
  const fits = (card) => card?.type === 'button-mark' && card.props?.url === address && (replace || !card.props?.siteIcon);
  if (ws.syncedDraft && samePath(ws.path, source.path)) {
    const draft = ws.syncedDraft;
    const page = ws.board;
    const card = page?.cards.find((c) => c.id === source.id);
    if (!fits(card)) return false;
    const icon = await putSiteIcon(fetched.icon).catch(() => null);
    if (!icon || ws.syncedDraft !== draft || ws.board !== page || !page.cards.includes(card) || !fits(card)) return false;
    card.props = { ...card.props, siteIcon: icon };
    commit('atualizar ícone do site');
    return true;
  }
  const ids = await runObjectOperation(() => storageTransaction(async (tx) => {
    if (ws.root !== source.root || ws.board?.id !== source.boardId || !samePath(ws.path, source.path)) return {};
    const page = await readPageAt(source.path);
    const card = page.cards.find((c) => c.id === source.id);
    if (!fits(card)) return {};
    const icon = await putSiteIcon(fetched.icon);
    if (!icon) return {};
    if (icon === card.props.siteIcon) return { ids: [card.id] };
    const old = card.props.siteIcon;
    card.props.siteIcon = icon;
    await tx.write(boardFile(source.path), serializeBoard(page));
    return { changes: [source.path], history: true, bookmark: card, ids: [card.id],
      retiredMedia: mediaPath(old) ? [old] : [] };
  }, { log: journalLog }));
  return ids.length > 0;
}
