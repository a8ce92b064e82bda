// The open workspace in memory: settings, the open page with its automatic save and write guard,
// the navigation queue, outside changes, cards, undo history, tabs and the day log. Operations that change
// pages other than by editing the open page's cards live in page-operations.js, which builds on this model.
import { api, isDesktopShell } from './api.js';
import { bus } from './bus.js';
import {
  isBookmarkCard, logDate, logHeader, logLine, newBoard, parseBoard, parseFrontmatter, parseWorkspace,
  serializeBoard, serializeWorkspace, uid,
} from './format.js';
import { isAnimatedImage, makeMotionFrame, mediaPath, mediaReferences } from './media.js';
import { randomPageBorderColor } from './page-border.js';
import { assertStorageReady, recoverStorage } from './storage-journal.js';
import { toast } from './util.js';


export const DEFAULTS = Object.freeze({
  name: 'Meu espaço de trabalho',
  grid: 24,
  snap: true,
  snapCards: true,
  showGrid: true,
  theme: 'auto',
  tabWidth: 160,
  scrollZoom: false,
  showMarkdownSource: false,
  contrastTextSelection: true,
  trashRetentionDays: 0,
});

export const ws = {
  root: '',
  settings: { ...DEFAULTS },
  path: [],
  titles: [],
  tabs: [],
  board: null,
  diskSource: '',
  mtime: 0,
  dirty: false,
  saveState: 'saved',
  saveError: '',
  objectBusy: false,
  syncedDraft: null,
};

export class StorageRecoveryError extends Error {
  constructor(cause) {
    super(`Não foi possível recuperar os arquivos deste workspace. ${cause?.message ?? String(cause)}`);
    this.name = 'StorageRecoveryError';
  }
}

const ROOT_TITLE = 'Meu canvas';
const SAVE_DELAY_MS = 350;
const LOG_DELAY_MS = 400;
const HISTORY_LIMIT = 200;
const CONFLICT_MARK = 'Sua edição continua aberta';
const SYNCED_FOLDER = /^\.sync_[a-z0-9]{8}$/;

const errorText = (error) => error?.message ?? String(error);

// ---- Paths ----

export function join(...parts) {
  return parts.flat(Infinity).filter((part) => part !== undefined && part !== null && part !== '').join('/');
}

export function splitPath(text) {
  return String(text ?? '').split('/').filter(Boolean);
}

export function boardDir(path = ws.path) {
  return join(path);
}

export function boardFile(path = ws.path) {
  return path.length ? `${join(path)}/board.md` : 'board.md';
}

export function within(path, parent) {
  return parent.length <= path.length && parent.every((name, i) => path[i] === name);
}

export function isValidName(name) {
  return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !/[\\/:\0]/.test(name);
}

export function isValidPagePath(path) {
  return Array.isArray(path) && path.every(isValidName);
}

export function isSyncedPage(path) {
  return path.length === 1 && SYNCED_FOLDER.test(path[0]);
}

export const samePath = (a, b) => a.length === b.length && a.every((name, i) => name === b[i]);

// ---- Log ----

const logQueue = [];
let logTimer = null;
let logChain = Promise.resolve();

export function log(level, message) {
  const now = new Date();
  logQueue.push({ date: logDate(now), at: now, level, message: String(message) });
  (level === 'error' ? console.error : console.log)('[vusk]', message);
  clearTimeout(logTimer);
  logTimer = setTimeout(flushLogs, LOG_DELAY_MS);
}

export function flushLogs() {
  clearTimeout(logTimer);
  logTimer = null;
  logChain = logChain.then(async () => {
    if (!logQueue.length || !ws.root) return;
    const entries = logQueue.splice(0);
    const byDate = new Map();
    for (const entry of entries) {
      if (!byDate.has(entry.date)) byDate.set(entry.date, []);
      byDate.get(entry.date).push(entry);
    }
    for (const [date, list] of byDate) {
      const path = `logs/${date}.md`;
      try {
        const exists = await api.stat(path);
        const lines = list.map((e) => logLine(e.at, e.level, e.message)).join('');
        await api.appendText(path, (exists ? '' : logHeader(date)) + lines);
      } catch (error) {
        console.error('[vusk] falha ao gravar log', error);
      }
    }
  });
  return logChain;
}

// ---- Save state and the busy flag ----

export function setObjectBusy(busy) {
  ws.objectBusy = busy;
  bus.emit('objects:busy', busy);
}

// The open page holds an edit its last save could not write (a write conflict among them): only memory has it.
export function holdsUnsavedEdit() {
  return Boolean(ws.board) && ws.saveState === 'error';
}

function setSaveState(state, error = '') {
  if (ws.saveState === state && ws.saveError === error) return;
  ws.saveState = state;
  ws.saveError = error;
  bus.emit('save:state', state);
}

// ---- Workspace ----

const WELCOME_NOTE = [
  'Tudo aqui é salvo em arquivos **.md** na pasta do workspace.',
  '',
  '- **Dois cliques** no vazio criam uma nota',
  '- Barra à esquerda (ou **N T B I D F C P A**) cria cards',
  '- **Ctrl+K** busca · **Ctrl+Z** desfaz · **Ctrl+R** recarrega plugins',
  '- Arraste o fundo com o **botão direito** para mover o canvas · **Ctrl+roda** dá zoom',
  '',
  '- [ ] Experimente marcar esta tarefa',
].join('\n');

export function welcomeBoard() {
  const board = newBoard(ROOT_TITLE);
  board.cards.push(
    { id: uid('c'), type: 'text', x: 96, y: 96, w: 480, h: 72, props: { size: 'l' }, body: 'Bem-vindo ao Brask Loft' },
    { id: uid('c'), type: 'note', x: 96, y: 192, w: 480, h: 288, props: {}, body: WELCOME_NOTE },
  );
  return board;
}

// Describes the extension format that the extensions module reads.
export const PLUGINS_README = `# Plugins do Brask Loft

Cada plugin é uma pasta aqui dentro:

\`\`\`
plugins/
  meu-plugin/
    plugin.json
\`\`\`

O \`plugin.json\` descreve um card simples, sem código:

\`\`\`json
{
  "schema": 1,
  "name": "Meu relógio",
  "version": "1.0",
  "description": "Um relógio no canvas",
  "enabled": true,
  "template": "clock"
}
\`\`\`

O \`template\` é \`clock\` (um relógio) ou \`label\` (um texto fixo, dado em \`"text"\`). Use \`"enabled": false\`
para desligar o plugin. O nome da pasta usa letras minúsculas, números e hífens.

Copie ou edite a pasta e recarregue o app com Ctrl+R ou F5.
`;

// `looked` is an earlier look at the file (see `ahead`) when one may stand in for a fresh one.
async function writeIfMissing(path, text, looked = null) {
  const stat = looked ? looked.answer : await api.stat(path);
  if (!stat) await api.writeText(path, text());
}

// A call made ahead of need: its answer, or null when it failed (the caller then asks again).
const ahead = (call) => call.then((answer) => ({ answer }), () => null);

export async function initWorkspace(root) {
  const opened = await api.wsOpen(root);
  ws.root = opened.root;
  // Looked at beside the journal, which saves round trips: the settings file (read beside the look at it; the
  // read counts only if the file is there) and the files a first start writes. All are looked at again when a
  // recovery ran, since it may have changed them.
  const early = {
    settings: ahead(api.stat('workspace.md')),
    text: ahead(api.readText('workspace.md')),
    board: ahead(api.stat('board.md')),
    readme: ahead(api.stat('plugins/LEIA-ME.md')),
  };
  let journal;
  try {
    journal = await recoverStorage();
  } catch (error) {
    throw new StorageRecoveryError(error);
  }
  const looked = journal ? null : await early.settings;
  const settingsFile = looked ? looked.answer : await api.stat('workspace.md');
  if (!settingsFile) {
    ws.settings = { ...DEFAULTS };
    if (isDesktopShell && opened.name) ws.settings.name = opened.name;
    // The starting files are independent of each other and go at once; workspace.md comes last, so a first
    // start cut short before it runs again in full.
    const [board, readme] = journal ? [null, null] : await Promise.all([early.board, early.readme]);
    await Promise.all([
      writeIfMissing('board.md', () => serializeBoard(welcomeBoard()), board),
      api.mkdir('logs'),
      writeIfMissing('plugins/LEIA-ME.md', () => PLUGINS_README, readme),
    ]);
    await api.writeText('workspace.md', serializeWorkspace(ws.settings));
  } else {
    const read = journal ? null : await early.text;
    ws.settings = { ...DEFAULTS, ...parseWorkspace(read ? read.answer : await api.readText('workspace.md')) };
  }
  log('info', `workspace aberto: ${ws.root}`);
}

export async function saveSettings(patch) {
  Object.assign(ws.settings, patch);
  await api.writeText('workspace.md', serializeWorkspace(ws.settings));
  bus.emit('settings:changed', ws.settings);
}

export async function readRecents() {
  try {
    const { meta, body } = parseFrontmatter(await api.configRead());
    const recents = body.split('\n').filter((line) => line.startsWith('- '))
      .map((line) => line.slice(2).trim()).filter(Boolean);
    return { last: meta.last === undefined || meta.last === null ? '' : String(meta.last), recents };
  } catch {
    return { last: '', recents: [] };
  }
}

export function rememberWorkspace(root) {
  return api.rememberWorkspace(root);
}

// ---- Pages ----

export function iconRecord(meta) {
  const image = meta.iconImage;
  if (typeof image === 'string' &&
      (/^assets\/[^/]+\.png$/i.test(image) || /^media:[a-f0-9]{64}\.png$/.test(image))) {
    return { iconImage: image };
  }
  if (typeof meta.iconEmoji === 'string' && meta.iconEmoji) return { iconEmoji: meta.iconEmoji };
  return null;
}

function defaultTitle(path) {
  return path.length ? path[path.length - 1] : ROOT_TITLE;
}

// The page record the page list holds for a page file's text.
export function infoFromText(path, text) {
  const { meta } = parseFrontmatter(text);
  const title = meta.title === undefined || meta.title === null || meta.title === '' ? defaultTitle(path)
    : String(meta.title);
  return { path, id: meta.id === undefined ? '' : String(meta.id), title, icon: iconRecord(meta) };
}

export async function readBoardInfo(path) {
  return infoFromText(path, await api.readText(boardFile(path)));
}

const LIST_CALLS = 16;

// Every page, each before its subpages. Folders are walked side by side with at most 16 calls in flight, so a
// large workspace costs round trips in parallel rather than one after another; the order stays the walk's.
export async function listBoards({ includeCards = false } = {}) {
  let running = 0;
  const waiting = [];
  const limited = async (call) => {
    if (running >= LIST_CALLS) await new Promise((resolve) => waiting.push(resolve));
    running += 1;
    try {
      return await call();
    } finally {
      running -= 1;
      waiting.shift()?.();
    }
  };
  async function visit(path) {
    let entries;
    let page;
    try {
      entries = await limited(() => api.list(boardDir(path)));
      if (!entries.some((e) => e.name === 'board.md' && !e.is_dir)) return [];
      const text = await limited(() => api.readText(boardFile(path)));
      if (includeCards) {
        const board = parseBoard(text);
        page = { path, id: board.id, title: board.title, meta: board.meta, cards: board.cards };
      } else {
        page = infoFromText(path, text);
      }
    } catch {
      return [];
    }
    const folders = entries.filter((entry) => entry.is_dir && isValidName(entry.name));
    const below = await Promise.all(folders.map((entry) => visit([...path, entry.name])));
    return [page, ...below.flat()];
  }
  return visit([]);
}

export async function resolveBoardReference(card, path = ws.path) {
  const props = card?.props || {};
  let target;
  if (typeof props.target === 'string' && props.target) {
    target = props.target === '/' ? [] : splitPath(props.target);
  } else if (typeof props.ref === 'string' && props.ref) {
    target = [...path, props.ref];
  } else {
    throw new Error('Página indisponível.');
  }
  const hiddenOk = (name, i) => !name.startsWith('.') || (i === 0 && SYNCED_FOLDER.test(name));
  if (!isValidPagePath(target) || !target.every(hiddenOk)) throw new Error('Página indisponível.');
  const wanted = props.targetId;
  let info = null;
  try {
    info = await readBoardInfo(target);
  } catch (error) {
    if (!wanted) throw error;
  }
  if (info && (!wanted || info.id === wanted)) return info;
  const found = (await listBoards()).find((page) => page.id === wanted);
  if (!found) throw new Error('Página indisponível.');
  return found;
}

// ---- Navigation queue and page tasks ----

let navigation = Promise.resolve();
const boardTasks = new Set();

export function queueNavigation(task, { draft = false } = {}) {
  const run = navigation.then(() => {
    if (ws.syncedDraft && !draft) throw new Error('Aplique ou cancele a edição do grupo primeiro.');
    return task();
  });
  navigation = run.catch(() => {});
  return run;
}

export function flushNavigation() {
  return navigation;
}

export function trackBoardTask(promise) {
  const task = Promise.resolve(promise);
  boardTasks.add(task);
  const done = () => boardTasks.delete(task);
  task.then(done, done);
  return task;
}

export async function flushBoardTasks() {
  while (boardTasks.size) await Promise.allSettled([...boardTasks]);
}

// No edit of the open page is lost or written to the wrong file: every page change starts here.
export async function saveBeforeChange() {
  do {
    await flushBoardTasks();
    await flush();
    if (ws.saveState === 'error') throw new Error(ws.saveError || 'Não foi possível salvar a página atual.');
  } while (boardTasks.size || ws.dirty);
}

// ---- Automatic save ----

let saveTimer = null;
let writeChain = Promise.resolve();

export function scheduleSave() {
  if (ws.syncedDraft) return;
  ws.dirty = true;
  if (ws.saveState !== 'saving' && ws.saveState !== 'error') setSaveState('pending');
  clearTimeout(saveTimer);
  saveTimer = setTimeout(flush, SAVE_DELAY_MS);
}

export function flush() {
  clearTimeout(saveTimer);
  saveTimer = null;
  writeChain = writeChain.catch(() => {}).then(writeOpenBoard);
  return writeChain.catch(() => {});
}

async function writeOpenBoard() {
  if (!ws.dirty || !ws.board) return;
  const file = boardFile();
  const root = ws.root;
  ws.dirty = false;
  setSaveState('saving', ws.saveState === 'error' ? ws.saveError : '');
  const text = serializeBoard(ws.board);
  try {
    await api.writeText(file, text, ws.diskSource);
    if (root !== ws.root) return;
    ws.diskSource = text;
    try {
      ws.mtime = (await api.stat(file))?.mtime ?? ws.mtime;
    } catch {
      // The write went through; the time is refreshed with the next one.
    }
    setSaveState(ws.dirty ? 'pending' : 'saved');
  } catch (error) {
    ws.dirty = true;
    const message = errorText(error);
    const previous = ws.saveError;
    setSaveState('error', message);
    log('error', `falha ao salvar ${file}: ${message}`);
    if (message.includes(CONFLICT_MARK) && message !== previous) toast(message, 'error');
  }
}

// ---- Loading pages ----

// The file is looked at before it is read, so a later change on disk shows as newer. No text: no page file.
async function readPageFile(file, prestat) {
  const stat = prestat ? prestat.stat : await api.stat(file);
  if (!stat || stat.is_dir) return { stat };
  return { stat, text: await api.readText(file), mtime: stat.mtime || 0 };
}

async function readPage(path, { existingOnly, preread, prestat }) {
  const file = boardFile(path);
  const { stat, text: found, mtime } = preread ?? await readPageFile(file, prestat);
  if (found !== undefined) return { board: parseBoard(found), text: found, mtime };
  if (existingOnly || stat?.is_dir) throw new Error(`Página indisponível: ${file}`);
  const board = newBoard(defaultTitle(path));
  const text = serializeBoard(board);
  await api.writeText(file, text);
  const written = await api.stat(file).catch(() => null);
  return { board, text, mtime: written?.mtime || 0 };
}

async function ancestorTitles(path) {
  return Promise.all(path.map(async (_, i) => {
    const ancestor = path.slice(0, i);
    try {
      const title = parseFrontmatter(await api.readText(boardFile(ancestor))).meta.title;
      return title === undefined || title === null || title === '' ? defaultTitle(ancestor) : String(title);
    } catch {
      return defaultTitle(ancestor);
    }
  }));
}

// The unqueued inner step of every page change; queued operations call it, never openBoard.
export async function loadBoard(path, options = {}) {
  await saveBeforeChange();
  const [page, titles] = await Promise.all([readPage(path, options), ancestorTitles(path)]);
  await saveBeforeChange();
  ws.path = [...path];
  ws.board = page.board;
  ws.mtime = page.mtime;
  ws.diskSource = page.text;
  ws.titles = [...titles, page.board.title];
  updateTabsForLoad(path, page.board, options);
  chooseHistory(options.keepHistory);
  setSaveState('saved');
  bus.emit('board:opened', ws.board);
  persistTabs();
  await flushTabSession();
  return ws.board;
}

export function openBoard(path, options = {}) {
  if (isSyncedPage(path)) {
    return Promise.reject(new Error('Abra o editor por uma referência do grupo sincronizado.'));
  }
  return queueNavigation(() => {
    if (ws.board && samePath(ws.path, path) && !options.keepHistory) return ws.board;
    return loadBoard(path, options);
  });
}

// ---- Outside changes ----

// With `report`, answers whether the page was compared with the disk at all (a pending edit or a page task
// skips the comparison) beside whether it was reloaded.
export function checkExternalChange(force = false, { report = false } = {}) {
  const unchanged = () => !ws.board || ws.syncedDraft || ws.dirty || boardTasks.size > 0;
  const answer = (compared, reloaded) => (report ? { compared, reloaded } : reloaded);
  return queueNavigation(async () => {
    if (unchanged()) return answer(false, false);
    const file = boardFile();
    const stat = await api.stat(file);
    if (unchanged()) return answer(false, false);
    if (!stat) return answer(true, false);
    if (!force && !(stat.mtime > ws.mtime)) return answer(true, false);
    const text = await api.readText(file);
    if (unchanged()) return answer(false, false);
    if (text === ws.diskSource) return answer(true, false);
    await loadBoard(ws.path, { keepHistory: true, existingOnly: true });
    bus.emit('board:changed', { reason: 'external' });
    log('info', `board recarregado (alterado fora do app): ${file}`);
    return answer(true, true);
  });
}

// ---- Cards ----

export function findCard(id) {
  return ws.board?.cards.find((card) => card.id === id);
}

export function addCard(partial = {}, { preservePageBorder = false } = {}) {
  const card = { id: uid('c'), type: 'note', x: 0, y: 0, w: 288, h: 192, props: {}, body: '', ...partial };
  card.props = { ...(partial.props || {}) };
  if (card.type === 'board' && !card.props.borderColor && !preservePageBorder) {
    card.props.borderColor = randomPageBorderColor();
  }
  card.props.createdAt = String(Date.now());
  ws.board.cards.push(card);
  return card;
}

export function removeCards(ids) {
  const gone = new Set(ids);
  const removed = [];
  ws.board.cards = ws.board.cards.filter((card) => {
    const joined = card.type === 'arrow' && (gone.has(card.props?.from) || gone.has(card.props?.to));
    if (gone.has(card.id) || joined) {
      removed.push(card);
      return false;
    }
    return true;
  });
  return removed;
}

// ---- Undo history ----

const histories = new Map();
let history = { stack: [], idx: -1 };

const cardsState = () => JSON.stringify(ws.board?.cards ?? []);

export function chooseHistory(keep) {
  const key = boardDir();
  const stored = histories.get(key);
  let reuse = false;
  let state = null;
  if (stored && stored.idx >= 0) {
    if (keep) reuse = true;
    else {
      // A page reopened unchanged has the very cards of its history's step: no page texts to compare.
      state = cardsState();
      reuse = state === stored.stack[stored.idx] ||
        serializeBoard({ ...ws.board, cards: JSON.parse(stored.stack[stored.idx]) }) === serializeBoard(ws.board);
    }
  }
  history = reuse ? stored : { stack: [state ?? cardsState()], idx: 0 };
  histories.set(key, history);
  bus.emit('history:changed');
}

export function commit(label = 'editar') {
  const state = cardsState();
  if (state !== history.stack[history.idx]) {
    history.stack.splice(history.idx + 1);
    history.stack.push(state);
    if (history.stack.length > HISTORY_LIMIT) history.stack.shift();
    history.idx = history.stack.length - 1;
    bus.emit('history:changed');
  }
  scheduleSave();
  bus.emit('board:changed', { reason: 'commit', label });
}

export function applyContentSize(card, w, h) {
  if (card.w === w && card.h === h) return;
  card.w = w;
  card.h = h;
  if (history.idx >= 0) history.stack[history.idx] = cardsState();
  scheduleSave();
  bus.emit('board:changed', { reason: 'content-size' });
}

export const canUndo = () => history.idx > 0;
export const canRedo = () => history.idx >= 0 && history.idx < history.stack.length - 1;

function restoreState(step) {
  if (ws.objectBusy || !ws.board) return;
  if (step < 0 ? !canUndo() : !canRedo()) return;
  history.idx += step;
  ws.board.cards = JSON.parse(history.stack[history.idx]);
  scheduleSave();
  bus.emit('history:changed');
  bus.emit('board:changed', { reason: 'history' });
}

// Media an undo could bring back: passed as `retained` whenever unreferenced media are collected.
export function historyMediaReferences() {
  const refs = new Set();
  for (const stored of new Set([...histories.values(), history])) {
    for (const state of stored.stack) for (const ref of mediaReferences(state)) refs.add(ref);
  }
  return [...refs];
}

// ---- Inner history steps of the page operations ----

export function dropHistories(paths) {
  for (const path of paths) histories.delete(boardDir(path));
}

// Every history of a page at or below the folder.
export function dropHistoriesBelow(path) {
  const dir = boardDir(path);
  for (const key of [...histories.keys()]) {
    if (!dir || key === dir || key.startsWith(`${dir}/`)) histories.delete(key);
  }
}

export function restartOpenHistory() {
  history = { stack: [cardsState()], idx: 0 };
  histories.set(boardDir(), history);
  bus.emit('history:changed');
}

function pushState(stored, state) {
  if (state === stored.stack[stored.idx]) return;
  stored.stack.splice(stored.idx + 1);
  stored.stack.push(state);
  if (stored.stack.length > HISTORY_LIMIT) stored.stack.shift();
  stored.idx = stored.stack.length - 1;
}

// The open page's cards, already on disk, as one undo step (or in place of the current state).
export function recordOpenState({ replace = false } = {}) {
  if (replace && history.idx >= 0) history.stack[history.idx] = cardsState();
  else pushState(history, cardsState());
  bus.emit('history:changed');
}

// Another page was edited on disk: its history goes on from the old cards, or starts with them.
export function recordPageState(path, before, after) {
  const key = boardDir(path);
  let stored = histories.get(key);
  if (!stored || stored.stack[stored.idx] !== before) {
    stored = { stack: [before], idx: 0 };
    histories.set(key, stored);
  }
  pushState(stored, after);
  if (stored === history) bus.emit('history:changed');
}

// A state below the open page's history, so that undo can return to it.
export function putUndoBase(cards) {
  history.stack.unshift(JSON.stringify(cards));
  history.idx += 1;
  if (history.stack.length > HISTORY_LIMIT) {
    history.stack.splice(1, 1);
    history.idx -= 1;
  }
  bus.emit('history:changed');
}

const BOOKMARK_FIELDS = ['url', 'preview', 'previewRevision', 'siteIcon', 'bookmarkPending'];

// A bookmark got a new preview and its old preview media are retired: no undo may bring them back.
export function carryBookmarkState(state, card) {
  const cards = JSON.parse(state);
  const old = cards.find((c) => c.id === card.id);
  if (!old || !isBookmarkCard(old)) return state;
  const props = old.props || {};
  if (!props.url && !props.preview) return state;
  if (props.url && props.url !== card.props?.url) return state;
  if (!props.bookmarkTitle) old.body = card.automaticTitle ?? card.body;
  for (const field of BOOKMARK_FIELDS) {
    if (card.props?.[field] === undefined) delete props[field];
    else props[field] = card.props[field];
  }
  old.props = props;
  return JSON.stringify(cards);
}

export function carryBookmark(card, paths) {
  for (const path of paths) {
    const stored = histories.get(boardDir(path));
    if (stored) stored.stack = stored.stack.map((state) => carryBookmarkState(state, card));
  }
}

// ---- Synced-group draft ----

const SYNC_ID = /^sync_[a-z0-9]{8}$/;
const syncedFile = (syncId) => `.${syncId}/board.md`;

// Opens a synced group's page for editing in place of the open page, which comes back when the draft ends.
export function beginSyncedDraft(syncId, instanceId) {
  return queueNavigation(async () => {
    const origin = ws.board;
    const still = () => {
      const card = ws.board === origin ? findCard(instanceId) : null;
      return SYNC_ID.test(String(syncId)) && Boolean(origin) && card?.type === 'synced' && card.props?.syncId === syncId;
    };
    if (!still()) return null;
    await saveBeforeChange();
    const source = await api.readText(syncedFile(syncId));
    await saveBeforeChange();
    if (!still()) return null;
    const board = parseBoard(source);
    ws.syncedDraft = { syncId, instanceId, source, initial: serializeBoard(board), origin, path: [...ws.path], history };
    ws.board = board;
    ws.path = [`.${syncId}`];
    history = { stack: [cardsState()], idx: 0 };
    bus.emit('synced:editing', ws.syncedDraft);
    bus.emit('history:changed');
    bus.emit('board:opened', ws.board);
    return board;
  });
}

// Ends the draft: with apply, the edited group is written unless nothing changed or the file already holds it.
export function finishSyncedDraft(apply) {
  return queueNavigation(async () => {
    const draft = ws.syncedDraft;
    if (!draft) return false;
    setObjectBusy(true);
    try {
      await flushBoardTasks();
      let group = null;
      if (apply) {
        const text = serializeBoard(ws.board);
        const file = syncedFile(draft.syncId);
        const current = await api.readText(file);
        if (text === draft.initial) {
          group = parseBoard(current);
        } else {
          if (text !== current) {
            if (current !== draft.source) {
              throw new Error('O grupo foi alterado fora do editor. Cancele e abra a edição novamente.');
            }
            assertStorageReady();
            await api.writeText(file, text, current);
          }
          group = ws.board;
        }
      }
      ws.board = draft.origin;
      ws.path = [...draft.path];
      history = draft.history;
      ws.syncedDraft = null;
      if (apply) bus.emit('synced:changed', { syncId: draft.syncId, board: group });
      bus.emit('synced:editing', null);
      bus.emit('history:changed');
      bus.emit('board:opened', ws.board);
    } finally {
      setObjectBusy(false);
    }
    bus.emit('synced:finished', draft.instanceId);
    return true;
  }, { draft: true });
}

export const undo = () => restoreState(-1);
export const redo = () => restoreState(1);

// ---- Tabs ----

let visitCounter = 0;
let sessionChain = Promise.resolve();
let lastSessionText = null;

const tabsKey = () => `vusk:tabs:v1:${ws.root}`;

function updateTabsForLoad(path, board, { closing, reuseCurrentTab }) {
  if (closing) ws.tabs = ws.tabs.filter((tab) => !samePath(tab.path, closing));
  // The icon lives in the page's head: its cards need not be written out to find it.
  const info = infoFromText(path, serializeBoard({ ...board, cards: [] }));
  let tab = ws.tabs.find((t) => samePath(t.path, path));
  if (!tab) {
    tab = { path: [...path] };
    const current = ws.tabs.findIndex((t) => samePath(t.path, ws.path));
    const replaceable = reuseCurrentTab && current >= 0 && !ws.tabs[current].pinned && !ws.tabs[current].stack;
    if (replaceable) ws.tabs.splice(current, 1, tab);
    else ws.tabs.push(tab);
  }
  tab.title = board.title;
  tab.icon = info.icon;
  visitCounter += 1;
  tab.lastOpened = visitCounter;
}

export function boardTabGroups() {
  const groups = [];
  const byStack = new Map();
  for (const tab of ws.tabs) {
    if (tab.stack && byStack.has(tab.stack)) byStack.get(tab.stack).push(tab);
    else {
      const group = [tab];
      groups.push(group);
      if (tab.stack) byStack.set(tab.stack, group);
    }
  }
  for (const group of groups) if (group.length === 1) delete group[0].stack;
  const pinned = groups.filter((g) => g.some((t) => t.pinned));
  return [...pinned, ...groups.filter((g) => !g.some((t) => t.pinned))];
}

function sessionSnapshot() {
  const groups = boardTabGroups();
  ws.tabs = groups.flat();
  const snapshot = {
    paths: ws.tabs.map((t) => t.path),
    active: ws.path,
    recent: ws.tabs.filter((t) => t.lastOpened !== undefined).sort((a, b) => a.lastOpened - b.lastOpened)
      .map((t) => t.path),
  };
  const pinned = ws.tabs.filter((t) => t.pinned);
  if (pinned.length) snapshot.pinned = pinned.map((t) => t.path);
  const stacks = groups.filter((g) => g.length > 1);
  if (stacks.length) snapshot.stacks = stacks.map((g) => g.map((t) => t.path));
  return JSON.stringify(snapshot);
}

export function persistTabs(change) {
  const snapshot = sessionSnapshot();
  const root = ws.root;
  try {
    localStorage.setItem(tabsKey(), snapshot);
    localStorage.setItem(`${tabsKey()}:pending`, snapshot);
  } catch {
    // Local storage is a convenience here; the session file is written below.
  }
  bus.emit('tabs:changed', change);
  sessionChain = sessionChain.then(async () => {
    if (root !== ws.root) return;
    if (snapshot !== lastSessionText) {
      try {
        await api.writeTabSession(`${snapshot}\n`);
        lastSessionText = snapshot;
      } catch (error) {
        log('error', `falha ao salvar as abas: ${errorText(error)}`);
        return;
      }
    }
    try {
      const key = `vusk:tabs:v1:${root}:pending`;
      if (localStorage.getItem(key) === snapshot) localStorage.removeItem(key);
    } catch {
      // Nothing to clean up without local storage.
    }
  });
}

export function flushTabSession() {
  return sessionChain;
}

export function lastUsedTab(tabs = ws.tabs) {
  let best = null;
  for (const tab of tabs) if (tab.lastOpened !== undefined && (!best || tab.lastOpened > best.lastOpened)) best = tab;
  return best || tabs.find((t) => t.pinned) || tabs[0] || null;
}

function parseSnapshot(text) {
  try {
    const value = JSON.parse(text);
    return value && Array.isArray(value.paths) ? value : null;
  } catch {
    return null;
  }
}

function readLocal(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// Everything the tab session needs from the disk, read side by side; nothing here changes the open state,
// so it can run before the shell is built.
async function readTabs() {
  // The root page opens most often: its file is looked at and read beside the session's, which saves round
  // trips; the read counts only if the look finds the file.
  const rootStat = api.stat(boardFile([])).then((stat) => ({ stat }), () => null);
  const rootText = api.readText(boardFile([])).then((text) => ({ text }), () => null);
  const rootAhead = { stat: rootStat, text: rootText };
  let fromFile = null;
  let sessionText = null;
  // Read beside the look at it, which saves a round trip; the read counts only if the file is there.
  const sessionRead = api.readText('.vusk-session.json').then((text) => ({ text }), (error) => ({ error }));
  try {
    if (await api.stat('.vusk-session.json')) {
      const read = await sessionRead;
      if (read.error) throw read.error;
      const text = read.text.trim();
      fromFile = parseSnapshot(text);
      if (!fromFile) throw new Error('sessão inválida');
      sessionText = text;
    }
  } catch (error) {
    log('warn', `falha ao ler a sessão de abas: ${errorText(error)}`);
  }
  const pending = parseSnapshot(readLocal(`${tabsKey()}:pending`));
  const saved = pending || fromFile || parseSnapshot(readLocal(tabsKey())) || { paths: [] };
  const seen = new Set();
  const wanted = [];
  for (const path of saved.paths) {
    if (!isValidPagePath(path) || isSyncedPage(path) || seen.has(join(path))) continue;
    seen.add(join(path));
    wanted.push(path);
  }
  // The pages are read side by side; the one that opens is read once, for its tab and its opening.
  const opening = wanted.find((path) => Array.isArray(saved.active) && samePath(path, saved.active)) ?? wanted[0];
  const reads = await Promise.all(wanted.map((path) => (path === opening
    ? readOpeningPage(path, path.length === 0 ? rootAhead : null)
    : readBoardInfo(path).then((info) => ({ info }))).catch(() => null)));
  // With no tab to restore the root page opens: its file is read here too, as an opening would read it.
  let rootPage = null;
  if (!reads.some(Boolean)) rootPage = await readRootAhead(rootAhead).catch(() => null);
  return { saved, sessionText, wanted, opening, reads, rootStat, rootPage };
}

let tabsAhead = null;

// Starts the session's reads for the open workspace; the next restore takes them if the folder is the same.
export function readTabsAhead() {
  tabsAhead = { root: ws.root, reading: readTabs() };
}

export async function restoreBoardTabs() {
  const reading = tabsAhead && tabsAhead.root === ws.root ? tabsAhead.reading : readTabs();
  tabsAhead = null;
  const { saved, sessionText, wanted, opening, reads, rootStat, rootPage } = await reading;
  if (sessionText !== null) lastSessionText = sessionText;
  const tabs = [];
  let preread = null;
  wanted.forEach((path, i) => {
    // A page that cannot be read is left out of the tabs.
    if (!reads[i]) return;
    tabs.push({ path: [...path], title: reads[i].info.title, icon: reads[i].info.icon });
    if (path === opening) preread = reads[i].page;
  });
  const find = (path) => Array.isArray(path) && tabs.find((t) => samePath(t.path, path));
  visitCounter = 0;
  for (const path of saved.recent || []) {
    const tab = find(path);
    if (tab && tab.lastOpened === undefined) tab.lastOpened = ++visitCounter;
  }
  for (const path of saved.pinned || []) {
    const tab = find(path);
    if (tab) tab.pinned = true;
  }
  for (const stack of saved.stacks || []) {
    const members = (Array.isArray(stack) ? stack : []).map(find).filter((t) => t && !t.stack);
    if (members.length >= 2) {
      const id = uid('abas');
      for (const tab of members) tab.stack = id;
    }
  }
  ws.tabs = tabs;
  const active = find(saved.active) || tabs[0];
  let options = {};
  if (preread && active && samePath(active.path, opening)) options = { preread };
  else if (!active && rootPage) options = { preread: rootPage };
  else if (!active || active.path.length === 0) options = { prestat: await rootStat };
  return queueNavigation(() => loadBoard(active ? active.path : [], options));
}

// The root page as `readPageFile` gives it, from a look and a read made beside each other; null when the look
// failed.
async function readRootAhead(ahead) {
  const prestat = await ahead.stat;
  if (!prestat) return null;
  const read = prestat.stat && !prestat.stat.is_dir ? await ahead.text : null;
  if (read) return { stat: prestat.stat, text: read.text, mtime: prestat.stat.mtime || 0 };
  return readPageFile(boardFile([]), prestat);
}

// Read as every opening reads it, for the opening and for its tab; `ahead` is the root page's early look.
async function readOpeningPage(path, ahead = null) {
  const page = (ahead && await readRootAhead(ahead)) || await readPageFile(boardFile(path));
  if (page.text === undefined) throw new Error(`Página indisponível: ${boardFile(path)}`);
  return { page, info: infoFromText(path, page.text) };
}

export const tabAt = (path) => ws.tabs.find((t) => samePath(t.path, path));
const groupOf = (tab) => (tab.stack ? ws.tabs.filter((t) => t.stack === tab.stack) : [tab]);

export function toggleBoardTabPinned(path) {
  return queueNavigation(() => {
    const tab = tabAt(path);
    if (!tab) return;
    if (tab.pinned) delete tab.pinned;
    else tab.pinned = true;
    persistTabs();
  });
}

export function stackBoardTabs(sourcePath, targetPath, { showStack = false } = {}) {
  return queueNavigation(() => {
    const source = tabAt(sourcePath);
    const target = tabAt(targetPath);
    if (!source || !target || source === target || (source.stack && source.stack === target.stack)) return;
    const id = target.stack || source.stack || uid('abas');
    const moving = groupOf(source);
    if (showStack) {
      const targetGroup = groupOf(target);
      ws.tabs = ws.tabs.filter((t) => !moving.includes(t));
      ws.tabs.splice(ws.tabs.indexOf(targetGroup[targetGroup.length - 1]) + 1, 0, ...moving);
    }
    target.stack = id;
    for (const tab of moving) tab.stack = id;
    persistTabs(showStack ? { stack: id, openStack: true } : undefined);
  });
}

export function reorderTabGroup(path, targetPath, after = false) {
  return queueNavigation(() => {
    const tab = tabAt(path);
    const target = tabAt(targetPath);
    if (!tab || !target) return;
    const moving = groupOf(tab);
    const beside = groupOf(target);
    if (moving.includes(target) || [...moving, ...beside].some((t) => t.pinned)) return;
    ws.tabs = ws.tabs.filter((t) => !moving.includes(t));
    const at = ws.tabs.indexOf(after ? beside[beside.length - 1] : beside[0]) + (after ? 1 : 0);
    ws.tabs.splice(at, 0, ...moving);
    persistTabs({ reorderedGroups: true });
  });
}

export function reorderStackTab(path, targetPath, after = false) {
  return queueNavigation(() => {
    const tab = tabAt(path);
    const target = tabAt(targetPath);
    if (!tab || !target || tab === target || !tab.stack || tab.stack !== target.stack) return;
    const places = ws.tabs.map((t, i) => (t.stack === tab.stack ? i : -1)).filter((i) => i >= 0);
    const order = places.map((i) => ws.tabs[i]).filter((t) => t !== tab);
    order.splice(order.indexOf(target) + (after ? 1 : 0), 0, tab);
    places.forEach((place, i) => { ws.tabs[place] = order[i]; });
    persistTabs({ stack: tab.stack });
  });
}

export function unstackBoardTab(path, { all = false } = {}) {
  return queueNavigation(() => {
    const tab = tabAt(path);
    if (!tab?.stack) return;
    for (const member of all ? groupOf(tab) : [tab]) delete member.stack;
    persistTabs();
  });
}

export function closeBoardTab(path) {
  return queueNavigation(async () => {
    const tab = ws.tabs.find((t) => samePath(t.path, path));
    if (!tab || tab.pinned) return;
    if (ws.tabs.length === 1 && !path.length) return;
    histories.delete(boardDir(path));
    if (samePath(ws.path, path)) {
      const others = ws.tabs.filter((t) => t !== tab);
      const saved = ws.tabs;
      ws.tabs = others;
      const next = lastUsedTab();
      ws.tabs = saved;
      await loadBoard(next ? next.path : [], { existingOnly: Boolean(next), closing: path });
    } else {
      ws.tabs = ws.tabs.filter((t) => t !== tab);
      persistTabs();
    }
  });
}

// ---- Page assets and the image cache ----

const ASSET_TYPES = [
  ['png', 'image/png'], ['jpg', 'image/jpeg'], ['jpeg', 'image/jpeg'], ['jxl', 'image/jxl'], ['gif', 'image/gif'],
  ['webp', 'image/webp'], ['svg', 'image/svg+xml'], ['avif', 'image/avif'], ['bmp', 'image/bmp'],
  ['ico', 'image/x-icon'],
];
const CACHE_BYTES = 48 * 1024 * 1024;
const CACHE_ENTRIES = 12;
const POSTER_FROM_BYTES = 1024 * 1024;
const LIGHT_ANIMATION_BYTES = 2 * 1024 * 1024;
const LIGHT_ANIMATION_PIXELS = 1024 * 768;

export function assetType(reference) {
  const name = String(reference ?? '');
  const dot = name.lastIndexOf('.');
  const ext = dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
  return ASSET_TYPES.find(([known]) => known === ext)?.[1] ?? 'application/octet-stream';
}

export function assetPath(reference, path = ws.path) {
  return mediaPath(reference) ?? join(boardDir(path), reference);
}

export function isJpegXL(file) {
  return file?.type === 'image/jxl' || /\.jxl$/i.test(String(file?.name ?? ''));
}

export function isImageFile(file) {
  return String(file?.type ?? '').startsWith('image/') || isJpegXL(file);
}

export function isImageAsset(reference) {
  return assetType(reference).startsWith('image/');
}

export function clipboardImages(transfer) {
  const files = [...(transfer?.files ?? [])].filter(isImageFile);
  if (files.length) return files;
  return [...(transfer?.items ?? [])].filter((item) => item.kind === 'file').map((item) => item.getAsFile())
    .filter((file) => file && isImageFile(file));
}

// The desktop window's paste event carries no image copied in another program. When the event holds neither
// an image nor text, the shell's clipboard is asked instead: a promise of the images (empty when there are
// none), or null where nothing is to be asked.
export function shellClipboardImages(transfer) {
  if (!api.readClipboardImage || clipboardImages(transfer).length) return null;
  if (String(transfer?.getData?.('text/plain') ?? '').trim()) return null;
  return api.readClipboardImage().then((file) => (file ? [file] : []));
}

export async function readAssetImage(reference, path = ws.path) {
  const type = assetType(reference);
  return api.readImage(assetPath(reference, path), type === 'image/jxl' ? 'image/png' : type);
}

export function assetExtension(file) {
  if (isJpegXL(file)) return 'jxl';
  const known = ASSET_TYPES.find(([, type]) => type === file?.type);
  if (known) return known[0];
  const name = String(file?.name ?? '');
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase().replace(/[^a-z0-9]/g, '').slice(0, 8) : '';
  return ext || 'png';
}

export async function saveAsset(file) {
  const reference = await api.putMedia(file, assetExtension(file));
  if (file.size >= POSTER_FROM_BYTES) requestAssetPoster(reference).catch(() => {});
  return reference;
}

// Entries in order of last use, oldest first; a Map keeps insertion order, so a use re-inserts.
const imageCache = new Map();

function pruneImageCache() {
  const newestFirst = [...imageCache.entries()].reverse();
  let bytes = 0;
  let count = 0;
  let dropping = false;
  for (const [key, entry] of newestFirst) {
    if (entry.users > 0 || !entry.url) continue;
    bytes += entry.size;
    count += 1;
    if (bytes > CACHE_BYTES || count > CACHE_ENTRIES) dropping = true;
    if (dropping) {
      imageCache.delete(key);
      URL.revokeObjectURL(entry.url);
      if (entry.motionURL) URL.revokeObjectURL(entry.motionURL);
    }
  }
}

export async function acquireBannerAsset(reference, path = ws.path) {
  const root = ws.root;
  const file = assetPath(reference, path);
  const stat = await api.stat(file);
  if (root !== ws.root || !stat || stat.is_dir) throw new Error('Imagem indisponível.');
  const key = JSON.stringify([root, file, stat.size, stat.mtime]);
  let entry = imageCache.get(key);
  if (!entry) {
    entry = { size: 0, users: 0, url: '', animated: false, motionFrame: null, motionURL: '' };
    entry.ready = (async () => {
      const blob = await readAssetImage(reference, path);
      entry.size = blob.size;
      entry.animated = await isAnimatedImage(blob);
      entry.url = URL.createObjectURL(blob);
    })();
    entry.ready.catch(() => {
      if (imageCache.get(key) === entry) imageCache.delete(key);
    });
  }
  imageCache.delete(key);
  imageCache.set(key, entry);
  entry.users += 1;
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    entry.users -= 1;
    pruneImageCache();
  };
  try {
    await entry.ready;
  } catch (error) {
    release();
    throw error;
  }
  const motionFrame = async (img) => {
    const light = entry.size < LIGHT_ANIMATION_BYTES && img.naturalWidth * img.naturalHeight < LIGHT_ANIMATION_PIXELS;
    if (!entry.animated || light) return null;
    if (!entry.motionFrame) {
      entry.motionFrame = (async () => {
        const frame = await makeMotionFrame(img);
        if (!frame || imageCache.get(key) !== entry) return null;
        entry.size += frame.size;
        entry.motionURL = URL.createObjectURL(frame);
        return entry.motionURL;
      })().catch(() => null);
    }
    return entry.motionFrame;
  };
  return { url: entry.url, bytes: stat.size, motionFrame, release };
}

// One poster request per file at a time, and the native side makes them strictly one after another.
const posterRequests = new Map();
let posterChain = Promise.resolve();

export function requestAssetPoster(reference, path = ws.path) {
  const root = ws.root;
  const file = assetPath(reference, path);
  const key = JSON.stringify([root, file]);
  if (posterRequests.has(key)) return posterRequests.get(key);
  const request = posterChain.then(async () => {
    if (root !== ws.root) return null;
    try {
      return await api.readPoster(file);
    } catch {
      return null;
    }
  });
  posterChain = request.catch(() => {});
  posterRequests.set(key, request);
  const forget = () => posterRequests.delete(key);
  request.then(forget, forget);
  return request;
}

const dataURLs = new Map();

export function assetURL(reference, path = ws.path) {
  const file = assetPath(reference, path);
  const key = JSON.stringify([ws.root, file]);
  if (!dataURLs.has(key)) {
    const url = api.readB64(file).then((data) => `data:${assetType(reference)};base64,${data}`);
    url.catch(() => dataURLs.delete(key));
    dataURLs.set(key, url);
  }
  return dataURLs.get(key);
}
