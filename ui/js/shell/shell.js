// The shell around the canvas: the top bar, the tool bar, the zoom bar, the save status and the page outline.
// Built once by initUI, then it only follows bus events.
import { flushActivity } from '../core/activity.js';
import { bus } from '../core/bus.js';
import * as workspace from '../core/workspace.js';
import { applyStyle, selectedStyle } from '../core/themes.js';
import { $, h } from '../core/util.js';
import { followPageLink, onCanvasLinkClick, provideLinkFollower } from '../canvas/links.js';
import { select } from '../canvas/canvas.js';
import * as camera from '../canvas/camera.js';
import { initGraphView } from '../panels/graph-view.js';
import { openSettings as openSettingsDialog, provideSettingsPanel, provideSettingsShell } from '../panels/settings.js';
import { appearanceStyles } from '../panels/appearance.js';
import { showBacklinks, showSearch } from '../panels/search-dialog.js';
import { followBacklink, followSearchHit } from '../panels/search-navigation.js';
import { initScratchpadDrop, toggleScratchpad } from '../panels/scratchpad.js';
import { enhanceTextFormat } from '../editor/text-format.js';
import { enhanceVisualEditor } from '../editor/visual-editor.js';
import { enhancePageLinks } from '../editor/page-links.js';
import { openDocModal, provideDocEditing, provideDocLinkCompletion } from '../dialogs/doc-editor.js';
import { outlinerHooks } from '../cards/outliner.js';
import { openExportMenu, provideExportEngines } from '../dialogs/page-export.js';
import { editBoardIcon } from '../dialogs/board-dialogs.js';
import { followFolderLink } from '../dialogs/object-dialogs.js';
import { initWorkspacePanel } from '../panels/workspace-panel.js';
import { pageImage } from '../canvas/export-png.js';
import { api } from '../core/api.js';
import { pagePackageEntries } from '../core/export-page.js';
import { initBoardOutline } from './outline.js';
import { provideTabIconEditor, renderBoardTabs, TAB_WIDTHS, tabWidth } from './tabs.js';
import { renderSaveState, setTransfer } from './save-status.js';
import { buildToolbar, markTool, rebuildToolbar, scheduleToolbar } from './tool-bar.js';
import { buildZoombar, renderZoom } from './zoom-bar.js';
import {
  buildTopbar, locateObject, openTabPicker, provideShellDialogs, renameCurrentPage, renderBacklinks, renderCrumbs,
  renderHistory, renderSyncedBar, renderTopLeft, switchWorkspace, workspaceActions,
} from './top-bar.js';

export { closeCurrentTab, showTabPicker, switchTabBy, TAB_WIDTHS, tabWidth } from './tabs.js';
export { activateTool, cancelCanvasTool } from './tool-bar.js';
export { newPagePlace, openSearch, openSettings, provideShellDialogs, provideSyncedDraftEnd, switchWorkspace } from './top-bar.js';
export { saveStates, shownSaveState } from './save-status.js';

const { ws } = workspace;

// The scratchpad opens beside its tool bar button.
export function openScratchpad() {
  toggleScratchpad($('#toolbar [data-tool="scratchpad"]') ?? $('#toolbar'));
}

export function applyTheme() {
  const root = document.documentElement;
  applyStyle(root, selectedStyle(ws.settings));
  if (ws.settings?.contrastTextSelection === false) root.removeAttribute('data-contrast-text-selection');
  else root.setAttribute('data-contrast-text-selection', '');
  root.style.setProperty('--board-tab-width', `${tabWidth()}px`);
}

function ensureEmptyHint() {
  const viewport = $('#viewport');
  if (!viewport || viewport.querySelector('.empty-hint')) return;
  viewport.append(h('div', { class: 'empty-hint' }, h('b', {}, 'Dê dois cliques para criar uma nota'),
    h('span', {}, 'ou use a barra à esquerda')));
}

// Opens a graph node's page and, for a card that is on it, selects the card and brings it into view.
async function openGraphNode(node) {
  await workspace.openBoard(node.path ?? [], { existingOnly: true });
  const card = node.cardId ? ws.board?.cards.find((c) => c.id === node.cardId) : null;
  if (!card) return;
  select([card.id]);
  camera.revealRect({ x: card.x, y: card.y, w: card.w, h: card.h });
}

function mountGraphView() {
  const app = $('#app');
  const panel = $('#workspace-graph');
  if (!app || !panel) return;
  const graph = initGraphView({ app, panel, toggle: $('#graph-toggle'), openNode: openGraphNode });
  provideShellDialogs({ graph: graph.toggle });
}

export function initUI() {
  provideSettingsShell({ tabWidths: TAB_WIDTHS, tabWidth, switchWorkspace, flushActivity });
  provideSettingsPanel('appearance', appearanceStyles);
  provideShellDialogs({
    settings: openSettingsDialog,
    exporter: openExportMenu,
    // Not while a synced group is being edited: a hit would lead away from the unapplied draft.
    search: () => (ws.syncedDraft ? null : showSearch(followSearchHit)),
    backlinks: (anchor) => showBacklinks(anchor, followBacklink),
  });
  provideDocEditing({
    followLink: (target, { source, sourceId }) => followPageLink(target, { source, sourceId }),
    visualEditor: (field) => enhanceVisualEditor(field),
    formatBar: (field, { visualEditor, host }) => enhanceTextFormat(field, { visualEditor, anchorElement: host }),
  });
  outlinerHooks.followLink = (target, { source, anchor }) => followPageLink(target, { source, anchor });
  provideDocLinkCompletion((field) => enhancePageLinks(field));
  provideExportEngines({ viewCenter: camera.viewportCenterWorld });
  provideExportEngines({ pagePackageEntries,
    pageImage: (page, scene, settings, options) => pageImage(page, scene, settings,
      { ...options, render: api.renderPageImage ?? null }) });
  buildTopbar();
  buildToolbar();
  buildZoombar();
  ensureEmptyHint();
  initBoardOutline();
  mountGraphView();
  renderSaveState();
  renderHistory();
  renderBacklinks();
  renderBoardTabs();
  renderCrumbs();
  $('#viewport')?.addEventListener('click', onCanvasLinkClick);
  initScratchpadDrop($('#viewport'));
  provideTabIconEditor(editBoardIcon);
  provideLinkFollower(followFolderLink);
  initWorkspacePanel($('#toolbar'), {
    openPage: (page, cardId) => locateObject({ path: page.path, card: { id: cardId ?? '', type: '' } }),
    renameSpace: renameCurrentPage,
    workspaces: workspaceActions,
  });
  bus.on('registry:changed', scheduleToolbar);
  bus.on('plugins:loaded', scheduleToolbar);
  bus.on('synced:editing', (draft) => {
    rebuildToolbar();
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
  bus.on('doc:open', (options) => { openDocModal(options ?? {}); });
  bus.on('settings:changed', () => {
    applyTheme();
    renderCrumbs();
    renderTopLeft();
  });
  bus.on('backup:transfer', setTransfer);
  bus.on('view:changed', renderZoom);
  if (typeof matchMedia === 'function') {
    matchMedia('(prefers-color-scheme: light)').addEventListener?.('change', applyTheme);
  }
}

