// The top bar: the workspace menu, the tab strip, undo and redo, the entries of the search, back-link, export and
// settings views, the breadcrumbs with the page actions, and the synced-group editing bar that replaces them.
import { api, isDesktopShell } from '../core/api.js';
import { bus } from '../core/bus.js';
import { cardType } from '../core/registry.js';
import { $, h, toast } from '../core/util.js';
import { favoriteItem } from '../core/favorites.js';
import { flushActivity } from '../core/activity.js';
import * as workspace from '../core/workspace.js';
import * as pageOperations from '../core/page-operations.js';
import { askText, closeMenu, menu, modal } from '../dialogs/modal.js';
import { openBoardPicker } from '../dialogs/board-dialogs.js';
import { centerOn, select } from '../canvas/canvas.js';
import * as camera from '../canvas/camera.js';
import { t } from '../i18n/i18n.js';
import { mountBoardTabs } from './tabs.js';
import { toggleSaveLegend } from './save-status.js';
import { button, errorText, iconHtml } from './controls.js';

// The workspace objects and trash dialogs load on first use: the first page never shows them.
const openObjects = (options) => import('../dialogs/object-dialogs.js').then((m) => m.openObjects(options));

const { ws } = workspace;

const shell = { switching: false };

// ---- top bar ----

function workspaceName() {
  return ws.settings?.name || t('Workspace');
}

async function openWorkspaceMenu(anchor) {
  const { recents } = await workspace.readRecents();
  const lastSegment = (p) => String(p).split(/[/\\]/).filter(Boolean).pop() || p;
  const items = [{ header: t('Workspace') }, { label: workspaceName(), active: true, disabled: true }];
  for (const path of recents.filter((p) => p !== ws.root)) {
    items.push({ label: lastSegment(path), hint: path, run: () => switchWorkspace(path).catch((e) => toast(errorText(e), 'error')) });
  }
  items.push({ sep: true });
  items.push({ label: t('Objetos do workspace'), run: () => openObjects({ anchor, onLocate: locateObject }) });
  items.push({ label: t('Lixeira'), run: () => openObjects({ anchor, onLocate: locateObject, mode: 'trash' }) });
  items.push({ label: t('Limpar mídia sem referências…'), run: openMediaCleanup }, { sep: true });
  if (isDesktopShell) {
    items.push({ label: t('Novo workspace…'), run: newWorkspace });
    items.push({ label: t('Abrir pasta…'), run: () => pickWorkspace() });
  }
  items.push({ label: t('Renomear workspace…'), run: renameWorkspace });
  if (isDesktopShell) {
    items.push({ label: t('Mostrar pasta no sistema'), run: () => api.reveal(ws.root).catch((e) => toast(errorText(e), 'error')) });
  }
  menu(anchor, items);
}

// Opens the object's page, selects the card and brings it to the middle of the view.
export async function locateObject(item) {
  try {
    bus.emit('graph:close');
    await workspace.openBoard(item.path, { existingOnly: true });
    const card = workspace.findCard(item.card.id);
    if (!card) return;
    select([card.id]);
    centerOn(card.id);
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

function openMediaCleanup() {
  const dialog = modal({ title: 'Limpar mídia sem referências', className: 'media-cleanup' });
  const status = h('p', { class: 'modal-status', role: 'status' });
  const cancel = h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'));
  const clean = h('button', { type: 'button', class: 'primary' }, 'Limpar');
  clean.addEventListener('click', async () => {
    clean.disabled = true;
    try {
      const removed = await pageOperations.cleanUnusedMedia();
      status.textContent = removed ? `${removed} arquivo(s) sem referência removido(s).` : 'Nenhum arquivo sem referência.';
    } catch (error) {
      toast(errorText(error), 'error');
      clean.disabled = false;
    }
  });
  dialog.body.append(h('p', {}, 'Remove do acervo os arquivos sem vínculo com páginas, grupos, histórico ou lixeira.'),
    status, h('div', { class: 'modal-actions' }, cancel, clean));
  cancel.focus();
}

async function renameWorkspace() {
  const name = await askText(t('Nome do workspace'), { initial: workspaceName(), okLabel: t('Salvar') });
  if (!name || !name.trim()) return;
  try {
    await workspace.saveSettings({ name: name.trim() });
    renderTopLeft();
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

async function pickWorkspace(name) {
  try {
    await workspace.flushNavigation();
    if (ws.syncedDraft) throw new Error(t('Aplique ou cancele a edição do grupo primeiro.'));
    const chosen = await api.pickFolder(name);
    if (chosen) await switchWorkspace(chosen);
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

async function newWorkspace() {
  const name = await askText(t('Novo workspace…'), { placeholder: t('Nome do workspace'), okLabel: t('Escolher local…') });
  if (name && name.trim()) await pickWorkspace(name.trim());
}

// The workspace panel's picker switches, picks and creates workspaces as the workspace menu does (desktop only).
export const workspaceActions = isDesktopShell
  ? { open: (path) => switchWorkspace(path), pick: () => pickWorkspace(), create: () => newWorkspace() }
  : undefined;

// Saves everything of the open workspace, remembers the new one and reloads the page, whose start-up opens it.
export async function switchWorkspace(path) {
  if (shell.switching || path === ws.root) return;
  shell.switching = true;
  try {
    await workspace.flushNavigation();
    if (ws.syncedDraft) throw new Error(t('Aplique ou cancele a edição do grupo primeiro.'));
    await workspace.flushBoardTasks();
    await workspace.flush();
    if (ws.dirty || ws.saveState === 'error') throw new Error(t('Não foi possível salvar a página atual.'));
    await workspace.flushTabSession();
    await flushActivity();
    await workspace.flushLogs();
    await api.rememberWorkspace(path);
    location.reload();
  } catch (error) {
    shell.switching = false;
    throw error;
  }
}

export function renderTopLeft() {
  const label = $('#workspace-button .workspace-name');
  if (label) label.textContent = workspaceName();
}

export function buildTopbar() {
  const bar = $('#topbar');
  const tabs = $('#board-tabs') ?? h('nav', { id: 'board-tabs', 'aria-label': 'Abas de páginas' });
  const wsButton = button({ id: 'workspace-button', class: 'topbar-workspace', title: t('Workspace') },
    h('span', { class: 'workspace-name' }, workspaceName()), h('span', { class: 'chevron', 'aria-hidden': 'true' }, '▾'));
  wsButton.addEventListener('click', () => openWorkspaceMenu(wsButton).catch((e) => toast(errorText(e), 'error')));
  const graph = button({ id: 'graph-toggle', class: 'topbar-icon', title: t('Grafo do workspace'),
    'aria-label': t('Grafo do workspace'), 'aria-pressed': 'false', ...iconHtml('graph', 18) });
  graph.addEventListener('click', () => shell.toggleGraph?.());
  const add = button({ class: 'topbar-icon', id: 'tab-add', title: t('Abrir ou criar aba'), 'aria-label': t('Abrir ou criar aba'),
    ...iconHtml('plus', 18) });
  add.addEventListener('click', () => bus.emit('tabs:picker'));
  const status = button({ id: 'save-state', class: 'save-state', 'aria-haspopup': 'dialog' },
    h('span', { class: 'save-dot' }), h('span', { class: 'save-word' }, t('Status')));
  status.addEventListener('click', () => toggleSaveLegend(status));
  const undo = button({ id: 'undo', class: 'topbar-icon', title: t('Desfazer (Ctrl+Z)'), 'aria-label': t('Desfazer (Ctrl+Z)'),
    ...iconHtml('undo', 18) });
  undo.addEventListener('click', () => workspace.undo());
  const redo = button({ id: 'redo', class: 'topbar-icon', title: t('Refazer (Ctrl+Shift+Z)'),
    'aria-label': t('Refazer (Ctrl+Shift+Z)'), ...iconHtml('redo', 18) });
  redo.addEventListener('click', () => workspace.redo());
  const search = button({ class: 'topbar-icon', title: t('Buscar (Ctrl+K)'), 'aria-label': t('Buscar (Ctrl+K)'),
    ...iconHtml('search', 18) });
  search.addEventListener('click', () => openSearch());
  const backlinks = button({ id: 'backlinks', class: 'topbar-icon', title: 'Backlinks', 'aria-label': 'Backlinks',
    ...iconHtml('link', 18) });
  backlinks.addEventListener('click', () => {
    shell.openBacklinks?.(backlinks);
  });
  const exporter = button({ class: 'topbar-icon', title: t('Exportar'), 'aria-label': t('Exportar'),
    ...iconHtml('share', 18) });
  exporter.addEventListener('click', () => shell.openExport?.(exporter));
  const settings = button({ id: 'settings-button', class: 'topbar-icon', title: 'Configurações (Ctrl+,)', 'aria-label': t('Configurações'),
    ...iconHtml('gear', 18) });
  settings.addEventListener('click', () => openSettings());
  const left = h('div', { class: 'topbar-left' }, wsButton, graph, h('span', { class: 'topbar-sep' }), tabs, add);
  const right = h('div', { class: 'topbar-right' }, status, undo, redo, search, backlinks, exporter, settings);
  bar.replaceChildren(left, right);
  mountBoardTabs(tabs);
}

export function openSearch() {
  return shell.openSearch?.();
}

// The settings dialog comes with its own module; until then the entry says so.
export function openSettings() {
  if (typeof shell.openSettings === 'function') return shell.openSettings();
  toast('As configurações ainda não estão disponíveis nesta versão.', 'info');
}

export function renderHistory() {
  const undo = $('#undo');
  const redo = $('#redo');
  if (undo) undo.disabled = !workspace.canUndo();
  if (redo) redo.disabled = !workspace.canRedo();
}

// ---- pages ----

const samePath = (a, b) => (a || []).join('/') === (b || []).join('/');

function openPage(path) {
  bus.emit('graph:close');
  return workspace.openBoard(path, { existingOnly: true }).catch((e) => toast(`Não foi possível abrir a página: ${errorText(e)}`, 'error'));
}

// ---- breadcrumbs, title, zoom bar ----

export function renderCrumbs() {
  if (ws.syncedDraft) return;
  const nav = $('#board-path .crumbs');
  const titles = ws.titles?.length ? ws.titles : [ws.board?.title ?? ''];
  if (nav) {
    const parts = [];
    titles.forEach((title, i) => {
      if (i) parts.push(h('span', { class: 'crumb-sep', 'aria-hidden': 'true' }, '›'));
      const last = i === titles.length - 1;
      const crumb = button({ class: `crumb${last ? ' current' : ''}`, title: last ? `${title} · Ações da página` : title },
        title || 'Meu canvas');
      const path = ws.path.slice(0, i);
      if (last) {
        crumb.setAttribute('aria-haspopup', 'menu');
        crumb.addEventListener('click', () => openPageActions(crumb, path));
        crumb.addEventListener('dblclick', () => renameCurrentPage());
      } else {
        crumb.addEventListener('click', () => openPage(path));
      }
      crumb.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        openPageActions(crumb, path);
      });
      crumb.addEventListener('keydown', (e) => {
        if (e.key !== 'ContextMenu' && !(e.key === 'F10' && e.shiftKey)) return;
        e.preventDefault();
        e.stopPropagation();
        openPageActions(crumb, path);
      });
      parts.push(crumb);
    });
    nav.replaceChildren(...parts);
    // At the next frame, when the page is laid out anyway: measuring now would lay it out mid-build.
    requestAnimationFrame(() => {
      nav.scrollLeft = nav.scrollWidth;
    });
  }
  const title = ws.board?.title;
  document.title = title ? `${title} — Brask Loft` : 'Brask Loft';
}

// The favourite entry and, for the open page, its rename.
async function openPageActions(anchor, path) {
  const current = workspace.samePath(path, ws.path);
  let id = '';
  try {
    id = (await workspace.readBoardInfo(path)).id;
  } catch {
    // Without an id the entry says the page is unavailable.
  }
  const items = [favoriteItem(id)];
  if (current && ws.board) items.push({ label: t('Renomear página…'), run: renameCurrentPage });
  if (items.some(Boolean) && anchor.isConnected) menu(anchor, items, { keyboard: true });
}

// Root, path, title and disk text are noted before asking, so a page that changed meanwhile is refused.
export async function renameCurrentPage() {
  closeMenu();
  if (!ws.board || ws.syncedDraft) return;
  const noted = { root: ws.root, path: [...ws.path], originalTitle: ws.board.title, originalSource: ws.diskSource };
  const title = await askText(t('Renomear página'), { initial: noted.originalTitle, okLabel: t('Renomear') });
  if (!title) return;
  try {
    await pageOperations.renameBoardTitle(title, noted);
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

// ---- new page from the tab bar ----

// Centred in the view on the grid, then pushed down the column below every card it would overlap.
export function newPagePlace({ center, size, grid, cards }) {
  const g = grid > 0 ? grid : 1;
  const x = Math.round((center.x - size.w / 2) / g) * g;
  let y = Math.round((center.y - size.h / 2) / g) * g;
  const column = cards.filter((c) => c.type !== 'frame' && c.type !== 'arrow' && c.x < x + size.w && c.x + c.w > x)
    .sort((a, b) => a.y - b.y);
  for (const c of column) {
    if (c.y < y + size.h && c.y + c.h > y) y = Math.ceil((c.y + c.h + g) / g) * g;
  }
  return { x, y, w: size.w, h: size.h };
}

async function createPageFromTabBar() {
  const title = await askText(t('Novo Space'), { placeholder: t('Nome do Space'), okLabel: t('Criar') });
  if (!title || !ws.board) return;
  try {
    const place = newPagePlace({ center: camera.viewportCenterWorld(), size: cardType('board')?.size ?? { w: 240, h: 96 },
      grid: Number(ws.settings.grid) || 24, cards: ws.board.cards });
    await pageOperations.createBoardTab(title, place);
    bus.emit('graph:close');
  } catch (error) {
    toast(`Não foi possível criar a página: ${errorText(error)}`, 'error');
  }
}

export function openTabPicker() {
  if (ws.syncedDraft) return;
  openBoardPicker({ anchor: $('#tab-add'), onOpen: openPage, onCreate: createPageFromTabBar });
}

// ---- synced-group editing ----

// While a group's draft is open only undo, redo and the save status stay usable in the top bar.
const DRAFT_CONTROLS = new Set(['undo', 'redo', 'save-state']);

// Ends the draft through the synced-group service: the one registered with provideSyncedDraftEnd, else the
// workspace model's.
function endSyncedDraft(applying) {
  return (shell.finishSyncedDraft ?? workspace.finishSyncedDraft)(applying);
}

export function provideSyncedDraftEnd(finish) {
  shell.finishSyncedDraft = typeof finish === 'function' ? finish : null;
}

export function renderSyncedBar(draft) {
  const editing = Boolean(draft);
  $('#topbar .topbar-left')?.toggleAttribute('inert', editing);
  for (const el of $('#topbar .topbar-right')?.children ?? []) {
    if (!DRAFT_CONTROLS.has(el.id)) el.toggleAttribute('inert', editing);
  }
  const path = $('#board-path');
  const crumbs = $('#board-path .crumbs');
  if (crumbs) crumbs.hidden = editing;
  path?.querySelector('.synced-bar')?.remove();
  if (!editing) {
    renderCrumbs();
    return;
  }
  const cancel = button({ class: 'synced-cancel' }, t('Cancelar'));
  const apply = button({ class: 'synced-apply primary' }, 'Aplicar');
  const finish = async (applying, pressed) => {
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && $('#viewport')?.contains(focused)) focused.blur();
    cancel.disabled = apply.disabled = true;
    try {
      await endSyncedDraft(applying);
    } catch (error) {
      toast(errorText(error), 'error');
      cancel.disabled = apply.disabled = false;
      pressed.focus();
    }
  };
  cancel.addEventListener('click', () => finish(false, cancel));
  apply.addEventListener('click', () => finish(true, apply));
  path?.append(h('div', { class: 'synced-bar', role: 'group', 'aria-label': 'Edição do grupo sincronizado' },
    h('span', { class: 'synced-bar-icon', ...iconHtml('sync', 16) }),
    h('span', { class: 'synced-bar-text' }, 'Editando grupo sincronizado'), cancel, apply));
}

export function provideShellDialogs({ search, settings, graph, backlinks, exporter } = {}) {
  if (search) shell.openSearch = search;
  if (settings) shell.openSettings = settings;
  if (graph) shell.toggleGraph = graph;
  if (backlinks) shell.openBacklinks = backlinks;
  if (exporter) shell.openExport = exporter;
}

// Back-links need a page, and a synced group's own page has none worth listing.
export function renderBacklinks() {
  const el = $('#backlinks');
  if (el) el.disabled = !ws.board || workspace.isSyncedPage(ws.path);
}
