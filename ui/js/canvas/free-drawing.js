// The pen: a free-hand stroke becomes a drawing card, simplified to what the eye can tell apart.
import { bus } from '../core/bus.js';
import { drawingGeometry, polylinePath, rdp } from '../core/lines.js';
import * as workspace from '../core/workspace.js';
import { lineSvg } from '../cards/lines.js';
import * as camera from './camera.js';
import { gestureHooks, track } from './gestures.js';

const MIN_STEP_PX = 2;
const TOLERANCE_PX = 0.8;

let view = null;
let layer = null;

function startDrawing(ev) {
  if (ev.button !== 0) return;
  ev.preventDefault();
  const points = [camera.screenToWorld(ev.clientX, ev.clientY)];
  const draft = lineSvg('path', { class: 'draft ink' });
  layer.append(draft);
  const paint = () => draft.setAttribute('d', polylinePath(points, 10));
  paint();
  const done = () => {
    offTool();
    draft.remove();
  };
  const abort = track(ev, {
    move(e) {
      const p = camera.screenToWorld(e.clientX, e.clientY);
      const last = points[points.length - 1];
      if (Math.hypot(p.x - last.x, p.y - last.y) * camera.view.zoom < MIN_STEP_PX) return;
      points.push(p);
      paint();
    },
    up() {
      done();
      const stroke = rdp(points, TOLERANCE_PX / camera.view.zoom);
      const card = workspace.addCard({ type: 'draw', ...drawingGeometry(stroke) });
      workspace.commit('desenhar');
      view.renderBoard();
      view.select([card.id]);
    },
    cancel: done,
  });
  const offTool = bus.on('tool:changed', () => abort());
}

export function installFreeDrawing(viewport, canvasView) {
  view = canvasView;
  layer = viewport.querySelector('#arrows');
  gestureHooks.startDrawing = startDrawing;
}
