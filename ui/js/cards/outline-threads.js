// The threads of a topics tree: an SVG layer joining every topic's marker to its parent's, with a second layer
// tracing the hovered (else focused) topic up through its ancestors. Redrawn only when the rows or the tree's
// size change.
const SVG = 'http://www.w3.org/2000/svg';
const INDENT = 22;
const BAND_MARGIN = 200;

// Rows far from view skip their layout (content-visibility) only where the browser says when they do: measuring
// a marker inside a skipped row would lay it out, so those markers are placed from their row's box instead.
// WebKit leaves such a row unpainted when it changes in view (a row just edited shows blank): not there.
const canSkipRows = () => typeof HTMLElement === 'function' && 'oncontentvisibilityautostatechange' in HTMLElement.prototype &&
  !String(globalThis.navigator?.vendor ?? '').startsWith('Apple');

function svgElement(name, className) {
  const el = document.createElementNS(SVG, name);
  if (className) el.setAttribute('class', className);
  return el;
}

// The elbow from a parent's point down to a child's height and across to the child, with a rounded corner.
export function threadPath(parent, child) {
  const dx = child.x - parent.x;
  const dy = child.y - parent.y;
  const r = Math.max(0, Math.min(6, dx, dy / 2));
  return `M${parent.x} ${parent.y}V${child.y - r}Q${parent.x} ${child.y} ${parent.x + r} ${child.y}H${child.x}`;
}

export function elbowPath(parent, child) {
  const dx = child.x - parent.x;
  const dy = child.y - parent.y;
  const r = Math.max(0, Math.min(6, dx, dy / 2));
  return `M${parent.x} ${child.y - r}Q${parent.x} ${child.y} ${parent.x + r} ${child.y}H${child.x}`;
}

// entries: [{item, marker, parent (index or -1), numbered, kind, depth, top}], in row order, only the shown
// topics; rows of the same kind hold their marker at the same place. A topic whose row is not built has no item:
// its marker is placed from `top` (its row's top in the list given as `origin`).
export function mountOutlineThreads(tree) {
  const layer = svgElement('svg', 'outline-threads');
  layer.setAttribute('aria-hidden', 'true');
  const guides = svgElement('g', 'outline-thread-guides');
  const highlight = svgElement('g', 'outline-thread-highlight');
  layer.append(guides, highlight);
  tree.prepend(layer);
  let entries = [];
  let points = [];
  let frame = 0;
  let active = -1;
  let lastSize = '';

  const scale = () => {
    const width = tree.offsetWidth;
    return width > 0 ? tree.getBoundingClientRect().width / width : 1;
  };

  // Rows laid out now (reported by the browser), and where a marker sits in its row for each kind of row; a
  // kind not seen yet takes the place of its kind at another depth, one indent step apart.
  const live = new WeakSet();
  const offsets = new Map();
  const bases = new Map();
  const kindOf = (entry) => entry.kind ?? '';
  const shapeOf = (entry) => kindOf(entry).replace(/^[^|]*\|/, '');
  let rowIndex = new Map();
  let origin = null;
  let band = null;

  function remember(entry, offset) {
    offsets.set(kindOf(entry), offset);
    bases.set(shapeOf(entry), { x: offset.x - (entry.depth ?? 0) * INDENT, y: offset.y });
  }

  function offsetOf(entry) {
    const known = offsets.get(kindOf(entry));
    if (known) return known;
    const base = bases.get(shapeOf(entry)) ?? bases.values().next().value ?? { x: 25, y: 12 };
    return { x: base.x + (entry.depth ?? 0) * INDENT, y: base.y };
  }

  function markerPoint(entry, box, s) {
    const r = entry.marker.getBoundingClientRect();
    const width = r.width / s;
    const height = r.height / s;
    return { x: (r.left - box.left) / s + Math.min(9, width / 2), y: (r.top - box.top) / s + height / 2,
      shown: r.width > 0 || r.height > 0 };
  }

  function measure() {
    const box = tree.getBoundingClientRect();
    const s = scale() || 1;
    let start = null;
    band = null;
    points = entries.map((entry) => {
      if (!entry.item) {
        band ??= { top: Infinity, bottom: -Infinity };
        if (!start) {
          const r = origin?.getBoundingClientRect();
          start = r ? { x: (r.left - box.left) / s, y: (r.top - box.top) / s } : { x: 0, y: 0 };
        }
        const offset = offsetOf(entry);
        return { x: start.x + offset.x, y: start.y + (entry.top ?? 0) + offset.y, shown: true };
      }
      if (!skipping || live.has(entry.item)) {
        const point = markerPoint(entry, box, s);
        if (point.shown) {
          const row = entry.item.getBoundingClientRect();
          remember(entry, { x: point.x - (row.left - box.left) / s, y: point.y - (row.top - box.top) / s });
        }
        return point;
      }
      const row = entry.item.getBoundingClientRect();
      const offset = offsetOf(entry);
      return { x: (row.left - box.left) / s + offset.x, y: (row.top - box.top) / s + offset.y,
        shown: row.width > 0 || row.height > 0 };
    });
  }

  // A row coming into view whose marker is not where the threads were drawn asks for a redraw.
  const canSkip = canSkipRows();
  let skipping = canSkip;
  if (skipping) tree.classList.add('outline-rows-skip');
  const onSkipChange = (event) => {
    const item = event.target;
    if (event.skipped) {
      live.delete(item);
      return;
    }
    live.add(item);
    const i = rowIndex.get(item) ?? -1;
    if (i < 0 || !points[i] || dirty) return;
    const point = markerPoint(entries[i], tree.getBoundingClientRect(), scale() || 1);
    if (Math.abs(point.x - points[i].x) > 0.5 || Math.abs(point.y - points[i].y) > 0.5) request();
  };
  if (canSkip) tree.addEventListener('contentvisibilityautostatechange', onSkipChange, true);

  const from = (i) => ({ x: points[i].x, y: points[i].y + (entries[i].numbered ? 6 : 0) });
  const to = (i, parent) => ({ x: Math.max(parent.x, points[i].x - (entries[i].numbered ? 7 : 0)), y: points[i].y });

  function draw() {
    frame = 0;
    dirty = false;
    layer.setAttribute('width', String(tree.scrollWidth));
    layer.setAttribute('height', String(tree.scrollHeight));
    measure();
    // Where only some rows are built, only the threads near them are drawn.
    if (band) {
      for (let i = 0; i < entries.length; i += 1) {
        if (!entries[i].item) continue;
        band.top = Math.min(band.top, points[i].y - BAND_MARGIN);
        band.bottom = Math.max(band.bottom, points[i].y + BAND_MARGIN);
      }
    }
    const near = (y) => !band || (y >= band.top && y <= band.bottom);
    const lastChild = new Map();
    entries.forEach((entry, i) => {
      if (entry.parent >= 0 && points[i].shown && points[entry.parent]?.shown) lastChild.set(entry.parent, i);
    });
    const paths = [];
    for (const [parent, last] of lastChild) {
      const start = from(parent);
      const end = to(last, start);
      if (band && (end.y < band.top || start.y > band.bottom)) continue;
      const r = Math.max(0, Math.min(6, end.x - start.x, (end.y - start.y) / 2));
      paths.push(`M${start.x} ${start.y}V${end.y - r}`);
    }
    entries.forEach((entry, i) => {
      if (!lastChild.has(entry.parent) || !points[i].shown || !near(points[i].y)) return;
      const start = from(entry.parent);
      paths.push(elbowPath(start, to(i, start)));
    });
    const guide = svgElement('path');
    guide.setAttribute('d', paths.join(''));
    guides.replaceChildren(guide);
    drawHighlight();
  }

  function drawHighlight() {
    const paths = [];
    for (let i = active; i >= 0 && i < entries.length && entries[i].parent >= 0; i = entries[i].parent) {
      const parent = entries[i].parent;
      if (!points[i]?.shown || !points[parent]?.shown) break;
      const start = from(parent);
      paths.push(threadPath(start, to(i, start)));
    }
    if (!paths.length) {
      highlight.replaceChildren();
      return;
    }
    const line = svgElement('path');
    line.setAttribute('d', paths.join(''));
    highlight.replaceChildren(line);
  }

  // Drawing measures every marker: it waits for a change of the rows or of the tree's size.
  let dirty = true;
  const request = () => {
    dirty = true;
    if (!frame) frame = requestAnimationFrame(draw);
  };

  const indexOf = (target) => {
    const item = target instanceof Element ? target.closest('.outline-topic') : null;
    return item ? entries.findIndex((entry) => entry.item === item) : -1;
  };
  let hovered = -1;
  const focusedIndex = () => indexOf(document.activeElement && tree.contains(document.activeElement)
    ? document.activeElement : null);
  const setActive = () => {
    const next = hovered >= 0 ? hovered : focusedIndex();
    if (next === active) return;
    active = next;
    if (points.length === entries.length) drawHighlight();
  };
  const onOver = (event) => {
    hovered = indexOf(event.target);
    setActive();
  };
  const onLeave = () => {
    hovered = -1;
    setActive();
  };
  tree.addEventListener('pointerover', onOver);
  tree.addEventListener('pointerleave', onLeave);
  tree.addEventListener('focusin', setActive);
  tree.addEventListener('focusout', () => setTimeout(setActive, 0));
  const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(() => {
    const size = `${tree.scrollWidth}x${tree.scrollHeight}`;
    if (size === lastSize) return;
    lastSize = size;
    request();
  }) : null;
  resized?.observe(tree);

  return {
    // skip: whether rows far from view may skip their layout (a list that builds only the rows near its view
    // has none far from it).
    update(next, { origin: list = null, skip = true } = {}) {
      entries = next;
      origin = list;
      if (skipping !== (canSkip && skip)) {
        skipping = canSkip && skip;
        tree.classList.toggle('outline-rows-skip', skipping);
      }
      if (skipping) rowIndex = new Map(entries.map((entry, i) => [entry.item, i]));
      active = -1;
      request();
    },
    redraw() {
      if (dirty && !frame) frame = requestAnimationFrame(draw);
    },
    destroy() {
      cancelAnimationFrame(frame);
      resized?.disconnect();
      tree.removeEventListener('pointerover', onOver);
      tree.removeEventListener('pointerleave', onLeave);
      tree.removeEventListener('focusin', setActive);
      tree.removeEventListener('contentvisibilityautostatechange', onSkipChange, true);
      layer.remove();
    },
  };
}
