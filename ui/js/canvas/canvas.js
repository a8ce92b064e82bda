// The canvas: turns the open page's card list into card nodes drawn by their kinds, keeps them in step,
// parks the renderings of recently used pages as scenes, and wires the camera and the input listeners.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { bus } from '../core/bus.js';
import { cardType, registry } from '../core/registry.js';
import { afterPaint, h, icon, toast } from '../core/util.js';
import { renderMarkdown } from '../core/markdown.js';
import { tableFromMarkdown } from '../core/tables.js';
import { cardsTouch, limitCardGrowth } from '../core/layout.js';
import { isCardLocked } from '../core/format.js';
import { transferObjects, trashObjects } from '../core/objects.js';
import * as workspace from '../core/workspace.js';
import * as camera from './camera.js';
import { gestureHooks, installGestures } from './gestures.js';
import { installBlockClipboard, pendingCutIds } from './block-clipboard.js';
import { cardActions, cropCardImage, dockSelectionFormat, installSelectionBar, selBarHooks } from './selection-bar.js';
import { installLineTool, lineControlButtons, lineControlStates } from './line-tool.js';
import { installFreeDrawing } from './free-drawing.js';
import { applyObjectColor } from './colors.js';
import { applyCardBorder } from '../core/page-border.js';
import { installCardShadows } from './card-shadow.js';
import { installFormatPainter } from './format-painter.js';
import { selection, state } from './canvas-state.js';
import { createDividerBand, dividerIsInfinite, placeDividerBand } from '../cards/shapes.js';
import { applyBannerPalette, createBannerBand, placeBannerBand } from '../cards/banner.js';
import { followPaintedZoom } from '../editor/spell-checker.js';

const { ws } = workspace;

export const SCENE_BUDGET = 240;
const MAX_PARKED = 3;
const IMAGE_KINDS = new Set(['image', 'image-frame', 'banner']);
const ALIGNED_KINDS = new Set(['title', 'text', 'note', 'frame', 'quote']);
const EDGES = ['n', 'e', 's', 'w', 'nw', 'ne', 'se', 'sw'];
// Cards drawn only while near the view: an off-screen card is built once it comes within this many pixels, and
// within this many board units when zoomed far out: every card on the board costs each frame the world layer
// moves, and at 10% the pixels' ring alone held more cards than the view.
const OVERSCAN = 600;
const OVERSCAN_BOARD = 1600;

export { selection, state } from './canvas-state.js';

const FALLBACK = {
  type: '',
  label: 'Desconhecido',
  icon: 'note',
  size: { w: 288, h: 120 },
  minSize: { w: 72, h: 48 },
  resizable: true,
  fallback: true,
  mount(el, card) {
    const line = document.createElement('b');
    line.textContent = `Tipo "${card.type}" não disponível`;
    const raw = document.createElement('pre');
    raw.textContent = card.body ?? '';
    el.replaceChildren(line, raw);
    return {};
  },
};

const layers = {};
let scene = null;
const parked = new Map();
let renderFrame = 0;
let buildingAll = false;

function newScene(key) {
  return { key, boardId: ws.board?.id ?? '', nodes: new Map(), path: [...(ws.path || [])], cards: new Map() };
}

export function sceneKey(root = ws.root, path = ws.path) {
  return JSON.stringify([root, (path || []).join('/')]);
}

const signature = (card) => `${card.body ?? ''}\u0001${JSON.stringify(card.props ?? {})}`;
const isCoreKind = (node) => !node.def.fallback && node.def.plugin === 'core';

// ---- card context ----

function makeContext(node, owner) {
  const id = node.id;
  const active = () => scene === owner && owner.boardId === (ws.board?.id ?? '');
  const live = () => (active() ? workspace.findCard?.(id) ?? null : null);
  const ctx = {
    get card() {
      return owner.cards.get(id) ?? null;
    },
    boardPath: [...owner.path],
    isActive: active,
    isSelectTool: () => state.tool === 'select',
    selectCard: () => active() && select([id]),
    insertTaskAfter: () => active() && bus.emit('canvas:insert-task', id),
    // The text formatting bar of an editing card docks into the selection bar.
    dockSelectionFormat: (panel, open) => dockSelectionFormat(node.el, panel, open),
    itemContext(event, open) {
      if (event.defaultPrevented || !active() || ws.objectBusy || state.tool !== 'select') return;
      const t = event.target;
      if (t instanceof HTMLElement && t.matches('input:not([type=checkbox]), textarea, [contenteditable="true"]')) return;
      event.preventDefault();
      event.stopPropagation();
      open(event.button === 2 ? { x: event.clientX, y: event.clientY } : undefined);
    },
    mountDragGrips(host, label) {
      const top = h('button', { class: 'card-grip-top', type: 'button', title: `Selecionar ou mover ${label}`,
        'aria-label': `Selecionar ${label}` });
      top.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') e.stopPropagation();
      });
      top.addEventListener('click', (e) => {
        if (e.detail === 0) ctx.selectCard();
      });
      const left = h('span', { class: 'card-grip-left', title: `Selecionar ou mover ${label}`, 'aria-hidden': 'true' });
      for (const grip of [top, left]) grip.dataset.grip = '1';
      host.append(top, left);
    },
    setBody(text) {
      const card = live();
      if (card) card.body = String(text ?? '');
    },
    setProp(key, value) {
      const card = live();
      if (!card) return;
      card.props ??= {};
      if (value === undefined || value === null || value === '' || value === false) delete card.props[key];
      else card.props[key] = String(value);
    },
    commit(label) {
      if (active()) workspace.commit?.(label);
    },
    resizeToFit(desired, { automatic = false } = {}) {
      const card = live();
      if (!card || state.interacting || ws.objectBusy || card.props?.locked === 'true') return false;
      const start = { ...card, w: Math.min(card.w, desired.w), h: Math.min(card.h, desired.h) };
      if (limitCardGrowth(start, desired, ws.board.cards).blocked) return false;
      if (automatic) workspace.applyContentSize?.(card, desired.w, desired.h);
      else Object.assign(card, { w: desired.w, h: desired.h });
      return true;
    },
    ensureMinimumSize(size) {
      const card = live();
      if (card) workspace.applyContentSize?.(card, Math.max(card.w, size.w), Math.max(card.h, size.h));
    },
    growToContent(desired) {
      const card = live();
      if (!card || state.interacting || ws.objectBusy || card.props?.locked === 'true') return undefined;
      const result = limitCardGrowth(card, desired, ws.board.cards);
      workspace.applyContentSize?.(card, result.w, result.h);
      return result;
    },
    refresh() {
      node.sig = null;
      const card = owner.cards.get(id);
      if (card) syncNode(node, card, true);
    },
    assetURL: (src, path = owner.path) => workspace.assetURL?.(src, path),
    acquireBannerAsset: (src) => workspace.acquireBannerAsset?.(src, owner.path),
    requestAssetPoster: (src) => workspace.requestAssetPoster?.(src, owner.path),
    openUrl: (url) => api.openUrl(url).catch((error) => toast(error?.message ?? String(error), 'error')),
    openBoard: (folder) => workspace.openBoard?.([...owner.path, folder]),
    openDoc: () => active() && bus.emit('doc:open', { card: ctx.card, readonly: Boolean(ws.syncedDraft) }),
    workspace,
    md: renderMarkdown,
    h,
    icon,
    toast,
    log: (level, message) => workspace.log?.(level, message),
    setBannerPalette: (palette) => node.band && applyBannerPalette(node.band, palette),
  };
  return ctx;
}

// ---- nodes ----

function definitionOf(card) {
  return cardType(card.type) ?? FALLBACK;
}

function createNode(card, owner) {
  const def = definitionOf(card);
  const el = h('div', { class: 'card', 'data-id': card.id, 'data-type': card.type });
  const body = h('div', { class: 'card-body' });
  el.append(body);
  if (card.type === 'rectangle') {
    for (const edge of EDGES) el.append(h('div', { class: 'shape-resize', 'data-edge': edge }));
  } else if (card.type === 'divider') {
    for (const edge of ['w', 'e']) el.append(h('div', { class: 'shape-resize', 'data-edge': edge }));
  } else if (def.resizable !== false) {
    el.append(h('div', { class: 'resize' }));
  }
  const node = { id: card.id, el, body, def, band: null, ctrl: {}, sig: null, lock: null, w: -1, h: -1 };
  if (card.type === 'banner') {
    node.band = createBannerBand();
    node.band.dataset.id = card.id;
  }
  else if (card.type === 'divider') {
    node.band = createDividerBand();
    node.band.dataset.id = card.id;
  }
  node.ctx = makeContext(node, owner);
  mountNode(node, card);
  node.sig = signature(card);
  return node;
}

function mountNode(node, card) {
  node.body.replaceChildren();
  try {
    node.ctrl = node.def.mount(node.body, card, node.ctx) || {};
  } catch (error) {
    node.ctrl = {};
    node.body.textContent = `Erro ao exibir card (${card.type}): ${error?.message ?? error}`;
    workspace.log?.('error', `mount ${card.type}: ${error?.message ?? error}`);
  }
}

function syncNode(node, card, force = false) {
  const { el } = node;
  el.style.left = `${card.x}px`;
  el.style.top = `${card.y}px`;
  if (node.band) {
    if (card.type === 'divider') {
      placeDividerBand(node.band, card);
    } else {
      placeBannerBand(node.band, card.x, card.y, card.w, card.h);
    }
  }
  if (card.w !== node.w || card.h !== node.h) {
    el.style.width = `${card.w}px`;
    el.style.height = `${card.h}px`;
    node.w = card.w;
    node.h = card.h;
    if (IMAGE_KINDS.has(card.type) || card.type === 'synced') node.ctrl.resized?.(card);
  }
  const props = card.props ?? {};
  applyObjectColor(el, props.color);
  el.classList.toggle('divider-infinite', card.type === 'divider' && dividerIsInfinite(card));
  if (ALIGNED_KINDS.has(card.type)) el.dataset.align = textAlignOf(card);
  if (card.type === 'title') el.dataset.level = ['h1', 'h2', 'h3'].includes(props.level) ? props.level : 'h2';
  const locked = props.locked === 'true';
  el.classList.toggle('card-locked', locked);
  if (locked && !node.lock) {
    node.lock = h('span', { class: 'card-lock', role: 'img', 'aria-label': 'Objeto travado' });
    node.lock.innerHTML = icon('lock', 13);
    el.append(node.lock);
  } else if (!locked && node.lock) {
    node.lock.remove();
    node.lock = null;
  }
  applyCardBorder(el, card);
  const sig = signature(card);
  if (sig !== node.sig || force) {
    node.sig = sig;
    if (!node.ctrl.editing) {
      if (typeof node.ctrl.update === 'function') node.ctrl.update(card);
      else mountNode(node, card);
    }
  }
}

function textAlignOf(card) {
  const a = card.props?.align;
  if (a === 'left' || a === 'center' || a === 'right') return a;
  return card.type === 'text' ? 'center' : 'left';
}

function removeNode(node) {
  try {
    node.ctrl.destroy?.();
  } catch (error) {
    workspace.log?.('warn', `destroy ${node.def.type}: ${error?.message ?? error}`);
  }
  node.el.remove();
  node.band?.remove();
}

// ---- rendering ----

// The first build of an opened page draws only the cards in view, so they are painted sooner; the ring
// around them follows once that frame is out.
let buildingInView = false;

// The board rectangle the camera shows, grown by `pad` board units.
function boardRect(pad = 0) {
  const r = layers.viewport?.getBoundingClientRect?.() ?? { width: 0, height: 0 };
  const { x, y, zoom } = camera.view;
  return { x1: -x / zoom - pad, y1: -y / zoom - pad, x2: (r.width - x) / zoom + pad, y2: (r.height - y) / zoom + pad };
}

function visibleRect() {
  return boardRect(buildingInView ? 0 : Math.min(OVERSCAN / camera.view.zoom, OVERSCAN_BOARD));
}

const nearView = (card, v) => card.x < v.x2 && card.x + card.w > v.x1 && card.y < v.y2 && card.y + card.h > v.y1;

// Synchronises the active scene with the open page.
export function renderBoard() {
  if (!scene || !ws.board) return;
  cancelAnimationFrame(renderFrame);
  renderFrame = 0;
  const cards = ws.board.cards || [];
  scene.cards = new Map(cards.map((c) => [c.id, c]));
  camera.setTopBanner(camera.topBanner(cards));
  const v = visibleRect();
  builtView = { ...camera.view };
  let infinite = false;
  let level = 1;
  const seen = new Set();
  for (const card of cards) {
    if (card.type === 'arrow') continue;
    seen.add(card.id);
    if (card.type === 'divider' && dividerIsInfinite(card)) infinite = true;
    let node = scene.nodes.get(card.id);
    if (node && node.el.dataset.type !== card.type) {
      removeNode(node);
      scene.nodes.delete(card.id);
      node = null;
    }
    if (!node) {
      // Cards far from the view are built when the camera comes near them.
      if (!buildingAll && !nearView(card, v) && card.type !== 'banner' && card.type !== 'divider') continue;
      node = createNode(card, scene);
      scene.nodes.set(card.id, node);
      layers.cards.append(node.el);
      if (node.band) layers.banners.append(node.band);
    }
    syncNode(node, card);
    const z = card.type === 'frame' ? 0 : level++;
    node.el.style.zIndex = String(z);
    if (node.band) node.band.style.zIndex = String(z);
  }
  for (const [id, node] of scene.nodes) {
    if (!seen.has(id)) {
      removeNode(node);
      scene.nodes.delete(id);
    }
  }
  camera.setInfiniteDivider(infinite);
  for (const id of [...selection]) if (!scene.cards.has(id)) selection.delete(id);
  markSelection();
  markContacts(cards);
  layers.viewport?.classList.toggle('empty', cards.length === 0);
  camera.updateBands();
}

// Builds the node of every card, near the view or not: a picture of the whole page needs them all.
export function buildAllCards() {
  buildingAll = true;
  try {
    renderBoard();
  } finally {
    buildingAll = false;
  }
}

// The view the last build looked at: nodes exist for every card within OVERSCAN of it.
let builtView = null;

function viewMovedFar() {
  const { x, y, zoom } = camera.view;
  if (!builtView) return true;
  const shift = Math.hypot(x - builtView.x, y - builtView.y);
  return shift > OVERSCAN / 2 || zoom < builtView.zoom * 0.9;
}

// Builds the nodes of cards that came near the view, once the camera moved far enough to reach cards that have
// no node yet and has come to rest: a zoom out from a view that rested zoomed in uncovers hundreds of cards, and
// building them while it ran (all in one frame, or a few dozen a frame) held it for seconds. While it moves, only
// the few cards that enter the view itself are built, so a pan never shows empty board where a card lies.
function renderNearView() {
  if (renderFrame || !scene || !viewMovedFar()) return;
  renderFrame = requestAnimationFrame(buildOnceStill);
}

// Above this many unbuilt cards in view at once (a zoom out uncovering the board), they wait for rest.
const MOVING_BUILD_LIMIT = 24;

function buildOnceStill() {
  renderFrame = 0;
  if (!camera.isMoving()) {
    buildMissingNearView();
    return;
  }
  const missing = unbuiltNear(boardRect(0), MOVING_BUILD_LIMIT + 1);
  if (missing > 0 && missing <= MOVING_BUILD_LIMIT) {
    // The ring around the view is still owed: the view the build looked at stays the one before the gesture.
    const before = builtView;
    buildingInView = true;
    try {
      renderBoard();
    } finally {
      buildingInView = false;
      builtView = before;
    }
  }
  renderFrame = requestAnimationFrame(buildOnceStill);
}

// How many cards within the board rectangle `v` have no node yet, counting up to `limit`.
function unbuiltNear(v, limit) {
  let count = 0;
  for (const card of ws.board?.cards || []) {
    if (card.type !== 'arrow' && !scene.nodes.has(card.id) && nearView(card, v) && ++count >= limit) break;
  }
  return count;
}

function buildMissingNearView() {
  if (!scene || !ws.board) return;
  builtView = { ...camera.view };
  if (unbuiltNear(visibleRect(), 1)) renderBoard();
}

// Once the cards in view are painted.
function buildRingAfterPaint() {
  const opened = scene;
  afterPaint(() => {
    if (scene !== opened) return;
    resumeNodes(opened, attachParked(opened));
    buildMissingNearView();
  });
}

export function clearNodes() {
  if (scene) {
    for (const node of scene.nodes.values()) removeNode(node);
    scene.nodes.clear();
  }
  selection.clear();
}

export function markSelection(cutIds = pendingCutIds()) {
  if (!scene) return;
  for (const [id, node] of scene.nodes) {
    node.el.classList.toggle('selected', selection.has(id));
    node.el.classList.toggle('card-cut', cutIds.has(id));
  }
  drawGroups();
  bus.emit('canvas:selection-painted', selection);
}

function drawGroups() {
  const layer = layers.groups;
  if (!layer) return;
  const groups = new Map();
  for (const card of ws.board?.cards || []) {
    const g = card.props?.groupId;
    if (!g || card.type === 'arrow') continue;
    if (!groups.has(g)) groups.set(g, []);
    groups.get(g).push(card);
  }
  if (!groups.size && !layer.firstChild) return;
  const outlines = [];
  for (const members of groups.values()) {
    const x1 = Math.min(...members.map((c) => c.x)) - 8;
    const y1 = Math.min(...members.map((c) => c.y)) - 8;
    const x2 = Math.max(...members.map((c) => c.x + c.w)) + 8;
    const y2 = Math.max(...members.map((c) => c.y + c.h)) + 8;
    const el = h('div', { class: `canvas-group${members.some((c) => selection.has(c.id)) ? ' selected' : ''}` });
    Object.assign(el.style, { left: `${x1}px`, top: `${y1}px`, width: `${x2 - x1}px`, height: `${y2 - y1}px` });
    outlines.push(el);
  }
  layer.replaceChildren(...outlines);
}

function markContacts(cards) {
  const connected = new Set();
  const byContact = new Map();
  for (const c of cards) {
    const id = c.props?.contactId;
    if (!id || c.type === 'arrow') continue;
    if (!byContact.has(id)) byContact.set(id, []);
    byContact.get(id).push(c);
  }
  for (const members of byContact.values()) {
    for (let i = 0; i < members.length; i++) {
      for (let j = i + 1; j < members.length; j++) {
        if (cardsTouch(members[i], members[j])) connected.add(members[i].id).add(members[j].id);
      }
    }
  }
  for (const [id, node] of scene.nodes) node.el.toggleAttribute('data-connected', connected.has(id));
}

// ---- selection ----

export function select(ids, { add = false, includeGroup = true } = {}) {
  if (!add) selection.clear();
  const cards = ws.board?.cards || [];
  for (const id of ids) {
    selection.add(id);
    const g = includeGroup ? cards.find((c) => c.id === id)?.props?.groupId : '';
    if (g) for (const c of cards) if (c.props?.groupId === g) selection.add(c.id);
  }
  markSelection();
  bus.emit('selection:changed', selection);
}

export function selectAll() {
  select((ws.board?.cards || []).filter((c) => c.type !== 'arrow').map((c) => c.id), { includeGroup: false });
}

// Deleting moves the selected objects with their content to the trash; inside a synced-group editor the
// cards are only removed, as one undo step.
export async function deleteSelection() {
  if (!selection.size || ws.objectBusy) return;
  const ids = [...selection];
  if (ws.syncedDraft) {
    if (ids.some((id) => isCardLocked(workspace.findCard(id)))) {
      toast('Destrave os objetos antes de apagá-los.', 'error');
      return;
    }
    workspace.removeCards(ids);
    selection.clear();
    workspace.commit('apagar');
    bus.emit('selection:changed', selection);
    return;
  }
  try {
    const archived = await trashObjects(ws.path, ids);
    selection.clear();
    markSelection();
    bus.emit('selection:changed', selection);
    if (archived.length === 1) toast('Movido para a lixeira.');
    else if (archived.length > 1) toast(`${archived.length} objetos movidos para a lixeira.`);
  } catch (error) {
    toast(error?.message ?? String(error), 'error');
  }
}

export function editSelection() {
  if (selection.size !== 1) return;
  editCard([...selection][0]);
}

export function setTool(id) {
  const next = registry.tools.has(id) ? id : 'select';
  state.tool = next;
  if (layers.viewport) layers.viewport.dataset.tool = next;
  bus.emit('tool:changed', next);
}

// ---- scenes ----

function sceneCost(s) {
  let cost = 0;
  for (const node of s.nodes.values()) cost += 1 + 16 * node.el.querySelectorAll('img').length;
  return cost;
}

function discardScene(s) {
  for (const node of s.nodes.values()) removeNode(node);
  s.nodes.clear();
}

const openInTab = (s) => (ws.tabs || []).some((t) => sceneKey(ws.root, t.path) === s.key);

function parkScene(s) {
  if (s.nodes.size > SCENE_BUDGET || !openInTab(s)) {
    discardScene(s);
    return;
  }
  s.cardLayer = document.createDocumentFragment();
  s.parkedOrder = null;
  s.bannerLayer = document.createDocumentFragment();
  for (const [id, node] of [...s.nodes]) {
    if (!isCoreKind(node) || node.ctrl.editing) {
      removeNode(node);
      s.nodes.delete(id);
      continue;
    }
    node.ctrl.suspend?.();
    s.cardLayer.append(node.el);
    if (node.band) s.bannerLayer.append(node.band);
  }
  s.cost = sceneCost(s);
  parked.delete(s.key);
  parked.set(s.key, s);
  pruneScenes();
}

export function pruneScenes() {
  let budget = SCENE_BUDGET;
  let kept = 0;
  for (const [key, s] of [...parked].reverse()) {
    if (openInTab(s) && kept < MAX_PARKED && s.cost <= budget) {
      budget -= s.cost;
      kept++;
    } else {
      discardScene(s);
      parked.delete(key);
    }
  }
}

// 'kept' when the page's rendering could be reused, 'new' otherwise.
export function switchScene() {
  const key = sceneKey();
  const boardId = ws.board?.id ?? '';
  if (scene && scene.key === key && scene.boardId === boardId) return 'kept';
  const taken = parked.get(key) ?? null;
  parked.delete(key);
  if (scene && scene.key === key) discardScene(scene);
  else if (scene) parkScene(scene);
  if (taken && taken.boardId === boardId) {
    scene = taken;
    // Its cards go back once the view is known: those near it first (attachParked).
    if (taken.bannerLayer) layers.banners.append(taken.bannerLayer);
    taken.bannerLayer = null;
    return 'kept';
  }
  if (taken) discardScene(taken);
  scene = newScene(key);
  return 'new';
}

export function activeScene() {
  return scene;
}

// A kept scene's parked cards go back in two steps: those near the view at once, so the first frame of a page
// switched back to lays out and paints what it shows, and the rest once that frame is out, each in its old
// place among them.
function attachNearView(s) {
  const fragment = s.cardLayer;
  if (!fragment) return;
  s.parkedOrder = [...fragment.children];
  const cards = new Map((ws.board?.cards || []).map((c) => [c.id, c]));
  const v = visibleRect();
  for (const el of s.parkedOrder) {
    const card = cards.get(el.dataset.id);
    if (card && nearView(card, v)) layers.cards.append(el);
  }
}

function attachParked(s) {
  const fragment = s.cardLayer;
  if (!fragment) return [];
  const order = s.parkedOrder ?? [...fragment.children];
  const attached = [];
  let next = null;
  for (let i = order.length - 1; i >= 0; i -= 1) {
    const el = order[i];
    if (el.parentNode === fragment) {
      layers.cards.insertBefore(el, next);
      attached.push(el.dataset.id);
    }
    if (el.parentNode === layers.cards) next = el;
  }
  s.cardLayer = null;
  s.parkedOrder = null;
  return attached;
}

function resumeNodes(s, ids) {
  for (const id of ids) {
    const node = s.nodes.get(id);
    if (node && isCoreKind(node)) node.ctrl.resume?.();
  }
}

function onBoardOpened() {
  camera.stopViewAnimation();
  camera.flushView();
  const result = switchScene();
  selection.clear();
  // The opening view first, so the build looks where the page opens.
  camera.restoreView();
  buildingInView = true;
  try {
    if (result === 'kept') attachNearView(scene);
    renderBoard();
  } finally {
    buildingInView = false;
  }
  buildRingAfterPaint();
  bus.emit('selection:changed', selection);
  if (result === 'kept') {
    const s = scene;
    requestAnimationFrame(() => {
      if (scene !== s) return;
      resumeNodes(s, [...s.nodes.values()].filter((node) => node.el.parentNode === layers.cards).map((node) => node.id));
    });
  }
}

// ---- outline targets ----

const LANDMARK_KINDS = new Set(['title', 'banner']);

// An element drawn inside a card, in board units, from where it stands on screen.
function elementRect(element) {
  const r = element.getBoundingClientRect();
  const { x, y } = camera.screenToWorld(r.left, r.top);
  return { x, y, w: r.width / camera.view.zoom, h: r.height / camera.view.zoom };
}

// The node may not exist yet when the card is far from the view; the reveal builds it on the way.
const nodeElement = (id) => () => scene?.nodes.get(id)?.el ?? null;

// The titles and banners of the open page, and those shown inside its synced groups, each with its reveal.
export function outlineLandmarks() {
  const cards = ws.board?.cards || [];
  const marks = [];
  for (const card of cards) {
    if (LANDMARK_KINDS.has(card.type)) {
      marks.push({ id: card.id, kind: card.type, card, x: card.x, y: card.y,
        reveal: () => camera.revealRect(card, { element: nodeElement(card.id), position: card.type, cards }) });
      continue;
    }
    if (card.type !== 'synced') continue;
    const blocks = scene?.nodes.get(card.id)?.ctrl.previewBlocks?.() ?? [];
    const placed = () => blocks.filter((b) => b?.card && b.element?.isConnected)
      .map((b) => ({ ...b.card, ...elementRect(b.element) }));
    for (const block of blocks) {
      if (!LANDMARK_KINDS.has(block?.card?.type) || !block.element?.isConnected) continue;
      const at = elementRect(block.element);
      marks.push({ id: `${card.id}/${block.card.id}`, kind: block.card.type, card: block.card, x: at.x, y: at.y,
        reveal: () => {
          if (!block.element.isConnected) return;
          camera.revealRect(elementRect(block.element), { element: block.element, position: block.card.type,
            cards: block.card.type === 'title' ? placed() : null });
        } });
    }
  }
  return marks;
}

// Brings the lowest card (ties: the rightmost) to the bottom of the view.
export function revealPageEnd() {
  let last = null;
  for (const card of ws.board?.cards || []) {
    if (card.type === 'arrow' || !(card.w > 0) || !(card.h > 0)) continue;
    if (!last || card.y > last.y || (card.y === last.y && card.x > last.x)) last = card;
  }
  if (last) camera.revealRect(last, { element: nodeElement(last.id), position: 'end' });
}

// Centres a card of the open page at once and flashes it; a banner is brought to where a page opens with it.
export function centerOn(id) {
  const card = ws.board?.cards.find((c) => c.id === id);
  if (!card || card.type === 'arrow') return false;
  camera.revealRect(card, { element: nodeElement(card.id), position: card.type === 'banner' ? 'banner' : 'center' });
  return true;
}

export function revealDocument(id, options) {
  scene?.nodes.get(id)?.ctrl.reveal?.(options);
}

export function editCard(id) {
  scene?.nodes.get(id)?.ctrl.edit?.();
}

export function cardNode(id) {
  return scene?.nodes.get(id) ?? null;
}

// A query's source database: open its page, then select and centre its card.
async function revealDatabase({ path, id } = {}) {
  try {
    if (!Array.isArray(path)) throw new Error();
    if (!workspace.samePath(path, ws.path)) await workspace.openBoard(path, { existingOnly: true });
    const card = workspace.samePath(path, ws.path) ? ws.board?.cards.find((c) => c.id === id && c.type === 'database') : null;
    if (!card) throw new Error();
    renderBoard();
    select([card.id]);
    centerOn(card.id);
  } catch {
    toast(t('A base de origem não está disponível.'), 'error');
  }
}

// Back from a synced group's editor: its instance is selected and its edit button focused, in place.
function showFinishedInstance(id) {
  if (!ws.board?.cards.some((c) => c.id === id)) return;
  select([id]);
  cardNode(id)?.el.querySelector('.synced-edit')?.focus({ preventScroll: true });
}

// ---- set-up ----

// The open chevron that line and arrow heads point with, sized in stroke widths and turned along the path.
function arrowheadDefs() {
  const ns = 'http://www.w3.org/2000/svg';
  const defs = document.createElementNS(ns, 'defs');
  const marker = document.createElementNS(ns, 'marker');
  const attrs = { id: 'arrowhead', viewBox: '0 0 10 10', refX: '8.5', refY: '5', markerWidth: '8', markerHeight: '8',
    orient: 'auto' };
  for (const [k, v] of Object.entries(attrs)) marker.setAttribute(k, v);
  const path = document.createElementNS(ns, 'path');
  path.setAttribute('d', 'M1.5 1.5L8.5 5L1.5 8.5');
  path.setAttribute('fill', 'none');
  path.setAttribute('stroke', 'currentColor');
  path.setAttribute('stroke-width', '1.25');
  path.setAttribute('stroke-linecap', 'round');
  path.setAttribute('stroke-linejoin', 'round');
  marker.append(path);
  defs.append(marker);
  return defs;
}

function buildLayers() {
  const viewport = document.getElementById('viewport') ?? document.body.appendChild(h('div', { id: 'viewport' }));
  const grid = h('div', { id: 'canvas-grid' });
  const world = h('div', { id: 'world' });
  const scale = h('div', { id: 'world-scale' });
  const banners = h('div', { id: 'banners-layer' });
  const groups = h('div', { id: 'groups-layer' });
  const links = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  links.id = 'links-layer';
  const arrows = document.createElementNS('http://www.w3.org/2000/svg', 'g');
  arrows.id = 'arrows';
  links.append(arrowheadDefs(), arrows);
  const cards = h('div', { id: 'cards-layer' });
  const lineEditor = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  lineEditor.id = 'line-editor';
  for (const id of ['line-draft', 'line-controls']) {
    const group = document.createElementNS('http://www.w3.org/2000/svg', 'g');
    group.id = id;
    lineEditor.append(group);
  }
  scale.append(banners, groups, links, cards, lineEditor);
  world.append(scale);
  const guides = h('div', { id: 'snap-guides' });
  viewport.replaceChildren(grid, world, guides);
  Object.assign(layers, { viewport, grid, world, scale, banners, groups, links, cards, lineEditor, guides });
}

// Called once at boot, before any workspace opens.
export function initCanvas() {
  buildLayers();
  // The shadows follow the zoom the board is painted at: a zoom shows the last picture scaled until it rests,
  // and switching shadows at its first step would paint every card anew.
  const shadowsFollow = installCardShadows(layers.viewport, camera.paintedScale());
  camera.initCamera({
    viewport: layers.viewport,
    world: layers.world,
    worldScale: layers.scale,
    grid: layers.grid,
    cards: () => ws.board?.cards || [],
    settings: () => ws.settings || {},
    pageKey: () => camera.viewStorageKey(ws.root, ws.path),
    emit: (event, data) => bus.emit(event, data),
    onApplied: () => {
      renderNearView();
      bus.emit('canvas:view-applied');
    },
    onPainted: (zoom) => {
      shadowsFollow(zoom);
      followPaintedZoom(zoom);
    },
  });
  layers.viewport.addEventListener('wheel', camera.onWheel, { passive: false });
  gestureHooks.transferCards = (ids, path, options) => transferObjects(ws.path, ids, path, options);
  const view = { cardNode, markSelection, renderBoard, select, setTool, deleteSelection: () => deleteSelection() };
  installFormatPainter({ viewport: layers.viewport, cardNode, select, setTool, sceneKey: () => sceneKey() });
  installGestures(layers.viewport, layers.guides, view);
  installBlockClipboard(view, layers.viewport);
  installSelectionBar(view);
  selBarHooks.tableFromMarkdown = tableFromMarkdown;
  gestureHooks.openBlockMenu = (event) => cardActions({ clientX: event.clientX, clientY: event.clientY });
  gestureHooks.openCrop = (card) => cropCardImage(card);
  installLineTool(layers.viewport, view);
  Object.assign(selBarHooks, { lineControls: lineControlButtons, lineStates: lineControlStates });
  installFreeDrawing(layers.viewport, view);
  bus.on('board:opened', onBoardOpened);
  bus.on('board:changed', renderBoard);
  bus.on('tabs:changed', pruneScenes);
  bus.on('settings:changed', () => camera.applyView());
  bus.on('objects:busy', (busy) => layers.viewport.toggleAttribute('inert', Boolean(busy)));
  bus.on('database:reveal', revealDatabase);
  // A tool armed before a group opened for editing would make its cards inside the group.
  bus.on('synced:editing', () => setTool('select'));
  bus.on('synced:finished', showFinishedInstance);
  window.addEventListener('resize', () => camera.updateBands());
  window.addEventListener('beforeunload', () => camera.flushView());
  setTool('select');
}

export { FALLBACK as fallbackCardType };
export { createCard, nudgeSelection } from './gestures.js';
