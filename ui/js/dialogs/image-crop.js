// The crop dialog, the enlarged view of a framed image, and the layout of a cropped image in its clip.
import { t } from '../i18n/i18n.js';
import { cropValue, imageClipStyle, naturalSize, readImageCrop } from '../core/image-crop.js';
import { clamp, h } from '../core/util.js';
import { modal } from './modal.js';

const CLIP_VARIABLES = ['--crop-width', '--crop-height', '--image-width', '--image-height', '--image-left', '--image-top'];

export function layoutImageClip(clip, img, crop, boxRatio) {
  const style = imageClipStyle(crop, naturalSize(img), boxRatio);
  clip.classList.toggle('is-cropped', Boolean(style));
  for (const name of CLIP_VARIABLES) {
    if (style) clip.style.setProperty(name, style[name]);
    else clip.style.removeProperty(name);
  }
}

// Waits for the lease and a decoded image with a size; null when either fails.
async function loadLeasedImage(leasePromise, alt = '') {
  let lease = null;
  try {
    lease = await leasePromise;
    const img = h('img', { alt, draggable: 'false' });
    img.src = lease.url;
    await img.decode();
    const size = naturalSize(img);
    if (!size.w || !size.h) throw new Error('sem tamanho');
    return { lease, img, size };
  } catch {
    lease?.release?.();
    return null;
  }
}

// The image of an open dialog: null when the dialog closed meanwhile (the lease goes back) or the image could
// not be opened (the status line says so).
async function dialogImage(dialog, status, leasePromise, alt) {
  const loaded = await loadLeasedImage(leasePromise, alt);
  if (!dialog.el.isConnected) {
    loaded?.lease.release?.();
    return null;
  }
  if (!loaded) status.textContent = t('Não foi possível abrir a imagem.');
  return loaded;
}

const CORNERS = [
  ['nw', 'superior esquerdo'],
  ['ne', 'superior direito'],
  ['sw', 'inferior esquerdo'],
  ['se', 'inferior direito'],
];

// Moves one corner of the rectangle [left, top, right, bottom] to (x, y), each edge kept between the image's
// border and the opposite edge less the smallest size.
export function moveCorner(rect, corner, x, y, min) {
  const [l, tp, r, b] = rect;
  const next = [...rect];
  if (corner.includes('w')) next[0] = clamp(x, 0, r - min.x);
  else next[2] = clamp(x, l + min.x, 1);
  if (corner.includes('n')) next[1] = clamp(y, 0, b - min.y);
  else next[3] = clamp(y, tp + min.y, 1);
  return next;
}

// `closed` runs once the dialog is gone, applied or not.
export function editImageCrop(leasePromise, savedCrop, apply, closed = null) {
  let released = null;
  const dialog = modal({
    title: t('Recortar imagem'), wide: true, trapFocus: true, className: 'crop-dialog',
    onClose: () => {
      released?.();
      closed?.();
    },
  });
  const status = h('p', { class: 'crop-status', role: 'status' }, t('Carregando imagem…'));
  const cancel = h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'));
  const actions = h('div', { class: 'modal-actions' }, cancel);
  dialog.body.append(status, actions);

  dialogImage(dialog, status, leasePromise).then((loaded) => {
    if (!loaded) return;
    const { lease, img, size } = loaded;
    released = () => lease.release?.();
    const min = { x: Math.max(1 / size.w, 0.0001), y: Math.max(1 / size.h, 0.0001) };
    let rect = readImageCrop(savedCrop) ?? [0, 0, 1, 1];

    // The shade is clipped to the stage; the handles are not, so a corner's handle can be pressed whole.
    const hole = h('div', { class: 'crop-hole' });
    const shade = h('div', { class: 'crop-shade', 'aria-hidden': 'true' }, hole);
    const box = h('div', { class: 'crop-box' });
    const handles = CORNERS.map(([corner, name]) => h('button', {
      type: 'button', class: `crop-handle crop-${corner}`, 'data-corner': corner,
      'aria-label': `${t('Ajustar canto')} ${t(name)}`,
    }));
    box.append(...handles);
    const stage = h('div', { class: 'crop-stage', style: { aspectRatio: `${size.w} / ${size.h}` } }, img, shade, box);
    const restore = h('button', { type: 'button', class: 'crop-restore' }, t('Restaurar original'));
    const applyButton = h('button', { type: 'button', class: 'primary crop-apply' }, t('Aplicar recorte'));

    const paint = () => {
      const [l, tp, r, b] = rect;
      const place = { left: `${l * 100}%`, top: `${tp * 100}%`, width: `${(r - l) * 100}%`, height: `${(b - tp) * 100}%` };
      Object.assign(box.style, place);
      Object.assign(hole.style, place);
      restore.disabled = l === 0 && tp === 0 && r === 1 && b === 1;
    };

    const pointAt = (event) => {
      const area = stage.getBoundingClientRect();
      return { x: clamp((event.clientX - area.left) / Math.max(1, area.width), 0, 1),
        y: clamp((event.clientY - area.top) / Math.max(1, area.height), 0, 1) };
    };

    // One gesture at a time: a handle moves its corner, a press elsewhere draws a new rectangle.
    let gesture = null;
    stage.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || gesture) return;
      event.preventDefault();
      const handle = event.target.closest?.('.crop-handle');
      const start = pointAt(event);
      gesture = { id: event.pointerId, before: [...rect], corner: handle?.dataset.corner ?? null, start, ended: false };
      (handle ?? stage).setPointerCapture?.(event.pointerId);
      gesture.target = handle ?? stage;
      if (handle) handle.focus();
    });
    stage.addEventListener('pointermove', (event) => {
      if (!gesture || event.pointerId !== gesture.id) return;
      const p = pointAt(event);
      if (gesture.corner) {
        rect = moveCorner(rect, gesture.corner, p.x, p.y, min);
      } else {
        const { start } = gesture;
        if (Math.abs(p.x - start.x) < min.x || Math.abs(p.y - start.y) < min.y) return;
        rect = [Math.min(start.x, p.x), Math.min(start.y, p.y), Math.max(start.x, p.x), Math.max(start.y, p.y)];
      }
      paint();
    });
    const finish = (event) => {
      if (!gesture || event.pointerId !== gesture.id) return;
      gesture.ended = true;
    };
    stage.addEventListener('pointerup', finish);
    stage.addEventListener('lostpointercapture', (event) => {
      if (!gesture || event.pointerId !== gesture.id) return;
      // Capture lost without a release (the window lost the pointer): the gesture never happened.
      if (!gesture.ended) rect = gesture.before;
      gesture = null;
      paint();
    });
    stage.addEventListener('pointercancel', (event) => {
      if (!gesture || event.pointerId !== gesture.id) return;
      rect = gesture.before;
      gesture = null;
      paint();
    });

    for (const handle of handles) {
      handle.addEventListener('keydown', (event) => {
        const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[event.key];
        if (!steps) return;
        event.preventDefault();
        event.stopPropagation();
        const step = event.shiftKey ? 0.05 : 0.01;
        const corner = handle.dataset.corner;
        const x = corner.includes('w') ? rect[0] : rect[2];
        const y = corner.includes('n') ? rect[1] : rect[3];
        rect = moveCorner(rect, corner, x + steps[0] * step, y + steps[1] * step, min);
        paint();
      });
    }

    restore.addEventListener('click', () => {
      rect = [0, 0, 1, 1];
      paint();
    });
    applyButton.addEventListener('click', () => {
      const value = cropValue(rect);
      apply?.(value, img);
      dialog.close();
    });

    status.remove();
    const instruction = h('p', { class: 'crop-help' },
      t('Arraste para selecionar a área que quer manter. Ajuste pelos cantos ou use as setas com um canto em foco.'));
    actions.replaceChildren(restore, cancel, applyButton);
    dialog.body.replaceChildren(instruction, h('div', { class: 'crop-frame' }, stage), actions);
    paint();
    handles[0].focus();
  });
  return dialog;
}

// The enlarged view of a framed image: its crop in a stage of the crop's aspect ratio.
export function openImageViewer(leasePromise, { crop = '', name = '', returnFocus = null } = {}) {
  let released = null;
  const dialog = modal({
    title: t('Visualizar imagem'), wide: true, trapFocus: true, className: 'image-viewer',
    onClose: () => {
      released?.();
      if (returnFocus?.isConnected) returnFocus.focus();
    },
  });
  const status = h('p', { class: 'crop-status', role: 'status' }, t('Carregando imagem…'));
  dialog.body.append(status);
  dialog.el.querySelector('.modal-close')?.focus();
  dialogImage(dialog, status, leasePromise, name || t('Imagem ampliada')).then((loaded) => {
    if (!loaded) return;
    const { lease, img, size } = loaded;
    released = () => lease.release?.();
    const fractions = readImageCrop(crop) ?? [0, 0, 1, 1];
    const ratio = ((fractions[2] - fractions[0]) * size.w) / ((fractions[3] - fractions[1]) * size.h);
    const clip = h('div', { class: 'image-clip' }, img);
    const stage = h('div', { class: 'image-viewer-stage', style: { aspectRatio: String(ratio) } }, clip);
    layoutImageClip(clip, img, crop, ratio);
    dialog.body.replaceChildren(stage);
  });
  return dialog;
}
