// The canvas camera: board ↔ screen mapping, pan and zoom, the banner limit, the dot grid, the per-page
// saved view and the animated reveals. A board point (bx, by) is drawn at (bx × zoom + x, by × zoom + y).
import { BANNER_TOP_INSET, openingView, titleSectionView, topBanner } from '../core/opening-view.js';

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 4;
export const ZOOM_STEP = 1.2;
const SAVE_DELAY = 400;
const WHEEL_IDLE = 140;
const LINE_PIXELS = 18;
const BANNER_OVERSCAN = 192;
const VIEW_PREFIX = 'vusk:view:';
// While the zoom keeps changing, the board stays painted at the zoom it last rested at and the world layer, a
// layer of its own, scales that picture: a repaint of a thousand cards' text at every new scale took several
// frames on the CPU. Once the zoom rests (a few frames in a row: a busy machine's frames can be slower than any
// fixed delay, or a delay where no frames run), the board is painted at the new scale and `--canvas-zoom`, which
// restyles every element of the board (about 100 ms at 1,000 cards), sizes handles and hit strokes for it.
// A picture shrunk below half is painted again at once: its layer would otherwise cover four times more of the
// board at the old scale. A zoom out paints it at half the new zoom, as does one going on past its first step:
// the board it uncovers is then painted at a quarter of the pixels, and a little blurred until the zoom rests.
// Such a repaint, and the cards the gesture uncovers after it, go without the cards' shadows (the viewport's
// class `zooming-view`): a thousand blurred shadows took a third of a repaint on the CPU.
// An enlarged picture needs no new painting and is only blurred until the zoom rests.
const ZOOM_REST_FRAMES = 3;
const ZOOM_STYLE_DELAY = 150;
const REPAINT_SHRUNK = 0.5;

export const view = { x: 0, y: 0, zoom: 1 };

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// The opening and the saved views read cards, settings and the page key through these hooks.
const env = {
  viewport: null,
  world: null,
  worldScale: null,
  grid: null,
  cards: () => [],
  settings: () => ({}),
  pageKey: () => '',
  emit: () => {},
  onApplied: () => {},
  onPainted: () => {},
  storage: typeof localStorage === 'undefined' ? null : localStorage,
};

let banner = null;
let hasInfiniteDivider = false;
let lastZoom = null;
let paintedZoom = 1;
let paintedAhead = false;
let lastCell = null;
let pending = null;
let saveTimer = 0;
let wheelFrame = 0;
let wheelTimer = 0;
let zoomStyleTimer = 0;
let zoomStyleFrame = 0;
let zoomStill = 0;
let animation = null;
let firstOpening = true;
let bannerClip = null;
let dividerView = null;

export function initCamera(options) {
  Object.assign(env, options);
}

// ---- bounds ----

export function bannerTop(zoom = view.zoom) {
  return banner ? BANNER_TOP_INSET - banner.y * zoom : Infinity;
}

export function setTopBanner(card) {
  banner = card;
}

export function setInfiniteDivider(flag) {
  hasInfiniteDivider = flag;
}

// A pan never reveals more board above the banner than the camera already shows.
export function limitUpwardPan(y) {
  return Math.min(y, Math.max(bannerTop(view.zoom), view.y));
}

// Zoom about a screen point, without applying the view.
export function changeZoom(factor, sx, sy) {
  const nz = clamp(view.zoom * factor, MIN_ZOOM, MAX_ZOOM);
  const f = nz / view.zoom;
  view.x = sx - (sx - view.x) * f;
  view.y = Math.min(sy - (sy - view.y) * f, bannerTop(nz));
  view.zoom = nz;
}

// ---- grid ----

export function gridPhase(offset, cell) {
  return ((((offset - cell / 2) % cell) + cell) % cell) - cell;
}

// ---- applying ----

function viewportRect() {
  const r = env.viewport?.getBoundingClientRect?.();
  return r ? { left: r.left, top: r.top, width: r.width, height: r.height } : { left: 0, top: 0, width: 0, height: 0 };
}

export function applyView() {
  if (wheelFrame) {
    cancelAnimationFrame(wheelFrame);
    wheelFrame = 0;
  }
  const { viewport, grid } = env;
  if (view.zoom !== lastZoom) {
    if (lastZoom === null) publishZoom();
    else {
      const ratio = view.zoom / paintedZoom;
      const out = view.zoom < lastZoom;
      if (ratio < REPAINT_SHRUNK || (out && !paintedAhead && lastZoom < paintedZoom)) {
        viewport?.classList?.add('zooming-view');
        paintBoard(out ? view.zoom * REPAINT_SHRUNK : view.zoom);
        paintedAhead = out;
      }
      publishOnceStill();
    }
    lastZoom = view.zoom;
  }
  placeWorld();
  const settings = env.settings() || {};
  const cell = (Number(settings.grid) || 24) * view.zoom;
  const showGrid = settings.showGrid !== false && cell >= 7;
  const gridFlag = showGrid ? '1' : '0';
  if (viewport && viewport.dataset.grid !== gridFlag) {
    viewport.dataset.grid = gridFlag;
    // Hidden on the grid itself: a rule keyed on the viewport's attribute restyled every card when it changed.
    if (grid) grid.hidden = !showGrid;
  }
  if (grid && showGrid) {
    // On the grid itself, its only reader: a variable set on the viewport restyles every card.
    if (cell !== lastCell) {
      grid.style.setProperty('--gs', `${cell}px`);
      lastCell = cell;
    }
    grid.style.transform = `translate(${gridPhase(view.x, cell)}px, ${gridPhase(view.y, cell)}px)`;
  }
  updateBands();
  env.emit('view:changed', view);
  pending = { key: env.pageKey(), camera: { ...view } };
  if (!animation) {
    env.onApplied();
    scheduleSave();
  }
}

// The board painted at the current zoom.
function paintBoard(zoom = view.zoom) {
  paintedZoom = zoom;
  if (env.worldScale) env.worldScale.style.transform = `scale(${zoom})`;
  env.onPainted(paintedZoom);
}

// The zoom the board is painted at: the view's own once the zoom rests.
export const paintedScale = () => paintedZoom;

function placeWorld() {
  if (!env.world) return;
  const scale = view.zoom / paintedZoom;
  env.world.style.transform = scale === 1 ? `translate(${view.x}px, ${view.y}px)` :
    `translate(${view.x}px, ${view.y}px) scale(${scale})`;
}

function publishZoom() {
  cancelZoomStyle();
  paintedAhead = false;
  paintBoard();
  placeWorld();
  env.viewport?.style.setProperty('--canvas-zoom', String(view.zoom));
  env.viewport?.classList?.remove('zooming-view');
}

function cancelZoomStyle() {
  if (zoomStyleFrame) cancelAnimationFrame(zoomStyleFrame);
  clearTimeout(zoomStyleTimer);
  zoomStyleFrame = 0;
  zoomStyleTimer = 0;
}

function publishOnceStill() {
  zoomStill = 0;
  if (typeof requestAnimationFrame !== 'function') {
    clearTimeout(zoomStyleTimer);
    zoomStyleTimer = setTimeout(publishZoom, ZOOM_STYLE_DELAY);
    return;
  }
  if (zoomStyleFrame) return;
  // A wheel's notches can come further apart than the rest frames: its gesture ends with `wheeling-view`.
  const tick = () => {
    zoomStill += 1;
    if (zoomStill >= ZOOM_REST_FRAMES && !wheelTimer) publishZoom();
    else zoomStyleFrame = requestAnimationFrame(tick);
  };
  zoomStyleFrame = requestAnimationFrame(tick);
}

// The visible span of the board published for banner and divider bands.
export function updateBands() {
  const viewport = env.viewport;
  if (!viewport) return;
  const width = typeof window === 'undefined' ? 0 : window.innerWidth;
  const left = (-view.x - 2) / view.zoom;
  const visible = (width + 4) / view.zoom;
  if (banner) {
    const over = BANNER_OVERSCAN / view.zoom;
    const clipWidth = visible + 2 * over;
    if (!bannerClip || bannerClip.width !== clipWidth || left < bannerClip.left ||
      left + visible > bannerClip.left + bannerClip.width) {
      bannerClip = { left: left - over, width: clipWidth };
      viewport.style.setProperty('--banner-clip-left', `${bannerClip.left}px`);
      viewport.style.setProperty('--banner-clip-width', `${bannerClip.width}px`);
    }
  }
  if (hasInfiniteDivider && (!dividerView || dividerView.left !== left || dividerView.width !== visible)) {
    dividerView = { left, width: visible };
    viewport.style.setProperty('--banner-view-left', `${left}px`);
    viewport.style.setProperty('--banner-view-width', `${visible}px`);
  }
}

// ---- saved views ----

export function viewStorageKey(root, path) {
  return `${VIEW_PREFIX}${root}|${(path || []).join('/')}`;
}

export function readSavedView(key) {
  try {
    const v = JSON.parse(env.storage?.getItem(key) ?? 'null');
    if (v && Number.isFinite(v.x) && Number.isFinite(v.y) && typeof v.zoom === 'number' && v.zoom >= MIN_ZOOM &&
      v.zoom <= MAX_ZOOM) return { x: v.x, y: v.y, zoom: v.zoom };
  } catch {
    // An unreadable saved view falls back to the opening view.
  }
  return null;
}

function scheduleSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(flushView, SAVE_DELAY);
}

export function flushView() {
  clearTimeout(saveTimer);
  saveTimer = 0;
  if (!pending?.key) return;
  try {
    env.storage?.setItem(pending.key, JSON.stringify(pending.camera));
  } catch {
    // Storage write errors are ignored.
  }
  pending = null;
}

// Sets the camera for a page that opens: its saved view, except for the first page after start-up.
export function restoreView() {
  const saved = firstOpening ? null : readSavedView(env.pageKey());
  firstOpening = false;
  const { width, height } = viewportRect();
  Object.assign(view, saved || openingView(env.cards(), width, height));
  lastZoom = null;
  applyView();
}

// ---- operations ----

export function screenToWorld(clientX, clientY) {
  const r = viewportRect();
  return { x: (clientX - r.left - view.x) / view.zoom, y: (clientY - r.top - view.y) / view.zoom };
}

export function viewportCenterWorld() {
  const r = viewportRect();
  return screenToWorld(r.left + r.width / 2, r.top + r.height / 2);
}

export function zoomAt(factor, sx, sy) {
  stopViewAnimation();
  changeZoom(factor, sx, sy);
  applyView();
}

export function zoomBy(factor) {
  const r = viewportRect();
  zoomAt(factor, r.width / 2, r.height / 2);
}

export function resetZoom() {
  zoomBy(1 / view.zoom);
}

export function fitView(cards, width, height) {
  const boxes = cards.filter((c) => c.type !== 'arrow');
  if (!boxes.length) return { x: 72, y: 72, zoom: 1 };
  const x1 = Math.min(...boxes.map((c) => c.x));
  const y1 = Math.min(...boxes.map((c) => c.y));
  const x2 = Math.max(...boxes.map((c) => c.x + c.w));
  const y2 = Math.max(...boxes.map((c) => c.y + c.h));
  const zoom = clamp(Math.min((width - 200) / (x2 - x1 || 1), (height - 200) / (y2 - y1 || 1), 1), MIN_ZOOM, 1);
  return { x: (width - (x2 - x1) * zoom) / 2 - x1 * zoom, y: (height - (y2 - y1) * zoom) / 2 - y1 * zoom, zoom };
}

export function fitToContent() {
  stopViewAnimation();
  const { width, height } = viewportRect();
  Object.assign(view, fitView(env.cards(), width, height));
  applyView();
}

const smoothstep = (p) => p * p * (3 - 2 * p);
const smootherstep = (p) => p * p * p * (10 + p * (-15 + 6 * p));

function reducedMotion() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

// The camera target of a reveal, before the banner bound.
export function revealTarget(rect, position, cards, width, height, zoom) {
  const centre = { x: width / 2 - (rect.x + rect.w / 2) * zoom, y: height / 2 - (rect.y + rect.h / 2) * zoom };
  if (position === 'title') return titleSectionView(rect, cards || [], width, height, zoom);
  if (position === 'banner') return { x: centre.x, y: BANNER_TOP_INSET - rect.y * zoom };
  if (position === 'end') return { x: centre.x, y: Math.max(24, height - 40 - rect.h * zoom) - rect.y * zoom };
  return centre;
}

export function revealDuration(distance, position, reduced) {
  if (reduced) return clamp(340 + 0.06 * distance, 400, 650);
  if (position === 'banner') return clamp(520 + 0.14 * distance, 620, 1200);
  return clamp(260 + 0.2 * distance, 330, 1120);
}

function flashNow(el) {
  el.classList.add('flash');
  setTimeout(() => el.classList.remove('flash'), 1400);
}

// The element may be given as a getter: a card far from the old view gets its node in the frame after arrival.
function flash(target) {
  const el = typeof target === 'function' ? target() : target;
  if (el) flashNow(el);
  else if (typeof target === 'function' && typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(() => {
      const later = target();
      if (later) flashNow(later);
    });
  }
}

export function revealRect(rect, { element = null, position = 'center', cards = null } = {}) {
  stopViewAnimation();
  stopWheel();
  const { width, height } = viewportRect();
  const target = revealTarget(rect, position, cards, width, height, view.zoom);
  target.y = Math.min(target.y, bannerTop(view.zoom));
  const from = { x: view.x, y: view.y };
  const distance = Math.hypot(target.x - from.x, target.y - from.y);
  if (position === 'center' || distance < 1 || typeof requestAnimationFrame !== 'function') {
    view.x = target.x;
    view.y = target.y;
    applyView();
    flash(element);
    return;
  }
  const duration = revealDuration(distance, position, reducedMotion());
  const ease = position === 'banner' ? smoothstep : smootherstep;
  const run = { elapsed: 0, last: 0, frame: 0 };
  animation = run;
  env.viewport?.classList.add('animating-view');
  clearTimeout(saveTimer);
  const step = (now) => {
    if (animation !== run) return;
    run.elapsed += run.last ? Math.min(50, now - run.last) : 0;
    run.last = now;
    const p = Math.min(1, run.elapsed / duration);
    if (p >= 1) {
      view.x = target.x;
      view.y = target.y;
      endAnimation();
      applyView();
      flash(element);
      return;
    }
    const e = ease(p);
    view.x = from.x + (target.x - from.x) * e;
    view.y = from.y + (target.y - from.y) * e;
    applyView();
    run.frame = requestAnimationFrame(step);
  };
  run.frame = requestAnimationFrame(step);
}

function endAnimation() {
  if (!animation) return;
  cancelAnimationFrame(animation.frame);
  animation = null;
  env.viewport?.classList.remove('animating-view');
  env.onApplied();
  scheduleSave();
}

export function stopViewAnimation() {
  endAnimation();
}

export function isAnimating() {
  return animation !== null;
}

// A wheel, a pan, a reveal or a zoom that has not rested yet.
export function isMoving() {
  const classes = env.viewport?.classList;
  return Boolean(animation || wheelTimer || zoomStyleFrame || zoomStyleTimer || classes?.contains('panning') ||
    classes?.contains('dragging-view'));
}

function stopWheel() {
  clearTimeout(wheelTimer);
  wheelTimer = 0;
  env.viewport?.classList.remove('wheeling-view');
}

// ---- wheel ----

function wheelFactor(ev, pageLength) {
  if (ev.deltaMode === 1) return LINE_PIXELS;
  if (ev.deltaMode === 2) return pageLength;
  return 1;
}

function scrollableSideways(el) {
  return el && el.scrollWidth > el.clientWidth;
}

function overflows(el) {
  return el && (el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight);
}

export function onWheel(ev) {
  const settings = env.settings() || {};
  const ctrl = ev.ctrlKey || ev.metaKey;
  const horizontal = ev.shiftKey && !ev.ctrlKey && !ev.metaKey;
  const target = ev.target instanceof Element ? ev.target : null;
  const dbScroll = target?.closest('[data-db-scroll]');
  const tableScroll = target?.closest('[data-table-scroll]');
  if (horizontal) {
    const el = [dbScroll, tableScroll].find(scrollableSideways);
    if (el) {
      el.scrollLeft += (ev.deltaX || ev.deltaY) * wheelFactor(ev, el.clientWidth);
      ev.preventDefault();
      return;
    }
  } else if (!ctrl) {
    if (dbScroll) return;
    if (tableScroll && overflows(tableScroll)) return;
  }
  const zoomMode = !horizontal && ctrl !== Boolean(settings.scrollZoom);
  if (!zoomMode && !ctrl && !horizontal && ev.deltaY !== 0) {
    const body = target?.closest('.card-body');
    const focused = typeof document !== 'undefined' ? document.activeElement : null;
    if (body && focused && body.contains(focused) && focused.matches('textarea, [contenteditable="true"]') &&
      body.scrollHeight > body.clientHeight) return;
  }
  ev.preventDefault();
  stopViewAnimation();
  const before = { ...view };
  const r = viewportRect();
  if (horizontal) {
    view.x -= (ev.deltaX || ev.deltaY) * wheelFactor(ev, r.width);
  } else if (zoomMode) {
    const k = ev.ctrlKey ? 0.01 : 0.0016;
    changeZoom(Math.exp(-ev.deltaY * k), ev.clientX - r.left, ev.clientY - r.top);
  } else {
    view.x -= ev.deltaX;
    view.y = limitUpwardPan(view.y - ev.deltaY);
  }
  if (view.x === before.x && view.y === before.y && view.zoom === before.zoom) return;
  if (!wheelFrame) {
    wheelFrame = requestAnimationFrame(() => {
      wheelFrame = 0;
      applyView();
    });
  }
  env.viewport?.classList.add('wheeling-view');
  clearTimeout(wheelTimer);
  wheelTimer = setTimeout(() => {
    wheelTimer = 0;
    env.viewport?.classList.remove('wheeling-view');
  }, WHEEL_IDLE);
}

// The first opening after start-up ignores saved views; tests reset it.
export function resetCameraForTests() {
  firstOpening = true;
  Object.assign(view, { x: 0, y: 0, zoom: 1 });
  banner = null;
  pending = null;
  animation = null;
  lastZoom = null;
  paintedZoom = 1;
  lastCell = null;
  cancelZoomStyle();
  clearTimeout(wheelTimer);
  wheelTimer = 0;
}

export { topBanner };
