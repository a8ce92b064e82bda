// Pure geometry in board units for the canvas gestures: snapping, attached cards, stacked-column insertion,
// growth limits, contacts and line-end clipping. Reads boxes, kinds, locked and groupId; changes nothing.

const EPS = 0.000001;
const SNAP_TOLERANCE = 8;
const SNAP_REACH = 64;

const isLocked = (card) => String(card?.props?.locked) === 'true';
const groupOf = (card) => card?.props?.groupId ?? card?.groupId ?? '';

// Not a frame, arrow or free line, and with a positive size.
export function isStackable(card) {
  return card && card.type !== 'frame' && card.type !== 'arrow' && card.type !== 'line' && card.w > 0 && card.h > 0;
}

function overlapX(a, b) {
  return Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
}
function overlapY(a, b) {
  return Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
}
// At least half of the narrower width overlaps.
function shareColumn(a, b) {
  return overlapX(a, b) >= Math.min(a.w, b.w) / 2;
}
const near = (a, b) => Math.abs(a - b) < EPS;

export function centerOf(box) {
  return { x: box.x + box.w / 2, y: box.y + box.h / 2 };
}

function snapAxis(box, targets, zoom, axis) {
  const [p, s, q, t] = axis === 'x' ? ['x', 'w', 'y', 'h'] : ['y', 'h', 'x', 'w'];
  const tol = SNAP_TOLERANCE / zoom;
  const reach = SNAP_REACH / zoom;
  let best = null;
  for (const target of targets) {
    const gap = Math.max(0, target[q] - (box[q] + box[t]), box[q] - (target[q] + target[t]));
    if (gap > reach) continue;
    const bStart = box[p];
    const bMid = box[p] + box[s] / 2;
    const bEnd = box[p] + box[s];
    const tStart = target[p];
    const tMid = target[p] + target[s] / 2;
    const tEnd = target[p] + target[s];
    const pairs = [[bStart, tStart], [bMid, tMid], [bEnd, tEnd]];
    if (gap <= tol) pairs.push([bEnd, tStart], [bStart, tEnd]);
    for (const [edge, at] of pairs) {
      const offset = at - edge;
      if (Math.abs(offset) > tol) continue;
      if (!best || Math.abs(offset) < Math.abs(best.offset)) best = { offset, at, target };
    }
  }
  return best;
}

// {x, y}: the snap guide per axis, or null.
export function findCardSnap(box, targets, zoom = 1) {
  return { x: snapAxis(box, targets, zoom, 'x'), y: snapAxis(box, targets, zoom, 'y') };
}

function follows(a, b) {
  // b lies directly under a in its column, or directly to its right beside it.
  if (near(b.y, a.y + a.h) && shareColumn(a, b)) return true;
  return near(b.x, a.x + a.w) && overlapY(a, b) >= Math.min(a.h, b.h) / 2;
}

// The anchors and every card attached to them, as a set of ids.
export function attachedCardIds(cards, anchorIds) {
  const ids = new Set(anchorIds);
  const queue = cards.filter((c) => ids.has(c.id) && isStackable(c) && !isLocked(c));
  const candidates = cards.filter((c) => isStackable(c) && !isLocked(c));
  while (queue.length) {
    const a = queue.shift();
    for (const b of candidates) {
      if (ids.has(b.id) || !follows(a, b)) continue;
      ids.add(b.id);
      queue.push(b);
    }
  }
  return ids;
}

function byY(cards) {
  return cards.map((c, i) => [c, i]).sort((a, b) => a[0].y - b[0].y || a[1] - b[1]).map(([c]) => c);
}

// Moves that push the column under the inserted box down by at least `shift`; null when a locked or grouped
// card would have to move.
function columnShift(box, cards, shift) {
  const column = byY(cards.filter((c) => isStackable(c) && overlapX(c, box) > 0));
  let blockers = [box];
  let furthest = box.y + box.h;
  const moves = [];
  for (const card of column) {
    if (card.y >= furthest) break;
    blockers = blockers.filter((b) => b.y + b.h > card.y);
    const hitting = blockers.filter((b) => overlapX(b, card) > 0);
    if (!hitting.length) continue;
    const top = Math.max(card.y + shift, ...hitting.map((b) => b.y + b.h));
    if (top === card.y) continue;
    if (isLocked(card) || groupOf(card)) return null;
    moves.push({ card, y: top });
    const moved = { x: card.x, y: top, w: card.w, h: card.h };
    blockers.push(moved);
    furthest = Math.max(furthest, top + card.h);
  }
  return moves;
}

function slotNear(box, column, mark, tolerance) {
  let upper = null;
  for (const c of column) {
    const bottom = c.y + c.h;
    if (bottom <= mark + tolerance && (!upper || bottom > upper.y + upper.h)) upper = c;
  }
  if (!upper) return null;
  const y = upper.y + upper.h;
  let lower = null;
  for (const c of column) {
    if (c === upper || !shareColumn(upper, c) || c.y < y - EPS) continue;
    if (!lower || c.y < lower.y) lower = c;
  }
  if (!lower || lower.y < mark - tolerance || lower.y >= y + box.h) return null;
  return { y, upper, lower };
}

// The slot of a stacked column that the moving box would be inserted into, or null.
export function findVerticalInsertion(box, targets, pointerY, snapY, zoom = 1) {
  const column = targets.filter((c) => isStackable(c) && shareColumn(c, box));
  const bySnap = slotNear(box, column, pointerY, SNAP_TOLERANCE / zoom);
  if (bySnap) return bySnap;
  if (!snapY || !column.includes(snapY.target)) return null;
  const t = snapY.target;
  if (!near(snapY.at, t.y) && !near(snapY.at, t.y + t.h)) return null;
  const slot = slotNear(box, column, snapY.at, EPS);
  if (!slot) return null;
  // The box comes already moved by the snap.
  const topAtSlot = near(box.y, slot.y);
  const bottomAtGuide = near(snapY.at, slot.lower.y) && near(box.y + box.h, snapY.at);
  return topAtSlot || bottomAtGuide ? slot : null;
}

// The moves that make room for a box placed at a slot, or null when a locked or grouped card is in the way.
export function planDropInsertion(box, targets) {
  return columnShift(box, targets.filter((c) => c.y >= box.y - EPS), 0);
}

// Where a new task below `source` goes, and which cards move to make room for it.
export function planTaskInsertion(source, cards) {
  const box = { x: source.x, y: source.y + source.h, w: source.w, h: source.h };
  const others = cards.filter((c) => c !== source && c.id !== source.id);
  const moves = columnShift(box, others.filter((c) => c.y > source.y), box.h);
  if (moves) return { x: box.x, y: box.y, moves };
  let y = box.y;
  for (const c of byY(others.filter((c) => isStackable(c) && overlapX(c, box) > 0))) {
    if (c.y >= y + box.h) break;
    y = Math.max(y, c.y + c.h);
  }
  return { x: box.x, y, moves: [] };
}

function encloses(outer, inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
    outer.y + outer.h >= inner.y + inner.h;
}

// How far a card may grow toward the desired size before it meets another card.
export function limitCardGrowth(card, desired, cards) {
  const dx = Math.max(0, desired.w - card.w);
  const dy = Math.max(0, desired.h - card.h);
  const right = card.x + card.w;
  const bottom = card.y + card.h;
  let f = 1;
  for (const o of cards) {
    if (o === card || o.id === card.id || o.type === 'arrow' || o.type === 'line' || !(o.w > 0 && o.h > 0)) continue;
    if (o.type === 'frame' && encloses(o, card)) continue;
    const oRight = o.x + o.w;
    const oBottom = o.y + o.h;
    if (oRight <= card.x || oBottom <= card.y) continue;
    if (o.x >= right + dx || o.y >= bottom + dy) continue;
    if (!(dx > 0 && oRight > right) && !(dy > 0 && oBottom > bottom)) continue;
    const fx = dx > 0 ? (o.x - right) / dx : 0;
    const fy = dy > 0 ? (o.y - bottom) / dy : 0;
    f = Math.min(f, Math.max(0, fx, fy));
  }
  return {
    w: Math.max(card.w, Math.floor(card.w + dx * f + EPS)),
    h: Math.max(card.h, Math.floor(card.h + dy * f + EPS)),
    blocked: f < 1,
  };
}

export function cardsTouch(a, b) {
  if (overlapX(a, b) > EPS && (near(a.y + a.h, b.y) || near(b.y + b.h, a.y))) return true;
  return overlapY(a, b) > EPS && (near(a.x + a.w, b.x) || near(b.x + b.w, a.x));
}

// Where the ray from the card's centre toward the point leaves the card's box grown by pad.
export function clipToRect(card, point, pad = 5) {
  const c = centerOf(card);
  const dx = point.x - c.x;
  const dy = point.y - c.y;
  if (dx === 0 && dy === 0) return c;
  const tx = dx === 0 ? Infinity : (card.w / 2 + pad) / Math.abs(dx);
  const ty = dy === 0 ? Infinity : (card.h / 2 + pad) / Math.abs(dy);
  const t = Math.min(tx, ty);
  return { x: c.x + dx * t, y: c.y + dy * t };
}
