// The image and framed image kinds: a leased image in a clip that shows its crop, the still poster while a
// large image loads, the still frame shown while the canvas moves, and the frame's title bar.
import { t } from '../i18n/i18n.js';
import { IMAGE_FRAME_MAT, imageBoxRatio, imageFrameHeader, readImageCrop } from '../core/image-crop.js';
import { commit, findCard, ws } from '../core/workspace.js';
import { h, icon } from '../core/util.js';
import { askText } from '../dialogs/modal.js';
import { layoutImageClip, openImageViewer } from '../dialogs/image-crop.js';

// The still poster of a large image, shown before the anchor until the image itself has decoded.
export function assetPoster(img, anchor, posterSource, ready) {
  let request = 0;
  let element = null;
  let url = '';
  const clear = () => {
    request += 1;
    if (element) {
      element.hidden = true;
      element.remove();
      element = null;
    }
    if (url) URL.revokeObjectURL(url);
    url = '';
  };
  const load = async (reference) => {
    clear();
    const mine = request;
    let blob = null;
    try {
      blob = await posterSource(reference);
    } catch {
      blob = null;
    }
    if (!blob || mine !== request) return;
    url = URL.createObjectURL(blob);
    const poster = h('img', { class: 'image-poster', alt: '', 'aria-hidden': 'true', draggable: 'false' });
    element = poster;
    poster.addEventListener('error', () => {
      if (element === poster) clear();
    });
    poster.addEventListener('load', () => {
      if (element !== poster || mine !== request) return;
      anchor.before(poster);
      ready?.(poster);
    });
    poster.src = url;
  };
  return { load, clear, get element() { return element; }, img };
}

// A still frame of a large animation, shown instead of it while the canvas view moves.
export function motionPreview(img, ready) {
  img.classList.add('motion-source');
  let request = 0;
  let element = null;
  const clear = () => {
    request += 1;
    element?.remove();
    element = null;
    img.parentElement?.classList.remove('has-motion-preview');
  };
  const load = async (lease) => {
    clear();
    const mine = request;
    let url = null;
    try {
      url = await lease?.motionFrame?.(img);
    } catch {
      url = null;
    }
    if (!url || mine !== request) return;
    const frame = h('img', { class: 'motion-preview', alt: '', 'aria-hidden': 'true', draggable: 'false' });
    frame.src = url;
    try {
      await frame.decode();
    } catch {
      return;
    }
    if (mine !== request || !img.parentElement) return;
    element = frame;
    img.after(frame);
    img.parentElement.classList.add('has-motion-preview');
    ready?.(frame);
  };
  return { load, clear, get element() { return element; } };
}

// ---- frame title ----

export function setImageFrameTitle(card, title) {
  if (ws.objectBusy || !card) return false;
  const live = findCard(card.id);
  if (!live || live.type !== 'image-frame') return false;
  const next = String(title ?? '').trim();
  if ((live.props?.imageTitle ?? '') === next) return false;
  const before = imageFrameHeader(live);
  live.props ??= {};
  if (next) live.props.imageTitle = next;
  else delete live.props.imageTitle;
  live.h = Math.max(1, live.h + imageFrameHeader(live) - before);
  commit(next ? 'editar título da moldura' : 'remover título da moldura');
  return true;
}

export async function editImageFrameTitle(card, opener) {
  const title = await askText(t('Título da moldura'), {
    placeholder: t('Digite um título'), initial: card?.props?.imageTitle ?? '', okLabel: t('Salvar'),
  });
  if (title) setImageFrameTitle(card, title);
  if (opener?.isConnected) opener.focus?.();
}

// ---- the card ----

function mountImageCard(el, initial, ctx) {
  const framed = initial.type === 'image-frame';
  const img = h('img', { class: 'image-content', draggable: 'false', alt: '' });
  img.hidden = true;
  const clip = h('div', { class: 'image-clip' }, img);
  const win = h('div', { class: 'image-window' }, clip);
  const error = h('div', { class: 'img-err' });
  error.hidden = true;
  const current = () => ctx?.card ?? initial;
  let titleButton = null;
  let titleText = null;
  let enlarge = null;
  if (framed) {
    titleText = h('span', { class: 'image-frame-title-text' });
    titleButton = h('button', { type: 'button', class: 'image-frame-title', title: t('Editar título da moldura'),
      'data-no-drag': '' }, titleText);
    titleButton.addEventListener('click', (event) => {
      event.stopPropagation();
      if (ctx?.isActive?.() === false) return;
      editImageFrameTitle(current(), titleButton);
    });
    enlarge = h('button', { type: 'button', class: 'image-enlarge', title: t('Ampliar imagem'),
      'aria-label': t('Ampliar imagem'), 'data-no-drag': '', html: icon('image', 16) });
    enlarge.disabled = true;
    enlarge.addEventListener('click', (event) => {
      event.stopPropagation();
      const card = current();
      const src = card.props?.src ?? '';
      if (!src) return;
      openImageViewer(ctx.acquireBannerAsset(src), { crop: card.props?.crop ?? '', name: card.props?.assetName ?? '',
        returnFocus: enlarge });
    });
    el.append(h('div', { class: 'image-frame-header' }, titleButton, enlarge));
    el.classList.add('image-frame-body');
    el.style.setProperty('--image-frame-mat', `${IMAGE_FRAME_MAT}px`);
  }
  el.append(win, error);

  const poster = assetPoster(img, img, (reference) => ctx.requestAssetPoster(reference));
  const motion = motionPreview(img);
  let request = 0;
  let lease = null;
  let loaded = false;
  let shownSrc = null;

  const layout = () => {
    const card = current();
    if (framed) {
      const header = imageFrameHeader(card);
      el.style.setProperty('--image-frame-header', `${header}px`);
      titleButton.hidden = header === 0;
      titleText.textContent = header ? String(card.props?.imageTitle ?? '').trim() : '';
    }
    img.alt = card.props?.assetName ?? '';
    if (loaded) layoutImageClip(clip, img, card.props?.crop ?? '', imageBoxRatio(card));
  };

  const dropLease = () => {
    lease?.release?.();
    lease = null;
  };

  async function paint(src) {
    const mine = ++request;
    shownSrc = src;
    dropLease();
    poster.clear();
    motion.clear();
    loaded = false;
    img.hidden = true;
    img.removeAttribute('src');
    clip.classList.remove('is-cropped');
    if (enlarge) enlarge.disabled = true;
    error.hidden = true;
    if (!src) {
      error.textContent = t('Imagem indisponível');
      error.hidden = false;
      return;
    }
    if (!readImageCrop(current().props?.crop)) poster.load(src);
    try {
      const got = await ctx.acquireBannerAsset(src);
      if (!got) throw new Error('Imagem indisponível.');
      if (mine !== request) {
        got.release?.();
        return;
      }
      lease = got;
      img.src = got.url;
      await img.decode();
      if (mine !== request) return;
      poster.clear();
      loaded = true;
      img.hidden = false;
      if (enlarge) enlarge.disabled = false;
      layout();
      motion.load(got);
    } catch {
      if (mine !== request) return;
      poster.clear();
      dropLease();
      error.textContent = `${t('Imagem não encontrada: ')}${src}`;
      error.hidden = false;
    }
  }

  layout();
  paint(initial.props?.src ?? '');
  return {
    update(card) {
      const src = (card ?? current()).props?.src ?? '';
      if (src !== shownSrc) paint(src);
      else layout();
    },
    resized: layout,
    destroy() {
      request += 1;
      poster.clear();
      motion.clear();
      dropLease();
    },
  };
}

export const image = mountImageCard;
export const framedImage = mountImageCard;
