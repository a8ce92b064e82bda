// The open workspace in memory: settings, the open page with its automatic save and write guard,
// the navigation queue, outside changes, cards, undo history, tabs and the day log.
import { api, isDesktopShell } from './api.js';
import { bus } from './bus.js';
import {
  logDate, logHeader, logLine, newBoard, parseBoard, parseFrontmatter, parseWorkspace, serializeBoard,
  serializeWorkspace, uid,
} from './format.js';
import { recoverStorage } from './storage-journal.js';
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
const PAGE_BORDER_COLORS = ['#e5645f', '#e8923f', '#d9bd3c', '#4db36b', '#3fb5aa', '#5b8def', '#9a7be8', '#e56fb0'];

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

const samePath = (a, b) => a.length === b.length && a.every((name, i) => name === b[i]);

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

// ---- Save state ----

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

export async function initWorkspace(root) {
  const opened = await api.wsOpen(root);
  ws.root = opened.root;
  try {
    await recoverStorage();
  } catch (error) {
    throw new StorageRecoveryError(error);
  }
  if (!await api.stat('workspace.md')) {
    ws.settings = { ...DEFAULTS };
    if (isDesktopShell && opened.name) ws.settings.name = opened.name;
    if (!await api.stat('board.md')) await api.writeText('board.md', serializeBoard(welcomeBoard()));
    await api.mkdir('logs');
    if (!await api.stat('plugins/LEIA-ME.md')) await api.writeText('plugins/LEIA-ME.md', PLUGINS_README);
    await api.writeText('workspace.md', serializeWorkspace(ws.settings));
  } else {
    ws.settings = { ...DEFAULTS, ...parseWorkspace(await api.readText('workspace.md')) };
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

function iconRecord(meta) {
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

function infoFromText(path, text) {
  const { meta } = parseFrontmatter(text);
  const title = meta.title === undefined || meta.title === null || meta.title === '' ? defaultTitle(path)
    : String(meta.title);
  return { path, id: meta.id === undefined ? '' : String(meta.id), title, icon: iconRecord(meta) };
}

export async function readBoardInfo(path) {
  return infoFromText(path, await api.readText(boardFile(path)));
}

export async function listBoards({ includeCards = false } = {}) {
  const pages = [];
  async function visit(path) {
    let entries;
    try {
      entries = await api.list(boardDir(path));
      if (!entries.some((e) => e.name === 'board.md' && !e.is_dir)) return;
      const text = await api.readText(boardFile(path));
      if (includeCards) {
        const board = parseBoard(text);
        pages.push({ path, id: board.id, title: board.title, meta: board.meta, cards: board.cards });
      } else {
        pages.push(infoFromText(path, text));
      }
    } catch {
      return;
    }
    for (const entry of entries) {
      if (entry.is_dir && isValidName(entry.name)) await visit([...path, entry.name]);
    }
  }
  await visit([]);
  return pages;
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

async function readPage(path, { existingOnly }) {
  const file = boardFile(path);
  const stat = await api.stat(file);
  if (stat && !stat.is_dir) {
    const text = await api.readText(file);
    return { board: parseBoard(text), text, mtime: stat.mtime || 0 };
  }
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

async function loadBoard(path, options = {}) {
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

export function checkExternalChange(force = false) {
  const unchanged = () => !ws.board || ws.syncedDraft || ws.dirty || boardTasks.size > 0;
  return queueNavigation(async () => {
    if (unchanged()) return false;
    const file = boardFile();
    const stat = await api.stat(file);
    if (unchanged() || !stat) return false;
    if (!force && !(stat.mtime > ws.mtime)) return false;
    const text = await api.readText(file);
    if (unchanged() || text === ws.diskSource) return false;
    await loadBoard(ws.path, { keepHistory: true, existingOnly: true });
    bus.emit('board:changed', { reason: 'external' });
    log('info', `board recarregado (alterado fora do app): ${file}`);
    return true;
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
    card.props.borderColor = PAGE_BORDER_COLORS[Math.floor(Math.random() * PAGE_BORDER_COLORS.length)];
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

function chooseHistory(keep) {
  const key = boardDir();
  const stored = histories.get(key);
  let reuse = false;
  if (stored && stored.idx >= 0) {
    if (keep) reuse = true;
    else {
      const asStored = serializeBoard({ ...ws.board, cards: JSON.parse(stored.stack[stored.idx]) });
      reuse = asStored === serializeBoard(ws.board);
    }
  }
  history = reuse ? stored : { stack: [cardsState()], idx: 0 };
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

export const undo = () => restoreState(-1);
export const redo = () => restoreState(1);

// ---- Tabs ----

let visitCounter = 0;
let sessionChain = Promise.resolve();
let lastSessionText = null;

const tabsKey = () => `vusk:tabs:v1:${ws.root}`;

function updateTabsForLoad(path, board, { closing, reuseCurrentTab }) {
  if (closing) ws.tabs = ws.tabs.filter((tab) => !samePath(tab.path, closing));
  const info = infoFromText(path, serializeBoard(board));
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

function persistTabs(change) {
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

export function lastUsedTab() {
  let best = null;
  for (const tab of ws.tabs) if (tab.lastOpened !== undefined && (!best || tab.lastOpened > best.lastOpened)) best = tab;
  return best || ws.tabs.find((t) => t.pinned) || ws.tabs[0] || null;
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

export async function restoreBoardTabs() {
  let fromFile = null;
  try {
    if (await api.stat('.vusk-session.json')) {
      const text = (await api.readText('.vusk-session.json')).trim();
      fromFile = parseSnapshot(text);
      if (!fromFile) throw new Error('sessão inválida');
      lastSessionText = text;
    }
  } catch (error) {
    log('warn', `falha ao ler a sessão de abas: ${errorText(error)}`);
  }
  const pending = parseSnapshot(readLocal(`${tabsKey()}:pending`));
  const saved = pending || fromFile || parseSnapshot(readLocal(tabsKey())) || { paths: [] };
  const seen = new Set();
  const tabs = [];
  for (const path of saved.paths) {
    if (!isValidPagePath(path) || isSyncedPage(path) || seen.has(join(path))) continue;
    seen.add(join(path));
    try {
      const info = await readBoardInfo(path);
      tabs.push({ path: [...path], title: info.title, icon: info.icon });
    } catch {
      // A page that cannot be read is left out of the tabs.
    }
  }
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
  return queueNavigation(() => loadBoard(active ? active.path : [], {}));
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
