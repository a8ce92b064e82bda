// The zoom bar in the lower corner: out, the percentage (back to 100%), in and fit.
import { $ } from '../core/util.js';
import * as camera from '../canvas/camera.js';
import { t } from '../i18n/i18n.js';
import { button, iconHtml } from './controls.js';

export function buildZoombar() {
  const bar = $('#zoombar');
  if (!bar) return;
  const out = button({ class: 'zoom-btn', title: t('Reduzir'), 'aria-label': t('Reduzir') }, '−');
  out.addEventListener('click', () => camera.zoomBy(1 / camera.ZOOM_STEP));
  const label = button({ class: 'zoom-label', id: 'zoom-label', title: t('Voltar a 100%') }, '100%');
  label.addEventListener('click', () => camera.resetZoom());
  const inn = button({ class: 'zoom-btn', title: t('Ampliar'), 'aria-label': t('Ampliar') }, '+');
  inn.addEventListener('click', () => camera.zoomBy(camera.ZOOM_STEP));
  const fit = button({ class: 'zoom-btn', title: `${t('Ajustar à tela')} (Ctrl+1)`, ...iconHtml('fit', 16) });
  fit.addEventListener('click', () => camera.fitToContent());
  bar.replaceChildren(out, label, inn, fit);
}

export function renderZoom(view) {
  const label = $('#zoom-label');
  if (label) label.textContent = `${Math.round(view.zoom * 100)}%`;
}
