// The page outline: a toggle and a flyout listing the page's titles (those inside synced groups too), with
// jumps to the first landmark and to the end of the page. It opens while the mouse rests on it or when pinned
// by a click, and rebuilds its list only when the titles' text, level or order change.
import { bus } from '../core/bus.js';
import { h, icon } from '../core/util.js';
import { inlinePlainText } from '../core/markdown.js';
import { titleLevel } from '../cards/kinds.js';
import { ws } from '../core/workspace.js';
import { outlineLandmarks, revealPageEnd } from '../canvas/canvas.js';

export const CLOSE_DELAY = 140;
const NO_TEXT = 'Título sem texto';

// Landmarks in reading order: top to bottom, then left to right; equal positions keep the page's order.
export function sortLandmarks(landmarks) {
  return [...(landmarks || [])].sort((a, b) => a.y - b.y || a.x - b.x);
}

export function titleText(body) {
  return inlinePlainText(String(body ?? '')).replace(/\s+/g, ' ').trim() || NO_TEXT;
}

// The target of "Ir ao início": the first banner, else the first title.
export function firstLandmark(sorted) {
  return sorted.find((mark) => mark.kind === 'banner') ?? sorted.find((mark) => mark.kind === 'title') ?? null;
}

// Follows the landmarks; `changed` tells whether the list of titles must be drawn again.
export function createOutlineState() {
  let signature = null;
  return {
    update(landmarks) {
      const sorted = sortLandmarks(landmarks);
      const titles = sorted.filter((mark) => mark.kind === 'title');
      const entries = titles.map((mark) => ({ level: titleLevel(mark.card), text: titleText(mark.card?.body) }));
      const next = JSON.stringify(entries.map((e) => [e.level, e.text]));
      const changed = next !== signature;
      signature = next;
      return { first: firstLandmark(sorted), titles, entries, changed };
    },
  };
}

export function initBoardOutline(root = document.getElementById('board-outline'),
  { landmarks = outlineLandmarks, revealEnd = revealPageEnd } = {}) {
  if (!root) return null;
  const model = createOutlineState();
  const view = { open: false, pinned: false, timer: 0, titles: [], first: null };

  const toggle = h('button', { type: 'button', class: 'outline-toggle', title: 'Sumário', 'aria-label': 'Sumário',
    'aria-expanded': 'false', 'aria-controls': 'board-outline-panel', html: icon('outline', 18) });
  const list = h('ol', { class: 'outline-list', 'aria-label': 'Títulos do board' });
  const start = h('button', { type: 'button', class: 'outline-jump' }, 'Ir ao início');
  const end = h('button', { type: 'button', class: 'outline-jump' }, 'Ir ao fim');
  const panel = h('div', { id: 'board-outline-panel', class: 'outline-panel', hidden: true },
    list, h('div', { class: 'outline-actions' }, start, end));
  root.replaceChildren(toggle, panel);

  const focusInside = () => root.contains(document.activeElement);

  function open() {
    clearTimeout(view.timer);
    if (view.open || root.hidden) return;
    view.open = true;
    panel.hidden = false;
    root.classList.add('open');
    toggle.setAttribute('aria-expanded', 'true');
  }

  function close() {
    clearTimeout(view.timer);
    view.pinned = false;
    if (!view.open) return;
    view.open = false;
    panel.hidden = true;
    root.classList.remove('open');
    toggle.setAttribute('aria-expanded', 'false');
  }

  function closeLater() {
    clearTimeout(view.timer);
    view.timer = setTimeout(() => {
      if (!view.pinned && !focusInside()) close();
    }, CLOSE_DELAY);
  }

  function jump(reveal) {
    if (ws.objectBusy) return;
    close();
    toggle.focus();
    reveal?.();
  }

  function drawList(entries) {
    list.replaceChildren(...entries.map((entry, i) => {
      const item = h('button', { type: 'button', class: 'outline-entry', title: entry.text }, entry.text);
      item.addEventListener('click', () => jump(() => view.titles[i]?.reveal()));
      return h('li', { 'data-level': entry.level }, item);
    }));
  }

  function refresh() {
    const state = model.update(landmarks());
    view.titles = state.titles;
    view.first = state.first;
    if (state.changed) drawList(state.entries);
    list.hidden = state.entries.length === 0;
    if (!state.first) close();
    root.hidden = !state.first;
  }

  toggle.addEventListener('click', () => {
    if (view.pinned) {
      close();
      return;
    }
    open();
    view.pinned = view.open;
  });
  start.addEventListener('click', () => jump(() => view.first?.reveal()));
  end.addEventListener('click', () => jump(revealEnd));

  root.addEventListener('pointerenter', (e) => {
    if (e.pointerType === 'mouse') open();
  });
  root.addEventListener('pointerleave', (e) => {
    if (e.pointerType === 'mouse' && view.open) closeLater();
  });
  // A press on the panel's background keeps the focus where it is, so it does not count as leaving.
  panel.addEventListener('mousedown', (e) => {
    if (!(e.target instanceof Element && e.target.closest('button'))) e.preventDefault();
  });
  root.addEventListener('focusout', (e) => {
    if (!(e.relatedTarget instanceof Node && root.contains(e.relatedTarget))) close();
  });
  root.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      const had = view.open;
      close();
      if (!had) return;
      e.preventDefault();
      e.stopPropagation();
      toggle.focus();
    } else if (e.key === 'Enter') {
      e.stopPropagation();
    }
  });
  document.addEventListener('pointerdown', (e) => {
    if (view.open && !(e.target instanceof Node && root.contains(e.target))) close();
  }, true);

  bus.on('board:opened', () => {
    close();
    refresh();
  });
  bus.on('board:changed', refresh);
  bus.on('synced:rendered', refresh);
  refresh();
  return { refresh, open, close };
}
