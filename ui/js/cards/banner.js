// The banner kind: a picture covering its card, repositionable, with a band across the page coloured from the
// picture's left and right edges. The band is placed by the canvas and by synced previews.
import { t } from '../i18n/i18n.js';
import { cropPixels, naturalSize, readImageCrop } from '../core/image-crop.js';
import { clamp, h, icon } from '../core/util.js';
import { assetPoster, motionPreview } from './image.js';

const SOURCE_SIDE = 384;
const SAMPLE_W = 32;
const SAMPLE_H = 25;
const ARROW_STEP = 16;
const DRAG_SLOP = 3;

// ---- the band ----

export function createBannerBand() {
  return h('div', { class: 'banner-band' }, h('div', { class: 'banner-wings' },
    h('span', { class: 'banner-wing banner-wing-left' }), h('span', { class: 'banner-wing banner-wing-right' })));
}

export function placeBannerBand(band, x, y, width, height) {
  band.style.top = `${y}px`;
  band.style.height = `${height}px`;
  band.style.setProperty('--banner-x', `${x}px`);
  band.style.setProperty('--banner-width', `${width}px`);
  band.style.setProperty('--banner-height', `${height}px`);
}

export function applyBannerPalette(band, palette) {
  const [left, right] = Array.isArray(palette) ? palette : [];
  band.classList.toggle('banner-colored', Boolean(left && right));
  band.style.setProperty('--banner-left', left?.accent ?? '');
  band.style.setProperty('--banner-left-edge', left?.edge ?? '');
  band.style.setProperty('--banner-right', right?.accent ?? '');
  band.style.setProperty('--banner-right-edge', right?.edge ?? '');
}

// ---- the palette ----

const opacity = (value) => Number(Math.min(1, value).toFixed(3));
const stop = (rgb, alpha, position) => `rgb(${rgb.map((c) => Math.round(c)).join(' ')} / ${opacity(alpha)}) ${position}%`;
const gradient = (stops) => `linear-gradient(to bottom, ${stops.join(', ')})`;

// The edge and accent gradients of one side of a 32 × 25 RGBA read-back, columns counted from that side.
export function sidePalette(data, side, width = SAMPLE_W, height = SAMPLE_H) {
  const edgeStops = [];
  const accentStops = [];
  for (let top = 0; top < height; top += 5) {
    let visible = 0;
    let colour = 0;
    let edge = 0;
    const coloured = [0, 0, 0];
    const nearby = [0, 0, 0];
    for (let offset = 0; offset < 16; offset++) {
      const x = side === 'left' ? offset : width - 1 - offset;
      for (let y = top; y < top + 5; y++) {
        const at = (y * width + x) * 4;
        const rgb = [data[at], data[at + 1], data[at + 2]];
        const alpha = data[at + 3] / 255;
        const chroma = (Math.max(...rgb) - Math.min(...rgb)) / 255;
        const proximity = alpha / (1 + offset * 0.16);
        const weight = proximity * chroma * chroma;
        visible += proximity;
        colour += weight;
        for (let c = 0; c < 3; c++) coloured[c] += rgb[c] * weight;
        if (offset < 3) {
          edge += alpha;
          for (let c = 0; c < 3; c++) nearby[c] += rgb[c] * alpha;
        }
      }
    }
    const border = nearby.map((n) => (edge ? n / edge : 0));
    const strength = visible ? Math.min(0.72, (3 * colour) / visible) : 0;
    const base = colour ? border.map((b, c) => b * (1 - strength) + (coloured[c] / colour) * strength) : border;
    const luma = 0.213 * base[0] + 0.715 * base[1] + 0.072 * base[2];
    const vivid = base.map((c) => clamp((luma + (c - luma) * 1.38) * (1 + strength * 0.19), 0, 255));
    const position = Number((((top + 2.5) / height) * 100).toFixed(4));
    edgeStops.push(stop(border, edge / 15, position));
    accentStops.push(stop(vivid, Math.max(edge / 15, (strength * visible) / 40), position));
  }
  return { edge: gradient(edgeStops), accent: gradient(accentStops) };
}

// ---- fitting and the stored position ----

// How the image covers the card: its scale, the overflow on each axis and the size of the image element.
export function bannerFit(area, natural, box) {
  const scale = Math.max(box.w / area.w, box.h / area.h);
  return {
    scale,
    overflow: { x: Math.max(0, area.w * scale - box.w), y: Math.max(0, area.h * scale - box.h) },
    size: { w: natural.w * scale, h: natural.h * scale },
  };
}

export function readBannerPosition(value) {
  const parts = typeof value === 'string' ? value.split(',').map(Number) : [];
  if (parts.length !== 2 || parts.some((n) => !Number.isFinite(n))) return { x: 0.5, y: 0.5 };
  return { x: clamp(parts[0], 0, 1), y: clamp(parts[1], 0, 1) };
}

// The stored form: six decimals, and none at all for the centre.
export function bannerPositionValue({ x, y }) {
  const round = (n) => Math.round(n * 1e6) / 1e6;
  const rx = round(x);
  const ry = round(y);
  return rx === 0.5 && ry === 0.5 ? '' : `${rx},${ry}`;
}

// ---- the card ----

function drawSource(img) {
  const natural = naturalSize(img);
  if (!natural.w || !natural.h) return null;
  const scale = Math.min(1, SOURCE_SIDE / Math.max(natural.w, natural.h));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(natural.w * scale));
  canvas.height = Math.max(1, Math.round(natural.h * scale));
  try {
    canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
  } catch {
    return null;
  }
  return { canvas, rx: canvas.width / natural.w, ry: canvas.height / natural.h };
}

function paletteSampler() {
  const canvas = document.createElement('canvas');
  canvas.width = SAMPLE_W;
  canvas.height = SAMPLE_H;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  return (source, rect) => {
    try {
      context.clearRect(0, 0, SAMPLE_W, SAMPLE_H);
      context.drawImage(source.canvas, rect.x * source.rx, rect.y * source.ry, Math.max(1e-3, rect.w * source.rx),
        Math.max(1e-3, rect.h * source.ry), 0, 0, SAMPLE_W, SAMPLE_H);
      const { data } = context.getImageData(0, 0, SAMPLE_W, SAMPLE_H);
      return [sidePalette(data, 'left'), sidePalette(data, 'right')];
    } catch {
      return null;
    }
  };
}

export function mountBanner(el, initial, ctx) {
  const readOnly = Boolean(ctx.bannerReadOnly);
  const img = h('img', { class: 'banner-image', alt: '', draggable: 'false' });
  img.hidden = true;
  const status = h('div', { class: 'banner-status' });
  const reframe = readOnly ? null : h('button', {
    type: 'button', class: 'banner-reframe', title: t('Reposicionar imagem do banner'),
    'aria-label': t('Reposicionar imagem do banner'), 'aria-pressed': 'false', 'data-no-drag': '', html: icon('move', 16),
  });
  if (reframe) reframe.hidden = true;
  const frame = h('div', { class: 'banner-frame' }, img);
  el.append(frame, status, reframe);
  el.classList.add('banner-body');

  const current = () => ctx.card ?? initial;
  const poster = assetPoster(img, img, (reference) => ctx.requestAssetPoster?.(reference), () => layout());
  const motion = motionPreview(img, () => layout());
  const st = { request: 0, lease: null, src: null, failed: false, loaded: false, fit: null, area: null, source: null,
    sampler: null, mode: false, drag: null, frame: 0 };

  const place = (element, fit, area, pos) => {
    if (!element || !fit) return;
    element.style.width = `${fit.size.w}px`;
    element.style.height = `${fit.size.h}px`;
    const dx = area.x * fit.scale + pos.x * fit.overflow.x;
    const dy = area.y * fit.scale + pos.y * fit.overflow.y;
    element.style.transform = `translate(${-dx}px, ${-dy}px)`;
  };
  const position = () => st.drag?.moved ? st.drag.pos : readBannerPosition(current().props?.bannerPosition);

  function areaOf(image) {
    const crop = readImageCrop(current().props?.crop);
    return crop ? cropPixels(image, crop) : { x: 0, y: 0, ...naturalSize(image) };
  }

  function paint() {
    if (!st.fit) return;
    const pos = position();
    place(img, st.fit, st.area, pos);
    place(motion.element, st.fit, st.area, pos);
    if (st.frame) return;
    st.frame = requestAnimationFrame(() => {
      st.frame = 0;
      if (!st.fit || !st.source || !st.sampler) return;
      const card = current();
      const at = position();
      ctx.setBannerPalette?.(st.sampler(st.source, {
        x: st.area.x + (at.x * st.fit.overflow.x) / st.fit.scale, y: st.area.y + (at.y * st.fit.overflow.y) / st.fit.scale,
        w: card.w / st.fit.scale, h: card.h / st.fit.scale,
      }));
    });
  }

  function layout() {
    const card = current();
    const box = { w: card.w, h: card.h };
    if (!st.loaded) {
      const still = poster.element;
      if (still && !still.hidden) {
        const area = areaOf(still);
        if (area.w && area.h) place(still, bannerFit(area, naturalSize(still), box), area, position());
      }
      return;
    }
    st.area = areaOf(img);
    if (!st.area.w || !st.area.h) return;
    st.fit = bannerFit(st.area, naturalSize(img), box);
    const fixed = st.fit.overflow.x < 0.01 && st.fit.overflow.y < 0.01;
    if (reframe) reframe.disabled = fixed;
    if (fixed) endMode();
    paint();
  }

  function clear() {
    st.request += 1;
    st.fit = st.area = st.source = st.sampler = null;
    st.loaded = false;
    st.drag = null;
    endMode();
    if (st.frame) cancelAnimationFrame(st.frame);
    st.frame = 0;
    ctx.setBannerPalette?.(null);
    img.hidden = true;
    img.removeAttribute('src');
    if (reframe) reframe.hidden = true;
    poster.clear();
    motion.clear();
    st.lease?.release?.();
    st.lease = null;
  }

  async function load(src) {
    clear();
    st.src = src;
    st.failed = false;
    const mine = st.request;
    if (!src) {
      status.textContent = t('Imagem indisponível');
      return;
    }
    status.textContent = t('Carregando banner…');
    poster.load(src);
    try {
      const lease = await ctx.acquireBannerAsset(src);
      if (!lease) throw new Error('Imagem indisponível.');
      if (mine !== st.request) {
        lease.release?.();
        return;
      }
      st.lease = lease;
      img.src = lease.url;
      await img.decode();
      if (mine !== st.request) return;
      poster.clear();
      st.sampler = paletteSampler();
      st.loaded = true;
      img.hidden = false;
      if (reframe) reframe.hidden = false;
      status.textContent = '';
      st.source = drawSource(img);
      layout();
      motion.load(lease);
    } catch {
      if (mine !== st.request) return;
      clear();
      st.failed = true;
      status.textContent = t('Não foi possível carregar a imagem do banner');
    }
  }

  // ---- repositioning ----

  const allowed = () => !readOnly && st.fit && reframe && !reframe.disabled && !ctx.workspace?.ws?.objectBusy &&
    (ctx.isSelectTool?.() ?? true);
  function setMode(on) {
    st.mode = Boolean(on);
    reframe?.setAttribute('aria-pressed', String(st.mode));
    el.classList.toggle('banner-reframing', st.mode);
  }
  function endMode() {
    st.drag = null;
    el.closest('.card')?.classList.remove('banner-reframe-dragging');
    setMode(false);
  }
  function save(pos) {
    const value = bannerPositionValue(pos);
    const before = bannerPositionValue(readBannerPosition(current().props?.bannerPosition));
    if (value === before) return;
    ctx.setProp('bannerPosition', value);
    ctx.commit('reposicionar imagem do banner');
  }
  function startDrag(event) {
    if (event.button !== 0 || st.drag || !allowed()) return;
    event.preventDefault();
    event.stopPropagation();
    reframe.focus({ preventScroll: true });
    const cardEl = el.closest('.card') ?? el;
    const rect = cardEl.getBoundingClientRect();
    const ratio = rect.width ? current().w / rect.width : 1;
    const target = event.currentTarget;
    target.setPointerCapture?.(event.pointerId);
    st.drag = { id: event.pointerId, target, x: event.clientX, y: event.clientY, ratio, origin: position(), pos: position(),
      moved: false, fromButton: target === reframe };
  }
  function moveDrag(event) {
    const d = st.drag;
    if (!d || event.pointerId !== d.id) return;
    const dx = (event.clientX - d.x) * d.ratio;
    const dy = (event.clientY - d.y) * d.ratio;
    if (!d.moved && Math.hypot(event.clientX - d.x, event.clientY - d.y) < DRAG_SLOP) return;
    d.moved = true;
    el.closest('.card')?.classList.add('banner-reframe-dragging');
    const o = st.fit.overflow;
    d.pos = { x: o.x >= 0.01 ? clamp(d.origin.x - dx / o.x, 0, 1) : d.origin.x,
      y: o.y >= 0.01 ? clamp(d.origin.y - dy / o.y, 0, 1) : d.origin.y };
    paint();
  }
  function endDrag(event, keep) {
    const d = st.drag;
    if (!d || event.pointerId !== d.id) return;
    st.drag = null;
    el.closest('.card')?.classList.remove('banner-reframe-dragging');
    if (d.moved) {
      if (d.fromButton) reframe.dataset.dragged = '1';
      if (keep && allowed()) save(d.pos);
    }
    paint();
  }
  for (const target of [reframe, img].filter(Boolean)) {
    target.addEventListener('pointerdown', (event) => {
      if (target === img && !st.mode) return;
      startDrag(event);
    });
    target.addEventListener('pointermove', moveDrag);
    target.addEventListener('pointerup', (event) => endDrag(event, true));
    target.addEventListener('lostpointercapture', (event) => endDrag(event, false));
  }
  img.addEventListener('dblclick', (event) => {
    if (st.mode) event.stopPropagation();
  });
  if (reframe) {
    reframe.addEventListener('click', (event) => {
      event.stopPropagation();
      if (reframe.dataset.dragged && event.detail !== 0) {
        delete reframe.dataset.dragged;
        return;
      }
      delete reframe.dataset.dragged;
      if (allowed()) setMode(!st.mode);
    });
    reframe.addEventListener('blur', () => {
      st.drag = null;
      endMode();
      paint();
    });
    reframe.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && (st.mode || st.drag)) {
        event.preventDefault();
        event.stopPropagation();
        endMode();
        paint();
        return;
      }
      const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      const dir = arrows[event.key];
      if (!dir || !allowed()) return;
      event.preventDefault();
      event.stopPropagation();
      const step = event.shiftKey ? ARROW_STEP * 3 : ARROW_STEP;
      const o = st.fit.overflow;
      const at = position();
      save({ x: o.x >= 0.01 ? clamp(at.x + (dir[0] * step) / o.x, 0, 1) : at.x,
        y: o.y >= 0.01 ? clamp(at.y + (dir[1] * step) / o.y, 0, 1) : at.y });
      paint();
    });
  }

  load(initial.props?.src ?? '');
  return {
    update(card) {
      const src = (card ?? current()).props?.src ?? '';
      if (src !== st.src) load(src);
      else layout();
    },
    resized: () => layout(),
    async resume() {
      if (st.lease) {
        const again = await ctx.acquireBannerAsset(st.src).catch(() => null);
        if (!again) return;
        if (again.url === st.lease.url) again.release?.();
        else {
          again.release?.();
          load(st.src);
        }
      } else if (st.failed) {
        load(st.src);
      }
    },
    destroy() {
      clear();
    },
  };
}
