// The image gallery: every image used in the workspace or lying in the media store, a file from disk, a
// dropped file or a pasted image. It only answers the choice; storing and placing are the caller's.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { mediaPath } from '../core/media.js';
import { normalizePageName } from '../core/page-references.js';
import {
  acquireBannerAsset, assetPath, assetType, clipboardImages, isImageAsset, isImageFile, listBoards,
  requestAssetPoster, samePath, shellClipboardImages, ws,
} from '../core/workspace.js';
import { h } from '../core/util.js';
import { createEmojiPicker } from './emoji-picker.js';
import { modal } from './modal.js';

export const GALLERY_PAGE_SIZE = 20;
const IMAGE_KINDS = new Set(['image', 'image-frame', 'banner']);
const OLDER_ASSET = /^assets\/[^/\\]+$/;
let labels;
const collator = () => (labels ??= new Intl.Collator('pt-BR'));  // built on first use, not at start-up

function extensionOf(reference) {
  const text = String(reference);
  const dot = text.lastIndexOf('.');
  return dot < 0 ? '' : text.slice(dot + 1);
}

export function galleryLabel(name, reference) {
  return name || `${t('Imagem')} ${extensionOf(reference).toUpperCase()}`;
}

// pages: [{path, title, meta, cards}] with the open page first; media: the store's references.
export function collectGalleryEntries(pages, media, openPath = []) {
  const icons = new Set();
  const byKey = new Map();
  for (const page of pages) {
    const image = page.meta?.iconImage;
    if (typeof image === 'string' && image) icons.add(image);
    const current = samePath(page.path, openPath);
    for (const card of page.cards ?? []) {
      const siteIcon = card.props?.siteIcon;
      if (typeof siteIcon === 'string' && siteIcon) icons.add(siteIcon);
      if (!IMAGE_KINDS.has(card.type)) continue;
      const ref = String(card.props?.src ?? '');
      if (!ref || !isImageAsset(ref)) continue;
      const store = mediaPath(ref);
      if (!store && !OLDER_ASSET.test(ref)) continue;
      const key = store ?? assetPath(ref, page.path);
      const name = String(card.props?.assetName ?? '') || (store ? '' : ref.slice('assets/'.length));
      const known = byKey.get(key);
      if (known && (known.name || !name)) {
        if (current) known.current = true;
        continue;
      }
      byKey.set(key, {
        ref, path: [...page.path], name, title: String(page.title ?? ''), current: current || Boolean(known?.current),
        label: galleryLabel(name, ref),
      });
    }
  }
  for (const ref of media ?? []) {
    const key = mediaPath(ref);
    if (!key || byKey.has(key) || icons.has(ref) || !isImageAsset(ref)) continue;
    byKey.set(key, { ref, path: [], name: '', title: '', current: false, label: galleryLabel('', ref) });
  }
  return [...byKey.values()].sort((a, b) => (a.current === b.current ? collator().compare(a.label, b.label)
    : a.current ? -1 : 1));
}

export function matchGallery(entries, query) {
  const term = normalizePageName(String(query ?? '').trim());
  if (!term) return entries;
  return entries.filter((entry) => normalizePageName(`${entry.label} ${entry.title}`).includes(term));
}

export function galleryPage(matches, page) {
  const count = Math.ceil(matches.length / GALLERY_PAGE_SIZE);
  const at = Math.max(0, Math.min(page, Math.max(0, count - 1)));
  return { count, page: at, items: matches.slice(at * GALLERY_PAGE_SIZE, (at + 1) * GALLERY_PAGE_SIZE) };
}

// The entry's media reference: an older page asset is copied into the media store first.
export async function galleryMedia(entry) {
  if (mediaPath(entry.ref)) return entry.ref;
  const data = await api.readB64(assetPath(entry.ref, entry.path));
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  const ext = extensionOf(entry.ref).toLowerCase();
  return api.putMedia(new Blob([bytes], { type: assetType(entry.ref) }), ext);
}

async function readLibrary() {
  const [pages, media] = await Promise.all([listBoards({ includeCards: true }), api.listMedia()]);
  const open = ws.board ? [{ path: ws.path, title: ws.board.title, meta: ws.board.meta ?? {}, cards: ws.board.cards }]
    : [];
  const rest = pages.filter((page) => !ws.board || !samePath(page.path, ws.path));
  return collectGalleryEntries([...open, ...rest], media, ws.path);
}

export function openImageGallery({ quoteIcon = null, framed = false } = {}) {
  return new Promise((resolve) => {
    const returnFocus = document.activeElement;
    let answer = null;
    const thumbs = new Set();
    let generation = 0;
    let observer = null;

    const releaseThumbs = () => {
      generation += 1;
      observer?.disconnect();
      observer = null;
      for (const release of thumbs) release();
      thumbs.clear();
    };
    const title = quoteIcon ? 'Ícone do Quote Block' : framed ? t('Adicionar imagem com moldura') : t('Adicionar imagem');
    const dialog = modal({
      title, wide: true, trapFocus: true, className: 'image-gallery',
      onClose: () => {
        releaseThumbs();
        if (returnFocus?.isConnected) returnFocus.focus?.();
        resolve(answer);
      },
    });
    const finish = (value) => {
      answer = value;
      dialog.close();
    };

    // Upload.
    const status = h('p', { class: 'gallery-status', role: 'status', 'aria-live': 'polite' });
    const takeFiles = (files, dropped = false) => {
      const images = [...(files ?? [])].filter(isImageFile);
      if (!images.length) {
        status.textContent = dropped ? t('Arraste um arquivo de imagem.') : t('Escolha um arquivo de imagem válido.');
        return;
      }
      finish({ files: quoteIcon ? images.slice(0, 1) : images });
    };
    const input = h('input', { type: 'file', accept: 'image/*,.jxl', hidden: true });
    if (!quoteIcon) input.multiple = true;
    input.addEventListener('change', () => {
      const files = [...(input.files ?? [])];
      input.value = '';
      if (files.length) takeFiles(files);
    });
    const drop = h('button', { type: 'button', class: 'gallery-drop', 'aria-label': t('Escolher imagem') },
      quoteIcon ? t('Escolher imagem') : t('Cole ou arraste uma imagem para cá'));
    drop.addEventListener('click', () => input.click());
    drop.addEventListener('dragover', (event) => {
      if (![...(event.dataTransfer?.types ?? [])].includes('Files')) return;
      event.preventDefault();
      drop.classList.add('dragging');
    });
    drop.addEventListener('dragleave', () => drop.classList.remove('dragging'));
    drop.addEventListener('drop', (event) => {
      event.preventDefault();
      drop.classList.remove('dragging');
      takeFiles(event.dataTransfer?.files, true);
    });
    const help = h('p', { class: 'gallery-help' }, h('kbd', {}, 'Ctrl+V'),
      quoteIcon ? t(' para colar uma imagem') : t(' para colar · ou escolha no acervo abaixo'));
    dialog.el.addEventListener('paste', (event) => {
      const fromShell = shellClipboardImages(event.clipboardData);
      const files = fromShell ? [] : clipboardImages(event.clipboardData);
      if (!fromShell && !files.length) return;
      event.preventDefault();
      if (!fromShell) takeFiles(files);
      else fromShell.then((images) => images.length && takeFiles(images), (error) => {
        status.textContent = error?.message ?? String(error);
      });
    });
    const uploadPart = h('div', { class: 'gallery-upload' }, drop, input, help, status);

    // Library.
    const search = h('input', { type: 'search', class: 'gallery-search', placeholder: t('Buscar no acervo…'),
      'aria-label': t('Buscar no acervo…') });
    const send = h('button', { type: 'button', class: 'gallery-send' }, t('Enviar imagem'));
    send.addEventListener('click', () => input.click());
    const grid = h('div', { class: 'gallery-grid', role: 'list' });
    const message = h('p', { class: 'gallery-message', role: 'status' });
    const previous = h('button', { type: 'button', class: 'gallery-previous' }, t('Anterior'));
    const next = h('button', { type: 'button', class: 'gallery-next' }, t('Próxima'));
    const pageLabel = h('span', { class: 'gallery-page-number' });
    const pager = h('div', { class: 'gallery-pager' }, previous, pageLabel, next);
    pager.hidden = true;
    const libraryPart = h('div', { class: 'gallery-library' },
      h('div', { class: 'gallery-tools' }, search, quoteIcon ? null : send), message, grid, pager);

    let entries = null;
    let loading = null;
    let page = 0;

    const loadThumb = (img, entry) => {
      const mine = generation;
      const keep = (url, release) => {
        if (mine !== generation) {
          release?.();
          return;
        }
        if (release) thumbs.add(release);
        img.src = url;
      };
      requestAssetPoster(entry.ref, entry.path).then((blob) => {
        if (mine !== generation) return;
        if (blob) {
          const url = URL.createObjectURL(blob);
          keep(url, () => URL.revokeObjectURL(url));
          return;
        }
        acquireBannerAsset(entry.ref, entry.path).then((lease) => keep(lease.url, lease.release), () => {});
      });
    };

    function render(focusPager = false) {
      releaseThumbs();
      grid.replaceChildren();
      if (!entries) {
        message.textContent = loading === 'failed' ? t('Não foi possível abrir a biblioteca. Você pode enviar uma imagem.')
          : t('Carregando imagens…');
        pager.hidden = true;
        return;
      }
      const matches = matchGallery(entries, search.value);
      const view = galleryPage(matches, page);
      page = view.page;
      message.textContent = matches.length ? ''
        : entries.length ? t('Nenhuma imagem corresponde à busca.') : t('Ainda não há imagens no workspace.');
      message.hidden = Boolean(matches.length);
      const mine = generation;
      observer = typeof IntersectionObserver === 'function' ? new IntersectionObserver((seen) => {
        for (const item of seen) {
          if (!item.isIntersecting || mine !== generation) continue;
          observer?.unobserve(item.target);
          const at = Number(item.target.dataset.index);
          loadThumb(item.target, view.items[at]);
        }
      }, { root: grid, rootMargin: '80px' }) : null;
      view.items.forEach((entry, index) => {
        const img = h('img', { class: 'gallery-thumb', alt: '', 'data-index': String(index), draggable: 'false' });
        const item = h('button', { type: 'button', class: 'gallery-item', role: 'listitem', title: entry.label },
          img, h('span', { class: 'gallery-label' }, entry.label),
          entry.title ? h('span', { class: 'gallery-page' }, entry.title) : null);
        item.addEventListener('click', () => finish({ image: entry }));
        grid.append(item);
        if (observer) observer.observe(img);
        else loadThumb(img, entry);
      });
      pager.hidden = view.count <= 1;
      previous.disabled = view.page === 0;
      next.disabled = view.page >= view.count - 1;
      pageLabel.textContent = `${view.page + 1}${t(' de ')}${view.count}`;
      if (focusPager) [previous, next].find((b) => !b.disabled)?.focus();
    }

    function loadLibrary() {
      if (loading) return;
      loading = 'running';
      render();
      readLibrary().then((list) => {
        entries = list;
        loading = 'done';
        if (dialog.el.isConnected) render();
      }, () => {
        loading = 'failed';
        if (dialog.el.isConnected) render();
      });
    }

    previous.addEventListener('click', () => {
      page -= 1;
      render(true);
    });
    next.addEventListener('click', () => {
      page += 1;
      render(true);
    });
    search.addEventListener('input', () => {
      page = 0;
      render();
    });

    if (!quoteIcon) {
      dialog.body.append(uploadPart, libraryPart);
      setTimeout(() => search.focus(), 20);
      loadLibrary();
      return;
    }

    // Quote-icon mode: emoji, library and upload tabs, and the removal.
    const picker = createEmojiPicker((emoji) => finish({ emoji }), quoteIcon.emoji ?? '');
    const panels = [picker.view, libraryPart, uploadPart];
    const tabList = h('div', { class: 'gallery-tabs', role: 'tablist', 'aria-label': 'Tipo de ícone' });
    const tabs = ['Emojis', 'Biblioteca', 'Upload'].map((label, index) => {
      const tab = h('button', { type: 'button', role: 'tab', class: 'gallery-tab' }, label);
      tab.addEventListener('click', () => showTab(index));
      tabList.append(tab);
      return tab;
    });
    let shown = -1;
    function showTab(index, focus = false) {
      shown = index;
      tabs.forEach((tab, i) => {
        tab.setAttribute('aria-selected', i === index ? 'true' : 'false');
        tab.tabIndex = i === index ? 0 : -1;
        panels[i].hidden = i !== index;
      });
      if (focus) tabs[index].focus();
      if (index === 1) loadLibrary();
    }
    tabList.addEventListener('keydown', (event) => {
      const moves = { ArrowLeft: shown - 1, ArrowRight: shown + 1, Home: 0, End: tabs.length - 1 };
      if (!(event.key in moves)) return;
      event.preventDefault();
      showTab((moves[event.key] + tabs.length) % tabs.length, true);
    });
    const remove = quoteIcon.hasIcon
      ? h('button', { type: 'button', class: 'gallery-remove-icon', onClick: () => finish({ clear: true }) },
        'Remover ícone')
      : null;
    dialog.body.append(tabList, ...panels, remove ? h('div', { class: 'modal-actions' }, remove) : null);
    showTab(0);
    setTimeout(() => picker.focus(), 20);
  });
}
