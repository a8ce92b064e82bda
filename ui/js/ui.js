// The shell around the canvas: top bar (workspace menu, tabs, save status, undo and redo), breadcrumbs,
// the tool bar with its "Mais" menu, the zoom bar and the window title. Built once by initUI, then it only
// follows bus events.
import { api, isDesktopShell } from './core/api.js';
import { bus } from './core/bus.js';
import { cardType, registry, toolsByOrder } from './core/registry.js';
import { $, h, icon, toast } from './core/util.js';
import { askText, closeMenu, menu, modal } from './dialogs.js';
import { openBoardPicker } from './board-dialogs.js';
import { favoriteItem } from './core/favorites.js';
import * as workspace from './core/workspace.js';
import * as camera from './camera.js';
import { select, setTool, state as canvasState } from './canvas.js';
import { t } from './i18n.js';
import { mountBoardTabs, renderBoardTabs, tabWidth } from './board-tabs.js';
import { initBoardOutline } from './board-outline.js';
import { onCanvasLinkClick } from './canvas-links.js';

export { closeCurrentTab, showTabPicker, switchTabBy, TAB_WIDTHS, tabWidth } from './board-tabs.js';

const { ws } = workspace;

export function saveStates() {
  return [
    { id: 'saved', colour: t('Verde'), label: t('Salvo'), help: t('Todas as alterações da página foram salvas.') },
    { id: 'saving', colour: t('Amarelo'), label: t('Salvando'), help: t('O app está gravando as alterações.') },
    { id: 'pending', colour: t('Cinza'), label: t('Pendente'), help: t('A página tem alterações ainda não salvas.') },
    { id: 'error', colour: t('Vermelho'), label: t('Erro ao salvar'),
      help: t('O app tentou gravar as alterações e encontrou um erro.') },
    { id: 'syncing', colour: t('Roxo'), label: t('Sincronizando'),
      help: t('O app está fazendo backup ou transferindo dados da nuvem.') },
  ];
}

// {state, detail} shown by the save status for the model's state.
export function shownSaveState({ saveState, saveError, syncedDraft, transfer }) {
  const labels = Object.fromEntries(saveStates().map((s) => [s.id, s.label]));
  if (syncedDraft) return { state: 'pending', detail: t('Rascunho do grupo sincronizado') };
  if (transfer && saveState !== 'error') return { state: 'syncing', detail: labels.syncing };
  if (saveState === 'error') return { state: 'error', detail: saveError || labels.error };
  const known = labels[saveState] ? saveState : 'saved';
  return { state: known, detail: labels[known] };
}

const shell = { transfer: false, metadataTool: 'tag', switching: false, toolbarTimer: 0 };

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

// Enter and Space on the shell's buttons stop there, so the window's keys do not also run a command.
function keepButtonActivation(el) {
  el.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') e.stopPropagation();
  });
  return el;
}

function button(props, ...children) {
  return keepButtonActivation(h('button', { type: 'button', ...props }, ...children));
}

const iconHtml = (name, size) => ({ html: icon(name, size) });

// ---- style ----

export function applyTheme() {
  const root = document.documentElement;
  const theme = ws.settings?.theme ?? 'auto';
  const dark = typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
  root.dataset.theme = theme === 'light' || (theme === 'auto' && !dark) ? 'light' : 'dark';
  if (ws.settings?.contrastTextSelection === false) root.removeAttribute('data-contrast-text-selection');
  else root.setAttribute('data-contrast-text-selection', '');
  root.style.setProperty('--board-tab-width', `${tabWidth()}px`);
}

// ---- tools ----

function availableTools() {
  const editing = Boolean(ws.syncedDraft);
  return toolsByOrder().filter((tool) => !editing || (tool.plugin === 'core' && tool.id !== 'scratchpad' && !tool.action &&
    !['board', 'doc', 'database', 'database-query'].includes(tool.create?.cardType)));
}

export function activateTool(id) {
  const tool = availableTools().find((x) => x.id === id);
  if (!tool) return;
  if (typeof tool.run === 'function') {
    tool.run();
    return;
  }
  setTool(canvasState.tool === id && id !== 'select' ? 'select' : id);
}

export function cancelCanvasTool() {
  const lit = $('#toolbar .tool.on:not([data-tool="select"])');
  setTool('select');
  select([]);
  if (lit?.matches(':hover')) {
    lit.dataset.cancelHover = '1';
    lit.addEventListener('pointerleave', () => delete lit.dataset.cancelHover, { once: true });
  }
  if (lit && document.activeElement === lit) $('#toolbar .tool[data-tool="select"]')?.focus();
}

function buildToolbar() {
  const bar = $('#toolbar');
  if (!bar) return;
  const tools = availableTools();
  const group = ['tag', 'rating'].filter((id) => tools.some((x) => x.id === id));
  const items = [];
  for (const tool of tools) {
    if (tool.menu) continue;
    if (group.includes(tool.id)) {
      if (tool.id !== group[0]) continue;
      const shown = tools.find((x) => x.id === shell.metadataTool) ?? tool;
      const el = button({ class: 'tool', 'data-tool': 'metadata', title: t('Tags e estrelas'),
        'aria-label': t('Tags e estrelas'), ...iconHtml(shown.icon, 22) });
      el.addEventListener('click', () => menu(el, group.map((id) => {
        const member = tools.find((x) => x.id === id);
        return { label: member.label, icon: member.icon, run: () => {
          shell.metadataTool = id;
          activateTool(id);
        } };
      }), { side: 'right' }));
      items.push(el);
      continue;
    }
    const el = button({ class: 'tool', 'data-tool': tool.id, title: tool.label, 'aria-label': tool.label,
      ...iconHtml(tool.icon, 22) });
    el.addEventListener('click', () => activateTool(tool.id));
    items.push(el);
  }
  const more = button({ class: 'tool tool-more', 'data-tool': 'more', title: t('Mais'), 'aria-label': t('Mais'),
    ...iconHtml('more', 22) });
  more.addEventListener('click', () => {
    const entries = tools.filter((x) => x.menu).map((tool) => ({ label: tool.label, icon: tool.icon,
      run: () => activateTool(tool.id) }));
    entries.push({ sep: true }, { label: t('Ajustar à tela'), hint: 'Ctrl+1', icon: 'fit', run: () => camera.fitToContent() });
    if (!ws.syncedDraft) {
      entries.push({ label: t('Recarregar app e plugins'), hint: 'Ctrl+R', icon: 'reload',
        run: () => registry.commands.get('reload')?.run?.() ?? location.reload() });
    }
    menu(more, entries, { side: 'right' });
  });
  bar.replaceChildren(...items, h('div', { class: 'tool-sep', role: 'separator' }), more);
  markTool(canvasState.tool);
}

function scheduleToolbar() {
  clearTimeout(shell.toolbarTimer);
  shell.toolbarTimer = setTimeout(buildToolbar, 30);
}

function markTool(id) {
  const tool = registry.tools.get(id);
  for (const el of document.querySelectorAll('#toolbar .tool')) {
    const key = el.dataset.tool;
    const on = key === id || (key === 'metadata' && (id === 'tag' || id === 'rating')) || (key === 'more' && tool?.menu);
    el.classList.toggle('on', Boolean(on));
    el.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  if (id === 'tag' || id === 'rating') {
    shell.metadataTool = id;
    const groupButton = $('#toolbar .tool[data-tool="metadata"]');
    if (groupButton) groupButton.innerHTML = icon(tool?.icon ?? 'hash', 22);
  }
}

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

function openMediaCleanup() {
  const dialog = modal({ title: 'Limpar mídia sem referências', className: 'media-cleanup' });
  const status = h('p', { class: 'modal-status', role: 'status' });
  const cancel = h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'));
  const clean = h('button', { type: 'button', class: 'primary' }, 'Limpar');
  clean.addEventListener('click', async () => {
    clean.disabled = true;
    try {
      const removed = await workspace.cleanUnusedMedia();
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
    const chosen = await api.chooseWorkspace(name);
    if (chosen) await switchWorkspace(chosen);
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

async function newWorkspace() {
  const name = await askText(t('Novo workspace…'), { placeholder: t('Nome do workspace'), okLabel: t('Escolher local…') });
  if (name && name.trim()) await pickWorkspace(name.trim());
}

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
    await workspace.flushLogs();
    await api.rememberWorkspace(path);
    location.reload();
  } catch (error) {
    shell.switching = false;
    throw error;
  }
}

function renderTopLeft() {
  const label = $('#workspace-button .workspace-name');
  if (label) label.textContent = workspaceName();
}

function buildTopbar() {
  const bar = $('#topbar');
  const tabs = $('#board-tabs') ?? h('nav', { id: 'board-tabs', 'aria-label': 'Abas de páginas' });
  const wsButton = button({ id: 'workspace-button', class: 'topbar-workspace', title: t('Workspace') },
    h('span', { class: 'workspace-name' }, workspaceName()), h('span', { class: 'chevron', 'aria-hidden': 'true' }, '▾'));
  wsButton.addEventListener('click', () => openWorkspaceMenu(wsButton).catch((e) => toast(errorText(e), 'error')));
  const graph = button({ class: 'topbar-icon', title: t('Grafo do workspace'), 'aria-label': t('Grafo do workspace'),
    ...iconHtml('graph', 18) });
  graph.addEventListener('click', () => {
    if (typeof shell.toggleGraph === 'function') return shell.toggleGraph();
    toast('O grafo do workspace ainda não está disponível nesta versão.', 'info');
  });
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
    if (typeof shell.openBacklinks === 'function') return shell.openBacklinks();
    toast('Os backlinks ainda não estão disponíveis nesta versão.', 'info');
  });
  const exporter = button({ class: 'topbar-icon', title: t('Exportar'), 'aria-label': t('Exportar'),
    ...iconHtml('share', 18) });
  exporter.addEventListener('click', () => {
    if (typeof shell.openExport === 'function') return shell.openExport(exporter);
    toast('A exportação ainda não está disponível nesta versão.', 'info');
  });
  const settings = button({ class: 'topbar-icon', title: 'Configurações (Ctrl+,)', 'aria-label': t('Configurações'),
    ...iconHtml('gear', 18) });
  settings.addEventListener('click', () => openSettings());
  const left = h('div', { class: 'topbar-left' }, wsButton, graph, h('span', { class: 'topbar-sep' }), tabs, add);
  const right = h('div', { class: 'topbar-right' }, status, undo, redo, search, backlinks, exporter, settings);
  bar.replaceChildren(left, right);
  mountBoardTabs(tabs);
}

// The search and settings dialogs come with their own modules; until then the entry says so.
export function openSearch() {
  if (typeof shell.openSearch === 'function') return shell.openSearch();
  toast('A busca ainda não está disponível nesta versão.', 'info');
}

export function openSettings() {
  if (typeof shell.openSettings === 'function') return shell.openSettings();
  toast('As configurações ainda não estão disponíveis nesta versão.', 'info');
}

// ---- save status ----

function renderSaveState() {
  const el = $('#save-state');
  if (!el) return;
  const shown = shownSaveState({ saveState: ws.saveState, saveError: ws.saveError, syncedDraft: ws.syncedDraft,
    transfer: shell.transfer });
  el.dataset.state = shown.state;
  el.title = shown.detail;
  el.setAttribute('aria-description', shown.detail);
  const legend = $('#save-status-popover');
  if (legend) fillLegend(legend, shown);
}

function fillLegend(legend, shown) {
  legend.replaceChildren(h('p', { class: 'save-detail' }, shown.detail),
    ...saveStates().map((s) => h('div', { class: `save-legend-row${s.id === shown.state ? ' current' : ''}`, 'data-state': s.id },
      h('span', { class: 'save-dot' }), h('b', {}, `${s.colour} · ${s.label}`), h('small', {}, s.help))));
}

function toggleSaveLegend(anchor) {
  const open = $('#save-status-popover');
  if (open) {
    open.remove();
    return;
  }
  closeMenu();
  const legend = h('div', { id: 'save-status-popover', class: 'save-legend', role: 'dialog', 'aria-label': 'Legenda de status' });
  fillLegend(legend, shownSaveState({ saveState: ws.saveState, saveError: ws.saveError, syncedDraft: ws.syncedDraft,
    transfer: shell.transfer }));
  const r = anchor.getBoundingClientRect();
  Object.assign(legend.style, { position: 'fixed', top: `${r.bottom + 7}px`,
    right: `${Math.max(8, window.innerWidth - r.right)}px` });
  ($('#overlay-root') ?? document.body).append(legend);
  const close = (e) => {
    if (e.type === 'keydown' && e.key !== 'Escape') return;
    if (e.type === 'pointerdown' && (legend.contains(e.target) || anchor.contains(e.target))) return;
    legend.remove();
    window.removeEventListener('keydown', close, true);
    window.removeEventListener('pointerdown', close, true);
    if (e.type === 'keydown') anchor.focus();
  };
  window.addEventListener('keydown', close, true);
  window.addEventListener('pointerdown', close, true);
}

function renderHistory() {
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

function renderCrumbs() {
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
    nav.scrollLeft = nav.scrollWidth;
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
async function renameCurrentPage() {
  closeMenu();
  if (!ws.board || ws.syncedDraft) return;
  const noted = { root: ws.root, path: [...ws.path], originalTitle: ws.board.title, originalSource: ws.diskSource };
  const title = await askText(t('Renomear página'), { initial: noted.originalTitle, okLabel: t('Renomear') });
  if (!title) return;
  try {
    await workspace.renameBoardTitle(title, noted);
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
    await workspace.createBoardTab(title, place);
    bus.emit('graph:close');
  } catch (error) {
    toast(`Não foi possível criar a página: ${errorText(error)}`, 'error');
  }
}

function openTabPicker() {
  if (ws.syncedDraft) return;
  openBoardPicker({ anchor: $('#tab-add'), onOpen: openPage, onCreate: createPageFromTabBar });
}

function buildZoombar() {
  const bar = $('#zoombar');
  if (!bar) return;
  const out = button({ class: 'zoom-btn', title: t('Reduzir'), 'aria-label': t('Reduzir') }, '−');
  out.addEventListener('click', () => camera.zoomBy(1 / camera.ZOOM_STEP));
  const label = button({ class: 'zoom-label', id: 'zoom-label', title: t('Voltar a 100%') }, '100%');
  label.addEventListener('click', () => camera.resetZoom());
  const inn = button({ class: 'zoom-btn', title: t('Ampliar'), 'aria-label': t('Ampliar') }, '+');
  inn.addEventListener('click', () => camera.zoomBy(camera.ZOOM_STEP));
  const fit = button({ class: 'zoom-btn', title: `${t('Ajustar à tela')} (Ctrl+1)`, ...iconHtml('fit', 16) });
  fit.addEventListener('click', () => camera.fitToContent());
  bar.replaceChildren(out, label, inn, fit);
}

function ensureEmptyHint() {
  const viewport = $('#viewport');
  if (!viewport || viewport.querySelector('.empty-hint')) return;
  viewport.append(h('div', { class: 'empty-hint' }, h('b', {}, 'Dê dois cliques para criar uma nota'),
    h('span', {}, 'ou use a barra à esquerda')));
}

// ---- synced-group editing ----

// While a group's draft is open only undo, redo and the save status stay usable in the top bar.
const DRAFT_CONTROLS = new Set(['undo', 'redo', 'save-state']);

// Ends the draft through the synced-group service: the one registered with provideSyncedDraftEnd, else the
// workspace model's; without either the attempt fails like any other failed apply.
function endSyncedDraft(applying) {
  const finish = shell.finishSyncedDraft ?? workspace.finishSyncedDraft;
  if (typeof finish !== 'function') {
    return Promise.reject(new Error('A edição de grupos sincronizados não está disponível nesta versão.'));
  }
  return finish(applying);
}

export function provideSyncedDraftEnd(finish) {
  shell.finishSyncedDraft = typeof finish === 'function' ? finish : null;
}

function renderSyncedBar(draft) {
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

export function initUI() {
  buildTopbar();
  buildToolbar();
  buildZoombar();
  ensureEmptyHint();
  initBoardOutline();
  renderSaveState();
  renderHistory();
  renderBacklinks();
  renderBoardTabs();
  renderCrumbs();
  $('#viewport')?.addEventListener('click', onCanvasLinkClick);
  bus.on('registry:changed', scheduleToolbar);
  bus.on('plugins:loaded', scheduleToolbar);
  bus.on('synced:editing', (draft) => {
    clearTimeout(shell.toolbarTimer);
    buildToolbar();
    renderSyncedBar(draft);
    renderSaveState();
  });
  bus.on('tool:changed', markTool);
  bus.on('save:state', renderSaveState);
  bus.on('history:changed', renderHistory);
  bus.on('tabs:changed', renderBoardTabs);
  bus.on('board:opened', () => {
    renderBacklinks();
    renderCrumbs();
    renderBoardTabs();
    renderHistory();
  });
  bus.on('board:titled', renderCrumbs);
  bus.on('tabs:picker', openTabPicker);
  bus.on('settings:changed', () => {
    applyTheme();
    renderCrumbs();
    renderTopLeft();
  });
  bus.on('backup:transfer', (running) => {
    shell.transfer = Boolean(running);
    renderSaveState();
  });
  bus.on('view:changed', (v) => {
    const label = $('#zoom-label');
    if (label) label.textContent = `${Math.round(v.zoom * 100)}%`;
  });
  if (typeof matchMedia === 'function') {
    matchMedia('(prefers-color-scheme: dark)').addEventListener?.('change', applyTheme);
  }
}

// Lets the search, settings, graph, back-link and export modules register their views once they exist.
export function provideShellDialogs({ search, settings, graph, backlinks, exporter } = {}) {
  if (search) shell.openSearch = search;
  if (settings) shell.openSettings = settings;
  if (graph) shell.toggleGraph = graph;
  if (backlinks) shell.openBacklinks = backlinks;
  if (exporter) shell.openExport = exporter;
}

// Back-links need a page, and a synced group's own page has none worth listing.
function renderBacklinks() {
  const el = $('#backlinks');
  if (el) el.disabled = !ws.board || workspace.isSyncedPage(ws.path);
}
