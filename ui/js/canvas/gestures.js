// What the pointer does on the canvas: pan, marquee, card drag with snapping and attached cards, resize,
// creation by click and drag, double clicks, the Space flag and the snap guides.
import { bus } from '../core/bus.js';
import { declareHooks } from '../core/hooks.js';
import { cardType, tool as toolDef } from '../core/registry.js';
import { h, toast } from '../core/util.js';
import { attachedCardIds, findCardSnap, findVerticalInsertion, planDropInsertion } from '../core/layout.js';
import * as workspace from '../core/workspace.js';
import * as camera from './camera.js';
import { selection, state } from './canvas-state.js';

// The renderer's entry points, handed over when the canvas installs the gestures.
let view = null;
const cardNode = (id) => view.cardNode(id);
const markSelection = (...args) => view.markSelection(...args);
const renderBoard = () => view.renderBoard();
const select = (...args) => view.select(...args);
const setTool = (id) => view.setTool(id);

const { ws } = workspace;
const DRAG_THRESHOLD = 4;
const CREATE_THRESHOLD = 8;
const FIELD = 'textarea, input, select, [contenteditable="true"], [contenteditable=""], [data-no-drag]';

let viewport = null;
let guidesLayer = null;
// Handlers of other canvas features (lines, format painter, paste menu, crop), registered by their modules.
export const gestureHooks = declareHooks('gestureHooks', {});

const cards = () => ws.board?.cards || [];
const findCard = (id) => cards().find((c) => c.id === id);
const isLocked = (c) => c?.props?.locked === 'true';

// Nearest multiple of the grid step; exact halves go up.
export function snapToGrid(value, step) {
  return Math.floor(value / step + 0.5) * step;
}

function gridOn(ev) {
  return ws.settings?.snap !== false && !(ev && ev.altKey);
}

export function gridSnap(value, ev) {
  const step = Number(ws.settings?.grid) || 24;
  return gridOn(ev) ? snapToGrid(value, step) : value;
}

function cardSnapOn(ev) {
  return ws.settings?.snapCards !== false && !ev.altKey;
}

function viewportPoint(ev) {
  const r = viewport.getBoundingClientRect();
  return { x: ev.clientX - r.left, y: ev.clientY - r.top, width: r.width, height: r.height };
}

// Runs a gesture: move and end handlers on the window until the press's pointer is released.
export function track(ev, { move, up, cancel }) {
  const id = ev.pointerId;
  const page = ws.board?.id;
  let live = true;
  const stop = () => {
    live = false;
    window.removeEventListener('pointermove', onMove, true);
    window.removeEventListener('pointerup', onUp, true);
    window.removeEventListener('pointercancel', onCancel, true);
    window.removeEventListener('blur', onCancel);
    offOpened();
  };
  const onMove = (e) => {
    if (e.pointerId !== id) return;
    if (ws.board?.id !== page) return onCancel();
    move(e);
  };
  const onUp = (e) => {
    if (e.pointerId !== id) return;
    stop();
    if (ws.board?.id !== page) return cancel?.();
    up(e);
  };
  const onCancel = () => {
    if (!live) return;
    stop();
    cancel?.();
  };
  const offOpened = bus.on('board:opened', onCancel);
  window.addEventListener('pointermove', onMove, true);
  window.addEventListener('pointerup', onUp, true);
  window.addEventListener('pointercancel', onCancel, true);
  window.addEventListener('blur', onCancel);
  return onCancel;
}

export function setInteracting(flag) {
  state.interacting = flag;
  bus.emit('canvas:interacting', flag);
}

// ---- pan ----

function startPan(ev, { byRight = false } = {}) {
  const start = { x: ev.clientX, y: ev.clientY, vx: camera.view.x, vy: camera.view.y };
  let moving = !byRight;
  let frame = 0;
  viewport.classList.add('panning');
  const paint = (e) => {
    frame = 0;
    camera.view.x = start.vx + (e.clientX - start.x);
    camera.view.y = camera.limitUpwardPan(start.vy + (e.clientY - start.y));
    viewport.classList.add('dragging-view');
    camera.applyView();
  };
  const end = () => {
    cancelAnimationFrame(frame);
    viewport.classList.remove('panning', 'dragging-view');
    setInteracting(false);
  };
  track(ev, {
    move(e) {
      if (!moving && (e.clientX - start.x) ** 2 + (e.clientY - start.y) ** 2 >= DRAG_THRESHOLD ** 2) moving = true;
      if (!moving) return;
      if (!state.interacting) setInteracting(true);
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => paint(e));
    },
    up(e) {
      end();
      if (byRight && !moving) gestureHooks.openPasteMenu?.(e);
    },
    cancel: end,
  });
}

// ---- marquee ----

// Screen pixels per millisecond the view pans with the pointer at `pos` along an axis of length `len`:
// nothing in the middle, growing quadratically over the last min(48, len/3) pixels towards each edge.
export function edgePanSpeed(pos, len) {
  const m = Math.min(48, len / 3);
  if (!(m > 0)) return 0;
  const clamp = (v) => Math.min(Math.max(v, 0), 1);
  const e = clamp(1 - pos / m) - clamp(1 - (len - pos) / m);
  return Math.sign(e) * e * e * 1.2;
}

function overlapsStrict(c, r) {
  return c.x < r.x2 && c.x + c.w > r.x1 && c.y < r.y2 && c.y + c.h > r.y1;
}

function startMarquee(ev) {
  const anchor = camera.screenToWorld(ev.clientX, ev.clientY);
  const before = [...selection];
  const base = ev.shiftKey ? before : [];
  const pressX = ev.clientX;
  const pressY = ev.clientY;
  let started = false;
  let last = { clientX: ev.clientX, clientY: ev.clientY };
  let covered = '';
  let rect = null;
  let frame = 0;
  let edgeTime = 0;
  let edgeMoved = false;
  viewport.setPointerCapture?.(ev.pointerId);

  const update = () => {
    edgePan();
    const p = viewportPoint(last);
    const px = Math.min(Math.max(p.x, 0), p.width);
    const py = Math.min(Math.max(p.y, 0), p.height);
    const a = { x: anchor.x * camera.view.zoom + camera.view.x, y: anchor.y * camera.view.zoom + camera.view.y };
    const ax = Math.min(Math.max(a.x, 0), p.width);
    const ay = Math.min(Math.max(a.y, 0), p.height);
    Object.assign(rect.style, { left: `${Math.min(ax, px)}px`, top: `${Math.min(ay, py)}px`,
      width: `${Math.abs(px - ax)}px`, height: `${Math.abs(py - ay)}px` });
    const bx = (px - camera.view.x) / camera.view.zoom;
    const by = (py - camera.view.y) / camera.view.zoom;
    const r = { x1: Math.min(anchor.x, bx), y1: Math.min(anchor.y, by), x2: Math.max(anchor.x, bx), y2: Math.max(anchor.y, by) };
    const list = cards().filter((c) => c.type !== 'arrow' && overlapsStrict(c, r)).map((c) => c.id);
    const key = list.join('\u0001');
    if (key !== covered) {
      covered = key;
      select([...base, ...list]);
    }
  };
  const edgePan = () => {
    const p = viewportPoint(last);
    const now = performance.now();
    const dt = edgeTime ? Math.min(32, now - edgeTime) : 16;
    edgeTime = now;
    const sx = edgePanSpeed(p.x, p.width) * (edgeMoved ? dt : 16);
    const sy = edgePanSpeed(p.y, p.height) * (edgeMoved ? dt : 16);
    edgeMoved = sx !== 0 || sy !== 0;
    if (!edgeMoved) {
      viewport.classList.remove('dragging-view');
      return;
    }
    camera.view.x += sx;
    camera.view.y = camera.limitUpwardPan(camera.view.y + sy);
    viewport.classList.add('dragging-view');
    // The view change queues the next step.
    camera.applyView();
  };
  // Pointer moves and view changes (the edge pan's own, a wheel, a reveal) update once per frame.
  const schedule = () => {
    if (!rect || frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      if (rect) update();
    });
  };
  const offView = bus.on('view:changed', schedule);
  const offTool = bus.on('tool:changed', () => finish(false));
  const finish = (keep) => {
    offView();
    offTool();
    cancelAnimationFrame(frame);
    rect?.remove();
    rect = null;
    viewport.classList.remove('dragging-view');
    if (started) {
      setInteracting(false);
      if (!keep) select(before, { includeGroup: false });
    }
  };
  const abort = track(ev, {
    move(e) {
      last = { clientX: e.clientX, clientY: e.clientY };
      if (!started) {
        if (Math.hypot(e.clientX - pressX, e.clientY - pressY) < DRAG_THRESHOLD) return;
        started = true;
        setInteracting(true);
        rect = h('div', { class: 'marquee' });
        viewport.append(rect);
      }
      schedule();
    },
    up(e) {
      last = { clientX: e.clientX, clientY: e.clientY };
      if (started) {
        cancelAnimationFrame(frame);
        frame = 0;
        update();
        finish(true);
      } else {
        finish(true);
        if (!ev.shiftKey) select([]);
      }
    },
    cancel: () => finish(false),
  });
  // Losing the capture (another element took the pointer) ends the gesture like a cancel.
  const onLost = (e) => {
    if (e.pointerId !== ev.pointerId) return;
    viewport.removeEventListener('lostpointercapture', onLost);
    abort();
  };
  viewport.addEventListener('lostpointercapture', onLost);
}

// ---- snap guides ----

function drawGuides(snap, box) {
  guidesLayer?.replaceChildren();
  if (!guidesLayer || !snap) return;
  const { zoom, x: ox, y: oy } = camera.view;
  const line = (x1, y1, x2, y2) => {
    const el = h('div', { class: 'snap-guide' });
    Object.assign(el.style, { left: `${x1}px`, top: `${y1}px`, width: `${Math.max(1, x2 - x1)}px`,
      height: `${Math.max(1, y2 - y1)}px` });
    guidesLayer.append(el);
  };
  if (snap.x) {
    const t = snap.x.target;
    const sx = snap.x.at * zoom + ox;
    const top = Math.min(box.y, t.y) * zoom + oy - 4;
    const bottom = Math.max(box.y + box.h, t.y + t.h) * zoom + oy + 4;
    line(sx, top, sx + 1, bottom);
  }
  if (snap.y) {
    const t = snap.y.target;
    const sy = snap.y.at * zoom + oy;
    const left = Math.min(box.x, t.x) * zoom + ox - 4;
    const right = Math.max(box.x + box.w, t.x + t.w) * zoom + ox + 4;
    line(left, sy, right, sy + 1);
  }
}

function boundsOf(list) {
  const x1 = Math.min(...list.map((c) => c.x));
  const y1 = Math.min(...list.map((c) => c.y));
  return { x: x1, y: y1, w: Math.max(...list.map((c) => c.x + c.w)) - x1, h: Math.max(...list.map((c) => c.y + c.h)) - y1 };
}

// The cards a drag of `pressed` carries: the pressed card alone when individual; else the selected cards
// (unlocked unless copying) with, for a move, the cards attached to them, the contents of moved frames and
// the unlocked members of their groups.
export function movingCards(list, selected, pressed, { individual = false, copy = false, attach = true } = {}) {
  const sources = individual ? [pressed] : list.filter((c) => selected.has(c.id) && c.type !== 'arrow' && (copy || !isLocked(c)));
  if (individual || copy) return sources;
  const set = attach ? attachedCardIds(list, sources.map((c) => c.id)) : new Set(sources.map((c) => c.id));
  for (const frame of list.filter((c) => set.has(c.id) && c.type === 'frame')) {
    for (const c of list) {
      if (c.type !== 'arrow' && !isLocked(c) && !set.has(c.id) && centreInside(c, frame)) set.add(c.id);
    }
  }
  const groups = new Set(list.filter((c) => set.has(c.id) && c.props?.groupId).map((c) => c.props.groupId));
  for (const c of list) if (groups.has(c.props?.groupId) && !isLocked(c)) set.add(c.id);
  return list.filter((c) => set.has(c.id));
}

const centreInside = (c, f) => {
  const cx = c.x + c.w / 2;
  const cy = c.y + c.h / 2;
  return cx >= f.x && cx <= f.x + f.w && cy >= f.y && cy <= f.y + f.h;
};

// ---- card drag ----

const DROP_INSET = 12;

// The page card (a sub-page or a shortcut) under the pointer that a dragged set would be moved into.
export function dropPageAt(clientX, clientY, movingIds) {
  for (const el of document.elementsFromPoint(clientX, clientY)) {
    const cardEl = el.closest?.('.card[data-id]');
    if (!cardEl) continue;
    const target = findCard(cardEl.dataset.id);
    if (!target || target.type !== 'board' || movingIds.has(target.id)) continue;
    if (!target.props?.ref && !target.props?.target) continue;
    const r = cardEl.getBoundingClientRect();
    const inside =
      clientX > r.left + DROP_INSET && clientX < r.right - DROP_INSET &&
      clientY > r.top + DROP_INSET && clientY < r.bottom - DROP_INSET;
    return inside ? { card: target, el: cardEl } : null;
  }
  return null;
}

// Moves (or copies) the dragged cards into the page a page card leads to, through the objects service.
async function dropIntoPage(pageCard, ids, copy) {
  try {
    const info = await workspace.resolveBoardReference(pageCard);
    const path = info.path ?? [];
    if (path.join('/') === (ws.path || []).join('/')) throw new Error('Este atalho aponta para a página atual.');
    if (!gestureHooks.transferCards) throw new Error('Mover cartões para outra página ainda não está disponível.');
    await gestureHooks.transferCards(ids, path, { copy });
    toast(copy ? 'Copiado para a página.' : 'Movido para a página.');
  } catch (error) {
    toast(error?.message ?? String(error), 'error');
  }
}


function startCardDrag(ev, card) {
  const individual = ev.shiftKey;
  const copy = (ev.ctrlKey || ev.metaKey) && !ev.shiftKey;
  const wasSelected = selection.has(card.id);
  const multiple = selection.size > 1;
  if (!individual && !wasSelected) select([card.id]);
  const lockedStill = isLocked(card) && !copy && !individual;
  const moving = movingCards(cards(), selection, card, { individual, copy, attach: cardSnapOn(ev) });
  const movingIds = new Set(moving.map((c) => c.id));
  const targets = individual ? [] : cards().filter((c) => c.type !== 'arrow' && c.w > 0 && c.h > 0 && (copy || !movingIds.has(c.id)));
  const origin = new Map(moving.map((c) => [c.id, { x: c.x, y: c.y }]));
  const press = { x: ev.clientX, y: ev.clientY };
  let started = false;
  let applied = { dx: 0, dy: 0 };
  let planned = [];
  let outlines = [];
  let dropPage = null;
  const highlight = (next) => {
    if (dropPage?.el === next?.el) return (dropPage = next);
    dropPage?.el.classList.remove('drop-folder');
    next?.el.classList.add('drop-folder');
    dropPage = next;
  };

  const place = () => {
    for (const c of moving) {
      const o = origin.get(c.id);
      if (copy) continue;
      c.x = o.x + applied.dx;
      c.y = o.y + applied.dy;
      const node = cardNode(c.id);
      if (node) {
        node.el.style.left = `${c.x}px`;
        node.el.style.top = `${c.y}px`;
      }
    }
    if (copy) {
      outlines.forEach((el, i) => {
        const o = origin.get(moving[i].id);
        el.style.left = `${(o.x + applied.dx) * camera.view.zoom + camera.view.x}px`;
        el.style.top = `${(o.y + applied.dy) * camera.view.zoom + camera.view.y}px`;
      });
    }
    bus.emit('canvas:cards-moved', movingIds);
  };
  const putBack = () => {
    applied = { dx: 0, dy: 0 };
    place();
  };
  const end = () => {
    for (const el of outlines) el.remove();
    outlines = [];
    guidesLayer?.replaceChildren();
    dropPage?.el.classList.remove('drop-folder');
    if (started) setInteracting(false);
  };

  track(ev, {
    move(e) {
      if (lockedStill || !moving.length) return;
      if (!started) {
        if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < DRAG_THRESHOLD) return;
        started = true;
        if (individual) select([card.id], { includeGroup: false });
        setInteracting(true);
        if (copy) {
          outlines = moving.map((c) => {
            const el = h('div', { class: 'marquee create' });
            Object.assign(el.style, { width: `${c.w * camera.view.zoom}px`, height: `${c.h * camera.view.zoom}px` });
            viewport.append(el);
            return el;
          });
        }
      }
      highlight(individual || e.altKey || ws.syncedDraft ? null : dropPageAt(e.clientX, e.clientY, movingIds));
      const dx = (e.clientX - press.x) / camera.view.zoom;
      const dy = (e.clientY - press.y) / camera.view.zoom;
      const o = origin.get(card.id) ?? origin.values().next().value;
      const gx = gridSnap(o.x + dx, e) - o.x;
      const gy = gridSnap(o.y + dy, e) - o.y;
      let snap = null;
      planned = [];
      const from = boundsOf(moving.map((c) => ({ ...c, ...origin.get(c.id) })));
      if (!individual && cardSnapOn(e)) {
        snap = findCardSnap({ ...from, x: from.x + dx, y: from.y + dy }, targets, camera.view.zoom);
      }
      applied = { dx: snap?.x ? dx + snap.x.offset : gx, dy: snap?.y ? dy + snap.y.offset : gy };
      if (snap && moving.length === 1 && moving[0].type !== 'frame') {
        const box = { ...from, x: from.x + applied.dx, y: from.y + applied.dy };
        const pointer = camera.screenToWorld(e.clientX, e.clientY);
        const slot = findVerticalInsertion(box, targets, pointer.y, snap.y, camera.view.zoom);
        const plan = slot && planDropInsertion({ ...box, y: slot.y }, targets);
        if (plan && !(copy && plan.some((m) => movingIds.has(m.card.id)))) {
          applied.dy = slot.y - from.y;
          planned = plan;
          snap.y = { offset: 0, at: slot.y, target: slot.upper };
        }
      }
      place();
      if (dropPage) guidesLayer?.replaceChildren();
      else drawGuides(snap, { ...from, x: from.x + applied.dx, y: from.y + applied.dy });
    },
    up(e) {
      if (!started) {
        end();
        if (individual && Math.hypot(e.clientX - press.x, e.clientY - press.y) <= DRAG_THRESHOLD) {
          if (selection.has(card.id)) {
            const g = card.props?.groupId;
            for (const c of cards()) if (c.id === card.id || (g && c.props?.groupId === g)) selection.delete(c.id);
            markSelection();
            bus.emit('selection:changed', selection);
          } else {
            select([card.id], { add: true });
          }
        } else if (!individual && wasSelected && multiple) {
          select([card.id]);
        }
        return;
      }
      const target = dropPage?.card;
      end();
      if (target) {
        if (!copy) putBack();
        dropIntoPage(target, moving.map((c) => c.id), copy);
        return;
      }
      if (copy) {
        const delta = { ...applied };
        const placeOf = (c) => {
          const o = origin.get(c.id) ?? c;
          return { x: o.x + delta.dx, y: o.y + delta.dy };
        };
        const moves = planned;
        gestureHooks.duplicateCards?.(moving, placeOf, { beforeCommit: () => { for (const m of moves) m.card.y = m.y; } });
        return;
      }
      for (const m of planned) m.card.y = m.y;
      workspace.commit?.('mover');
      renderBoard();
    },
    cancel() {
      if (started && !copy) putBack();
      end();
    },
  });
}

// ---- resize ----

// The box after dragging `edge` (n, s, e, w or a corner such as se) by (dx, dy) board units: widths snap and
// keep the minimum; a corner drag keeps the aspect ratio when asked; heights stay between the minimum (plus
// an image frame's title header) and the kind's maximum; west and north edges keep the opposite side put.
export function resizeBox(start, edge, dx, dy, { min, header = 0, maxH = Infinity, keepRatio = false, snap = (v) => v }) {
  const horizontal = /[ew]/.test(edge);
  const vertical = /[ns]/.test(edge);
  const box = { ...start };
  if (horizontal) {
    box.w = Math.max(min.w, snap(start.w + (edge.includes('w') ? -dx : dx)));
    if (edge.includes('w')) box.x = start.x + start.w - box.w;
  }
  const ratio = horizontal && vertical && keepRatio;
  if (ratio || vertical) {
    const hgt = ratio ? Math.round(box.w / (start.w / start.h)) : snap(start.h + (edge.includes('n') ? -dy : dy));
    box.h = Math.min(Math.max(hgt, min.h + header), maxH);
    if (edge.includes('n')) box.y = start.y + start.h - box.h;
  }
  return box;
}

function startResize(ev, card, edge) {
  if (isLocked(card)) return;
  if (!selection.has(card.id)) select([card.id]);
  const node = cardNode(card.id);
  const def = cardType(card.type) ?? {};
  const min = node?.ctrl?.minimumSize ?? def.minSize ?? { w: 72, h: 48 };
  const start = { x: card.x, y: card.y, w: card.w, h: card.h };
  const press = { x: ev.clientX, y: ev.clientY };
  const header = card.type === 'image-frame' && card.props?.imageTitle ? 34 : 0;
  const maxH = def.maxSize?.h ?? Infinity;
  setInteracting(true);
  const apply = (box) => {
    Object.assign(card, box);
    if (node) {
      node.el.style.left = `${card.x}px`;
      node.el.style.top = `${card.y}px`;
      node.el.style.width = `${card.w}px`;
      node.el.style.height = `${card.h}px`;
      node.w = card.w;
      node.h = card.h;
      node.ctrl.resized?.(card);
    }
    bus.emit('canvas:cards-moved', new Set([card.id]));
  };
  track(ev, {
    move(e) {
      const dx = (e.clientX - press.x) / camera.view.zoom;
      const dy = (e.clientY - press.y) / camera.view.zoom;
      const keepRatio = e.shiftKey || card.type === 'image' || card.type === 'image-frame';
      apply(resizeBox(start, edge, dx, dy, { min, header, maxH, keepRatio, snap: (v) => gridSnap(v, e) }));
    },
    up() {
      setInteracting(false);
      if (card.w !== start.w || card.h !== start.h || card.x !== start.x || card.y !== start.y) {
        if (card.type === 'doc' && card.props) delete card.props.docSize;
        workspace.commit?.('redimensionar');
      }
      renderBoard();
    },
    cancel() {
      setInteracting(false);
      apply(start);
    },
  });
}

// ---- creation ----

export async function createCard(kind, box = {}, init) {
  const def = cardType(kind);
  if (!def) throw new Error(`tipo de card desconhecido: ${kind}`);
  const page = ws.board?.id;
  const content = init ?? (def.create ? await def.create({ rect: box }) : null) ?? {};
  if (content.cancel || ws.board?.id !== page) return null;
  let { w, h: height } = box;
  if (!(w > 0) || !(height > 0)) {
    const r = viewport?.getBoundingClientRect?.() ?? { width: 1280, height: 800 };
    const size = def.initialSize ? def.initialSize({ width: r.width, height: r.height }) : def.size;
    w = size?.w ?? 288;
    height = size?.h ?? 192;
  }
  if (def.maxSize?.h) height = Math.min(height, def.maxSize.h);
  const card = workspace.addCard?.({
    type: kind, x: box.x ?? 0, y: box.y ?? 0, w, h: height, props: content.props ?? {}, body: content.body ?? '',
  });
  if (!card) return null;
  workspace.commit?.(`criar ${def.label}`);
  renderBoard();
  select([card.id]);
  if (content.edit !== false) setTimeout(() => cardNode(card.id)?.ctrl.edit?.(), 30);
  return card;
}

function startCreate(ev, def) {
  const press = camera.screenToWorld(ev.clientX, ev.clientY);
  const startClient = { x: ev.clientX, y: ev.clientY };
  const canDrag = !def.action && def.create?.drag !== false;
  let dragging = false;
  let rect = null;
  let last = ev;
  const done = async (e) => {
    rect?.remove();
    setTool('select');
    try {
      if (def.action) {
        await def.action({ x: gridSnap(press.x, e), y: gridSnap(press.y, e) });
        return;
      }
      const kind = def.create.cardType;
      const kindDef = cardType(kind);
      if (dragging) {
        const end = camera.screenToWorld(e.clientX, e.clientY);
        const x = gridSnap(Math.min(press.x, end.x), e);
        const y = gridSnap(Math.min(press.y, end.y), e);
        const min = kindDef?.minSize ?? { w: 72, h: 48 };
        await createCard(kind, { x, y, w: Math.max(min.w, gridSnap(Math.abs(end.x - press.x), e)),
          h: Math.max(min.h, gridSnap(Math.abs(end.y - press.y), e)) });
      } else {
        const box = { x: gridSnap(press.x, e), y: gridSnap(press.y, e) };
        if (!kindDef?.initialSize && kindDef?.size) Object.assign(box, kindDef.size);
        await createCard(kind, box);
      }
    } catch (error) {
      toast(`Não foi possível criar: ${error?.message ?? error}`, 'error');
      workspace.log?.('error', `criar card: ${error?.message ?? error}`);
    }
  };
  track(ev, {
    move(e) {
      last = e;
      if (!canDrag) return;
      if (!dragging && Math.hypot(e.clientX - startClient.x, e.clientY - startClient.y) < CREATE_THRESHOLD) return;
      if (!dragging) {
        dragging = true;
        rect = h('div', { class: 'marquee create' });
        viewport.append(rect);
      }
      const p = viewportPoint(e);
      const a = viewportPoint({ clientX: startClient.x, clientY: startClient.y });
      Object.assign(rect.style, { left: `${Math.min(a.x, p.x)}px`, top: `${Math.min(a.y, p.y)}px`,
        width: `${Math.abs(p.x - a.x)}px`, height: `${Math.abs(p.y - a.y)}px` });
    },
    up: (e) => done(e),
    cancel: () => {
      rect?.remove();
      void last;
    },
  });
}

// ---- dispatch ----

function onPointerDown(ev) {
  camera.stopViewAnimation();
  if (ev.button === 2) state.backgroundRight = false;
  if (ws.objectBusy) return;
  if (ev.button === 1 || (ev.button === 0 && state.space)) {
    ev.preventDefault();
    startPan(ev);
    return;
  }
  if (ev.button !== 0 && ev.button !== 2) return;
  const target = ev.target instanceof Element ? ev.target : null;
  if (target?.closest('.line-handle')) return ev.button === 0 ? gestureHooks.dragLinePoint?.(ev) : undefined;
  const def = toolDef(state.tool);
  // A context link may start from inside a card's text field.
  const linksFromField = def?.mode === 'arrow' && state.lineVariant === 'context';
  if (target?.closest(FIELD) && !linksFromField) return;
  // A select box of the selection bar would otherwise keep the keys meant for the canvas.
  const focused = document.activeElement;
  if (ev.button === 0 && focused instanceof HTMLSelectElement && focused.closest('#sel-bar')) focused.blur();
  const cardEl = target?.closest('.card[data-id]');
  const card = cardEl ? findCard(cardEl.dataset.id) : null;
  const arrowEl = target?.closest('[data-arrow]');
  if (ev.button === 2) {
    if (!card && !arrowEl) {
      state.backgroundRight = true;
      startPan(ev, { byRight: true });
    }
    return;
  }
  if (def?.mode === 'draw') return gestureHooks.startDrawing?.(ev);
  if (def?.mode === 'arrow') return gestureHooks.startLine?.(ev, card);
  if (def?.create || def?.action) {
    ev.preventDefault();
    return startCreate(ev, def);
  }
  const handle = target?.closest('.resize, .shape-resize');
  if (card && handle) {
    ev.preventDefault();
    return startResize(ev, card, handle.classList.contains('resize') ? 'se' : handle.dataset.edge);
  }
  if (card) return startCardDrag(ev, card);
  if (arrowEl) return select([arrowEl.dataset.arrow], { add: ev.shiftKey });
  ev.preventDefault();
  startMarquee(ev);
}

function onDoubleClick(ev) {
  if (state.tool !== 'select') return gestureHooks.lineDoubleClick?.(ev);
  const target = ev.target instanceof Element ? ev.target : null;
  if (!target || target.closest('.line-handle')) return;
  const arrowEl = target.closest('[data-arrow]');
  if (arrowEl) return gestureHooks.insertBend?.(ev, arrowEl.dataset.arrow);
  const cardEl = target.closest('.card[data-id]');
  if (cardEl) {
    const card = findCard(cardEl.dataset.id);
    if (card?.type === 'line') return gestureHooks.insertBend?.(ev, card.id);
    if ((card?.type === 'image' || card?.type === 'image-frame') && !target.closest('.resize, [data-no-drag]')) {
      gestureHooks.openCrop?.(card);
    }
    return;
  }
  if (target.closest(FIELD)) return;
  const p = camera.screenToWorld(ev.clientX, ev.clientY);
  createCard('note', { x: gridSnap(p.x, ev), y: gridSnap(p.y, ev) }).catch((error) => {
    toast(`Não foi possível criar: ${error?.message ?? error}`, 'error');
  });
}

const CONTROL_MENU_KINDS = new Set(['database', 'database-query', 'doc', 'code', 'table']);
const CARD_CONTROL = 'button, a, [role="button"], [role="separator"], .scroll-dots';

// The controls inside these cards answer a right click themselves (or not at all); their top grip stays the card's.
function ownsControlMenu(cardEl, target) {
  if (!CONTROL_MENU_KINDS.has(findCard(cardEl.dataset.id ?? '')?.type)) return false;
  const control = target.closest(CARD_CONTROL);
  return Boolean(control && cardEl.contains(control) && !control.classList.contains('card-grip-top'));
}

function onContextMenu(ev) {
  if (ev.defaultPrevented) return;
  if (state.backgroundRight) {
    state.backgroundRight = false;
    ev.preventDefault();
    return;
  }
  const target = ev.target instanceof Element ? ev.target : null;
  if (target?.closest('textarea, input, [contenteditable="true"]')) return;
  ev.preventDefault();
  if (ws.objectBusy || state.tool !== 'select') return;
  const cardEl = target?.closest('.card[data-id]') ?? target?.closest('[data-arrow]');
  if (!cardEl) return gestureHooks.openPasteMenu?.(ev);
  if (ownsControlMenu(cardEl, target)) return;
  const id = cardEl.dataset.id ?? cardEl.dataset.arrow;
  if (!selection.has(id)) select([id]);
  gestureHooks.openBlockMenu?.(ev, id);
}

function onKeyDown(ev) {
  if (ev.code !== 'Space' || ev.ctrlKey || ev.altKey || ev.metaKey || state.space) return;
  const t = ev.target instanceof Element ? ev.target : null;
  if (t?.closest('textarea, input, select, button, [contenteditable="true"], .graph-view')) return;
  state.space = true;
  viewport.classList.add('space');
  ev.preventDefault();
}

function onKeyUp(ev) {
  if (ev.code !== 'Space' || !state.space) return;
  state.space = false;
  viewport.classList.remove('space');
}

// Moves the selected unlocked cards by (dx, dy) and commits when anything moved.
export function nudgeSelection(dx, dy) {
  let moved = false;
  for (const c of cards()) {
    if (!selection.has(c.id) || c.type === 'arrow' || isLocked(c)) continue;
    c.x += dx;
    c.y += dy;
    moved = true;
  }
  if (!moved) return;
  workspace.commit?.('mover');
  renderBoard();
}

export function installGestures(viewportEl, guides, canvasView) {
  view = canvasView;
  viewport = viewportEl;
  guidesLayer = guides;
  viewport.addEventListener('pointerdown', onPointerDown);
  viewport.addEventListener('dblclick', onDoubleClick);
  viewport.addEventListener('contextmenu', onContextMenu);
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
}
