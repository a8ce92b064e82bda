// The shell around the canvas: the top bar, the tool bar, the zoom bar, the save status and the page outline.
// Built once by initUI, then it only follows bus events.
import { flushActivity } from '../core/activity.js';
import { bus } from '../core/bus.js';
import * as workspace from '../core/workspace.js';
import { applyStyle, selectedStyle } from '../core/themes.js';
import { $, h, loadStylesheet } from '../core/util.js';
import { followPageLink, onCanvasLinkClick, provideLinkFollower } from '../canvas/links.js';
import { centerOn, select } from '../canvas/canvas.js';
import * as camera from '../canvas/camera.js';
import { followBacklink, followSearchHit } from '../panels/search-navigation.js';
import { loadedFieldEditors, loadFieldEditors } from '../editor/inline-editor.js';
import { openDocModal, provideDocEditing, provideDocLinkCompletion } from '../dialogs/doc-editor.js';
import { outlinerHooks } from '../cards/outliner-hooks.js';
import { editBoardIcon } from '../dialogs/board-dialogs.js';
import { api } from '../core/api.js';
import { initBoardOutline } from './outline.js';
import { provideTabIconEditor, renderBoardTabs, TAB_WIDTHS, tabWidth } from './tabs.js';
import { renderSaveState, setTransfer } from './save-status.js';
import { buildToolbar, markTool, rebuildToolbar, scheduleToolbar } from './tool-bar.js';
import { buildZoombar, renderZoom } from './zoom-bar.js';
import {
  buildTopbar, locateObject, openTabPicker, provideShellDialogs, renameCurrentPage, renderBacklinks, renderCrumbs,
  renderHistory, renderSyncedBar, renderTopLeft, switchWorkspace, workspaceActions,
} from './top-bar.js';

// The page chooser of a link to several pages loads on first use: the first page never shows it.
const followFolderLink = (...args) =>
  import('../dialogs/object-dialogs.js').then((m) => m.followFolderLink(...args));

export { closeCurrentTab, showTabPicker, switchTabBy, TAB_WIDTHS, tabWidth } from './tabs.js';
export { activateTool, cancelCanvasTool } from './tool-bar.js';
export { newPagePlace, openSearch, openSettings, provideShellDialogs, provideSyncedDraftEnd, switchWorkspace } from './top-bar.js';
export { saveStates, shownSaveState } from './save-status.js';

const { ws } = workspace;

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

// Opens a graph node's page and, for a card that is on it, selects the card and centres it. The graph goes
// first: the canvas has no size while it covers the window.
async function openGraphNode(node) {
  await workspace.openBoard(node.path ?? [], { existingOnly: true });
  const card = node.cardId ? ws.board?.cards.find((c) => c.id === node.cardId) : null;
  if (!card) return;
  bus.emit('graph:close');
  select([card.id]);
  centerOn(card.id);
}

// The first page shows none of the graph, the workspace panel, settings, search, export or the scratchpad:
// their modules and stylesheets load once it has been painted (`loadLaterPanels`), and an action taken before that
// waits for them.
let later = null;
let loaded = null;

export function loadLaterPanels() {
  if (!later) {
    later = Promise.all([
      import('../panels/graph-view.js'), import('../panels/workspace-panel.js'), import('../panels/settings.js'),
      import('../panels/appearance.js'), import('../panels/search-dialog.js'), import('../panels/scratchpad.js'),
      import('../dialogs/page-export.js'), import('../canvas/export-png.js'), import('../core/export-page.js'),
      ...['settings.css', 'search.css', 'graph.css', 'activity.css'].map(loadStylesheet),
    ]).then(([graph, panel, settings, appearance, search, scratchpad, exporter, png, pack]) => {
      loaded = { graph: mountGraphView(graph), settings, search, scratchpad, exporter };
      settings.provideSettingsShell({ tabWidths: TAB_WIDTHS, tabWidth, switchWorkspace, flushActivity });
      settings.provideSettingsPanel('appearance', appearance.appearanceStyles);
      exporter.provideExportEngines({ viewCenter: camera.viewportCenterWorld });
      exporter.provideExportEngines({ pagePackageEntries: pack.pagePackageEntries,
        pageImage: (page, scene, options, more) => png.pageImage(page, scene, options,
          { ...more, render: api.renderPageImage ?? null }) });
      scratchpad.initScratchpadDrop($('#viewport'));
      panel.initWorkspacePanel($('#toolbar'), {
        openPage: (page, cardId) => locateObject({ path: page.path, card: { id: cardId ?? '', type: '' } }),
        renameSpace: renameCurrentPage,
        workspaces: workspaceActions,
      });
      return loaded;
    });
  }
  return later;
}

// Once the panels are there an action runs at once, as a click expects; before, it waits for them.
const withPanels = (run) => (...args) => {
  if (loaded) return run(loaded, ...args);
  loadLaterPanels().then((panels) => run(panels, ...args));
  return undefined;
};

// The scratchpad opens beside its tool bar button.
export const openScratchpad = withPanels(({ scratchpad }) =>
  scratchpad.toggleScratchpad($('#toolbar [data-tool="scratchpad"]') ?? $('#toolbar')));

function mountGraphView(graphView) {
  const app = $('#app');
  const panel = $('#workspace-graph');
  if (!app || !panel) return null;
  return graphView.initGraphView({ app, panel, toggle: $('#graph-toggle'), openNode: openGraphNode });
}

export function initUI() {
  provideShellDialogs({
    settings: withPanels(({ settings }) => settings.openSettings()),
    exporter: withPanels(({ exporter }, anchor) => exporter.openExportMenu(anchor)),
    // Not while a synced group is being edited: a hit would lead away from the unapplied draft.
    search: withPanels(({ search }) => (ws.syncedDraft ? null : search.showSearch(followSearchHit))),
    backlinks: withPanels(({ search }, anchor) => search.showBacklinks(anchor, followBacklink)),
    graph: withPanels(({ graph }) => graph?.toggle()),
  });
  // The field editors load after the first paint; a document opened before then waits for them.
  provideDocEditing({
    ready: loadFieldEditors,
    followLink: (target, { source, sourceId }) => followPageLink(target, { source, sourceId }),
    visualEditor: (field) => loadedFieldEditors()?.enhanceVisualEditor(field),
    formatBar: (field, { visualEditor, host }) =>
      loadedFieldEditors()?.enhanceTextFormat(field, { visualEditor, anchorElement: host }),
  });
  outlinerHooks.followLink = (target, { source, anchor }) => followPageLink(target, { source, anchor });
  provideDocLinkCompletion((field) => loadedFieldEditors()?.enhancePageLinks(field));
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
  provideTabIconEditor(editBoardIcon);
  provideLinkFollower(followFolderLink);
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

