// Arrows and free lines on the canvas: their drawing in the arrow layer, the line tool with its variants
// (straight lines by a drag, moldable lines click by click), the point handles, bends and the line
// properties the selection bar offers.
import { bus } from '../core/bus.js';
import { clipToRect } from '../core/layout.js';
import {
  LINE_TOOLS, attachLineEndpoints, encodeLinePoints, freeLineGeometry, hasLineHead, insertionIndex, isContextLink,
  isCurved, isLine, isLineSmooth, isLocked, lineHeadControl, lineRouteControl, lineSmoothControl, lineTool,
  worldLinePoints,
} from '../core/lines.js';
import { h, icon, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { lineSvg, paintLine } from '../cards/lines.js';
import { menu } from '../dialogs/modal.js';
import * as camera from './camera.js';
import { selection, state } from './canvas-state.js';
import { applyObjectColor } from './colors.js';
import { gestureHooks, gridSnap, setInteracting, track } from './gestures.js';

const { ws } = workspace;
const MIN_LINE_PX = 3;
const CURVE_GUIDE = 'Clique para marcar cada ponto. Enter ou duplo clique para concluir.';
const FIELD = 'textarea, input, select, [contenteditable="true"], [contenteditable=""]';

let view = null;
const layers = { viewport: null, arrows: null, draft: null, controls: null, guide: null };

const cards = () => ws.board?.cards || [];
const findCard = (id) => (id ? workspace.findCard?.(id) ?? null : null);
const zoom = () => camera.view.zoom || 1;
const screenDistance = (a, b) => Math.hypot(b.x - a.x, b.y - a.y) * zoom();

function snapPoint(ev) {
  const p = camera.screenToWorld(ev.clientX, ev.clientY);
  return { x: gridSnap(p.x, ev), y: gridSnap(p.y, ev) };
}

// The card whose element is topmost under a screen point, on the open page's card layer.
function cardAt(clientX, clientY) {
  const el = document.elementFromPoint(clientX, clientY)?.closest?.('#cards-layer > .card[data-id]');
  return el ? findCard(el.dataset.id) : null;
}

// ---- the arrow layer ----

const groups = new Map();
let arrowsByCard = new Map();
let lookupMap = new Map();
const lookup = (id) => lookupMap.get(id) ?? null;

const boxKey = (c) => (c ? `${c.x},${c.y},${c.w},${c.h}` : '-');

function paintArrow(card) {
  const p = card.props ?? {};
  const key = [p.from, p.to, boxKey(lookup(p.from)), boxKey(lookup(p.to)), p.points, p.route, p.smooth, p.head].join('|');
  let group = groups.get(card.id);
  if (!group || key !== group.key) {
    const points = worldLinePoints(card, lookup);
    if (points.length < 2) return null;
    if (!group) {
      const el = lineSvg('g', { class: 'arrow', 'data-arrow': card.id });
      const hit = lineSvg('path', { class: 'hit' });
      const line = lineSvg('path', { class: 'line' });
      el.append(hit, line);
      group = { el, hit, line, key: '' };
      groups.set(card.id, group);
    }
    group.key = key;
    paintLine(group.line, points, isCurved(card), hasLineHead(card), isLineSmooth(card));
    group.hit.setAttribute('d', group.line.getAttribute('d'));
  }
  group.el.classList.toggle('selected', selection.has(card.id));
  group.el.classList.toggle('context-link', isContextLink(card));
  applyObjectColor(group.el, p.color);
  return group;
}

// Every drawable arrow of the open page, in list order, reusing the groups already drawn.
export function drawArrows() {
  const layer = layers.arrows;
  if (!layer) return;
  const list = cards();
  lookupMap = new Map(list.map((c) => [c.id, c]));
  arrowsByCard = new Map();
  const seen = new Set();
  let prev = null;
  for (const card of list) {
    if (card.type !== 'arrow') continue;
    const group = paintArrow(card);
    if (!group) continue;
    seen.add(card.id);
    for (const end of [card.props.from, card.props.to]) {
      if (!arrowsByCard.has(end)) arrowsByCard.set(end, []);
      arrowsByCard.get(end).push(card);
    }
    const at = prev ? prev.nextSibling : layer.firstChild;
    if (at !== group.el) layer.insertBefore(group.el, at);
    prev = group.el;
  }
  for (const [id, group] of groups) {
    if (!seen.has(id)) {
      group.el.remove();
      groups.delete(id);
    }
  }
  drawHandles();
}

// During a drag only the arrows attached to the moving cards are re-pathed.
function redrawAttached(ids) {
  const done = new Set();
  for (const id of ids) {
    for (const card of arrowsByCard.get(id) ?? []) {
      if (done.has(card.id)) continue;
      done.add(card.id);
      paintArrow(card);
    }
  }
}

// ---- creating lines ----

export function createLine(points, variant, fromId = null, toId = null) {
  const tool = lineTool(variant) ?? LINE_TOOLS[0];
  const props = { head: tool.head ? 'arrow' : 'none' };
  if (tool.curved) props.route = 'curve';
  const from = findCard(fromId);
  const to = findCard(toId);
  const joined = Boolean(from && to && from.id !== to.id);
  if (tool.context) {
    if (!joined) {
      toast('Arraste de um bloco até outro para ligar o contexto.');
      return null;
    }
    props.context = 'true';
  }
  let card = null;
  if (joined) {
    const twin = !tool.curved && cards().some((c) => c.type === 'arrow' && c.props?.from === from.id &&
      c.props?.to === to.id && hasLineHead(c) === tool.head && isContextLink(c) === tool.context && !isCurved(c));
    if (!twin) {
      card = workspace.addCard({ type: 'arrow', x: 0, y: 0, w: 0, h: 0,
        props: { from: from.id, to: to.id, points: encodeLinePoints(points.slice(1, -1), from.x, from.y), ...props } });
    }
  } else {
    const g = freeLineGeometry(points);
    card = workspace.addCard({ type: 'line', x: g.x, y: g.y, w: g.w, h: g.h, props: { points: g.points, ...props } });
  }
  view.setTool('select');
  if (card) {
    workspace.commit('criar linha');
    view.renderBoard();
    view.select([card.id]);
  }
  return card;
}

// A straight line: a press, a drag with a dashed preview, a release on the end.
function startStraight(ev, card, tool) {
  ev.preventDefault();
  const start = snapPoint(ev);
  const startCard = card && card.type !== 'line' ? card : null;
  const draft = lineSvg('path', { class: tool.context ? 'arrow-draft context-draft' : 'arrow-draft' });
  layers.draft.append(draft);
  const paint = (e) => {
    const end = snapPoint(e);
    const from = startCard ? clipToRect(startCard, end, 5) : start;
    paintLine(draft, [from, end], false, tool.head);
  };
  const done = () => {
    offTool();
    draft.remove();
  };
  const abort = track(ev, {
    move: paint,
    up(e) {
      done();
      const end = snapPoint(e);
      if (screenDistance(start, end) < MIN_LINE_PX) return;
      const endCard = cardAt(e.clientX, e.clientY);
      createLine([start, end], tool.id, startCard?.id, endCard?.id);
    },
    cancel: done,
  });
  const offTool = bus.on('tool:changed', () => abort());
}

// ---- moldable lines ----

let curveDraft = null;

function paintCurve() {
  const d = curveDraft;
  if (!d) return;
  d.frame = 0;
  const points = d.hover ? [...d.vertices, d.hover] : d.vertices;
  paintLine(d.path, points, true, false, true);
  const r = 3.5 / zoom();
  d.marks.replaceChildren(...d.vertices.map((v) => lineSvg('circle', { class: 'curve-vertex', cx: v.x, cy: v.y, r })));
}

function onCurveHover(ev) {
  const d = curveDraft;
  if (!d || ev.buttons !== 0) return;
  d.hover = snapPoint(ev);
  if (!d.frame) d.frame = requestAnimationFrame(paintCurve);
}

function addVertex(ev, card) {
  ev.preventDefault();
  const p = snapPoint(ev);
  if (!curveDraft) {
    view.select([]);
    const path = lineSvg('path', { class: 'arrow-draft curve-draft' });
    const marks = lineSvg('g', { class: 'curve-vertices' });
    layers.draft.append(path, marks);
    curveDraft = { vertices: [], path, marks, hover: null, frame: 0 };
    layers.viewport.addEventListener('pointermove', onCurveHover);
  }
  const last = curveDraft.vertices[curveDraft.vertices.length - 1];
  if (last && screenDistance(last, p) < MIN_LINE_PX) return;
  curveDraft.vertices.push({ ...p, card: card && card.type !== 'line' ? card.id : null });
  paintCurve();
}

function endCurve() {
  const d = curveDraft;
  if (!d) return;
  curveDraft = null;
  cancelAnimationFrame(d.frame);
  d.path.remove();
  d.marks.remove();
  layers.viewport?.removeEventListener('pointermove', onCurveHover);
}

function finishCurve() {
  const d = curveDraft;
  if (!d || d.vertices.length < 2) return;
  endCurve();
  const vertices = d.vertices;
  createLine(vertices.map(({ x, y }) => ({ x, y })), 'curve', vertices[0].card, vertices[vertices.length - 1].card);
}

export function setLineTool(variant) {
  if (!lineTool(variant)) return;
  if (variant !== state.lineVariant) endCurve();
  state.lineVariant = variant;
  view.setTool('arrow');
  showGuide();
}

function showGuide() {
  const on = state.tool === 'arrow' && state.lineVariant === 'curve';
  if (on && !layers.guide?.isConnected) {
    layers.guide = h('div', { class: 'line-guide', role: 'status' }, CURVE_GUIDE);
    layers.viewport.append(layers.guide);
  } else if (!on && layers.guide) {
    layers.guide.remove();
    layers.guide = null;
  }
}

function startLine(ev, card) {
  const tool = lineTool(state.lineVariant) ?? LINE_TOOLS[0];
  if (tool.curved) return addVertex(ev, card);
  return startStraight(ev, card, tool);
}

// ---- saving and editing points ----

export function saveLineGeometry(card, points, label) {
  if (card.type === 'arrow') {
    const from = findCard(card.props?.from);
    if (!from) return false;
    card.props.points = encodeLinePoints(points.slice(1, -1), from.x, from.y);
  } else {
    const g = freeLineGeometry(points);
    Object.assign(card, { x: g.x, y: g.y, w: g.w, h: g.h });
    card.props.points = g.points;
  }
  workspace.commit(label);
  view.renderBoard();
  return true;
}

function pointsOf(card) {
  if (!lookupMap.size) lookupMap = new Map(cards().map((c) => [c.id, c]));
  return worldLinePoints(card, (id) => findCard(id));
}

function insertBend(ev, id) {
  const card = findCard(id);
  if (!isLine(card) || isLocked(card)) return;
  const all = pointsOf(card);
  if (all.length < 2) return;
  const curved = isCurved(card);
  const points = curved ? all : [all[0], all[all.length - 1]];
  const p = camera.screenToWorld(ev.clientX, ev.clientY);
  if (points.some((q) => screenDistance(q, p) < MIN_LINE_PX)) return;
  const at = curved ? insertionIndex(points, p, isLineSmooth(card)) : 1;
  card.props.route = 'curve';
  saveLineGeometry(card, [...points.slice(0, at), p, ...points.slice(at)], 'adicionar ponto de curva');
}

function removeBend(card, index) {
  const points = pointsOf(card);
  if (index <= 0 || index >= points.length - 1 || isLocked(card)) return;
  points.splice(index, 1);
  saveLineGeometry(card, points, 'remover ponto de curva');
}

let restoreFocus = null;

function handleName(index, count) {
  if (index === 0) return 'Início da linha';
  if (index === count - 1) return 'Fim da linha';
  return `Ponto de curva ${index}`;
}

function drawHandles() {
  const layer = layers.controls;
  if (!layer) return;
  const focused = document.activeElement?.closest?.('.line-handle');
  const keep = restoreFocus ?? (focused && layer.contains(focused)
    ? { id: focused.dataset.lineHandle, index: focused.dataset.index } : null);
  restoreFocus = null;
  layer.replaceChildren();
  if (state.interacting || state.tool !== 'select' || selection.size !== 1) return;
  const card = findCard([...selection][0]);
  if (!isLine(card) || isLocked(card)) return;
  const points = pointsOf(card);
  if (points.length < 2) return;
  const r = 5.5 / zoom();
  points.forEach((p, i) => {
    const end = i === 0 || i === points.length - 1;
    if ((end && card.type === 'arrow') || (!end && !isCurved(card))) return;
    const name = handleName(i, points.length);
    const handle = lineSvg('circle', { class: 'line-handle', role: 'button', tabindex: '0', 'aria-label': name,
      'data-line-handle': card.id, 'data-index': i, 'data-end': end ? 'true' : undefined, cx: p.x, cy: p.y, r });
    const title = lineSvg('title');
    title.textContent = end ? `Arrastar · ${name}` : `${name} · Arrastar ou Delete para remover`;
    handle.append(title);
    if (!end) {
      handle.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        e.stopPropagation();
        menu(handle, [{ label: 'Remover ponto', icon: 'trash', run: () => removeBend(card, i) }],
          { point: { x: e.clientX, y: e.clientY } });
      });
    }
    layer.append(handle);
    if (keep && keep.id === card.id && String(keep.index) === String(i)) handle.focus({ preventScroll: true });
  });
}

function sizeHandles() {
  const r = String(5.5 / zoom());
  for (const el of layers.controls?.children ?? []) el.setAttribute('r', r);
  if (curveDraft) paintCurve();
}

function dragLinePoint(ev) {
  const handle = ev.target.closest('.line-handle');
  const card = findCard(handle?.dataset.lineHandle);
  if (!card || isLocked(card)) return;
  ev.preventDefault();
  handle.focus({ preventScroll: true });
  const index = Number(handle.dataset.index);
  const start = pointsOf(card);
  if (!(index >= 0 && index < start.length)) return;
  const press = { x: ev.clientX, y: ev.clientY };
  const from = card.type === 'arrow' ? findCard(card.props.from) : null;
  const to = card.type === 'arrow' ? findCard(card.props.to) : null;
  const stroke = card.type === 'arrow' ? groups.get(card.id)?.el : view.cardNode(card.id)?.el;
  const draft = lineSvg('path', { class: 'arrow-draft' });
  let started = false;
  let points = start;
  const end = () => {
    offTool();
    draft.remove();
    stroke?.classList.remove('editing-line');
    restoreFocus = { id: card.id, index };
    if (started) setInteracting(false);
  };
  const abort = track(ev, {
    move(e) {
      if (!started) {
        if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < MIN_LINE_PX) return;
        started = true;
        setInteracting(true);
        stroke?.classList.add('editing-line');
        layers.draft.append(draft);
      }
      const moved = {
        x: gridSnap(start[index].x + (e.clientX - press.x) / zoom(), e),
        y: gridSnap(start[index].y + (e.clientY - press.y) / zoom(), e),
      };
      points = start.slice();
      points[index] = moved;
      if (from && to) points = attachLineEndpoints(card, from, to, points.slice(1, -1));
      paintLine(draft, points, isCurved(card), hasLineHead(card), isLineSmooth(card));
    },
    up() {
      const wasStarted = started;
      end();
      if (wasStarted && findCard(card.id) === card) saveLineGeometry(card, points, 'mover ponto da linha');
      else drawHandles();
    },
    cancel() {
      end();
      drawHandles();
    },
  });
  const offTool = bus.on('tool:changed', () => abort());
}

// Keys of the moldable line being drawn and of a focused bend handle; they are consumed so that no keyboard
// command sees them.
function onKeyDown(ev) {
  if (ev.ctrlKey || ev.altKey || ev.metaKey || ev.defaultPrevented) return;
  const target = ev.target instanceof Element ? ev.target : null;
  const removeKey = ev.key === 'Delete' || ev.key === 'Backspace';
  const handle = target?.closest('.line-handle');
  if (handle && removeKey) {
    ev.preventDefault();
    ev.stopImmediatePropagation();
    const card = findCard(handle.dataset.lineHandle);
    if (card && handle.dataset.end !== 'true') removeBend(card, Number(handle.dataset.index));
    return;
  }
  if (!curveDraft || target?.closest(`${FIELD}, button`)) return;
  if (ev.key === 'Enter') {
    ev.preventDefault();
    ev.stopImmediatePropagation();
    finishCurve();
  } else if (removeKey) {
    ev.preventDefault();
    ev.stopImmediatePropagation();
    curveDraft.vertices.pop();
    if (curveDraft.vertices.length) paintCurve();
    else endCurve();
  }
}

function onDoubleClickWithTool() {
  if (curveDraft) finishCurve();
}

// ---- line properties for the selection bar ----

function applyLineChanges(changes, label) {
  for (const [card, key, value] of changes) {
    card.props ??= {};
    if (value === undefined) delete card.props[key];
    else card.props[key] = value;
  }
  workspace.commit(label);
  view.renderBoard();
}

// The head, route and smoothing toggles for the selection, when every selected card is a line or arrow.
export function lineProperties(list = cards().filter((c) => selection.has(c.id))) {
  if (!list.length || !list.every(isLine)) return [];
  const rows = [
    ['line-head', 'Ponta de seta', 'Ponta de seta', 'arrow', lineHeadControl(list), 'alterar ponta da linha'],
    ['line-route', 'Traçado moldável', 'Traçado moldável · Duplo clique para inserir um ponto', 'line-curve',
      lineRouteControl(list), 'alterar traçado da linha'],
    ['line-smooth', 'Suavizar curvas', 'Suavizar curvas', 'sync', lineSmoothControl(list),
      'alterar suavização das curvas'],
  ];
  return rows.map(([id, label, title, iconName, control, undo]) => ({
    id, label, title, icon: iconName, pressed: control.pressed, disabled: control.disabled, hidden: control.hidden,
    run: () => applyLineChanges(control.changes(), undo),
  }));
}

// The toggles as selection-bar buttons, and their states repainted for the cards they stand for.
export function lineControlButtons(list, refresh) {
  return lineProperties(list).map((control) => {
    const el = h('button', { type: 'button', class: 'sb-btn', 'data-line-control': control.id, title: control.title,
      'aria-label': control.label });
    el.innerHTML = icon(control.icon, 18);
    el.addEventListener('click', (event) => {
      event.stopPropagation();
      const current = lineProperties().find((c) => c.id === control.id);
      if (!current || current.disabled) return;
      current.run();
      refresh?.();
    });
    return el;
  });
}

export function lineControlStates(elements, list) {
  const states = new Map(lineProperties(list).map((c) => [c.id, c]));
  for (const el of elements) {
    const control = states.get(el.dataset.lineControl);
    el.hidden = !control || control.hidden;
    el.disabled = Boolean(control?.disabled);
    el.setAttribute('aria-pressed', control?.pressed ? 'true' : 'false');
  }
}

// ---- set-up ----

export function installLineTool(viewport, canvasView) {
  view = canvasView;
  layers.viewport = viewport;
  layers.arrows = viewport.querySelector('#arrows');
  layers.draft = viewport.querySelector('#line-draft');
  layers.controls = viewport.querySelector('#line-controls');
  Object.assign(gestureHooks, {
    startLine,
    dragLinePoint,
    insertBend,
    lineDoubleClick: onDoubleClickWithTool,
  });
  bus.on('canvas:selection-painted', drawArrows);
  bus.on('canvas:cards-moved', redrawAttached);
  bus.on('canvas:interacting', (busy) => {
    if (!busy) drawHandles();
    else layers.controls.replaceChildren();
  });
  bus.on('view:changed', sizeHandles);
  bus.on('board:opened', endCurve);
  bus.on('tool:changed', (tool) => {
    if (tool !== 'arrow') endCurve();
    showGuide();
    drawHandles();
  });
  window.addEventListener('keydown', onKeyDown, true);
}
