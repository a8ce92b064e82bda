// The points view of the workspace graph: edges as thin lines, pages as dots coloured by cluster and a few
// labels on one canvas. The static picture lives in off-screen layers that are only stretched while the camera
// moves; an exact repaint follows once the camera has rested. A dragged node moves elastically with its
// neighbours and always returns to its place.

export const graphColors = ['violet', 'blue', 'green', 'amber', 'rose', 'teal'];

const BUCKET = 36;
const EDGE_BUDGET = 2200;
const POINT_GAP = 2;
const MAX_RADIUS = 15;
const REST_MS = 110;
const PULSE_MS = 260;
const MANY_NODES = 1200;
const LIVE_DRAG_NODES = 2500;
const LIVE_DRAG_EDGES = 12000;
const MAX_FOLLOWERS = 64;
const MAX_PUSHED = 96;

// Screen radius of a dot of graph radius r at camera scale s.
export function dotRadius(r, scale) {
  return Math.max(0.64 + 0.06 * r, r * Math.min(0.88, scale));
}

export function pointsPixelRatio(deviceRatio, width, height) {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  return Math.min(deviceRatio || 1, 2, Math.sqrt(4500000 / (w * h)), 8192 / Math.max(w, h));
}

// Every k-th of count items, k chosen so that about the budget remain.
export function strideOf(count, budget = EDGE_BUDGET) {
  return Math.max(1, Math.ceil(count / budget));
}

export function fallbackOverview(edgeCount) {
  const k = strideOf(edgeCount);
  const out = [];
  for (let i = 0; i < edgeCount; i += k) out.push(i);
  return out;
}

// A label longer than max units of text keeps its first max - 1 and an ellipsis.
export function clipLabel(text, max = 33) {
  const units = [...String(text ?? '')];
  return units.length > max ? `${units.slice(0, max - 1).join('')}…` : units.join('');
}

export function labelBudget(width, height) {
  return Math.min(70, Math.max(12, Math.floor((width * height) / 15000)));
}

// Screen cells of 8 px keyed by one number, since this runs for every candidate dot of a repaint.
const cellKey = (x, y) => (x + 32768) * 65536 + (y + 32768);

export function bucketKey(x, y) {
  return `${Math.floor(x / BUCKET)}:${Math.floor(y / BUCKET)}`;
}

// Radius of a hit around a dot, in graph units, and how far around the point the buckets are searched.
export function hitReach(dot, scale) {
  return Math.max(5, dot + 2) / scale;
}

export function bucketReach(scale) {
  return Math.min(Math.max(5 / scale, 27), 72);
}

const easeFor = (elapsed, ms, animated) => (animated ? 1 - Math.exp(-elapsed / ms) : 1);

function makeLayer() {
  return typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(1, 1) : document.createElement('canvas');
}

function readColors(panel) {
  const style = getComputedStyle(panel);
  const read = (name, fallback) => style.getPropertyValue(name).trim() || fallback;
  return {
    base: read('--graph-base', '#15171c'),
    edge: read('--graph-edge', '#59606e'),
    reference: read('--graph-reference', '#7c8aa8'),
    accent: read('--accent', '#e0b25b'),
    text: read('--text-strong', '#f0ecdf'),
    font: style.fontFamily || 'system-ui, sans-serif',
    clusters: graphColors.map((name) => read(`--graph-${name}`, '#a3b5d8')),
  };
}

export function graphPoints(canvas, panel) {
  const ctx = canvas.getContext('2d');
  const layers = { base: makeLayer(), lines: makeLayer(), stencil: makeLayer(), highlight: makeLayer() };
  let data = null;
  let view = null;
  let frame = 0;
  let restTimer = 0;
  let cached = null; // camera, size and ratio of the layers, the dots drawn in them
  let pulse = { index: -1, start: 0 };
  let drag = null;

  const nodeColor = (i) => data.colors.clusters[(data.graph.nodes[i].cluster ?? 0) % 6];
  const px = (i) => data.graph.nodes[i].x + (drag?.offsets.get(i)?.x ?? 0);
  const py = (i) => data.graph.nodes[i].y + (drag?.offsets.get(i)?.y ?? 0);

  function setData(graph, incident) {
    drag = null;
    const buckets = new Map();
    graph.nodes.forEach((n, i) => {
      const key = bucketKey(n.x, n.y);
      if (!buckets.has(key)) buckets.set(key, []);
      buckets.get(key).push(i);
    });
    const rank = graph.nodes.map((_, i) => i)
      .sort((a, b) => (graph.nodes[b].radius ?? 0) - (graph.nodes[a].radius ?? 0) || a - b);
    const overview = Array.isArray(graph.overviewEdges) ? graph.overviewEdges : fallbackOverview(graph.edges.length);
    data = { graph, incident, buckets, rank, overview, colors: readColors(panel), labels: new Map(), scope: null };
    cached = null;
  }

  function update(camera, size, focus, hover, current, visible, animated, options, scope) {
    if (!data) return;
    if (view && focus !== view.focus && focus >= 0) pulse = { index: focus, start: performance.now() };
    if (scope !== data.scope) {
      data.scope = scope;
      cached = null;
    }
    view = { camera: { ...camera }, size: { ...size }, focus, hover, current, visible, animated, options };
    schedule();
    clearTimeout(restTimer);
    if (cached && !sameCamera(cached.camera, camera)) {
      restTimer = setTimeout(() => {
        cached = null;
        schedule();
      }, REST_MS);
    }
  }

  const sameCamera = (a, b) => a.x === b.x && a.y === b.y && a.scale === b.scale;

  function schedule() {
    if (!frame) frame = requestAnimationFrame(paint);
  }

  function sizeCanvas() {
    const { width, height } = view.size;
    const ratio = pointsPixelRatio(globalThis.devicePixelRatio || 1, width, height);
    const w = Math.max(1, Math.round(width * ratio));
    const h = Math.max(1, Math.round(height * ratio));
    const resized = canvas.width !== w || canvas.height !== h;
    if (resized) {
      canvas.width = w;
      canvas.height = h;
    }
    return { ratio, resized };
  }

  // The dots to place, in order: focused, current, the local set, else what the view shows, else all by rank.
  function candidates() {
    const { camera, size, focus, current } = view;
    const order = [];
    if (focus >= 0) order.push(focus);
    if (current >= 0) order.push(current);
    if (data.scope) {
      for (const i of data.rank) if (data.scope.has(i)) order.push(i);
      return order;
    }
    const s = camera.scale;
    const x0 = Math.floor((-camera.x / s) / BUCKET);
    const x1 = Math.floor(((size.width - camera.x) / s) / BUCKET);
    const y0 = Math.floor((-camera.y / s) / BUCKET);
    const y1 = Math.floor(((size.height - camera.y) / s) / BUCKET);
    const inView = (x1 - x0 + 1) * (y1 - y0 + 1);
    if (inView < data.buckets.size) {
      const seen = [];
      for (let bx = x0; bx <= x1; bx++) {
        for (let by = y0; by <= y1; by++) seen.push(...(data.buckets.get(`${bx}:${by}`) ?? []));
      }
      const rankOf = data.rankIndex ?? (data.rankIndex = new Map(data.rank.map((n, r) => [n, r])));
      seen.sort((a, b) => rankOf.get(a) - rankOf.get(b));
      order.push(...seen);
    } else {
      order.push(...data.rank);
    }
    return order;
  }

  function placeDots(exclude) {
    const { camera, size } = view;
    const grid = new Map();
    const placed = [];
    const taken = new Set();
    let largest = 0;
    for (const i of candidates()) {
      if (taken.has(i) || exclude?.has(i)) continue;
      const n = data.graph.nodes[i];
      const r = Math.round(dotRadius(Math.min(n.radius ?? 4, MAX_RADIUS), camera.scale) * 2) / 2;
      const sx = camera.x + n.x * camera.scale;
      const sy = camera.y + n.y * camera.scale;
      if (sx < -r || sy < -r || sx > size.width + r || sy > size.height + r) continue;
      const gx = Math.floor(sx / 8);
      const gy = Math.floor(sy / 8);
      const reach = Math.ceil((r + largest + POINT_GAP) / 8);
      let clash = false;
      for (let x = gx - reach; x <= gx + reach && !clash; x++) {
        for (let y = gy - reach; y <= gy + reach && !clash; y++) {
          for (const other of grid.get(cellKey(x, y)) ?? []) {
            if (Math.hypot(other.sx - sx, other.sy - sy) < r + other.r + POINT_GAP) {
              clash = true;
              break;
            }
          }
        }
      }
      if (clash) continue;
      const dot = { i, sx, sy, r };
      largest = Math.max(largest, r);
      const key = cellKey(gx, gy);
      if (!grid.has(key)) grid.set(key, []);
      grid.get(key).push(dot);
      placed.push(dot);
      taken.add(i);
    }
    return { placed, drawn: taken };
  }

  function drawBase(ratio, exclude) {
    const { camera } = view;
    const w = canvas.width;
    const h = canvas.height;
    for (const layer of Object.values(layers)) {
      layer.width = w;
      layer.height = h;
    }
    const many = data.graph.nodes.length > MANY_NODES;
    const lc = layers.lines.getContext('2d');
    lc.setTransform(ratio * camera.scale, 0, 0, ratio * camera.scale, ratio * camera.x, ratio * camera.y);
    lc.lineWidth = (many ? 0.65 : 1) / camera.scale;
    lc.globalAlpha = many ? 0.22 : 0.47;
    for (const kind of ['folder', 'reference']) {
      lc.beginPath();
      lc.strokeStyle = kind === 'folder' ? data.colors.edge : data.colors.reference;
      lc.setLineDash(kind === 'reference' && !many ? [2 / camera.scale, 3 / camera.scale] : []);
      for (const e of data.overview) {
        const edge = data.graph.edges[e];
        if (!edge || edge.kind !== kind) continue;
        if (data.scope && !(data.scope.has(edge.source) && data.scope.has(edge.target))) continue;
        if (exclude && (exclude.has(edge.source) || exclude.has(edge.target))) continue;
        lc.moveTo(data.graph.nodes[edge.source].x, data.graph.nodes[edge.source].y);
        lc.lineTo(data.graph.nodes[edge.target].x, data.graph.nodes[edge.target].y);
      }
      lc.stroke();
    }
    lc.setLineDash([]);
    const { placed, drawn } = placeDots(exclude);
    const bc = layers.base.getContext('2d');
    const sc = layers.stencil.getContext('2d');
    bc.setTransform(ratio, 0, 0, ratio, 0, 0);
    sc.setTransform(ratio, 0, 0, ratio, 0, 0);
    const bands = new Map();
    for (const dot of placed) {
      const key = `${nodeColor(dot.i)}|${dot.r}`;
      if (!bands.has(key)) bands.set(key, []);
      bands.get(key).push(dot);
    }
    // One path per colour and band; zero-length round strokes would be cheaper but some engines draw nothing.
    for (const [key, dots] of bands) {
      const [color, band] = key.split('|');
      const r = Number(band);
      bc.beginPath();
      bc.fillStyle = color;
      for (const d of dots) {
        bc.moveTo(d.sx + r, d.sy);
        bc.arc(d.sx, d.sy, r, 0, Math.PI * 2);
      }
      bc.fill();
    }
    sc.fillStyle = '#000';
    sc.beginPath();
    for (const d of placed) {
      sc.moveTo(d.sx + d.r + POINT_GAP, d.sy);
      sc.arc(d.sx, d.sy, d.r + POINT_GAP, 0, Math.PI * 2);
    }
    sc.fill();
    lc.setTransform(1, 0, 0, 1, 0, 0);
    lc.globalAlpha = 1;
    lc.globalCompositeOperation = 'destination-out';
    lc.drawImage(layers.stencil, 0, 0);
    lc.globalCompositeOperation = 'source-over';
    cached = { camera: { ...camera }, ratio, drawn, placed, exclude };
  }

  function emphasised() {
    if (drag) return drag.index;
    return view.hover;
  }

  function paint(now = performance.now()) {
    frame = 0;
    if (!data || !view) return;
    const { ratio, resized } = sizeCanvas();
    const exclude = drag?.live ? drag.members : null;
    const needBase = resized || !cached || cached.ratio !== ratio || cached.exclude !== exclude ||
      (view.focus >= 0 && !cached.drawn.has(view.focus) && !exclude?.has(view.focus));
    if (needBase) drawBase(ratio, exclude);
    const { camera } = view;
    const k = camera.scale / cached.camera.scale;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.fillStyle = data.colors.base;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(k, 0, 0, k, (camera.x - cached.camera.x * k) * ratio, (camera.y - cached.camera.y * k) * ratio);
    const focusNode = emphasised();
    const filtered = Boolean(view.visible);
    let strength = 1;
    if (filtered) strength = 0.19;
    else if (drag && !drag.live) strength = 0.48;
    ctx.globalAlpha = strength;
    if (focusNode < 0) ctx.drawImage(layers.lines, 0, 0);
    ctx.drawImage(layers.base, 0, 0);
    ctx.globalAlpha = 1;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const related = new Set();
    if (focusNode >= 0) drawEmphasis(focusNode, related);
    drawForeground(now, focusNode, related);
    drawLabels();
    if (drag?.moving || (pulse.index >= 0 && now - pulse.start < PULSE_MS && view.animated)) schedule();
    if (drag?.moving) stepDrag(now);
  }

  const screenX = (i) => view.camera.x + px(i) * view.camera.scale;
  const screenY = (i) => view.camera.y + py(i) * view.camera.scale;
  const radiusOf = (i, extra = 0) => dotRadius(Math.min(data.graph.nodes[i].radius ?? 4, MAX_RADIUS), view.camera.scale) + extra;
  const shown = (i) => cached.drawn.has(i) || drag?.members.has(i);

  function drawEmphasis(index, related) {
    const list = data.incident[index] ?? [];
    const step = strideOf(list.length);
    const hl = layers.highlight.getContext('2d');
    hl.setTransform(1, 0, 0, 1, 0, 0);
    hl.clearRect(0, 0, layers.highlight.width, layers.highlight.height);
    hl.setTransform(cached.ratio, 0, 0, cached.ratio, 0, 0);
    hl.beginPath();
    hl.strokeStyle = nodeColor(index);
    hl.lineWidth = 1.4;
    for (let j = 0; j < list.length; j += step) {
      const edge = data.graph.edges[list[j]];
      const other = edge.source === index ? edge.target : edge.source;
      if (!shown(other) && !shown(index)) continue;
      if (view.visible && !(view.visible.has(other) && view.visible.has(index))) continue;
      related.add(other);
      hl.moveTo(screenX(edge.source), screenY(edge.source));
      hl.lineTo(screenX(edge.target), screenY(edge.target));
    }
    hl.stroke();
    hl.setTransform(cached.ratio, 0, 0, cached.ratio, 0, 0);
    hl.globalCompositeOperation = 'destination-out';
    hl.beginPath();
    for (const i of [index, ...related]) {
      hl.moveTo(screenX(i) + radiusOf(i, POINT_GAP), screenY(i));
      hl.arc(screenX(i), screenY(i), radiusOf(i, POINT_GAP), 0, Math.PI * 2);
    }
    hl.fill();
    hl.globalCompositeOperation = 'source-over';
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(layers.highlight, 0, 0);
    ctx.setTransform(cached.ratio, 0, 0, cached.ratio, 0, 0);
  }

  function drawForeground(now, focusNode, related) {
    const { focus, hover, current, visible } = view;
    const fore = new Set([focus, hover, current, focusNode, ...related, ...(drag?.members ?? [])]);
    if (visible) for (const i of visible) fore.add(i);
    fore.delete(-1);
    for (const i of fore) {
      if (!shown(i)) continue;
      let r = radiusOf(i);
      if (i === hover) r += 1;
      const color = related.has(i) && focusNode >= 0 ? nodeColor(focusNode) : nodeColor(i);
      if (i === focus && pulse.index === i && view.animated) {
        const p = Math.min(1, (now - pulse.start) / PULSE_MS);
        if (p < 1) {
          ctx.beginPath();
          ctx.globalAlpha = 0.65 * (1 - p);
          ctx.strokeStyle = data.colors.accent;
          ctx.lineWidth = 1.15;
          ctx.arc(screenX(i), screenY(i), r + 3 + 10 * p, 0, Math.PI * 2);
          ctx.stroke();
          ctx.globalAlpha = 1;
          r += Math.sin(Math.PI * p) * Math.min(2.4, 0.45 * r);
        }
      }
      ctx.beginPath();
      ctx.fillStyle = color;
      ctx.arc(screenX(i), screenY(i), r, 0, Math.PI * 2);
      ctx.fill();
      if (i === focus || i === current) {
        ctx.beginPath();
        ctx.strokeStyle = data.colors.accent;
        ctx.lineWidth = 1.15;
        ctx.arc(screenX(i), screenY(i), r + 3, 0, Math.PI * 2);
        ctx.stroke();
      }
    }
  }

  function drawLabels() {
    const { size, focus, hover, current, visible } = view;
    const budget = labelBudget(size.width, size.height);
    const order = [hover, focus, current].filter((i) => i >= 0);
    const pool = visible && visible.size < cached.placed.length ? [...visible] : cached.placed.map((d) => d.i);
    for (const i of pool) {
      if (order.length >= budget) break;
      if (!order.includes(i)) order.push(i);
    }
    ctx.font = `500 12px ${data.colors.font}`;
    ctx.lineJoin = 'round';
    ctx.lineWidth = 3.2;
    ctx.strokeStyle = data.colors.base;
    ctx.fillStyle = data.colors.text;
    const written = [];
    for (const i of order.slice(0, budget)) {
      if (!shown(i)) continue;
      const text = data.labels.get(i) ?? clipLabel(data.graph.nodes[i].label);
      data.labels.set(i, text);
      const width = ctx.measureText(text).width;
      const r = radiusOf(i);
      let x = screenX(i) + r + 5;
      if (x + width > size.width) x = screenX(i) - r - 5 - width;
      const baseline = screenY(i) + 4;
      if (x < 0 || baseline < 13 || baseline > size.height) continue;
      if (written.some((l) => x < l.x + l.w && l.x < x + width && Math.abs(l.y - baseline) < 15)) continue;
      written.push({ x, y: baseline, w: width });
      ctx.strokeText(text, x, baseline);
      ctx.fillText(text, x, baseline);
    }
  }

  function hit(x, y, scale, visible) {
    if (!data || !cached) return -1;
    const reach = bucketReach(scale);
    const found = [];
    for (let bx = Math.floor((x - reach) / BUCKET); bx <= Math.floor((x + reach) / BUCKET); bx++) {
      for (let by = Math.floor((y - reach) / BUCKET); by <= Math.floor((y + reach) / BUCKET); by++) {
        for (const i of data.buckets.get(`${bx}:${by}`) ?? []) {
          if (visible && !visible.has(i)) continue;
          if (!shown(i)) continue;
          const d = Math.hypot(px(i) - x, py(i) - y);
          const r = hitReach(dotRadius(Math.min(data.graph.nodes[i].radius ?? 4, MAX_RADIUS), scale), scale);
          if (d <= r) found.push([d, i]);
        }
      }
    }
    found.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    return found.length ? found[0][1] : -1;
  }

  function dragTo(index, dx, dy) {
    if (!data) return;
    if (!drag || drag.index !== index) {
      const followers = [];
      for (const e of data.incident[index] ?? []) {
        const edge = data.graph.edges[e];
        const other = edge.source === index ? edge.target : edge.source;
        if (other !== index && !followers.includes(other)) followers.push(other);
        if (followers.length >= MAX_FOLLOWERS) break;
      }
      const live = data.graph.nodes.length <= LIVE_DRAG_NODES && data.graph.edges.length <= LIVE_DRAG_EDGES;
      drag = { index, followers, members: new Set([index, ...followers]), live, target: { x: 0, y: 0 }, held: true,
        offsets: new Map([index, ...followers].map((i) => [i, { x: 0, y: 0 }])), pushed: new Map(), last: performance.now(),
        moving: true };
    }
    drag.target = { x: dx, y: dy };
    drag.held = true;
    drag.moving = true;
    schedule();
  }

  function releaseDrag() {
    if (!drag) return;
    drag.held = false;
    drag.target = { x: 0, y: 0 };
    drag.moving = true;
    schedule();
  }

  function stepDrag(now) {
    const elapsed = Math.min(36, now - drag.last);
    drag.last = now;
    const animated = view.animated;
    const s = view.camera.scale;
    const lead = drag.offsets.get(drag.index);
    const a = easeFor(elapsed, drag.held ? 21 : 67, animated);
    const before = { x: lead.x, y: lead.y };
    lead.x += (drag.target.x - lead.x) * a;
    lead.y += (drag.target.y - lead.y) * a;
    let moved = Math.hypot(lead.x - before.x, lead.y - before.y) * s;
    let settled = moved <= 0.3;
    const pull = 0.48 + (0.29 * (view.options?.cluster ?? 100)) / 180;
    const b = easeFor(elapsed, drag.held ? 82 : 95, animated);
    for (const f of drag.followers) {
      const o = drag.offsets.get(f);
      const ox = o.x;
      const oy = o.y;
      o.x += (pull * lead.x - o.x) * b;
      o.y += (pull * lead.y - o.y) * b;
      const step = Math.hypot(o.x - ox, o.y - oy) * s;
      moved = Math.max(moved, step);
      if (step > 0.25) settled = false;
    }
    pushOthers(moved, elapsed, animated, () => {
      settled = false;
    });
    if (settled && !drag.held && Math.hypot(lead.x, lead.y) * s <= 0.3) {
      drag = null;
      cached = null;
      schedule();
    }
  }

  function pushOthers(moved, elapsed, animated, unsettle) {
    const s = view.camera.scale;
    const gap = 2 + (6 * (view.options?.repulsion ?? 100)) / 100;
    const touched = new Set();
    if (moved > 0.8) {
      for (const m of drag.members) {
        const mx = px(m);
        const my = py(m);
        const mr = radiusOf(m);
        const reach = (mr + MAX_RADIUS + gap) / s;
        for (let bx = Math.floor((mx - reach) / BUCKET); bx <= Math.floor((mx + reach) / BUCKET); bx++) {
          for (let by = Math.floor((my - reach) / BUCKET); by <= Math.floor((my + reach) / BUCKET); by++) {
            for (const o of data.buckets.get(`${bx}:${by}`) ?? []) {
              if (drag.members.has(o) || touched.size >= MAX_PUSHED) continue;
              const ox = px(o);
              const oy = py(o);
              let dx = ox - mx;
              let dy = oy - my;
              let d = Math.hypot(dx, dy);
              const overlap = (mr + radiusOf(o) + gap) / s - d;
              if (overlap <= 0) continue;
              if (d < 0.01) {
                const lead = drag.offsets.get(drag.index);
                dx = lead.x || 1;
                dy = lead.y;
                d = Math.hypot(dx, dy) || 1;
              }
              const off = drag.offsets.get(o) ?? { x: 0, y: 0 };
              off.x += (dx / d) * overlap;
              off.y += (dy / d) * overlap;
              drag.offsets.set(o, off);
              drag.pushed.set(o, true);
              touched.add(o);
              unsettle();
            }
          }
        }
      }
    }
    const back = easeFor(elapsed, 95, animated);
    for (const o of drag.pushed.keys()) {
      if (touched.has(o)) continue;
      const off = drag.offsets.get(o);
      off.x -= off.x * back;
      off.y -= off.y * back;
      if (Math.hypot(off.x, off.y) * s > 0.25) unsettle();
      else {
        drag.offsets.delete(o);
        drag.pushed.delete(o);
      }
    }
  }

  function snapshot() {
    if (frame) cancelAnimationFrame(frame);
    cached = null;
    paint();
    return canvas;
  }

  function clear() {
    cancelAnimationFrame(frame);
    frame = 0;
    clearTimeout(restTimer);
    data = null;
    view = null;
    cached = null;
    drag = null;
    for (const layer of [canvas, ...Object.values(layers)]) {
      layer.width = 1;
      layer.height = 1;
    }
  }

  return { setData, update, hit, dragTo, releaseDrag, snapshot, clear };
}
