// A picture of the open page: every card copied out of the live scene with the page's style sheets, framed
// by the cards' extent and drawn as one PNG or WebP. In the desktop shell the shell renders the markup itself
// (its web view refuses to read back a canvas that drew a foreign object, and encodes no WebP); elsewhere the
// page rasterises an SVG foreign object.
import { worldLinePoints } from '../core/lines.js';
import { applyStyle, selectedStyle } from '../core/themes.js';
import { buildAllCards } from './canvas.js';

export const FAR_APART = 'Os objetos estão distantes demais para compor uma única imagem.';
export const NO_PAGE = 'Abra uma página para exportar.';
export const NO_STYLES = 'Não foi possível preparar o visual da página.';
export const BAD_FORMAT = 'Não foi possível gerar a imagem no formato escolhido.';

const MARGIN = 36;
const MAX_SIDE = 8192;
const MAX_PIXELS = 24_000_000;
const MAX_EXTENT = 16_000_000;
const IMAGE_MAX_SIDE = 2400;
const IMAGE_WAIT_MS = 5000;
const XHTML = 'http://www.w3.org/1999/xhtml';
const SVG = 'http://www.w3.org/2000/svg';

const CONTROLS = ['#line-editor', '.resize', '.shape-resize', '.banner-reframe', '.image-expand', '.divider-toggle',
  '.synced-edit', '.card-grip-top', '.card-grip-left', '.outline-doc-tail', '.scroll-dots', '.card-lock',
  '.doc-actions', '.code-card-actions', '.bookmark-actions', '.db-control', '.db-context-action', '.table-control',
  // this build's table controls
  '.table-add', '.table-grip', 'script', 'iframe', 'object', 'embed', 'video'].join(',');
const TRANSIENT_CLASSES = ['selected', 'flash', 'card-cut', 'drop-folder',
  // a topics card's rows that may skip their painting out of view: a picture would show them blank
  'outline-rows-skip'];
const KEPT_DATA_URL = /^data:image\/(?:png|jpeg|webp|gif|avif|svg\+xml)[;,]/i;

// The rectangle every card lies in, with a margin; an empty page gets a fixed one.
export function exportBounds(cards = []) {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const xs = [];
  const ys = [];
  const add = (x, y) => {
    if (Number.isFinite(x)) xs.push(x);
    if (Number.isFinite(y)) ys.push(y);
  };
  for (const card of cards) {
    if (card.type === 'arrow') {
      for (const p of worldLinePoints(card, (id) => byId.get(id))) add(p.x, p.y);
    } else {
      add(card.x, card.y);
      add(card.x + card.w, card.y + card.h);
    }
  }
  if (!xs.length || !ys.length) return { left: 0, top: 0, width: 800, height: 460 };
  const minOf = (list) => list.reduce((a, b) => Math.min(a, b), Infinity);
  const maxOf = (list) => list.reduce((a, b) => Math.max(a, b), -Infinity);
  const left = Math.floor(minOf(xs) - MARGIN);
  const top = Math.floor(minOf(ys) - MARGIN);
  return { left, top, width: Math.max(96, Math.ceil(maxOf(xs) - left + MARGIN)),
    height: Math.max(96, Math.ceil(maxOf(ys) - top + MARGIN)) };
}

// Twice the size for small pages; never more than 8192 pixels a side or 24 megapixels in all.
export function exportScale({ width, height }) {
  const scale = Math.min(2, MAX_SIDE / width, MAX_SIDE / height, Math.sqrt(MAX_PIXELS / (width * height)));
  return { scale, pixelWidth: Math.max(1, Math.floor(width * scale)), pixelHeight: Math.max(1, Math.floor(height * scale)) };
}

// Refuses rectangles no picture can hold; otherwise the rectangle with its scale and pixel size.
export function exportFrame(cards) {
  const bounds = exportBounds(cards);
  if (!Number.isSafeInteger(bounds.left) || !Number.isSafeInteger(bounds.top)
    || Math.max(bounds.width, bounds.height) > MAX_EXTENT) throw new Error(FAR_APART);
  return { ...bounds, ...exportScale(bounds) };
}

let styles = null;

// The sheets the page links, fetched once per page load; a failure is not remembered.
export function exportStyles(doc = document, fetcher = globalThis.fetch) {
  if (styles) return styles;
  const hrefs = [...doc.querySelectorAll('link[rel~="stylesheet"]')].map((link) => link.href).filter(Boolean);
  styles = Promise.all(hrefs.map(async (href) => {
    const answer = await fetcher(href);
    if (!answer.ok) throw new Error(NO_STYLES);
    return answer.text();
  })).then((texts) => texts.join('\n'), (error) => {
    styles = null;
    throw error?.message === NO_STYLES ? error : new Error(NO_STYLES);
  });
  return styles;
}

function isHidden(image) {
  return image.hidden || !image.getClientRects?.().length;
}

async function loaded(image) {
  if (image.complete && image.naturalWidth > 0) return true;
  let timer = 0;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), IMAGE_WAIT_MS);
  });
  const ready = image.decode().then(() => true, () => false);
  const ok = await Promise.race([ready, late]);
  clearTimeout(timer);
  return ok && image.naturalWidth > 0;
}

// Makes the copy of an image carry its picture inside it, reduced to 2400 pixels on its longer side.
export async function freezeImage(live, copy) {
  copy.removeAttribute('loading');
  copy.removeAttribute('srcset');
  const src = live.currentSrc || live.getAttribute('src') || '';
  if (!src || isHidden(live)) {
    copy.removeAttribute('src');
    return;
  }
  if (KEPT_DATA_URL.test(src)) {
    copy.setAttribute('src', src);
    return;
  }
  try {
    if (!(await loaded(live))) throw new Error('not loaded');
    const ratio = Math.min(1, IMAGE_MAX_SIDE / Math.max(live.naturalWidth, live.naturalHeight));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(live.naturalWidth * ratio));
    canvas.height = Math.max(1, Math.round(live.naturalHeight * ratio));
    canvas.getContext('2d').drawImage(live, 0, 0, canvas.width, canvas.height);
    copy.setAttribute('src', canvas.toDataURL('image/png'));
  } catch {
    copy.removeAttribute('src');
  }
}

// A deep copy of the scene as it shows now: field values written out, pictures frozen, controls left out.
export async function cloneScene(scene) {
  const copy = scene.cloneNode(true);
  const fields = 'img, input, textarea, select';
  const live = [...scene.querySelectorAll(fields)];
  const copied = [...copy.querySelectorAll(fields)];
  const frozen = [];
  live.forEach((el, i) => {
    const twin = copied[i];
    if (!twin) return;
    const tag = el.localName;
    if (tag === 'img') frozen.push(freezeImage(el, twin));
    else if (tag === 'input') {
      twin.setAttribute('value', el.value);
      if (el.checked) twin.setAttribute('checked', '');
      else twin.removeAttribute('checked');
    } else if (tag === 'textarea') twin.textContent = el.value;
    else if (tag === 'select') {
      for (const option of twin.querySelectorAll('option')) {
        if (option.value === el.value) option.setAttribute('selected', '');
        else option.removeAttribute('selected');
      }
    }
  });
  await Promise.all(frozen);
  for (const shell of copy.querySelectorAll('.card[data-type="table"]')) shell.classList.add('table-export');
  for (const editor of copy.querySelectorAll('.table-cell-editor')) {
    const view = editor.previousElementSibling;
    if (view) {
      view.hidden = false;
      view.textContent = editor.textContent;
    }
    editor.remove();
  }
  for (const control of copy.querySelectorAll(CONTROLS)) control.remove();
  for (const el of [copy, ...copy.querySelectorAll(TRANSIENT_CLASSES.map((c) => `.${c}`).join(','))]) {
    el.classList?.remove(...TRANSIENT_CLASSES);
  }
  return copy;
}

// The remainder with the sign of the dividend, as the grid's offset needs it.
const remainder = (a, b) => a % b;

// The markup of the picture: the viewport with the sheets, the grid unless transparent, and the scene copy.
export function exportMarkup({ frame, sheets, sceneCopy, settings = {}, background = 'grid', theme, font }) {
  const doc = sceneCopy.ownerDocument;
  const el = (tag) => doc.createElementNS(XHTML, tag);
  const transparent = background === 'transparent';
  const viewport = el('div');
  viewport.id = 'viewport';
  viewport.dataset.tool = 'select';
  // The chosen colour style's palette, over the light or dark theme the page shows now.
  applyStyle(viewport, selectedStyle(settings), theme === 'light');
  if (theme) viewport.dataset.theme = theme;
  // The live viewport sits below the top bars; the picture's starts at its own corner.
  Object.assign(viewport.style, { position: 'relative', inset: '0 auto auto 0', width: `${frame.width}px`,
    height: `${frame.height}px`,
    overflow: 'hidden', color: 'var(--text)', font: font ?? '',
    background: transparent ? 'transparent' : 'var(--bg, var(--canvas-bg, var(--panel-2)))' });
  const style = el('style');
  style.textContent = sheets;
  viewport.append(style);
  if (!transparent) {
    const step = Number(settings.grid) > 0 ? Number(settings.grid) : 24;
    const grid = el('div');
    grid.id = 'canvas-grid';
    grid.style.setProperty('--gs', `${step}px`);
    grid.style.backgroundPosition = `${remainder(-frame.left - step / 2, step)}px ${remainder(-frame.top - step / 2, step)}px`;
    viewport.append(grid);
  }
  Object.assign(sceneCopy.style, { transform: 'none', zoom: '1', left: `${-frame.left}px`, top: `${-frame.top}px` });
  sceneCopy.style.setProperty('--canvas-zoom', '1');
  const banners = sceneCopy.querySelector('#banners-layer');
  banners?.style.setProperty('--banner-view-left', `${frame.left}px`);
  banners?.style.setProperty('--banner-view-width', `${frame.width}px`);
  viewport.append(sceneCopy);
  return viewport;
}

// Draws the markup on a canvas through an SVG foreign object; the root carries the theme for the sheets'
// html[data-theme] rules.
async function rasterise(viewport, frame, { mime, theme }) {
  const doc = viewport.ownerDocument;
  const root = doc.createElementNS(XHTML, 'html');
  if (theme) root.setAttribute('data-theme', theme);
  root.append(viewport);
  const svg = doc.createElementNS(SVG, 'svg');
  svg.setAttribute('width', String(frame.pixelWidth));
  svg.setAttribute('height', String(frame.pixelHeight));
  svg.setAttribute('viewBox', `0 0 ${frame.width} ${frame.height}`);
  const object = doc.createElementNS(SVG, 'foreignObject');
  object.setAttribute('width', String(frame.width));
  object.setAttribute('height', String(frame.height));
  object.append(root);
  svg.append(object);
  const text = new XMLSerializer().serializeToString(svg);
  const image = new Image();
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;
  await image.decode();
  const canvas = doc.createElement('canvas');
  canvas.width = frame.pixelWidth;
  canvas.height = frame.pixelHeight;
  canvas.getContext('2d').drawImage(image, 0, 0, frame.pixelWidth, frame.pixelHeight);
  return new Promise((resolve) => canvas.toBlob(resolve, mime, 0.94));
}

const frames = (n) => new Promise((resolve) => {
  const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : resolve());
  step(n);
});

// Cards built just now for the picture may still be reading their content (a topics card its rows); each says
// so with aria-busy. The wait is bounded, so a card that never settles leaves the picture as it stands.
async function settled(scene, ms = IMAGE_WAIT_MS) {
  const end = Date.now() + ms;
  while (scene.querySelector('[aria-busy="true"]') && Date.now() < end) await frames(1);
  await frames(1);
}

// The page as one picture of exactly the asked type. `render` is the desktop shell's renderer when it
// serves one (markup, {width, height, scale, type, background, theme} → bytes).
export async function pageImage(page, scene, settings = {}, options = {}) {
  const { background = 'grid', mime = 'image/png', render = null, buildAll = buildAllCards } = options;
  if (!page || !scene) throw new Error(NO_PAGE);
  const frame = exportFrame(page.cards ?? []);
  buildAll?.();
  await frames(2);
  await settled(scene);
  const [sheets, sceneCopy] = await Promise.all([exportStyles(), cloneScene(scene)]);
  const theme = document.documentElement.dataset.theme || '';
  const font = getComputedStyle(document.body).font;
  const viewport = exportMarkup({ frame, sheets, sceneCopy, settings, background, theme, font });
  let blob = null;
  try {
    if (render) {
      const bytes = await render(viewport.outerHTML, { width: frame.pixelWidth, height: frame.pixelHeight,
        scale: frame.scale, type: mime, background, theme });
      blob = new Blob([bytes], { type: mime });
    } else {
      blob = await rasterise(viewport, frame, { mime, theme });
    }
  } catch {
    blob = null;
  }
  if (!blob || blob.type !== mime) throw new Error(BAD_FORMAT);
  return blob;
}
