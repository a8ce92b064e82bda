// The three-dimensional view of the workspace graph: pages as rings or dots coloured by their top-level branch,
// objects as small dots around them, drawn with a simple perspective on one canvas. It turns slowly while the
// user is idle, can be turned by dragging, zooms into one page's system and replays the order of creation.
import { graphColors } from './graph-points.js';

export const SPATIAL_REFUSAL = 'O desktop não forneceu coordenadas válidas para o Universo 3D.';
const MAX_POINTS = 4500;
const MAX_EDGES = 5200;
const MAX_RELATED = 220;
const HIT_CELL = 32;
const START_PITCH = -0.55;
const START_YAW = 0.38;
const TURN_STEP_MS = 30;
const TURN_RATE = 0.00015;
const MAX_LABELS = 48;

export function validPositions(graph) {
  const points = graph?.spatialPositions;
  if (!Array.isArray(points) || points.length !== (graph.nodes?.length ?? -1)) return false;
  return points.every((p) => Array.isArray(p) && p.length === 3 && p.every((v) => typeof v === 'number' && Number.isFinite(v)));
}

export function historyDuration(count) {
  return Math.min(14500, Math.max(4200, count * 36));
}

// Milliseconds of a creation text: 11 to 14 digits are epoch milliseconds, anything else a date text.
export function createdTime(text) {
  const value = String(text ?? '').trim();
  if (/^\d{11,14}$/.test(value)) return Number(value);
  if (!value) return NaN;
  return Date.parse(value);
}

// Node indices in the order they were created; unreadable dates last, ties by index.
export function createdOrder(nodes) {
  const times = nodes.map((n) => createdTime(n.created));
  return nodes.map((_, i) => i).sort((a, b) => {
    const ta = times[a];
    const tb = times[b];
    const ka = Number.isFinite(ta);
    const kb = Number.isFinite(tb);
    if (ka !== kb) return ka ? -1 : 1;
    if (ka && ta !== tb) return ta - tb;
    return a - b;
  });
}

export function rotateAngles({ yaw, pitch }, dx, dy) {
  const turn = Math.PI * 2;
  return { yaw: (((yaw + 0.009 * dx) % turn) + turn) % turn, pitch: Math.min(1.4, Math.max(-1.4, pitch + 0.008 * dy)) };
}

export function spatialPixelRatio(deviceRatio, width, height) {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  return Math.min(deviceRatio || 1, 1.5, 8192 / Math.max(w, h), Math.sqrt(3000000 / (w * h)));
}

// The items at floor(i * length / limit) for i below limit, or all when they fit.
export function thinned(list, limit) {
  if (list.length <= limit) return list.slice();
  const out = [];
  for (let i = 0; i < limit; i++) out.push(list[Math.floor((i * list.length) / limit)]);
  return out;
}

export function project(point, center, extent, yaw, pitch) {
  const dx = point[0] - center[0];
  const dy = point[1] - center[1];
  const dz = point[2] - center[2];
  const side = dx * Math.cos(yaw) - dz * Math.sin(yaw);
  const forward = dx * Math.sin(yaw) + dz * Math.cos(yaw);
  const depth = forward * Math.cos(pitch) + dy * Math.sin(pitch);
  const perspective = 1 / (1 - (0.32 * depth) / extent);
  return { x: side * perspective, y: (dy * Math.cos(pitch) - forward * Math.sin(pitch)) * perspective, depth, perspective };
}

export function clipSpatialLabel(text) {
  const units = [...String(text ?? '')];
  return units.length > 32 ? `${units.slice(0, 31).join('')}…` : units.join('');
}

const isHub = (node) => node.kind !== 'object' && (node.path?.length ?? 0) <= 1;

function readColors(panel) {
  const style = getComputedStyle(panel);
  const read = (name, fallback) => style.getPropertyValue(name).trim() || fallback;
  const accent = read('--accent', '#ffe1a1');
  return {
    bg: read('--spatial-bg', '#141820'),
    text: read('--spatial-text', '#f0ecdf'),
    focus: read('--spatial-focus', accent || '#ffe1a1'),
    hub: read('--spatial-hub', '#b0b5c0'),
    link: read('--spatial-link', '#c0c9db'),
    branches: graphColors.map((name) => read(`--spatial-${name}`, '#a3b5d8')),
  };
}

export function graphSpatial(canvas, panel) {
  const ctx = canvas.getContext('2d');
  let data = null;
  let state = null;
  let frame = 0;
  let yaw = START_YAW;
  let pitch = START_PITCH;
  let paused = false;
  let lastTurn = 0;
  let historyStart = 0;
  let drawn = [];
  let cells = new Map();

  function setData(graph, incident) {
    if (!validPositions(graph)) throw new Error(SPATIAL_REFUSAL);
    const points = graph.spatialPositions;
    const lo = [Infinity, Infinity, Infinity];
    const hi = [-Infinity, -Infinity, -Infinity];
    for (const p of points) {
      for (let k = 0; k < 3; k++) {
        lo[k] = Math.min(lo[k], p[k]);
        hi[k] = Math.max(hi[k], p[k]);
      }
    }
    const center = points.length ? lo.map((v, k) => (v + hi[k]) / 2) : [0, 0, 0];
    let disc = 1;
    let height = 0;
    let extent = 1;
    for (const p of points) {
      disc = Math.max(disc, Math.hypot(p[0] - center[0], p[2] - center[2]));
      height = Math.max(height, Math.abs(p[1] - center[1]));
      extent = Math.max(extent, Math.hypot(p[0] - center[0], p[1] - center[1], p[2] - center[2]));
    }
    const n = graph.nodes.length;
    const parent = new Array(n).fill(-1);
    const children = Array.from({ length: n }, () => []);
    for (const e of graph.edges) {
      if (e.kind !== 'folder') continue;
      parent[e.target] = e.source;
      children[e.source].push(e.target);
    }
    const objects = Array.from({ length: n }, () => []);
    graph.nodes.forEach((node, i) => {
      if (node.kind === 'object' && Number.isInteger(node.orbitParent)) objects[node.orbitParent]?.push(i);
    });
    const branchOf = new Map();
    const branch = graph.nodes.map((node) => {
      const first = node.path?.[0];
      if (first === undefined) return 0;
      if (!branchOf.has(first)) branchOf.set(first, branchOf.size % 6);
      return branchOf.get(first);
    });
    const pages = [];
    const objectList = [];
    graph.nodes.forEach((node, i) => (node.kind === 'object' ? objectList : pages).push(i));
    const pageShare = Math.min(pages.length, Math.max(2250, MAX_POINTS - objectList.length));
    const sample = [...thinned(pages, pageShare), ...thinned(objectList, MAX_POINTS - pageShare)];
    const edges = thinned(graph.edges.map((_, i) => i), MAX_EDGES);
    data = { graph, incident, points, center, disc, height, extent, parent, children, objects, branch, sample, edges,
      duration: historyDuration(n), order: null, colors: readColors(panel) };
    historyStart = performance.now();
  }

  const owner = (i) => {
    const node = data.graph.nodes[i];
    return node.kind === 'object' && Number.isInteger(node.orbitParent) ? node.orbitParent : i;
  };
  const inSystem = (i, g) => {
    const o = owner(i);
    return o === g || data.parent[o] === g;
  };

  function position(index) {
    const p = project(data.points[index], data.center, data.extent, yaw, pitch);
    const cam = state?.camera ?? { x: 0, y: 0, scale: 1 };
    return { x: cam.x + p.x * cam.scale, y: cam.y + p.y * cam.scale, depth: p.depth, perspective: p.perspective };
  }

  function update(next) {
    if (next.timeline && !state?.timeline) historyStart = performance.now();
    state = { ...next, camera: { ...next.camera }, size: { ...next.size } };
    schedule();
  }

  function schedule() {
    if (!frame) frame = requestAnimationFrame(paint);
  }

  function pause(flag) {
    paused = Boolean(flag);
    if (!paused) schedule();
  }

  function rotate(dx, dy) {
    ({ yaw, pitch } = rotateAngles({ yaw, pitch }, dx, dy));
    schedule();
  }

  function fit() {
    yaw = START_YAW;
    pitch = START_PITCH;
    schedule();
    return {
      width: 2.55 * data.disc,
      height: 2.55 * (data.disc * Math.abs(Math.sin(pitch)) + data.height * Math.cos(pitch)),
    };
  }

  function turning() {
    if (!state?.animated || state.interacting || data.graph.nodes.length < 2) return false;
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return false;
    return Boolean(state.timeline) || (!paused && !state.visible);
  }

  function visibleInHistory() {
    if (!state.timeline) return null;
    data.order ??= createdOrder(data.graph.nodes);
    const elapsed = performance.now() - historyStart;
    const count = Math.min(data.order.length, 1 + Math.floor((elapsed / data.duration) * data.order.length));
    return { set: new Set(data.order.slice(0, count)), done: count >= data.order.length };
  }

  function paint(now = performance.now()) {
    frame = 0;
    if (!data || !state) return;
    let again = false;
    if (turning()) {
      if (now - lastTurn >= TURN_STEP_MS) {
        const step = Math.min(45, lastTurn ? now - lastTurn : TURN_STEP_MS);
        const before = state.group >= 0 ? position(state.group) : null;
        yaw = (yaw + TURN_RATE * step) % (Math.PI * 2);
        lastTurn = now;
        if (before) {
          const after = position(state.group);
          state.camera.x += before.x - after.x;
          state.camera.y += before.y - after.y;
        }
      }
      again = true;
    } else {
      lastTurn = 0;
    }
    const history = visibleInHistory();
    if (history && !history.done) again = true;
    draw(history?.set ?? null);
    if (again) schedule();
  }

  const isVisible = (i, history) => {
    if (history && !history.has(i)) return false;
    if (state.local && !state.local.has(i)) return false;
    if (state.visible && !state.visible.has(i) && !(state.group >= 0 && inSystem(i, state.group))) return false;
    return true;
  };

  function pointRadius(i, perspective) {
    const node = data.graph.nodes[i];
    const base = (node.radius || 6) * perspective * Math.sqrt(state.camera.scale);
    if (node.kind === 'object') return Math.min(7, Math.max(1.35, base * 0.49));
    if (isHub(node)) return Math.min(18, Math.max(2.7, base * 0.68));
    return Math.min(12, Math.max(2.7, base * 0.49));
  }

  function emphasisOf(history) {
    const ok = (i) => i >= 0 && (!history || history.has(i));
    if (state.group >= 0 && ok(state.group)) return state.group;
    if (state.hover >= 0 && ok(owner(state.hover))) return owner(state.hover);
    if (ok(state.focus)) return state.focus;
    return -1;
  }

  function draw(history) {
    const { width, height } = state.size;
    const ratio = spatialPixelRatio(globalThis.devicePixelRatio || 1, width, height);
    const w = Math.max(1, Math.round(width * ratio));
    const h = Math.max(1, Math.round(height * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.globalAlpha = 1;
    ctx.fillStyle = data.colors.bg;
    ctx.fillRect(0, 0, width, height);
    const emphasis = emphasisOf(history);
    const related = new Set();
    if (emphasis >= 0) {
      related.add(emphasis);
      for (const e of (data.incident[emphasis] ?? []).slice(0, MAX_RELATED)) {
        related.add(data.graph.edges[e].source);
        related.add(data.graph.edges[e].target);
      }
      for (const o of thinned(data.objects[emphasis] ?? [], MAX_RELATED)) related.add(o);
      related.add(owner(emphasis));
    }
    const base = state.visible ? thinned([...state.visible], MAX_POINTS) : data.sample;
    const chosen = new Set(base);
    for (const i of [...related, state.current, state.focus]) if (i >= 0) chosen.add(i);
    const shown = new Map();
    for (const i of chosen) {
      if (!isVisible(i, history) && !related.has(i)) continue;
      if (history && !history.has(i)) continue;
      const p = position(i);
      const r = pointRadius(i, p.perspective);
      if (p.x < -r - 18 || p.y < -r - 18 || p.x > width + r + 18 || p.y > height + r + 18) continue;
      shown.set(i, { i, ...p, r });
    }
    drawLines(shown, emphasis);
    drawDots(shown, emphasis);
    drawLabels(shown, emphasis);
    drawn = [...shown.values()];
    cells = new Map();
    for (const d of drawn) {
      const key = `${Math.floor(d.x / HIT_CELL)}:${Math.floor(d.y / HIT_CELL)}`;
      if (!cells.has(key)) cells.set(key, []);
      cells.get(key).push(d);
    }
  }

  // Adds the edges whose both ends are drawn to the current path.
  function traceEdges(indices, shown) {
    for (const e of indices) {
      const edge = data.graph.edges[e];
      const a = shown.get(edge.source);
      const b = shown.get(edge.target);
      if (!a || !b) continue;
      ctx.moveTo(a.x, a.y);
      ctx.lineTo(b.x, b.y);
    }
  }

  function drawLines(shown, emphasis) {
    const grouped = state.group >= 0;
    ctx.lineWidth = 0.85;
    ctx.strokeStyle = data.colors.link;
    ctx.globalAlpha = grouped ? 0.08 : 0.21;
    ctx.beginPath();
    traceEdges(data.edges, shown);
    ctx.stroke();
    ctx.globalAlpha = grouped ? 0.035 : 0.105;
    ctx.beginPath();
    for (const d of shown.values()) {
      const node = data.graph.nodes[d.i];
      if (node.kind !== 'object') continue;
      const page = shown.get(node.orbitParent);
      if (!page) continue;
      ctx.moveTo(page.x, page.y);
      ctx.lineTo(d.x, d.y);
    }
    ctx.stroke();
    if (emphasis < 0) return;
    const e0 = shown.get(emphasis);
    if (!e0) return;
    ctx.strokeStyle = data.colors.focus;
    ctx.globalAlpha = grouped ? 0.39 : 0.29;
    ctx.lineWidth = grouped ? 1.18 : 0.95;
    ctx.beginPath();
    traceEdges((data.incident[emphasis] ?? []).slice(0, MAX_RELATED), shown);
    const page = shown.get(owner(emphasis));
    if (page && page !== e0) {
      ctx.moveTo(page.x, page.y);
      ctx.lineTo(e0.x, e0.y);
    }
    for (const o of data.objects[emphasis] ?? []) {
      const d = shown.get(o);
      if (!d) continue;
      ctx.moveTo(e0.x, e0.y);
      ctx.lineTo(d.x, d.y);
    }
    ctx.stroke();
    ctx.globalAlpha = 1;
  }

  const bandOf = (depth) => Math.round(((Math.min(1, Math.max(-1, depth / data.extent)) + 1) * 7) / 2);

  function drawDots(shown, emphasis) {
    const lit = (i) => state.group < 0 || inSystem(i, state.group);
    const late = [];
    const batches = new Map();
    for (const d of shown.values()) {
      const node = data.graph.nodes[d.i];
      if (d.i === emphasis || d.i === state.focus || d.i === state.current || isHub(node)) {
        late.push(d);
        continue;
      }
      const band = bandOf(d.depth);
      const on = lit(d.i);
      const key = `${band}|${data.branch[d.i]}|${node.kind === 'object' ? 1 : 0}|${on ? 1 : 0}`;
      if (!batches.has(key)) batches.set(key, []);
      batches.get(key).push(d);
    }
    for (const [key, dots] of batches) {
      const [band, branch, object, on] = key.split('|').map(Number);
      ctx.globalAlpha = (0.27 + (0.73 * band) / 7) * (object ? 0.92 : 1) * (on ? 1 : 0.4);
      ctx.fillStyle = data.colors.branches[branch];
      ctx.beginPath();
      for (const d of dots) {
        ctx.moveTo(d.x + d.r, d.y);
        ctx.arc(d.x, d.y, d.r, 0, Math.PI * 2);
      }
      ctx.fill();
    }
    late.sort((a, b) => a.depth - b.depth);
    for (const d of late) {
      const node = data.graph.nodes[d.i];
      const focused = d.i === state.focus;
      ctx.globalAlpha = (0.27 + (0.73 * bandOf(d.depth)) / 7) * (node.kind === 'object' ? 0.92 : 1) * (lit(d.i) ? 1 : 0.4);
      if (d.i === emphasis && (state.hover >= 0 && owner(state.hover) === d.i || state.group === d.i)) {
        ctx.save();
        ctx.globalAlpha = 0.37;
        ctx.fillStyle = data.colors.focus;
        ctx.beginPath();
        ctx.arc(d.x, d.y, d.r + 12, 0, Math.PI * 2);
        ctx.fill();
        ctx.restore();
      }
      ctx.beginPath();
      ctx.arc(d.x, d.y, d.r, 0, Math.PI * 2);
      if (node.kind === 'object') {
        ctx.fillStyle = data.colors.branches[data.branch[d.i]];
        ctx.fill();
        ctx.beginPath();
        ctx.lineWidth = 1.3;
        ctx.strokeStyle = focused ? data.colors.focus : data.colors.hub;
        ctx.arc(d.x, d.y, d.r + 3, 0, Math.PI * 2);
        ctx.stroke();
      } else {
        ctx.fillStyle = data.colors.bg;
        ctx.fill();
        ctx.lineWidth = focused ? 2 : 1.2;
        ctx.strokeStyle = focused ? data.colors.focus : data.colors.hub;
        ctx.stroke();
      }
    }
    ctx.globalAlpha = 1;
  }

  function drawLabels(shown, emphasis) {
    const { width, height } = state.size;
    const lit = (i) => state.group < 0 || inSystem(i, state.group);
    const candidates = [];
    for (const d of shown.values()) {
      const node = data.graph.nodes[d.i];
      let priority = -1;
      if (d.i === emphasis) priority = 3;
      else if (d.i === state.focus) priority = 3;
      else if (lit(d.i)) {
        if (d.i === state.current) priority = 2;
        else if (isHub(node)) priority = 1;
        else if (node.kind !== 'object' && state.camera.scale > 0.9) priority = 0;
        else if (node.kind === 'object' && state.objectLabels) priority = 0;
      }
      if (priority >= 0) candidates.push({ d, priority });
    }
    candidates.sort((a, b) => b.priority - a.priority || b.d.depth - a.d.depth);
    ctx.font = '600 12px system-ui, sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    ctx.lineJoin = 'round';
    ctx.lineWidth = 3;
    ctx.strokeStyle = data.colors.bg;
    ctx.fillStyle = data.colors.text;
    const placed = [];
    for (const { d } of candidates.slice(0, MAX_LABELS)) {
      const text = clipSpatialLabel(data.graph.nodes[d.i].label);
      const w = ctx.measureText(text).width;
      const top = d.y + d.r + 7;
      const left = d.x - w / 2;
      if (left + w < 0 || left > width || top < 0 || top > height - 15) continue;
      if (placed.some((l) => left < l.left + l.w && l.left < left + w && Math.abs(l.top - top) < 16)) continue;
      placed.push({ left, top, w });
      ctx.strokeText(text, d.x, top);
      ctx.fillText(text, d.x, top);
    }
    ctx.textAlign = 'start';
    ctx.textBaseline = 'alphabetic';
  }

  function groupView(index, size, scale, overviewScale) {
    const g = owner(index);
    const members = [g, ...data.objects[g]];
    for (const c of data.children[g]) members.push(c, ...data.objects[c]);
    const unit = { x: 0, y: 0, scale: 1 };
    const saved = state?.camera;
    if (state) state.camera = unit;
    const pts = members.map((i) => position(i));
    if (state) state.camera = saved;
    const xs = pts.map((p) => p.x);
    const ys = pts.map((p) => p.y);
    const box = { x0: Math.min(...xs), x1: Math.max(...xs), y0: Math.min(...ys), y1: Math.max(...ys) };
    const fitted = Math.min((0.62 * size.width) / (box.x1 - box.x0 + 24), (0.72 * size.height) / (box.y1 - box.y0 + 24));
    const next = Math.min(4, Math.max(0.0001, Math.max(1.3 * scale, Math.min(fitted, 3 * Math.max(overviewScale, 0.02)))));
    const centre = next > fitted ? pts[0] : { x: (box.x0 + box.x1) / 2, y: (box.y0 + box.y1) / 2 };
    return { group: g, scale: next, x: size.width / 2 - centre.x * next, y: size.height / 2 - centre.y * next };
  }

  function hit(x, y) {
    const gx = Math.floor(x / HIT_CELL);
    const gy = Math.floor(y / HIT_CELL);
    const filtered = (d) => !state.visible || state.visible.has(d.i) || (state.group >= 0 && inSystem(d.i, state.group));
    let best = null;
    for (let cx = gx - 1; cx <= gx + 1; cx++) {
      for (let cy = gy - 1; cy <= gy + 1; cy++) {
        for (const d of cells.get(`${cx}:${cy}`) ?? []) {
          if (!filtered(d)) continue;
          if (Math.hypot(d.x - x, d.y - y) <= d.r && (!best || d.depth > best.depth)) best = d;
        }
      }
    }
    if (best) return best.i;
    let near = null;
    let nearest = Infinity;
    for (const d of drawn) {
      if (!filtered(d)) continue;
      const dist = Math.hypot(d.x - x, d.y - y);
      if (dist <= Math.max(10, d.r + 4) && dist < nearest) {
        nearest = dist;
        near = d;
      }
    }
    return near ? near.i : -1;
  }

  function snapshot() {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    if (data && state) draw(visibleInHistory()?.set ?? null);
    return canvas;
  }

  function clear() {
    cancelAnimationFrame(frame);
    frame = 0;
    data = null;
    state = null;
    drawn = [];
    cells = new Map();
    canvas.width = 1;
    canvas.height = 1;
  }

  return { setData, update, pause, rotate, fit, owner: (i) => owner(i), inSystem: (i, g) => inSystem(i, g), position,
    groupView, hit, snapshot, clear, size: () => (data ? { width: 2.55 * data.disc, height: 2.55 * data.height } : null) };
}
