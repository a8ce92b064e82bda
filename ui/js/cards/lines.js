// The views of free lines and free-hand drawings, and the path painter the canvas uses for arrows and drafts.
import {
  drawingPoints, hasLineHead, isCurved, isLineSmooth, linePath, localLinePoints, polylinePath, worldLinePoints,
} from '../core/lines.js';
import { syncedHooks } from './synced.js';

const SVG = 'http://www.w3.org/2000/svg';

export function lineSvg(tag, attributes = {}) {
  const el = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value !== undefined && value !== null) el.setAttribute(key, String(value));
  }
  return el;
}

export function paintLine(path, points, curved, head, smooth = true) {
  path.setAttribute('d', linePath(points, curved, smooth));
  if (head) path.setAttribute('marker-end', 'url(#arrowhead)');
  else path.removeAttribute('marker-end');
}

// A free line: the wide invisible hit stroke under the visible one, both with the same geometry.
export function mountLine(el, card, ctx) {
  const svg = lineSvg('svg', { class: 'shape-line', 'aria-hidden': 'true' });
  const hit = lineSvg('path', { class: 'hit' });
  const line = lineSvg('path', { class: 'line' });
  svg.append(hit, line);
  el.replaceChildren(svg);
  const update = (next = ctx?.card ?? card) => {
    paintLine(line, localLinePoints(next), isCurved(next), hasLineHead(next), isLineSmooth(next));
    hit.setAttribute('d', line.getAttribute('d'));
  };
  update(card);
  return { update: (next) => update(ctx?.card ?? next) };
}

// A pen stroke: one ink path through the body's points, drawn without clipping.
export function mountDrawing(el, card, ctx) {
  const svg = lineSvg('svg', { class: 'shape-draw', 'aria-hidden': 'true' });
  const ink = lineSvg('path', { class: 'ink' });
  svg.append(ink);
  el.replaceChildren(svg);
  const update = (next) => {
    svg.setAttribute('width', String(next.w));
    svg.setAttribute('height', String(next.h));
    ink.setAttribute('stroke-width', String(Number(next.props?.sw) > 0 ? Number(next.props.sw) : 3));
    ink.setAttribute('d', polylinePath(drawingPoints(next.body), 1000));
  };
  update(card);
  return { update: (next) => update(ctx?.card ?? next) };
}

// A synced group's arrows, resolved against the group's own cards, in its preview's SVG.
export function drawGroupArrows(svg, cards) {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const groups = [];
  for (const card of cards) {
    if (card.type !== 'arrow') continue;
    const points = worldLinePoints(card, (id) => byId.get(id));
    if (points.length < 2) continue;
    const group = lineSvg('g', { class: 'arrow' });
    if (card.props?.color) group.setAttribute('data-color', card.props.color);
    const path = lineSvg('path', { class: 'line' });
    paintLine(path, points, isCurved(card), hasLineHead(card), isLineSmooth(card));
    group.append(path);
    groups.push(group);
  }
  svg.replaceChildren(...groups);
}

// Handed to the synced preview when the page starts, not at import.
export function installGroupArrows() {
  syncedHooks.drawArrows = drawGroupArrows;
}
