// The threads of a topics tree: an SVG layer joining every topic's marker to its parent's, with a second layer
// tracing the hovered (else focused) topic up through its ancestors. Redrawn only when the rows or the tree's
// size change.
const SVG = 'http://www.w3.org/2000/svg';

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

// entries: [{item, marker, parent (index or -1), numbered}], in row order, only the shown topics.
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

  function measure() {
    const box = tree.getBoundingClientRect();
    const s = scale() || 1;
    points = entries.map((entry) => {
      const r = entry.marker.getBoundingClientRect();
      const left = (r.left - box.left) / s;
      const top = (r.top - box.top) / s;
      const width = r.width / s;
      const height = r.height / s;
      return { x: left + Math.min(9, width / 2), y: top + height / 2, shown: r.width > 0 || r.height > 0 };
    });
  }

  const from = (i) => ({ x: points[i].x, y: points[i].y + (entries[i].numbered ? 6 : 0) });
  const to = (i, parent) => ({ x: Math.max(parent.x, points[i].x - (entries[i].numbered ? 7 : 0)), y: points[i].y });

  function draw() {
    frame = 0;
    dirty = false;
    layer.setAttribute('width', String(tree.scrollWidth));
    layer.setAttribute('height', String(tree.scrollHeight));
    measure();
    const lastChild = new Map();
    entries.forEach((entry, i) => {
      if (entry.parent >= 0 && points[i].shown && points[entry.parent]?.shown) lastChild.set(entry.parent, i);
    });
    const paths = [];
    for (const [parent, last] of lastChild) {
      const start = from(parent);
      const end = to(last, start);
      const r = Math.max(0, Math.min(6, end.x - start.x, (end.y - start.y) / 2));
      paths.push(`M${start.x} ${start.y}V${end.y - r}`);
    }
    entries.forEach((entry, i) => {
      if (!lastChild.has(entry.parent) || !points[i].shown) return;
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
    update(next) {
      entries = next;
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
      layer.remove();
    },
  };
}
