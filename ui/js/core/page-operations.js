// Changes to pages other than editing the open page's cards: renames, child pages, icons, edits of other
// pages, the frame of multi-file object operations, documents and topics. Re-exported by workspace.js,
// whose state and inner steps these operations keep consistent with what they changed on disk.
import { api } from './api.js';
import { bus } from './bus.js';
import {
  newBoard, normalizePageText, parseBoard, parseDoc, parseFrontmatter, serializeBoard, serializeDoc, slugify,
  stringifyFrontmatter, uid,
} from './format.js';
import { assertStorageReady, storageTransaction } from './storage-journal.js';
import {
  addCard, boardDir, boardFile, carryBookmark, chooseHistory, commit, dropHistories, dropHistoriesBelow, flush,
  historyMediaReferences, iconRecord, join, loadBoard, log, persistTabs, putUndoBase, queueNavigation,
  recordOpenState, recordPageState, restartOpenHistory, samePath, saveAsset, saveBeforeChange, setObjectBusy,
  tabAt, within, ws,
} from './workspace.js';

const SPACE_CHANGED = 'O Space aberto mudou. Abra a renomeação novamente.';
const TITLE_CHANGED = 'O título do Space mudou em disco. Abra a renomeação novamente.';
const CONTENT_CHANGED = 'O conteúdo mudou em disco.';
const TOPIC_ID = /^topic_[a-z0-9]{8}$/;
const TOPIC_FILE = /^(topic_[a-z0-9]{8})\.md$/;
const TOPIC_READS = 16;

const errorText = (error) => error?.message ?? String(error);
const fail = (message) => {
  throw new Error(message);
};
const journalLog = (error) => log('error', `diário de arquivos: ${errorText(error)}`);
const hasText = (value) => value !== undefined && value !== null && value !== '';

// ---- Object operations ----

// Where a page lies after the relocations: the same path, a new one, or null when it is gone.
function relocated(path, relocations) {
  const move = relocations.find((r) => Array.isArray(r?.from) && within(path, r.from));
  if (!move) return path;
  return move.to ? [...move.to, ...path.slice(move.from.length)] : null;
}

async function isPageFile(path) {
  const stat = await api.stat(boardFile(path)).catch(() => null);
  return Boolean(stat && !stat.is_dir);
}

// The page's tab goes with it.
async function openNearestAncestor(path) {
  for (let i = path.length - 1; i > 0; i -= 1) {
    const ancestor = path.slice(0, i);
    if (await isPageFile(ancestor)) return loadBoard(ancestor, { existingOnly: true, closing: path });
  }
  // The root page at last, created again if something removed it too.
  return loadBoard([], { existingOnly: await isPageFile([]), closing: path });
}

async function settleOpenPage(result) {
  const { changes, relocations, history, bookmark, undoBase } = result;
  if (!ws.board) return false;
  const before = [...ws.path];
  const now = relocated(before, relocations);
  const moved = now && !samePath(now, before);
  const changed = changes.some((path) => samePath(path, before));
  if (!now || ((moved || changed) && !await isPageFile(now))) {
    await openNearestAncestor(now ?? before);
    return true;
  }
  if (!moved && !changed) return false;
  if (history && !moved) {
    const file = boardFile();
    const text = await api.readText(file);
    const stat = await api.stat(file).catch(() => null);
    ws.board = parseBoard(text);
    ws.diskSource = text;
    ws.mtime = stat?.mtime || 0;
    if (bookmark) {
      carryBookmark(bookmark, [ws.path]);
      recordOpenState({ replace: true });
    } else {
      recordOpenState();
    }
    bus.emit('board:changed', { reason: 'objects' });
    return false;
  }
  await loadBoard(now, { existingOnly: true });
  if (undoBase && changed) putUndoBase(undoBase);
  return true;
}

function normalResult(result) {
  const list = (value) => (Array.isArray(value) ? value : []);
  return {
    changes: list(result?.changes),
    relocations: list(result?.relocations),
    history: Boolean(result?.history),
    ids: list(result?.ids),
    forget: list(result?.forget),
    bookmark: result?.bookmark ?? null,
    retiredMedia: list(result?.retiredMedia),
    undoBase: Array.isArray(result?.undoBase) ? result.undoBase : null,
  };
}

export function runObjectOperation(task) {
  return queueNavigation(async () => {
    setObjectBusy(true);
    try {
      await saveBeforeChange();
      const result = normalResult(await task());
      dropHistories(result.history ? result.forget : [...result.forget, ...result.changes]);
      if (ws.board && result.forget.some((path) => samePath(path, ws.path))) restartOpenHistory();
      let tabsMoved = false;
      if (result.relocations.length) {
        const tabs = [];
        for (const tab of ws.tabs) {
          const path = relocated(tab.path, result.relocations);
          if (!path) {
            tabsMoved = true;
            continue;
          }
          if (!samePath(path, tab.path)) {
            tab.path = path;
            tabsMoved = true;
          }
          tabs.push(tab);
        }
        ws.tabs = tabs;
        for (const move of result.relocations) if (Array.isArray(move?.from)) dropHistoriesBelow(move.from);
      }
      const loaded = await settleOpenPage(result);
      if (tabsMoved && !loaded) persistTabs();
      if (result.bookmark) {
        carryBookmark(result.bookmark, result.changes.filter((path) => !samePath(path, ws.path)));
      }
      const retired = [...new Set(result.retiredMedia)];
      if (retired.length) {
        try {
          await api.collectMedia(retired, historyMediaReferences());
        } catch (error) {
          log('warn', `não foi possível limpar mídia sem referência: ${errorText(error)}`);
        }
      }
      bus.emit('objects:changed');
      return result.ids;
    } finally {
      setObjectBusy(false);
    }
  });
}

// Removes the stored media that no page, group, history or trash entry references any more.
export async function cleanUnusedMedia() {
  let removed = 0;
  await runObjectOperation(async () => {
    assertStorageReady();
    removed = Number(await api.collectMedia(await api.listMedia(), historyMediaReferences())) || 0;
    return {};
  });
  return removed;
}

// ---- Renaming the open page ----

export function renameBoardTitle(title, options = {}) {
  const root = options.root ?? ws.root;
  const path = [...(options.path ?? ws.path)];
  const originalTitle = options.originalTitle ?? ws.board?.title;
  const originalSource = options.originalSource ?? ws.diskSource;
  const next = String(title ?? '').trim();
  return queueNavigation(async () => {
    if (!ws.board || ws.root !== root || !samePath(ws.path, path)) fail(SPACE_CHANGED);
    if (!next || next === originalTitle) return;
    setObjectBusy(true);
    try {
      await saveBeforeChange();
      assertStorageReady();
      await renameOpenPage(path, next, originalTitle, originalSource);
    } finally {
      setObjectBusy(false);
    }
  });
}

async function renameOpenPage(path, title, originalTitle, originalSource) {
  const file = boardFile(path);
  const parentPath = path.slice(0, -1);
  const startedId = parseFrontmatter(originalSource).meta.id;
  const outcome = await storageTransaction(async (tx) => {
    const text = await api.readText(file);
    if (hasText(startedId) && String(parseFrontmatter(text).meta.id ?? '') !== String(startedId)) {
      fail(SPACE_CHANGED);
    }
    const reused = text === ws.diskSource;
    const board = reused ? { ...ws.board } : parseBoard(text);
    const onDisk = board.title;
    if (board.title !== originalTitle && board.title !== title) fail(TITLE_CHANGED);
    let parent = null;
    if (path.length && await isPageFile(parentPath)) {
      const parentText = await api.readText(boardFile(parentPath));
      const candidate = parseBoard(parentText);
      const folder = path[path.length - 1];
      let touched = false;
      for (const card of candidate.cards) {
        if (card.type === 'board' && !hasText(card.props?.target) && card.props?.ref === folder && card.body !== title) {
          card.body = title;
          touched = true;
        }
      }
      if (touched) parent = candidate;
    }
    let written = text;
    if (onDisk !== title) {
      board.title = title;
      written = serializeBoard(board);
      await tx.write(file, written);
    }
    if (parent) await tx.write(boardFile(parentPath), serializeBoard(parent));
    return { board, written, reused, parent };
  }, { log: journalLog });
  const stat = await api.stat(file).catch(() => null);
  if (outcome.reused) ws.board.title = title;
  else ws.board = outcome.board;
  ws.diskSource = outcome.written;
  ws.mtime = stat?.mtime || ws.mtime;
  ws.titles = [...ws.titles.slice(0, -1), title];
  const tab = tabAt(path);
  if (tab) tab.title = title;
  if (!outcome.reused) {
    chooseHistory(false);
    bus.emit('board:changed', { reason: 'external' });
  }
  bus.emit('board:titled', title);
  if (outcome.parent) bus.emit('board:background-edit', { path: parentPath, board: outcome.parent });
  persistTabs();
}

// ---- Child pages ----

export async function createChildBoard(title) {
  if (ws.syncedDraft) fail('Crie páginas fora do editor de grupo.');
  const slug = slugify(title);
  let name = slug;
  for (let n = 2; await api.stat(join(boardDir(), name)); n += 1) name = `${slug}-${n}`;
  const folder = join(boardDir(), name);
  await api.writeText(`${folder}/board.md`, serializeBoard(newBoard(title)));
  log('info', `board criado: ${folder}`);
  return name;
}

export function createBoardTab(title, rect) {
  return queueNavigation(async () => {
    await saveBeforeChange();
    const parent = [...ws.path];
    const name = await createChildBoard(title);
    if (!ws.board || !samePath(ws.path, parent)) fail(SPACE_CHANGED);
    addCard({ type: 'board', x: rect.x, y: rect.y, w: rect.w, h: rect.h, body: title, props: { ref: name } });
    commit('criar board');
    return loadBoard([...parent, name], { existingOnly: true });
  });
}

export async function renameChildBoard(folder, title) {
  if (ws.syncedDraft) return;
  const path = [...ws.path, folder];
  const file = boardFile(path);
  // Guarded by the text read, so a change the agent made meanwhile is kept: on a conflict the title is
  // applied once more to the new text.
  const retitle = async () => {
    const text = await api.readText(file);
    const board = parseBoard(text);
    board.title = title;
    await api.writeText(file, serializeBoard(board), text);
    return board;
  };
  try {
    const board = await retitle().catch((error) => {
      if (!errorText(error).includes(CONTENT_CHANGED)) throw error;
      return retitle();
    });
    const tab = tabAt(path);
    if (tab) {
      tab.title = title;
      persistTabs();
    }
    bus.emit('board:background-edit', { path, board });
  } catch (error) {
    log('error', `falha ao renomear board ${folder}: ${errorText(error)}`);
  }
}

// ---- Page icons ----

export function setBoardIcon(path, { emoji, file } = {}) {
  return queueNavigation(async () => {
    await saveBeforeChange();
    const extra = {};
    if (emoji) extra.iconEmoji = emoji;
    if (file) extra.iconImage = await saveAsset(file);
    const withIcon = (fields) => {
      const rest = { ...fields };
      delete rest.iconEmoji;
      delete rest.iconImage;
      return { ...rest, ...extra };
    };
    let icon;
    if (ws.board && samePath(path, ws.path)) {
      const old = ws.board.meta;
      ws.board.meta = withIcon(old);
      ws.dirty = true;
      await flush();
      if (ws.saveState === 'error') {
        ws.board.meta = old;
        fail('Não foi possível salvar o ícone no board.');
      }
      icon = iconRecord(ws.board.meta);
    } else {
      const target = boardFile(path);
      const text = await api.readText(target);
      const { meta, body } = parseFrontmatter(text);
      const fields = withIcon(meta);
      await api.writeText(target, stringifyFrontmatter(fields) + body, text);
      icon = iconRecord(fields);
    }
    const tab = tabAt(path);
    if (tab) {
      tab.icon = icon;
      persistTabs();
    }
    bus.emit('board:icon-changed', { path, icon });
    return icon;
  });
}

// ---- Edits of any page ----

export function editBoardCards(path, edit, label = 'editar') {
  const root = ws.root;
  return queueNavigation(async () => {
    if (ws.root !== root) fail('O workspace mudou.');
    if (ws.board && samePath(path, ws.path)) {
      if (await edit(ws.board.cards, ws.board) !== false) commit(label);
      await flush();
      if (ws.saveState === 'error') fail('Não foi possível salvar a página.');
      return ws.board;
    }
    assertStorageReady();
    const file = boardFile(path);
    const text = await api.readText(file);
    const board = parseBoard(text);
    const before = JSON.stringify(board.cards);
    if (await edit(board.cards, board) === false) return board;
    await api.writeText(file, serializeBoard(board), text);
    recordPageState(path, before, JSON.stringify(board.cards));
    bus.emit('board:background-edit', { path, board });
    return board;
  });
}

// ---- Documents and topics ----

export function docFullPath(relative) {
  return join(boardDir(), relative);
}

export async function readDoc(path) {
  const diskSource = await api.readText(path);
  const text = normalizePageText(diskSource);
  const { body } = parseFrontmatter(text);
  const head = text.slice(0, text.length - body.length);
  const lineOffset = (head.match(/\n/g) || []).length + (body.startsWith('\n') ? 1 : 0);
  return { ...parseDoc(text), lineOffset, diskSource };
}

export async function writeDoc(path, doc, previous) {
  const text = serializeDoc(doc);
  await api.writeText(path, text, previous);
  return text;
}

export function validTopicId(id) {
  return typeof id === 'string' && TOPIC_ID.test(id);
}

export function topicFile(id) {
  if (!validTopicId(id)) fail('Referência de tópico inválida.');
  return `topics/${id}.md`;
}

// An older card's document: "docs/" and one file name ending in ".md", the rule the graph applies. Anything else
// (a page file, a path climbing out) names no document of the page, so it is never read or written as one.
export function isPageDocumentRef(ref) {
  if (typeof ref !== 'string' || !ref.startsWith('docs/')) return false;
  const name = ref.slice(5);
  return name.length >= 3 && name.endsWith('.md') && !/[/\\:\0]/.test(name);
}

export async function createTopic(title, text = '') {
  const id = uid('topic');
  await writeDoc(topicFile(id), { title, text });
  return id;
}

export function readTopic(id) {
  return readDoc(topicFile(id));
}

export async function writeTopic(id, doc, previous) {
  const root = ws.root;
  const text = await writeDoc(topicFile(id), doc, previous);
  if (root === ws.root) bus.emit('topic:changed', { id, doc });
  return text;
}

export async function listTopics() {
  const folder = await api.stat('topics');
  if (!folder?.is_dir) return [];
  const ids = (await api.list('topics')).filter((e) => !e.is_dir).map((e) => TOPIC_FILE.exec(e.name)?.[1])
    .filter(Boolean);
  const topics = [];
  for (let i = 0; i < ids.length; i += TOPIC_READS) {
    const read = await Promise.allSettled(ids.slice(i, i + TOPIC_READS).map(async (id) =>
      ({ id, title: parseDoc(await api.readText(topicFile(id))).title })));
    for (const item of read) if (item.status === 'fulfilled') topics.push(item.value);
  }
  const collator = new Intl.Collator(globalThis.document?.documentElement?.lang || undefined);
  return topics.sort((a, b) => collator.compare(a.title, b.title));
}
