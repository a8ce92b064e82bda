// Entry module of the page: the start-up sequence, the window-wide key handler and the failure screen.
import { api, isDesktopShell } from './core/api.js';
import { bus } from './core/bus.js';
import { coreRegistration, registerCommand, registry } from './core/registry.js';
import { $, afterPaint, matchKeys, toast } from './core/util.js';
import { confirmDiscard } from './dialogs/modal.js';
import { loadLaterKinds, registerBuiltins } from './cards/builtins.js';
import * as canvas from './canvas/canvas.js';
import * as camera from './canvas/camera.js';
import * as blocks from './canvas/block-clipboard.js';
import { installMediaActions } from './canvas/media-actions.js';
import { installObjectActions } from './canvas/object-actions.js';
import { selBarHooks } from './canvas/selection-bar.js';
import { startFormatPainter } from './canvas/format-painter.js';
import * as ui from './shell/shell.js';
import { loadPlugins, registerLegacyPluginCards } from './core/plugins.js';
import * as workspace from './core/workspace.js';
import { initSpell } from './editor/spell-checker.js';
import { loadFieldEditors } from './editor/inline-editor.js';
import { purgeExpiredTrash } from './core/objects.js';
import { supportsBlockBorder } from './core/page-border.js';
import { flushActivity, initActivity, readActivityAhead, reindexAll } from './core/activity.js';
import { loadInterfaceLanguage, t } from './i18n/i18n.js';

// Entry points of the page's other modules, wired in here as each module lands. A step whose entry
// point is still missing is skipped and shows as "skipped" in the boot trace; nothing is faked.
export const services = {
  registerLegacyPluginCards,
  registerBuiltins,
  initCanvas: canvas.initCanvas,
  readRecents: workspace.readRecents,
  initWorkspace: workspace.initWorkspace,
  ws: workspace.ws,
  log: workspace.log,
  flush: workspace.flush,
  flushLogs: workspace.flushLogs,
  checkExternalChange: workspace.checkExternalChange,
  flushNavigation: workspace.flushNavigation,
  flushBoardTasks: workspace.flushBoardTasks,
  flushTabSession: workspace.flushTabSession,
  holdsUnsavedEdit: workspace.holdsUnsavedEdit,
  restoreBoardTabs: workspace.restoreBoardTabs,
  readAhead: () => {
    workspace.readTabsAhead();
    readActivityAhead();
  },
  applyTheme: ui.applyTheme,
  initUI: ui.initUI,
  // What the first page does not show: the shell's panels and dialogs, the topics and database views, the
  // Markdown field's editors.
  loadLater: () => Promise.all([ui.loadLaterPanels(), loadLaterKinds(), loadFieldEditors()]),
  loadPlugins: () => loadPlugins({ api, currentRoot: () => workspace.ws.root }),
  initSpell,
  initActivity: () => initActivity({ index: false }),
  indexActivity: reindexAll,
  flushActivity,
  purgeExpiredTrash,
};

// The selection bar's colour and border dialogs load when one is first opened.
function installColorDialogs() {
  const dialogs = () => import('./canvas/color-dialogs.js');
  selBarHooks.customColorDialog = (cards) => dialogs().then((m) => m.editObjectColor(cards));
  selBarHooks.pageBorderDialog = (card) => dialogs().then((m) => m.editFolderBorder(card));
  selBarHooks.takesBlockBorder = supportsBlockBorder;
  selBarHooks.blockBorderDialog = (cards, anchor) => dialogs().then((m) => m.editBlockBorder(cards, anchor));
}

installMediaActions();
installObjectActions();
installColorDialogs();

// What each keyboard command does, supplied by the module that owns the action.
export const commandActions = {
  undo: workspace.undo,
  redo: workspace.redo,
  selectAll: canvas.selectAll,
  deleteSelection: canvas.deleteSelection,
  editSelection: canvas.editSelection,
  openScratchpad: ui.openScratchpad,
  nudgeSelection: canvas.nudgeSelection,
  duplicate: blocks.duplicateSelection,
  insertTaskAfter: blocks.insertTaskAfter,
  placeImage: blocks.imageTool.run,
  placeFramedImage: blocks.imageTool.runFramed,
  formatPainter: startFormatPainter,
  activateTool: ui.activateTool,
  cancelCanvasTool: ui.cancelCanvasTool,
  openSearch: ui.openSearch,
  openSettings: ui.openSettings,
  showTabPicker: ui.showTabPicker,
  closeCurrentTab: ui.closeCurrentTab,
  switchTabBy: ui.switchTabBy,
  zoomBy: camera.zoomBy,
  zoomTo: () => camera.resetZoom(),
  zoomFit: camera.fitToContent,
};

// Step names with "done", "skipped" or, until it ends, "running", in the order they started; read by
// the browser tests.
export const bootTrace = [];

const TRASH_SWEEP_MS = 3_600_000;

export const KEYBOARD_COMMANDS = [
  ['undo', 'Desfazer', true, ['Ctrl+Z'], (a) => a.undo?.()],
  ['redo', 'Refazer', true, ['Ctrl+Shift+Z', 'Ctrl+Y'], (a) => a.redo?.()],
  ['duplicate', 'Duplicar', true, ['Ctrl+D'], (a) => a.duplicate?.()],
  ['task-next', 'Adicionar tarefa abaixo', false, ['Ctrl+Enter'], (a, event) => {
    if (event.repeat) return;
    const cardId = event.target?.closest?.('[data-id]')?.dataset.id;
    a.insertTaskAfter?.(cardId);
  }],
  ['select-all', 'Selecionar tudo', true, ['Ctrl+A'], (a) => a.selectAll?.()],
  ['delete', 'Apagar seleção', true, ['Delete', 'Backspace'], (a) => a.deleteSelection?.()],
  ['search', 'Buscar', true, ['Ctrl+K', 'Ctrl+F'], (a) => a.openSearch?.()],
  ['tab-picker', 'Abrir seletor de Spaces', false, ['Ctrl+T'], (a) => a.showTabPicker?.()],
  ['tab-close', 'Fechar aba atual', false, ['Ctrl+W'], (a) => a.closeCurrentTab?.()],
  ['tab-prev', 'Aba anterior', false, ['Ctrl+PageUp', 'Ctrl+Shift+Tab'], (a) => a.switchTabBy?.(-1)],
  ['tab-next', 'Próxima aba', false, ['Ctrl+PageDown', 'Ctrl+Tab'], (a) => a.switchTabBy?.(1)],
  ['settings', 'Configurações', true, ['Ctrl+,'], (a) => a.openSettings?.()],
  ['zoom-in', 'Ampliar', true, ['Ctrl+='], (a) => a.zoomBy?.(1.2)],
  ['zoom-out', 'Reduzir', true, ['Ctrl+-'], (a) => a.zoomBy?.(1 / 1.2)],
  ['zoom-reset', 'Zoom 100%', true, ['Ctrl+0'], (a) => a.zoomTo?.(1)],
  ['zoom-fit', 'Ajustar à tela', true, ['Ctrl+1'], (a) => a.zoomFit?.()],
  ['escape', 'Cancelar / selecionar', true, ['Escape'], (a) => a.cancelCanvasTool?.()],
  ['edit', 'Editar card', true, ['Enter', 'F2'], (a) => a.editSelection?.()],
  ['reload', 'Recarregar app e plugins', true, ['Ctrl+R', 'F5'], () => reloadApp()],
  ...nudgeCommands(),
];

function nudgeCommands() {
  const directions = [['left', -1, 0], ['right', 1, 0], ['up', 0, -1], ['down', 0, 1]];
  return directions.flatMap(([name, dx, dy]) => [
    [`nudge-${name}`, `Mover ${name}`, false, [`Arrow${cap(name)}`], (a) => nudge(a, dx, dy, 0.5)],
    [`nudge-${name}-big`, `Mover ${name} (grande)`, false, [`Shift+Arrow${cap(name)}`],
      (a) => nudge(a, dx, dy, 2)],
  ]);
}

function cap(word) {
  return word[0].toUpperCase() + word.slice(1);
}

// The grid step is read when the key is pressed, so a settings change applies at once.
function nudge(actions, dx, dy, steps) {
  const grid = Number(services.ws?.settings?.grid) || 24;
  actions.nudgeSelection?.(dx * grid * steps, dy * grid * steps);
}

export function registerCoreCommands(core, actions = commandActions) {
  for (const [id, title, translated, keys, run] of KEYBOARD_COMMANDS) {
    core.registerCommand({ id, title: translated ? t(title) : title, keys, run: (event) => run(actions, event) });
  }
}

function isElement(target) {
  return typeof Element !== 'undefined' && target instanceof Element;
}

function isField(target) {
  if (!isElement(target)) return false;
  return Boolean(target.closest('textarea, input, select, [contenteditable="true"]'));
}

// On Windows the Win key belongs to the system, and on Linux the Super key belongs to the window manager:
// chords held with it are left alone there. Elsewhere Meta stands for Ctrl.
function metaBelongsToSystem() {
  const platform = String(globalThis.navigator?.userAgentData?.platform || globalThis.navigator?.platform || '');
  return /^(win|linux)/i.test(platform);
}

export function onKeyDown(event) {
  if (event.defaultPrevented || event.isComposing) return;
  if (event.metaKey && metaBelongsToSystem()) return;
  if (services.ws?.objectBusy) return;
  if ($('#app')?.dataset.view === 'graph') return;
  const target = event.target;
  if (isField(target)) {
    if (event.key === 'Escape') target.blur?.();
    return;
  }
  if (document.querySelector('.modal-back')) return;
  if (event.key === 'Enter' && isElement(target) && target.closest('a[data-wiki], a[data-ext]')) return;
  const command = commandForKey(event);
  if (command) {
    event.preventDefault();
    command.run(event);
    return;
  }
  const tool = toolForKey(event);
  if (tool) {
    event.preventDefault();
    commandActions.activateTool?.(tool.id);
  }
}

// The first chord that matches, walking commands and their chords in registration order.
export function commandForKey(event) {
  for (const command of registry.commands.values()) {
    if ((command.keys || []).some((chord) => matchKeys(event, chord))) return command;
  }
  return null;
}

// A bare key (no modifier) picks the first tool registered with it; Caps Lock does not matter.
export function toolForKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return null;
  const key = String(event.key).toLowerCase();
  for (const tool of registry.tools.values()) if (tool.key === key) return tool;
  return null;
}

// Set once the user chose to leave, so the unload does not ask again.
let leaving = false;

async function reloadApp() {
  if (services.ws?.syncedDraft) return;
  for (const wait of [services.flushNavigation, services.flushBoardTasks, services.flush,
    services.flushTabSession, services.flushActivity, services.flushLogs]) {
    if (wait) await wait();
  }
  if (services.holdsUnsavedEdit?.() && !await confirmDiscard({ title: t('Recarregar app e plugins'),
    question: t('As alterações não foram salvas. Recarregar mesmo assim?'), confirmLabel: t('Recarregar agora') })) return;
  leaving = true;
  location.reload();
}

function log(level, message) {
  if (services.log) services.log(level, message);
  else (level === 'error' ? console.error : console.warn)('[vusk]', message);
}

function errorText(error) {
  return error?.message ?? String(error);
}

async function step(name, run) {
  if (!run) {
    bootTrace.push({ step: name, status: 'skipped' });
    return undefined;
  }
  // Listed as it starts, so a step that runs beside the next ones keeps its place.
  const entry = { step: name, status: 'running' };
  bootTrace.push(entry);
  const result = await run();
  entry.status = 'done';
  return result;
}

async function chooseWorkspace() {
  if (!isDesktopShell || !services.readRecents) return api.defaultWorkspace();
  // Asked for beside the recents, so a first start does not wait for one answer before the other.
  const fallback = api.defaultWorkspace();
  fallback.catch(() => {});
  const { last } = await services.readRecents();
  return last || fallback;
}

async function openWorkspace(chosen) {
  try {
    await services.initWorkspace(chosen);
    return chosen;
  } catch (error) {
    if (error?.name === 'StorageRecoveryError' || !isDesktopShell) throw error;
    const fallback = await api.defaultWorkspace();
    toast(`Não abriu "${chosen}" (${errorText(error)}). Usando ${fallback}.`, 'error', 6000);
    await services.initWorkspace(fallback);
    return fallback;
  }
}

// Choosing and opening the workspace, then reading its tab session, opening page and activity record ahead:
// none of it needs the steps before it, so it runs beside them, and its steps wait for it in their order.
function startOpening() {
  const chosen = chooseWorkspace();
  const opened = chosen.then(openWorkspace);
  opened.then(() => services.readAhead?.(), () => {});
  // A failure is reported by the step that waits for it, not as an unhandled rejection before then.
  chosen.catch(() => {});
  opened.catch(() => {});
  return { chosen, opened };
}

function installWindowListeners() {
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('focus', () => {
    Promise.resolve(services.checkExternalChange?.()).catch(() => {});
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') services.flush?.();
  });
  window.addEventListener('beforeunload', (event) => {
    services.flush?.();
    services.flushLogs?.();
    // The engine asks the user before an edit that only memory holds goes with the page.
    if (!leaving && services.holdsUnsavedEdit?.()) event.preventDefault();
  });
  window.addEventListener('error', (event) => {
    log('error', `erro não tratado: ${event.error?.message ?? event.message}`);
  });
  window.addEventListener('unhandledrejection', (event) => {
    log('error', `promessa rejeitada: ${errorText(event.reason)}`);
  });
}

function sweepTrash() {
  Promise.resolve()
    .then(() => services.purgeExpiredTrash())
    .catch((error) => log('warn', `lixeira: falha na exclusão automática: ${errorText(error)}`));
}

export async function boot() {
  try {
    const opening = services.initWorkspace ? startOpening() : null;
    await step('language', loadInterfaceLanguage);
    await step('registry', () => {
      const core = coreRegistration();
      services.registerLegacyPluginCards?.(core);
      services.registerBuiltins(core, commandActions);
      registerCoreCommands(core);
    });
    await step('canvas', services.initCanvas);
    await step('choose-workspace', opening && (() => opening.chosen));
    const opened = await step('open-workspace', opening && (() => opening.opened));
    // Written beside the steps that follow; the page counts as ready only once it is on disk.
    let remembered;
    await step('remember-workspace', isDesktopShell && opened !== undefined && (() => {
      remembered = api.rememberWorkspace(opened).catch((error) => {
        log('error', `falha ao gravar workspace recente: ${errorText(error)}`);
      });
    }));
    await step('style', services.applyTheme);
    // The extensions folder is read while the shell is built; the shell follows the tools they add, and
    // the page's cards wait for their kinds.
    const extensions = step('extensions', services.loadPlugins);
    extensions.catch(() => {});
    await step('shell', services.initUI);
    await step('spell', services.initSpell && (() => { services.initSpell(); }));
    await step('activity', services.initActivity);
    await extensions;
    // Heard after the canvas and the shell have drawn the page (they listen from their own steps, above).
    const shown = bus.on('board:opened', () => {
      shown();
      document.documentElement.dataset.pageShown = 'true';
    });
    await step('tabs', services.restoreBoardTabs);
    await step('listeners', installWindowListeners);
    await remembered;
    await step('ready', () => {
      $('#app')?.classList.add('ready');
      bus.emit('app:ready');
    });
    // The panels the opening page does not show, and the alarm index (it reads and parses every page), wait
    // until that page has been painted.
    if (services.loadLater) afterPaint(services.loadLater);
    if (services.indexActivity) afterPaint(services.indexActivity);
    await step('trash-sweep', services.purgeExpiredTrash && (() => {
      sweepTrash();
      setInterval(sweepTrash, TRASH_SWEEP_MS);
    }));
  } catch (error) {
    fatal(error);
  } finally {
    document.documentElement.dataset.loaded = 'true';
    document.documentElement.dataset.booted = 'true';
  }
}

export function fatal(error) {
  console.error(error);
  const reload = document.createElement('button');
  reload.type = 'button';
  reload.className = 'primary';
  reload.textContent = t('Tentar de novo');
  reload.addEventListener('click', () => location.reload());
  const heading = document.createElement('h1');
  heading.textContent = t('Não foi possível iniciar o Brask Loft');
  const detail = document.createElement('pre');
  detail.textContent = error?.stack || String(error);
  const screen = document.createElement('div');
  screen.className = 'fatal';
  screen.append(heading, detail, reload);
  document.body.appendChild(screen);
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') boot();
