// The graph panel: a full-window view of the workspace graph in place of the canvas, as points or as a
// three-dimensional universe, with its drawer (search, restriction to the current page, view, saving, zoom and
// settings), the camera, the pointer and the keyboard. The graph is drawn on a canvas, never in the page's DOM.
import { api, isDesktopShell } from '../core/api.js';
import { bus } from '../core/bus.js';
import { h, icon, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { t } from '../i18n/i18n.js';
import { graphPng } from './graph-png.js';
import { graphPoints } from './graph-points.js';
import { graphSpatial } from './graph-spatial.js';

const { ws } = workspace;

export const GRAPH_KEYS = { view: 'vusk:graph-view', motion: 'vusk:graph-motion', pinned: 'vusk:graph-drawer-pinned' };
export const DEFAULT_OPTIONS = Object.freeze({ local: false, distance: 100, repulsion: 100, cluster: 100 });
export const SLIDERS = [
  ['distance', 'Distância', 45, 180],
  ['cluster', 'Agrupamento', 0, 180],
  ['repulsion', 'Repulsão', 20, 200],
];
const REFRESH_EVENTS = ['objects:changed', 'board:changed', 'board:opened', 'board:titled'];
const REFRESH_DELAY = 200;
const DRAWER_DELAY = 220;
const IDLE_DELAY = 1000;
const DRAG_THRESHOLD = 4;
const DOUBLE_CLICK_REACH = 12;
const FLIGHT_MS = 580;
const WHEEL_FLIGHT_MS = 240;
const POINTS_SCALE = [0.015, 4];
const SPATIAL_SCALE = [0.0001, 4];

const clamp = (value, [lo, hi]) => Math.min(hi, Math.max(lo, value));
const errorText = (error) => error?.message ?? String(error);

// ---- pure parts ----

export function normalizeSearch(text) {
  return String(text ?? '').trim().normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR');
}

const nodeText = (node) => normalizeSearch(`${node.label ?? ''} ${(node.path ?? []).join('/')}`);

// Node indices that match the text, in node order, within the local set when there is one.
export function searchMatches(nodes, text, local = null) {
  const query = normalizeSearch(text);
  const out = [];
  nodes.forEach((node, i) => {
    if (local && !local.has(i)) return;
    if (!query || nodeText(node).includes(query)) out.push(i);
  });
  return out;
}

const plural = (count, one, many) => `${count}${count === 1 ? one : many}`;

export function legendLines({ pages, objects, edges, spatial, matches = null }) {
  const lines = [plural(pages, ' página', ' páginas')];
  if (spatial) lines.push(plural(objects, ' objeto', ' objetos'));
  lines.push(`${edges} ${edges === 1 ? 'conexão' : 'conexões'}`);
  if (matches !== null) lines.push(`${matches} ${matches === 1 ? 'resultado' : 'resultados'}`);
  lines.push(spatial ? 'Clique para aproximar · Arraste para girar · Dois cliques para abrir'
    : 'Clique para aproximar · Dois cliques para abrir');
  return lines;
}

export function wheelFactor(deltaY, deltaMode = 0) {
  return Math.exp(-(deltaMode === 1 ? deltaY * 16 : deltaY) * 0.0014);
}

// Scale and camera that centre a box of graph coordinates in the surface.
export function frameBox(box, size) {
  const w = box.x1 - box.x0;
  const hgt = box.y1 - box.y0;
  const scale = Math.min(3.8, Math.max(0.015, Math.min((size.width - 60) / (w + 34), (size.height - 60) / (hgt + 34))));
  return { scale, x: size.width / 2 - ((box.x0 + box.x1) / 2) * scale, y: size.height / 2 - ((box.y0 + box.y1) / 2) * scale };
}

export function fitSpatialScale(model, size) {
  return Math.min(3.8, Math.max(0.0001,
    Math.min((size.width - 80) / (model.width + 24), (size.height - 80) / (model.height + 24))));
}

export function zoomPercent(scale) {
  return `${Math.round(scale * 100)}%`;
}

const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

// The candidate strictly ahead in the arrow's direction with the smallest squared distance divided by its
// distance along the arrow; -1 when none lies ahead.
export function arrowTarget(from, candidates, key) {
  const dir = ARROWS[key];
  if (!dir || !from) return -1;
  let best = -1;
  let score = Infinity;
  for (const c of candidates) {
    const dx = c.x - from.x;
    const dy = c.y - from.y;
    const along = dx * dir[0] + dy * dir[1];
    if (along <= 0) continue;
    const value = (dx * dx + dy * dy) / along;
    if (value < score) {
      score = value;
      best = c.index;
    }
  }
  return best;
}

// The node a double click opens: the one clicked just before when the pointer stayed within 12 px.
export function doubleClickTarget(previous, point, underPointer) {
  if (previous && previous.index >= 0 && Math.hypot(point.x - previous.x, point.y - previous.y) < DOUBLE_CLICK_REACH) {
    return previous.index;
  }
  return underPointer;
}

export function readGraphChoices(storage) {
  const get = (key) => {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  const motion = get(GRAPH_KEYS.motion);
  return {
    view: get(GRAPH_KEYS.view) === 'spatial' ? 'spatial' : 'points',
    motion: motion === 'system' || motion === 'off' ? motion : 'on',
    pinned: get(GRAPH_KEYS.pinned) === 'true',
  };
}

export function motionAllowed(choice, reducedBySystem) {
  return choice === 'on' || (choice === 'system' && !reducedBySystem);
}

const samePathOf = (a, b) => (a ?? []).join('/') === (b ?? []).join('/');

export function graphRequest(view, options) {
  const request = { ...options, local: false };
  if (view === 'spatial') request.spatial = true;
  else request.pagesOnly = true;
  return request;
}

// Refreshes run one after another; an answer is used only while its request is the latest and the panel open.
export function createGraphLoader({ flush, saveState, fetchGraph, isOpen, onStart, onAnswer, onFailure, onSettled }) {
  let latest = 0;
  let chain = Promise.resolve();
  const current = (no) => no === latest && isOpen();
  return {
    request(args) {
      const no = ++latest;
      onStart?.(no);
      chain = chain.then(async () => {
        if (!current(no)) return;
        try {
          await flush();
          if (!current(no)) return;
          if (saveState() === 'error') throw new Error('Salve a página antes de atualizar o grafo.');
          const answer = await fetchGraph(args);
          if (current(no)) onAnswer(answer, args);
        } catch (error) {
          if (current(no)) onFailure(error);
        } finally {
          if (no === latest) onSettled?.();
        }
      });
      return chain;
    },
    invalidate() {
      latest++;
    },
  };
}

// ---- the panel ----

export function initGraphView({ app, panel, toggle, openNode }) {
  const storage = globalThis.localStorage;
  const reduced = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;
  const choices = readGraphChoices(storage);
  const st = {
    open: false, view: choices.view, motion: choices.motion, pinned: choices.pinned, options: { ...DEFAULT_OPTIONS },
    graph: null, incident: [], camera: { x: 0, y: 0, scale: 1 }, size: { width: 1, height: 1 }, focus: -1, hover: -1,
    current: -1, matches: [], matchSet: null, local: null, localOn: false, cameraBeforeLocal: null, group: -1,
    cameraBeforeGroup: null, timeline: false, objectLabels: false, loading: false, pendingReveal: false,
    flight: 0, gesture: null, lastClick: null, keyboard: false, drawerKeyboard: false,
  };
  const store = (key, value) => {
    try {
      if (value === null) storage?.removeItem(key);
      else storage?.setItem(key, value);
    } catch {
      // Without storage the choice lasts only for this run.
    }
  };
  const animated = () => motionAllowed(st.motion, Boolean(reduced?.matches));

  // ---- markup ----
  const pointsCanvas = h('canvas', { class: 'graph-canvas graph-points' });
  const spatialCanvas = h('canvas', { class: 'graph-canvas graph-spatial' });
  const stage = h('div', { class: 'graph-stage', tabindex: '0', role: 'application' }, pointsCanvas, spatialCanvas);
  const status = h('p', { class: 'graph-status', role: 'status' });
  const caption = h('p', { class: 'graph-caption' });
  const search = h('input', { type: 'search', class: 'graph-search', placeholder: t('Buscar no grafo…'),
    'aria-label': t('Buscar no grafo') });
  const localButton = h('button', { type: 'button', class: 'graph-local', 'aria-pressed': 'false' }, t('Página atual'));
  const pointsButton = h('button', { type: 'button', 'data-view': 'points' }, t('Pontos'));
  const spatialButton = h('button', { type: 'button', 'data-view': 'spatial' }, t('Universo 3D'));
  const views = h('div', { class: 'graph-views', role: 'group', 'aria-label': t('Visualização do grafo') },
    pointsButton, spatialButton);
  const animate = h('button', { type: 'button', class: 'graph-animate', 'aria-pressed': 'false' }, t('Animar criação'));
  const save = h('button', { type: 'button', class: 'graph-save', title: t('Salvar grafo como PNG') }, t('Salvar PNG'));
  const zoomOut = h('button', { type: 'button', class: 'graph-zoom-out', title: 'Reduzir grafo', 'aria-label': 'Reduzir grafo' }, '−');
  const fitButton = h('button', { type: 'button', class: 'graph-fit', title: t('Enquadrar o grafo') }, '100%');
  const zoomIn = h('button', { type: 'button', class: 'graph-zoom-in', title: 'Ampliar grafo', 'aria-label': 'Ampliar grafo' }, '+');
  const zoom = h('div', { class: 'graph-zoom', role: 'group', 'aria-label': t('Zoom do grafo') },
    h('span', { class: 'graph-zoom-caption' }, t('Zoom do grafo')), zoomOut, fitButton, zoomIn);
  const motion = h('select', { class: 'graph-motion' },
    h('option', { value: 'system' }, 'Sistema'), h('option', { value: 'on' }, 'Ativada'), h('option', { value: 'off' }, 'Desativada'));
  const labelsBox = h('input', { type: 'checkbox', class: 'graph-object-labels' });
  const labelsRow = h('label', { class: 'graph-row graph-labels-row' }, labelsBox, t('Rótulos dos objetos'));
  const sliders = new Map();
  const sliderRows = SLIDERS.map(([key, label, min, max]) => {
    const input = h('input', { type: 'range', min: String(min), max: String(max), step: '5', value: '100', 'data-option': key });
    const value = h('output', {}, '100%');
    sliders.set(key, { input, value });
    input.addEventListener('input', () => {
      value.textContent = `${input.value}%`;
    });
    input.addEventListener('change', () => {
      st.options[key] = Number(input.value);
      refresh({ keepCamera: st.view === 'points' });
    });
    return h('label', { class: 'graph-row graph-slider' }, h('span', {}, label), input, value);
  });
  const reload = h('button', { type: 'button', class: 'graph-reload' }, t('Recarregar grafo'));
  const restore = h('button', { type: 'button', class: 'graph-restore' }, t('Restaurar padrão'));
  const settings = h('details', { class: 'graph-settings' }, h('summary', {}, t('Ajustes do grafo')),
    h('label', { class: 'graph-row' }, h('span', {}, t('Animação')), motion), labelsRow, ...sliderRows,
    h('div', { class: 'graph-row graph-actions' }, reload, restore));
  const legend = h('div', { class: 'graph-legend' });
  const pin = h('button', { type: 'button', class: 'graph-pin', 'aria-pressed': 'false' });
  const drawer = h('aside', { class: 'graph-drawer', hidden: true },
    h('div', { class: 'graph-drawer-head' }, h('h2', {}, t('Grafo do workspace')), pin), caption, search,
    h('div', { class: 'graph-row' }, localButton), views, animate, save, zoom, settings, legend, status);
  const handle = h('button', { type: 'button', class: 'graph-handle', 'aria-label': t('Painel do grafo'),
    title: t('Painel do grafo'), 'aria-expanded': 'false' });
  panel.classList.add('graph-view');
  panel.replaceChildren(stage, handle, drawer);

  const points = graphPoints(pointsCanvas, panel);
  const spatial = graphSpatial(spatialCanvas, panel);
  const renderer = () => (st.view === 'spatial' ? spatial : points);
  const scaleRange = () => (st.view === 'spatial' ? SPATIAL_SCALE : POINTS_SCALE);

  // ---- drawing ----
  function render() {
    if (!st.graph) return;
    fitButton.textContent = zoomPercent(st.camera.scale);
    const node = st.graph.nodes[st.focus];
    const prefix = st.view === 'spatial' ? t('Mapa Universo 3D') : t('Mapa de páginas');
    stage.setAttribute('aria-label', node ? `${prefix} · ${node.label}` : prefix);
    if (st.view === 'spatial') {
      spatial.update({ camera: st.camera, size: st.size, focus: st.focus, hover: st.hover, current: st.current,
        visible: st.matchSet, local: st.local, group: st.group, animated: animated(), timeline: st.timeline,
        interacting: Boolean(st.gesture?.started), objectLabels: st.objectLabels });
    } else {
      points.update(st.camera, st.size, st.focus, st.hover, st.current, st.matchSet, animated(), st.options, st.local);
    }
  }

  function setCamera(camera) {
    st.camera = { ...camera };
    render();
  }

  function stopFlight() {
    cancelAnimationFrame(st.flight);
    st.flight = 0;
  }

  // Scale interpolated geometrically; the graph point under the anchor moves linearly.
  function fly(target, { anchor = null, duration = FLIGHT_MS, easing = 'smooth' } = {}) {
    stopFlight();
    if (!animated()) {
      setCamera(target);
      return;
    }
    const from = { ...st.camera };
    const a = anchor ?? { x: st.size.width / 2, y: st.size.height / 2 };
    const g0 = { x: (a.x - from.x) / from.scale, y: (a.y - from.y) / from.scale };
    const g1 = { x: (a.x - target.x) / target.scale, y: (a.y - target.y) / target.scale };
    const start = performance.now();
    st.flightTarget = { ...target };
    const step = (now) => {
      const raw = Math.min(1, (now - start) / duration);
      const p = easing === 'smooth' ? raw * raw * (3 - 2 * raw) : 1 - (1 - raw) ** 3;
      const scale = from.scale * (target.scale / from.scale) ** p;
      const gx = g0.x + (g1.x - g0.x) * p;
      const gy = g0.y + (g1.y - g0.y) * p;
      setCamera({ scale, x: a.x - gx * scale, y: a.y - gy * scale });
      st.flight = raw < 1 ? requestAnimationFrame(step) : 0;
      if (!st.flight) st.flightTarget = null;
    };
    st.flight = requestAnimationFrame(step);
  }

  function zoomAround(factor, anchor) {
    const base = st.flight && st.flightTarget ? st.flightTarget : st.camera;
    const scale = clamp(base.scale * factor, scaleRange());
    const a = anchor ?? { x: st.size.width / 2, y: st.size.height / 2 };
    const gx = (a.x - base.x) / base.scale;
    const gy = (a.y - base.y) / base.scale;
    const target = { scale, x: a.x - gx * scale, y: a.y - gy * scale };
    if (st.view === 'spatial' && anchor) {
      fly(target, { anchor: a, duration: WHEEL_FLIGHT_MS, easing: 'cubic' });
    } else {
      stopFlight();
      setCamera(target);
    }
  }

  function boxOf(indices) {
    const box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
    for (const i of indices) {
      let x;
      let y;
      if (st.view === 'spatial') {
        const saved = st.camera;
        st.camera = { x: 0, y: 0, scale: 1 };
        ({ x, y } = spatial.position(i));
        st.camera = saved;
      } else {
        ({ x, y } = st.graph.nodes[i]);
      }
      box.x0 = Math.min(box.x0, x);
      box.y0 = Math.min(box.y0, y);
      box.x1 = Math.max(box.x1, x);
      box.y1 = Math.max(box.y1, y);
    }
    return box;
  }

  function fit({ fly: flying = false } = {}) {
    if (!st.graph) return;
    let target;
    if (st.local) target = frameBox(boxOf(st.local), st.size);
    else if (st.view === 'spatial') {
      const scale = fitSpatialScale(spatial.fit(), st.size);
      target = { scale, x: st.size.width / 2, y: st.size.height / 2 };
    } else target = frameBox(boxOf(st.graph.nodes.map((_, i) => i)), st.size);
    if (flying) fly(target);
    else {
      stopFlight();
      setCamera(target);
    }
  }

  // ---- data ----
  function clearData() {
    points.clear();
    spatial.clear();
    stopFlight();
    Object.assign(st, { graph: null, incident: [], focus: -1, hover: -1, current: -1, matches: [], matchSet: null,
      local: null, group: -1, cameraBeforeGroup: null, gesture: null });
    legend.replaceChildren();
  }

  function setStatus(text) {
    status.textContent = text;
  }

  function showGraph(graph, keepCamera) {
    const previous = st.graph?.nodes[st.focus];
    const incident = graph.nodes.map(() => []);
    graph.edges.forEach((e, i) => {
      incident[e.source]?.push(i);
      if (e.target !== e.source) incident[e.target]?.push(i);
    });
    renderer().setData(graph, incident);
    const hadGraph = Boolean(st.graph);
    Object.assign(st, { graph, incident, hover: -1, group: -1 });
    st.current = graph.nodes.findIndex((n) => n.kind !== 'object' && samePathOf(n.path, ws.path));
    const localWas = st.localOn;
    st.local = null;
    updateSearch();
    const again = previous ? graph.nodes.findIndex((n) => n.kind === previous.kind && n.cardId === previous.cardId &&
      samePathOf(n.path, previous.path)) : -1;
    st.focus = again >= 0 ? again : st.current;
    setStatus(st.matches.length || !search.value.trim() ? '' : noMatchText());
    if (!(keepCamera && hadGraph) && !localWas) fit();
    if (localWas) applyLocal(true);
    render();
  }

  const noMatchText = () => (st.view === 'spatial' ? 'Nenhuma página ou objeto encontrado.' : t('Nenhuma página encontrada.'));

  function renderLegend() {
    if (!st.graph) return legend.replaceChildren();
    const nodes = st.graph.nodes;
    const pages = nodes.filter((n) => n.kind !== 'object').length;
    const objects = nodes.length - pages;
    const edges = st.local ? st.graph.edges.filter((e) => st.local.has(e.source) && st.local.has(e.target)).length
      : st.graph.edges.length;
    const lines = legendLines({ pages, objects, edges, spatial: st.view === 'spatial',
      matches: search.value.trim() ? st.matches.length : null });
    legend.replaceChildren(...lines.map((line, i) => h('p', { class: i === 0 ? 'graph-legend-pages' : 'graph-legend-line' },
      i === 0 ? h('span', { class: 'graph-key', 'aria-hidden': 'true' }) : null, line)));
  }

  function updateSearch() {
    if (!st.graph) return;
    st.matches = searchMatches(st.graph.nodes, search.value, st.local);
    st.matchSet = st.matches.length === st.graph.nodes.length ? null : new Set(st.matches);
    if (st.focus >= 0 && st.matchSet && !st.matchSet.has(st.focus)) st.focus = st.matches[0] ?? -1;
    setStatus(search.value.trim() && !st.matches.length ? noMatchText() : '');
    renderLegend();
  }

  function applyLocal(on) {
    if (!st.graph) return;
    if (!on || st.current < 0) {
      st.local = null;
      updateSearch();
      if (st.cameraBeforeLocal) setCamera(st.cameraBeforeLocal);
      st.cameraBeforeLocal = null;
      render();
      return;
    }
    if (!st.cameraBeforeLocal) st.cameraBeforeLocal = { ...st.camera };
    const set = new Set([st.current]);
    for (const e of st.incident[st.current] ?? []) {
      set.add(st.graph.edges[e].source);
      set.add(st.graph.edges[e].target);
    }
    if (st.view === 'spatial') {
      st.graph.nodes.forEach((n, i) => {
        if (n.kind === 'object' && set.has(n.orbitParent)) set.add(i);
      });
    }
    st.local = set;
    updateSearch();
    st.focus = st.current;
    fit({ fly: true });
    render();
  }

  // ---- loading ----
  const loader = createGraphLoader({
    flush: () => workspace.flush(),
    saveState: () => ws.saveState,
    fetchGraph: () => api.graph([...(ws.path ?? [])], graphRequest(st.view, st.options)),
    isOpen: () => st.open,
    onStart: () => {
      caption.textContent = ws.board?.title || ws.settings?.name || t('Workspace');
      panel.setAttribute('aria-busy', 'true');
      save.disabled = true;
      st.loading = true;
      setStatus('Carregando grafo…');
    },
    onAnswer: (answer, { keepCamera }) => {
      setStatus('');
      if (answer === null || answer === undefined) {
        clearData();
        setStatus(t('O grafo do workspace está disponível apenas no aplicativo desktop.'));
      } else if (!answer.nodes?.length) {
        clearData();
        setStatus('Nenhuma página encontrada no workspace.');
      } else {
        showGraph(answer, keepCamera);
      }
    },
    onFailure: (error) => {
      clearData();
      setStatus(`Não foi possível carregar o grafo. ${errorText(error)}`);
    },
    onSettled: () => {
      panel.removeAttribute('aria-busy');
      st.loading = false;
      save.disabled = !st.graph;
      animate.hidden = !(st.view === 'spatial' && st.graph);
      panel.classList.remove('graph-loading');
      if (st.pendingReveal) {
        st.pendingReveal = false;
        revealFirstMatch();
      }
    },
  });

  let refreshTimer = 0;
  function refresh({ keepCamera = false } = {}) {
    clearTimeout(refreshTimer);
    return loader.request({ keepCamera });
  }

  function scheduleRefresh() {
    if (!st.open) return;
    clearTimeout(refreshTimer);
    refreshTimer = setTimeout(() => refresh({ keepCamera: true }), REFRESH_DELAY);
  }
  for (const name of REFRESH_EVENTS) bus.on(name, scheduleRefresh);

  // ---- open and close ----
  function measure() {
    const rect = stage.getBoundingClientRect();
    const next = { width: Math.max(1, rect.width), height: Math.max(1, rect.height) };
    const dx = (next.width - st.size.width) / 2;
    const dy = (next.height - st.size.height) / 2;
    const wasMeasured = st.size.width > 1 || st.size.height > 1;
    st.size = next;
    if (wasMeasured && (dx || dy)) {
      for (const cam of [st.camera, st.cameraBeforeLocal, st.cameraBeforeGroup]) {
        if (!cam) continue;
        cam.x += dx;
        cam.y += dy;
      }
    }
  }

  function syncViewButtons() {
    pointsButton.setAttribute('aria-pressed', String(st.view === 'points'));
    spatialButton.setAttribute('aria-pressed', String(st.view === 'spatial'));
    pointsCanvas.hidden = st.view !== 'points';
    spatialCanvas.hidden = st.view !== 'spatial';
    labelsRow.hidden = st.view !== 'spatial';
    animate.hidden = !(st.view === 'spatial' && st.graph);
    panel.dataset.graphView = st.view;
  }

  function open() {
    if (st.open) return;
    st.open = true;
    app.dataset.view = 'graph';
    panel.hidden = false;
    toggle?.setAttribute('aria-pressed', 'true');
    syncViewButtons();
    motion.value = st.motion;
    renderPin();
    if (st.pinned) openDrawer(false);
    panel.classList.add('graph-loading');
    measure();
    refresh();
    stage.focus({ preventScroll: true });
  }

  function close(giveFocus = true) {
    if (!st.open) return;
    st.open = false;
    clearTimeout(refreshTimer);
    loader.invalidate();
    clearData();
    delete app.dataset.view;
    panel.hidden = true;
    closeDrawer();
    toggle?.setAttribute('aria-pressed', 'false');
    if (giveFocus) toggle?.focus();
  }

  const toggleView = () => (st.open ? close() : open());

  function switchView(view) {
    if (view === st.view) return;
    clearData();
    st.view = view;
    st.timeline = false;
    animate.setAttribute('aria-pressed', 'false');
    store(GRAPH_KEYS.view, view === 'spatial' ? 'spatial' : 'points');
    syncViewButtons();
    renderLegend();
    panel.classList.add('graph-loading');
    refresh();
  }

  // ---- drawer ----
  let drawerTimer = 0;
  function renderPin() {
    const label = st.pinned ? t('Desafixar painel do grafo') : t('Fixar painel do grafo');
    pin.setAttribute('aria-pressed', String(st.pinned));
    pin.setAttribute('aria-label', label);
    pin.title = label;
    pin.innerHTML = icon('pin', 16);
    panel.classList.toggle('graph-drawer-pinned', st.pinned);
  }

  function openDrawer(fromKeyboard) {
    clearTimeout(drawerTimer);
    st.drawerKeyboard = Boolean(fromKeyboard);
    drawer.hidden = false;
    handle.setAttribute('aria-expanded', 'true');
    panel.classList.add('graph-drawer-open');
  }

  function closeDrawer() {
    clearTimeout(drawerTimer);
    drawer.hidden = true;
    st.drawerKeyboard = false;
    handle.setAttribute('aria-expanded', 'false');
    panel.classList.remove('graph-drawer-open');
  }

  function laterCloseDrawer() {
    clearTimeout(drawerTimer);
    drawerTimer = setTimeout(() => {
      if (st.pinned || st.drawerKeyboard || drawer.matches(':hover') || handle.matches(':hover')) return;
      closeDrawer();
    }, DRAWER_DELAY);
  }

  handle.addEventListener('mouseenter', () => openDrawer(false));
  handle.addEventListener('click', (e) => {
    if (e.detail === 0) {
      if (drawer.hidden) {
        openDrawer(true);
        search.focus();
      } else if (!st.pinned) closeDrawer();
    } else openDrawer(false);
  });
  drawer.addEventListener('mouseleave', laterCloseDrawer);
  handle.addEventListener('mouseleave', laterCloseDrawer);
  drawer.addEventListener('focusout', (e) => {
    if (drawer.contains(e.relatedTarget)) return;
    st.drawerKeyboard = false;
    laterCloseDrawer();
  });
  panel.addEventListener('pointerdown', (e) => {
    if (st.pinned || drawer.hidden || drawer.contains(e.target) || handle.contains(e.target)) return;
    closeDrawer();
  });
  pin.addEventListener('click', () => {
    st.pinned = !st.pinned;
    store(GRAPH_KEYS.pinned, st.pinned ? 'true' : 'false');
    renderPin();
    requestAnimationFrame(() => {
      measure();
      render();
    });
  });

  // ---- drawer controls ----
  search.addEventListener('input', () => {
    updateSearch();
    render();
  });
  search.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    if (st.loading) st.pendingReveal = true;
    else revealFirstMatch();
  });
  localButton.addEventListener('click', () => {
    st.localOn = !st.localOn;
    localButton.setAttribute('aria-pressed', String(st.localOn));
    applyLocal(st.localOn);
  });
  pointsButton.addEventListener('click', () => switchView('points'));
  spatialButton.addEventListener('click', () => switchView('spatial'));
  animate.addEventListener('click', () => {
    st.timeline = !st.timeline;
    animate.setAttribute('aria-pressed', String(st.timeline));
    if (st.timeline) fit();
    render();
  });
  zoomIn.addEventListener('click', () => zoomAround(1.25));
  zoomOut.addEventListener('click', () => zoomAround(1 / 1.25));
  fitButton.addEventListener('click', () => fit({ fly: true }));
  motion.addEventListener('change', () => {
    st.motion = motion.value;
    store(GRAPH_KEYS.motion, st.motion);
    render();
  });
  reduced?.addEventListener?.('change', render);
  labelsBox.addEventListener('change', () => {
    st.objectLabels = labelsBox.checked;
    render();
  });
  reload.addEventListener('click', () => refresh({ keepCamera: true }));
  restore.addEventListener('click', () => {
    clearData();
    st.view = 'points';
    st.options = { ...DEFAULT_OPTIONS };
    st.motion = 'on';
    st.timeline = false;
    st.localOn = false;
    localButton.setAttribute('aria-pressed', 'false');
    store(GRAPH_KEYS.view, null);
    store(GRAPH_KEYS.motion, null);
    motion.value = 'on';
    labelsBox.checked = false;
    st.objectLabels = false;
    search.value = '';
    for (const [key, { input, value }] of sliders) {
      input.value = String(DEFAULT_OPTIONS[key]);
      value.textContent = `${DEFAULT_OPTIONS[key]}%`;
    }
    settings.open = false;
    syncViewButtons();
    refresh();
  });
  save.addEventListener('click', async () => {
    if (!st.graph) return;
    save.disabled = true;
    try {
      const canvas = renderer().snapshot();
      const blob = await graphPng(canvas);
      const name = st.view === 'spatial' ? 'grafo-universo-3d.png' : 'grafo-pontos.png';
      if (isDesktopShell) {
        if (await api.savePageImage(name, blob, { graph: true })) toast(t('PNG do grafo salvo.'), 'success');
      } else {
        const url = URL.createObjectURL(blob);
        const link = h('a', { href: url, download: name });
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10_000);
      }
    } catch (error) {
      toast(`${t('Não foi possível salvar o grafo.')} ${errorText(error)}`, 'error');
    } finally {
      save.disabled = !st.graph;
    }
  });

  // ---- focus and reveal ----
  function screenOf(i) {
    if (st.view === 'spatial') return spatial.position(i);
    const n = st.graph.nodes[i];
    return { x: st.camera.x + n.x * st.camera.scale, y: st.camera.y + n.y * st.camera.scale };
  }

  const focusable = (i) => {
    if (st.view === 'spatial' && st.group >= 0) {
      return spatial.inSystem(i, st.group) && (!st.local || st.local.has(i));
    }
    return !st.matchSet || st.matchSet.has(i);
  };

  function reveal(i) {
    if (!st.graph || i < 0) return;
    st.focus = i;
    if (st.view === 'spatial') {
      const overview = fitSpatialScale(spatial.fit(), st.size);
      const target = spatial.groupView(i, st.size, st.camera.scale, overview);
      if (st.group < 0) st.cameraBeforeGroup = { ...st.camera };
      st.group = target.group;
      fly({ x: target.x, y: target.y, scale: target.scale });
    } else {
      const n = st.graph.nodes[i];
      const scale = clamp(st.camera.scale * 1.35, POINTS_SCALE);
      fly({ scale, x: st.size.width / 2 - n.x * scale, y: st.size.height / 2 - n.y * scale });
    }
    render();
  }

  function revealFirstMatch() {
    const first = st.matches[0];
    if (first === undefined) return;
    reveal(first);
    stage.focus({ preventScroll: true });
  }

  function leaveSystem() {
    if (st.group < 0) return false;
    st.group = -1;
    if (st.cameraBeforeGroup) fly(st.cameraBeforeGroup);
    st.cameraBeforeGroup = null;
    render();
    return true;
  }

  async function openFocused(index) {
    const node = st.graph?.nodes[index];
    if (!node) return;
    try {
      await openNode(node);
      close(false);
    } catch (error) {
      toast(`Não foi possível abrir no grafo: ${errorText(error)}`, 'error');
    }
  }

  // ---- pointer ----
  let idleTimer = 0;
  function interact() {
    spatial.pause(true);
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      if (!animated() || st.gesture || st.keyboard || st.hover >= 0 || !stage.matches(':hover')) return;
      spatial.pause(false);
    }, IDLE_DELAY);
  }

  const local = (e) => {
    const rect = stage.getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  };
  const hitAt = (p) => {
    if (!st.graph) return -1;
    if (st.view === 'spatial') return spatial.hit(p.x, p.y);
    return points.hit((p.x - st.camera.x) / st.camera.scale, (p.y - st.camera.y) / st.camera.scale, st.camera.scale,
      st.matchSet);
  };

  stage.addEventListener('contextmenu', (e) => e.preventDefault());
  stage.addEventListener('pointerdown', (e) => {
    if (!e.isPrimary || !st.graph) return;
    interact();
    st.keyboard = false;
    const p = local(e);
    let kind = 'pan';
    let index = -1;
    if (st.view === 'spatial' && e.button === 0 && !e.shiftKey) kind = 'rotate';
    else if (st.view === 'points') {
      index = hitAt(p);
      if (index >= 0) kind = 'node';
    }
    st.gesture = { kind, index, start: p, last: p, started: false, id: e.pointerId };
    stage.setPointerCapture?.(e.pointerId);
  });
  stage.addEventListener('pointermove', (e) => {
    const p = local(e);
    const g = st.gesture;
    if (!g) {
      const hover = hitAt(p);
      if (hover !== st.hover) {
        st.hover = hover;
        if (st.view === 'spatial') stage.toggleAttribute('data-spatial-hit', hover >= 0);
        render();
      }
      if (st.view === 'spatial' && hover < 0) interact();
      return;
    }
    if (!g.started) {
      if (Math.hypot(p.x - g.start.x, p.y - g.start.y) < DRAG_THRESHOLD) return;
      g.started = true;
      stopFlight();
      if (g.kind === 'node') st.focus = g.index;
    }
    interact();
    const dx = p.x - g.last.x;
    const dy = p.y - g.last.y;
    g.last = p;
    if (g.kind === 'pan') setCamera({ ...st.camera, x: st.camera.x + dx, y: st.camera.y + dy });
    else if (g.kind === 'rotate') {
      spatial.rotate(dx, dy);
      render();
    } else {
      points.dragTo(g.index, (p.x - g.start.x) / st.camera.scale, (p.y - g.start.y) / st.camera.scale);
      render();
    }
  });
  const endGesture = (e) => {
    const g = st.gesture;
    if (!g) return;
    st.gesture = null;
    if (g.kind === 'node' && g.started) points.releaseDrag();
    render();
    if (e?.type !== 'pointerup' || g.started || (e.detail ?? 1) >= 2) return;
    const p = local(e);
    const index = hitAt(p);
    st.lastClick = { x: p.x, y: p.y, index };
    if (index >= 0) reveal(index);
    else if (st.view === 'spatial') leaveSystem();
  };
  stage.addEventListener('pointerup', endGesture);
  stage.addEventListener('pointercancel', endGesture);
  stage.addEventListener('lostpointercapture', () => endGesture(null));
  window.addEventListener('blur', () => endGesture(null));
  stage.addEventListener('dblclick', (e) => {
    const p = local(e);
    const index = doubleClickTarget(st.lastClick, p, hitAt(p));
    if (index >= 0) openFocused(index);
  });
  stage.addEventListener('wheel', (e) => {
    if (e.metaKey || !st.graph) return;
    e.preventDefault();
    interact();
    zoomAround(wheelFactor(e.deltaY, e.deltaMode), local(e));
  }, { passive: false });
  stage.addEventListener('keydown', (e) => {
    if (!st.graph) return;
    st.keyboard = true;
    interact();
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (st.focus >= 0) openFocused(st.focus);
      return;
    }
    if (!ARROWS[e.key]) return;
    e.preventDefault();
    const from = st.focus >= 0 ? screenOf(st.focus) : { x: st.size.width / 2, y: st.size.height / 2 };
    const candidates = [];
    for (let i = 0; i < st.graph.nodes.length; i++) {
      if (i === st.focus || !focusable(i)) continue;
      const at = screenOf(i);
      candidates.push({ index: i, x: at.x, y: at.y });
    }
    const next = arrowTarget(from, candidates, e.key);
    if (next >= 0) reveal(next);
  });
  stage.addEventListener('mouseleave', () => {
    if (st.hover >= 0) {
      st.hover = -1;
      stage.removeAttribute('data-spatial-hit');
      render();
    }
    spatial.pause(true);
  });

  window.addEventListener('keydown', (e) => {
    if (!st.open || e.key !== 'Escape' || e.altKey || e.ctrlKey || e.metaKey) return;
    if (document.querySelector('.modal-back')) return;
    e.preventDefault();
    e.stopPropagation();
    if (settings.open && drawer.contains(document.activeElement)) {
      settings.open = false;
      return;
    }
    if (!drawer.hidden && !st.pinned) {
      closeDrawer();
      handle.focus();
      return;
    }
    if (leaveSystem()) return;
    close();
  }, true);

  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      if (!st.open) return;
      measure();
      render();
    }).observe(stage);
  }

  bus.on('graph:close', () => close(false));
  return { toggle: toggleView, close };
}
