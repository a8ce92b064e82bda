// Geometry of arrows, free lines and free-hand drawings: their stored forms, the paths drawn for them, where a
// new bend goes and the simplification of pen strokes. No DOM here.
import { centerOf, clipToRect } from './layout.js';

// The line tool's variants, in the order the tool bar offers them.
export const LINE_TOOLS = [
  { id: 'arrow', label: 'Seta reta', icon: 'arrow', head: true, curved: false, context: false },
  { id: 'straight', label: 'Linha reta', icon: 'line', head: false, curved: false, context: false },
  { id: 'context', label: 'Ligação de contexto', icon: 'link', head: false, curved: false, context: true },
  { id: 'curve', label: 'Linha moldável', icon: 'line-curve', head: false, curved: true, context: false },
];

export const lineTool = (id) => LINE_TOOLS.find((v) => v.id === id) ?? null;

export const isLine = (card) => card?.type === 'line' || card?.type === 'arrow';
export const isCurved = (card) => card?.props?.route === 'curve';
export const isLineSmooth = (card) => card?.props?.smooth !== 'false';
export const isLocked = (card) => card?.props?.locked === 'true';
export const isContextLink = (card) => card?.props?.context === 'true';

export function hasLineHead(card) {
  const head = card?.props?.head;
  return head === 'arrow' || (card?.type === 'arrow' && head !== 'none');
}

const round = (v, step) => Math.round(v * step) / step || 0;
export const round3 = (v) => round(v, 1000);
export const round1 = (v) => round(v, 10);

// The `points` prop read back; anything but an array of pairs of finite numbers counts as no points.
export function parseLinePoints(text) {
  let list;
  try {
    list = JSON.parse(String(text ?? ''));
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const pair of list) {
    if (!Array.isArray(pair) || pair.length !== 2 || !pair.every((n) => typeof n === 'number' && Number.isFinite(n))) {
      return [];
    }
    out.push({ x: pair[0], y: pair[1] });
  }
  return out;
}

export function encodeLinePoints(points, ox = 0, oy = 0) {
  return JSON.stringify(points.map((p) => [round3(p.x - ox), round3(p.y - oy)]));
}

export function localLinePoints(card) {
  return parseLinePoints(card?.props?.points);
}

export function freeLineGeometry(points) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = round3(Math.min(...xs));
  const y = round3(Math.min(...ys));
  const w = Math.max(1, round3(Math.max(...xs) - Math.min(...xs)));
  const h = Math.max(1, round3(Math.max(...ys) - Math.min(...ys)));
  return { x, y, w, h, points: encodeLinePoints(points, x, y) };
}

// The ends follow the cards: each leaves its card's box toward the nearest bend of a moldable line, else
// toward the other card's centre; a head keeps the end a little farther off.
export function attachLineEndpoints(card, start, end, bends) {
  const bent = isCurved(card) && bends.length > 0;
  const first = clipToRect(start, bent ? bends[0] : centerOf(end), 5);
  const last = clipToRect(end, bent ? bends[bends.length - 1] : centerOf(start), hasLineHead(card) ? 7 : 5);
  return [first, ...bends, last];
}

// Board points of a line or arrow; an arrow missing a card, or joining a card to itself, has none.
export function worldLinePoints(card, lookup) {
  const local = localLinePoints(card);
  if (card?.type !== 'arrow') return local.map((p) => ({ x: p.x + card.x, y: p.y + card.y }));
  const from = lookup(card.props?.from);
  const to = lookup(card.props?.to);
  if (!from || !to || from === to || card.props.from === card.props.to) return [];
  return attachLineEndpoints(card, from, to, local.map((p) => ({ x: p.x + from.x, y: p.y + from.y })));
}

const dist = (a, b) => Math.hypot(b.x - a.x, b.y - a.y);
const fmt = (p) => `${round3(p.x)} ${round3(p.y)}`;

// The two control points of each segment of the smooth curve through the points: Catmull–Rom tangents,
// shortened so no control point lies farther than a third of its segment from its end.
function smoothControls(points) {
  const out = [];
  for (let i = 0; i + 1 < points.length; i++) {
    const a = points[i];
    const b = points[i + 1];
    const p = points[i - 1] ?? a;
    const q = points[i + 2] ?? b;
    const third = dist(a, b) / 3;
    const bp = dist(p, b);
    const aq = dist(a, q);
    const s1 = bp === 0 ? 0 : Math.min(1 / 6, third / bp);
    const s2 = aq === 0 ? 0 : Math.min(1 / 6, third / aq);
    out.push([
      { x: a.x + (b.x - p.x) * s1, y: a.y + (b.y - p.y) * s1 },
      { x: b.x + (a.x - q.x) * s2, y: b.y + (a.y - q.y) * s2 },
    ]);
  }
  return out;
}

export function linePath(points, curved, smooth = true) {
  if (!points || points.length < 2) return '';
  if (!curved || points.length === 2) return `M${fmt(points[0])} L${fmt(points[points.length - 1])}`;
  if (!smooth) return `M${fmt(points[0])}${points.slice(1).map((p) => ` L${fmt(p)}`).join('')}`;
  const controls = smoothControls(points);
  return `M${fmt(points[0])}${controls.map(([c1, c2], i) => ` C${fmt(c1)} ${fmt(c2)} ${fmt(points[i + 1])}`).join('')}`;
}

function segmentDistance(p, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return dist(p, a);
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
  return dist(p, { x: a.x + t * dx, y: a.y + t * dy });
}

function bezierAt(a, c1, c2, b, t) {
  const u = 1 - t;
  const k = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
  return { x: k[0] * a.x + k[1] * c1.x + k[2] * c2.x + k[3] * b.x, y: k[0] * a.y + k[1] * c1.y + k[2] * c2.y + k[3] * b.y };
}

// Where a bend at `target` goes among the points: after the start of the nearest segment.
export function insertionIndex(points, target, smooth) {
  const controls = smooth ? smoothControls(points) : null;
  let best = Infinity;
  let index = 1;
  for (let i = 0; i + 1 < points.length; i++) {
    let d;
    if (controls) {
      const [c1, c2] = controls[i];
      d = Infinity;
      let prev = points[i];
      for (let k = 1; k <= 12; k++) {
        const next = bezierAt(points[i], c1, c2, points[i + 1], k / 12);
        d = Math.min(d, segmentDistance(target, prev, next));
        prev = next;
      }
    } else {
      d = segmentDistance(target, points[i], points[i + 1]);
    }
    if (d < best) {
      best = d;
      index = i + 1;
    }
  }
  return index;
}

// Ramer–Douglas–Peucker with an explicit stack, so a very long stroke cannot exhaust the call stack.
export function rdp(points, tolerance) {
  if (points.length < 3) return points.slice();
  const keep = new Uint8Array(points.length);
  keep[0] = 1;
  keep[points.length - 1] = 1;
  const stack = [[0, points.length - 1]];
  while (stack.length) {
    const [i, j] = stack.pop();
    if (j - i < 2) continue;
    const a = points[i];
    const b = points[j];
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    let far = -1;
    let farDist = -1;
    for (let k = i + 1; k < j; k++) {
      const p = points[k];
      // A closed stroke (a = b) has no chord: measure from the point itself, or the loop would vanish.
      const d = len === 0 ? Math.hypot(p.x - a.x, p.y - a.y)
        : Math.abs((b.y - a.y) * p.x - (b.x - a.x) * p.y + b.x * a.y - b.y * a.x) / len;
      if (d > farDist) {
        farDist = d;
        far = k;
      }
    }
    if (farDist <= tolerance) continue;
    keep[far] = 1;
    stack.push([far, j], [i, far]);
  }
  return points.filter((_, k) => keep[k]);
}

// A drawing card's box, stroke width and body from the stroke's (already simplified) points.
export function drawingGeometry(points) {
  const list = points.length === 1 ? [points[0], { x: points[0].x + 0.1, y: points[0].y }] : points;
  const xs = list.map((p) => p.x);
  const ys = list.map((p) => p.y);
  const minX = Math.min(...xs);
  const minY = Math.min(...ys);
  const x = round1(minX - 4);
  const y = round1(minY - 4);
  const w = round1(Math.max(...xs) - minX + 8);
  const h = round1(Math.max(...ys) - minY + 8);
  const body = list.map((p) => `${round1(p.x - x)},${round1(p.y - y)}`).join(' ');
  return { x, y, w, h, props: { sw: '3' }, body };
}

// A drawing's body read back; tokens that are not two finite numbers are skipped.
export function drawingPoints(body) {
  const out = [];
  for (const token of String(body ?? '').split(/\s+/)) {
    const parts = token.split(',');
    if (parts.length !== 2 || parts.some((s) => s.trim() === '')) continue;
    const [x, y] = parts.map(Number);
    if (Number.isFinite(x) && Number.isFinite(y)) out.push({ x, y });
  }
  return out;
}

export function polylinePath(points, step = 10) {
  if (!points.length) return '';
  const f = (p) => `${round(p.x, step)} ${round(p.y, step)}`;
  return `M${f(points[0])}${points.slice(1).map((p) => ` L${f(p)}`).join('')}`;
}

// ---- the three line properties of the selection bar ----

// Each gives its state for the selected lines and the change a press makes (a list of [card, prop, value],
// value undefined removing the prop), so callers can apply and commit it.
export function lineHeadControl(lines) {
  const pressed = lines.length > 0 && lines.every(hasLineHead);
  return {
    pressed, disabled: false, hidden: lines.length === 0,
    changes: () => lines.map((c) => [c, 'head', pressed ? 'none' : 'arrow']),
  };
}

export function lineRouteControl(lines) {
  const unlocked = lines.filter((c) => !isLocked(c));
  const pressed = lines.length > 0 && lines.every(isCurved);
  return {
    pressed, disabled: unlocked.length === 0, hidden: lines.length === 0,
    changes: () => unlocked.map((c) => [c, 'route', pressed ? undefined : 'curve']),
  };
}

export function lineSmoothControl(lines) {
  const moldable = lines.filter(isCurved);
  const unlocked = moldable.filter((c) => !isLocked(c));
  const allSmooth = unlocked.length > 0 && unlocked.every(isLineSmooth);
  return {
    pressed: moldable.length > 0 && moldable.every(isLineSmooth),
    disabled: unlocked.length === 0,
    hidden: moldable.length === 0,
    changes: () => unlocked.map((c) => [c, 'smooth', allSmooth ? 'false' : undefined]),
  };
}
