// The page tabs of the top bar: groups (stacks) and pins, the scrolling title, dragging tabs onto and between
// groups, the group menus and the keys of a focused tab. The tab model itself is the workspace's.
import { bus } from '../core/bus.js';
import { $, h, icon, toast } from '../core/util.js';
import { isModalOpen, menu, openMenu } from '../dialogs/modal.js';
import { boardIconGlyph } from '../dialogs/board-dialogs.js';
import * as workspace from '../core/workspace.js';
import { favoriteItem, favoritesProvided, provideFavorites } from '../core/favorites.js';
import { t } from '../i18n/i18n.js';

export { provideFavorites };

const { ws } = workspace;

export const TAB_WIDTHS = [120, 160, 192, 224, 256, 304];

// The tab width setting counts only when it is one of the offered widths.
export function tabWidth(settings = ws.settings) {
  const width = Number(settings?.tabWidth);
  return TAB_WIDTHS.includes(width) ? width : workspace.DEFAULTS.tabWidth;
}

export const TAB_DRAG_TYPE = 'application/x-brask-board-tab';

// What dropping a dragged group on another does, p being the pointer's place across the target (0 to 1):
// 'stack', 'before', 'after', or null when the target takes nothing.
export function tabDropMode({ self = false, draggedStack = false, targetStack = false, targetPinned = false, p }) {
  if (self) return null;
  if (!draggedStack && targetStack && p > 0.28 && p < 0.72) return 'stack';
  if (targetPinned) return null;
  return p >= 0.5 ? 'after' : 'before';
}

// The scrolling of a clipped title, or null when nothing should move.
export function titleMarquee(clip, reducedMotion = false) {
  if (reducedMotion || !(clip > 1)) return null;
  const rest = 'translateX(0)';
  const shifted = `translateX(${-clip}px)`;
  return {
    keyframes: [
      { offset: 0, transform: rest }, { offset: 0.13, transform: rest }, { offset: 0.58, transform: shifted },
      { offset: 0.72, transform: shifted }, { offset: 1, transform: rest },
    ],
    options: { duration: Math.max(2300, clip * 36), easing: 'linear', iterations: Infinity },
  };
}

// Where a key on a focused tab moves the focus among `count` shown tabs, or null for other keys.
export function tabKeyIndex(key, at, count) {
  if (key === 'ArrowRight') return (at + 1) % count;
  if (key === 'ArrowLeft') return (at - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

// The tab `step` places from the one showing `path`, wrapping over the whole list.
export function tabAfter(tabs, path, step) {
  if (!tabs.length) return null;
  const at = tabs.findIndex((tab) => samePath(tab.path, path));
  return tabs[(((at + step) % tabs.length) + tabs.length) % tabs.length];
}

const bar = {
  list: null,
  signature: '',
  drag: null, // { tab, stack, el } while a tab is dragged
  dropTarget: null,
  menu: null, // { close, stack, hover } of the group menu last opened here
  menuScroll: 0,
  marquee: null,
  iconEditor: null,
};

const pathKey = (path) => (path ?? []).join('/');
const keyPath = (key) => (key ? String(key).split('/') : []);
const samePath = (a, b) => pathKey(a) === pathKey(b);
const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

const tabTitle = (tab) => tab.title || tab.path[tab.path.length - 1] || 'Meu canvas';
const folderHint = (tab) => (tab.path.length ? pathKey(tab.path) : '/');
const groupOf = (groups, path) => groups.find((group) => group.some((tab) => samePath(tab.path, path)));
const onlyRootTab = () => ws.tabs.length === 1 && ws.tabs[0].path.length === 0;

// The page icon editor comes with the page dialogs; until then the icon button says so.
export function provideTabIconEditor(edit) {
  if (typeof edit === 'function') bar.iconEditor = edit;
}

// Enter and Space on the tab buttons stop there, so the window's keys do not also run a command.
function stopActivation(event) {
  if (event.key === 'Enter' || event.key === ' ') event.stopPropagation();
}

function tabButton(props, ...children) {
  const el = h('button', { type: 'button', ...props }, ...children);
  el.addEventListener('keydown', stopActivation);
  return el;
}

export function openTabPage(path) {
  bus.emit('graph:close');
  return workspace.openBoard(path, { existingOnly: true })
    .catch((error) => toast(`Não foi possível abrir a página: ${errorText(error)}`, 'error'));
}

function closeTab(path) {
  return workspace.closeBoardTab(path)
    .catch((error) => toast(`Não foi possível fechar a aba: ${errorText(error)}`, 'error'));
}

function changeTabs(change) {
  return Promise.resolve().then(change).catch((error) => toast(errorText(error), 'error'));
}

function editIcon(path, anchor) {
  const tab = ws.tabs.find((x) => samePath(x.path, path));
  if (!tab) return;
  if (bar.iconEditor) bar.iconEditor(tab, anchor);
  else toast('O editor de ícones ainda não está disponível nesta versão.', 'info');
}

// ---- drawing ----

function tabSignature(groups) {
  return JSON.stringify([ws.root, groups.map((group) => [pathKey(workspace.lastUsedTab(group).path),
    group.map((tab) => [tab.path, tab.title, tab.icon, Boolean(tab.pinned)])])]);
}

export function renderBoardTabs(change) {
  const list = bar.list ?? $('#board-tabs');
  if (!list) return;
  const groups = workspace.boardTabGroups();
  const signature = tabSignature(groups);
  if (signature !== bar.signature) {
    bar.signature = signature;
    stopMarquee();
    // An empty list has nothing scrolled: reading its offset would lay the page out for nothing.
    const scroll = list.firstChild ? list.scrollLeft : 0;
    const onlyRoot = onlyRootTab();
    list.replaceChildren(...groups.map((group) => groupElement(group, onlyRoot)));
    if (scroll) list.scrollLeft = scroll;
  }
  markActive(list, groups);
  if (change?.openStack && change.stack) reopenStackMenu(change.stack, { hover: false });
}

function markActive(list, groups) {
  const elements = [...list.children];
  const at = groups.findIndex((group) => group.some((tab) => samePath(tab.path, ws.path)));
  elements.forEach((el, i) => {
    const active = i === at;
    el.classList.toggle('active', active);
    el.querySelector('.tab-label')?.setAttribute('aria-selected', active ? 'true' : 'false');
    // One tab in the tab order: the open page's, else the first.
    const reachable = active || (at < 0 && i === 0);
    for (const part of el.querySelectorAll('button')) part.tabIndex = reachable ? 0 : -1;
  });
}

function groupElement(group, onlyRoot) {
  const tab = workspace.lastUsedTab(group);
  const stack = group.length > 1;
  const pinned = group.some((x) => x.pinned);
  const key = pathKey(tab.path);
  const title = tabTitle(tab);
  const el = h('div', {
    class: ['board-tab', stack && 'stack', tab.pinned && 'pinned'].filter(Boolean).join(' '),
    'data-path': key, 'data-stack': stack ? tab.stack : null,
  });
  if (stack) el.append(h('span', { class: 'tab-count', 'aria-hidden': 'true' }, String(group.length)));

  const iconButton = tabButton({ class: 'tab-icon-button', title: 'Alterar ícone da página',
    'aria-label': `Alterar ícone de ${title}` }, boardIconGlyph(tab));
  iconButton.addEventListener('click', () => editIcon(tab.path, iconButton));

  const label = tabButton({
    class: 'tab-label', role: 'tab', 'aria-controls': 'viewport',
    title: tab.path.length ? `${title} · ${key}/` : title,
    'aria-label': stack ? `${title}, ${group.length} abas na pilha` : null,
    draggable: pinned ? null : 'true',
  }, h('span', { class: 'tab-title-box' }, h('span', { class: 'tab-title' }, title)));
  label.addEventListener('click', () => openTabPage(tab.path));
  label.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const menuKey = event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
    if (menuKey || (stack && event.key === 'ArrowDown' && !event.shiftKey)) {
      event.preventDefault();
      event.stopPropagation();
      openGroupMenu(label, key);
    }
  });
  label.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    // The keyboard's context-menu event follows a key-down that already opened the menu.
    if (event.button === 2) openGroupMenu(label, key);
  });
  label.addEventListener('dragstart', (event) => onDragStart(event, el, tab, stack, pinned));
  label.addEventListener('dragend', endDrag);
  el.append(iconButton, label);

  if (tab.pinned) {
    const unpin = tabButton({ class: 'tab-unpin', title: 'Guia fixada · Desafixar',
      'aria-label': 'Guia fixada · Desafixar', html: icon('pin', 14) });
    unpin.addEventListener('click', () => changeTabs(() => workspace.toggleBoardTabPinned(tab.path)));
    el.append(unpin);
  } else if (!(onlyRoot && tab.path.length === 0)) {
    const close = tabButton({ class: 'tab-close', title: 'Fechar aba', 'aria-label': 'Fechar aba', html: icon('x', 14) });
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      closeTab(tab.path);
    });
    el.append(close);
  }

  el.addEventListener('pointerenter', (event) => {
    if (event.pointerType !== 'mouse') return;
    startMarquee(el);
    if (stack) openGroupMenu(label, key, { hover: true, region: el });
    else closeHoverMenu();
  });
  el.addEventListener('pointerleave', stopMarquee);
  el.addEventListener('dragover', (event) => onDragOver(event, el, group, pinned));
  el.addEventListener('dragleave', (event) => {
    if (event.relatedTarget instanceof Node && el.contains(event.relatedTarget)) return;
    delete el.dataset.tabDrop;
  });
  el.addEventListener('drop', (event) => onDrop(event, el, tab, group, pinned));
  return el;
}

// ---- title marquee ----

function startMarquee(el) {
  stopMarquee();
  const box = el.querySelector('.tab-title-box');
  const title = box?.firstElementChild;
  if (!title || typeof title.animate !== 'function') return;
  const reduced = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  const run = titleMarquee(box.scrollWidth - box.clientWidth, reduced);
  if (!run) return;
  box.classList.add('marquee');
  bar.marquee = { box, animation: title.animate(run.keyframes, run.options) };
}

function stopMarquee() {
  if (!bar.marquee) return;
  bar.marquee.animation.cancel();
  bar.marquee.box.classList.remove('marquee');
  bar.marquee = null;
}

// ---- dragging ----

function onDragStart(event, el, tab, stack, pinned) {
  if (pinned) {
    event.preventDefault();
    return;
  }
  closeHoverMenu();
  stopMarquee();
  event.dataTransfer.setData(TAB_DRAG_TYPE, pathKey(tab.path));
  event.dataTransfer.effectAllowed = 'move';
  bar.drag = { tab, stack, el };
  el.classList.add('dragging');
}

function dropModeAt(event, el, group, pinned) {
  if (!bar.drag || !event.dataTransfer?.types?.includes(TAB_DRAG_TYPE)) return null;
  const r = el.getBoundingClientRect();
  return tabDropMode({
    self: group.some((tab) => samePath(tab.path, bar.drag.tab.path)),
    draggedStack: bar.drag.stack, targetStack: group.length > 1, targetPinned: pinned,
    p: r.width > 0 ? (event.clientX - r.left) / r.width : 0.5,
  });
}

function onDragOver(event, el, group, pinned) {
  const mode = dropModeAt(event, el, group, pinned);
  if (!mode) {
    delete el.dataset.tabDrop;
    if (bar.drag) event.dataTransfer.dropEffect = 'none';
    return;
  }
  event.preventDefault();
  event.dataTransfer.dropEffect = 'move';
  if (bar.dropTarget && bar.dropTarget !== el) delete bar.dropTarget.dataset.tabDrop;
  bar.dropTarget = el;
  el.dataset.tabDrop = mode;
}

function onDrop(event, el, target, group, pinned) {
  const mode = dropModeAt(event, el, group, pinned);
  const dragged = bar.drag?.tab;
  endDrag();
  if (!mode || !dragged) return;
  event.preventDefault();
  if (mode === 'stack') changeTabs(() => workspace.stackBoardTabs(dragged.path, target.path, { showStack: true }));
  else changeTabs(() => workspace.reorderTabGroup(dragged.path, target.path, mode === 'after'));
}

function endDrag() {
  bar.drag?.el.classList.remove('dragging');
  if (bar.dropTarget) delete bar.dropTarget.dataset.tabDrop;
  bar.drag = null;
  bar.dropTarget = null;
}

// ---- group menus ----

function closeHoverMenu() {
  if (bar.menu?.hover) bar.menu.close();
}

async function pageIds(tabs) {
  if (!favoritesProvided()) return new Map();
  const entries = await Promise.all(tabs.map(async (tab) => {
    try {
      return [pathKey(tab.path), (await workspace.readBoardInfo(tab.path)).id];
    } catch {
      return [pathKey(tab.path), ''];
    }
  }));
  return new Map(entries);
}

// Runs a change made from a stack's menu, then opens that menu again on the same stack and scroll position
// while the stack is still there.
async function inStack(stackId, hover, change) {
  const scroll = bar.menuScroll;
  await changeTabs(change);
  if (stackId) reopenStackMenu(stackId, { hover, scroll });
}

function reopenStackMenu(stackId, { hover = false, scroll = 0 } = {}) {
  const group = workspace.boardTabGroups().find((g) => g.length > 1 && g[0].stack === stackId);
  const el = group && [...(bar.list?.children ?? [])].find((x) => x.dataset.stack === stackId);
  const label = el?.querySelector('.tab-label');
  if (label) openGroupMenu(label, el.dataset.path, { hover, region: el, scroll, force: true });
}

async function openGroupMenu(anchor, key, { hover = false, region = null, scroll = 0, force = false } = {}) {
  if (hover && !force && !mayOpenHoverMenu()) return;
  const groups = workspace.boardTabGroups();
  const group = groupOf(groups, keyPath(key));
  if (!group) return;
  const ids = await pageIds(group);
  if (!anchor.isConnected) return;
  if (hover && !force && (!mayOpenHoverMenu() || !region?.matches(':hover'))) return;
  const tab = workspace.lastUsedTab(group);
  const stackId = group.length > 1 ? tab.stack : null;
  const items = [];
  if (stackId) {
    items.push({ header: `${group.length} abas na pilha` });
    group.forEach((member, i) => items.push({
      label: tabTitle(member), glyph: boardIconGlyph(member), hint: member.pinned ? 'Fixada' : folderHint(member),
      active: member === tab, reorderKey: pathKey(member.path),
      run: () => openTabPage(member.path),
      context: () => memberItems(member, group, i, ids, hover),
    }));
    items.push({ sep: true },
      { label: t('Retirar esta aba da pilha'), run: () => inStack(stackId, hover, () => workspace.unstackBoardTab(tab.path)) },
      { label: t('Desempilhar todas'), run: () => changeTabs(() => workspace.unstackBoardTab(tab.path, { all: true })) });
  }
  items.push(
    { label: t('Fechar aba'), icon: 'x', disabled: Boolean(tab.pinned) || (onlyRootTab() && !tab.path.length),
      run: () => inStack(stackId, hover, () => closeTab(tab.path)) },
    favoriteItem(ids.get(pathKey(tab.path))),
    { label: tab.pinned ? t('Desafixar guia') : t('Fixar guia'), icon: 'pin',
      run: () => inStack(stackId, hover, () => workspace.toggleBoardTabPinned(tab.path)) },
  );
  if (groups.some((other) => other !== group)) {
    items.push({ label: t('Empilhar com…'), icon: 'group', run: () => openStackWith(anchor, tab.path) });
  }
  const close = menu(anchor, items, {
    keyboard: true, className: 'tab-stack-menu', hoverRegion: hover ? region : undefined,
    reorder: stackId ? (source, target, after) =>
      inStack(stackId, hover, () => workspace.reorderStackTab(keyPath(source), keyPath(target), after)) : undefined,
  });
  bar.menu = { close, hover };
  bar.menuScroll = scroll;
  const panel = document.querySelector('.menu.tab-stack-menu');
  if (panel) {
    panel.scrollTop = scroll;
    panel.addEventListener('scroll', () => { bar.menuScroll = panel.scrollTop; });
  }
}

// A hover menu does not push aside another menu or a modal, only a hover menu of this bar.
function mayOpenHoverMenu() {
  if (isModalOpen()) return false;
  const open = openMenu();
  return !open || (bar.menu?.hover && bar.menu.close === open);
}

function memberItems(member, group, i, ids, hover) {
  const stackId = member.stack;
  const near = (step) => group[i + step];
  return [
    { header: tabTitle(member) },
    { label: t('Fechar aba'), icon: 'x', disabled: Boolean(member.pinned),
      run: () => inStack(stackId, hover, () => closeTab(member.path)) },
    { label: member.pinned ? t('Desafixar guia') : t('Fixar guia'), icon: 'pin',
      run: () => inStack(stackId, hover, () => workspace.toggleBoardTabPinned(member.path)) },
    favoriteItem(ids.get(pathKey(member.path))),
    { label: 'Mover aba para cima', disabled: !near(-1),
      run: () => inStack(stackId, hover, () => workspace.reorderStackTab(member.path, near(-1).path, false)) },
    { label: 'Mover aba para baixo', disabled: !near(1),
      run: () => inStack(stackId, hover, () => workspace.reorderStackTab(member.path, near(1).path, true)) },
  ];
}

function openStackWith(anchor, path) {
  const groups = workspace.boardTabGroups();
  const own = groupOf(groups, path);
  const targets = groups.filter((group) => group !== own);
  if (!targets.length || !anchor.isConnected) return;
  menu(anchor, [{ header: 'Empilhar com' }, ...targets.map((group) => {
    const shown = workspace.lastUsedTab(group);
    return {
      label: tabTitle(shown), glyph: boardIconGlyph(shown),
      hint: group.length > 1 ? `${group.length} abas` : folderHint(shown),
      run: () => changeTabs(() => workspace.stackBoardTabs(path, shown.path)),
    };
  })], { keyboard: true, className: 'tab-stack-menu' });
}

// ---- keys and commands ----

function onTabKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
  const labels = [...bar.list.querySelectorAll('.tab-label')];
  const at = labels.indexOf(document.activeElement);
  if (at < 0) return;
  if (event.key === 'Delete') {
    event.preventDefault();
    closeTab(keyPath(labels[at].closest('.board-tab').dataset.path));
    return;
  }
  const next = tabKeyIndex(event.key, at, labels.length);
  if (next === null) return;
  event.preventDefault();
  labels[next].focus();
}

export function switchTabBy(step) {
  if (ws.tabs.length < 2 || ws.syncedDraft) return undefined;
  const next = tabAfter(workspace.boardTabGroups().flat(), ws.path, step);
  return next ? openTabPage(next.path) : undefined;
}

export function showTabPicker() {
  if (!ws.syncedDraft) $('#tab-add')?.click();
}

export function closeCurrentTab() {
  return ws.syncedDraft ? undefined : closeTab(ws.path);
}

// Hooks the tab list's keys and scrolling, and keeps the open page's tab in view when the list is resized.
export function mountBoardTabs(list) {
  bar.list = list;
  list.addEventListener('keydown', onTabKey);
  list.addEventListener('scroll', closeHoverMenu, { passive: true });
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => list.querySelector('.board-tab.active')?.scrollIntoView({ block: 'nearest', inline: 'nearest' }))
      .observe(list);
  }
}
