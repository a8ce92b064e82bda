// The object dialogs: "Objetos do workspace" (every object by kind, and the trash), the page chooser used to
// move objects and to follow page links, the media viewer and the purge confirmation.
// Labels, bodies and file names from pages reach the DOM as text only.
import { bus } from '../core/bus.js';
import { inlinePlainText } from '../core/markdown.js';
import { mediaSize } from '../core/media.js';
import {
  listObjects, ownedFolder, purgeExpiredTrash, purgeObjects, purgeSelectedTrash, restoreObjects,
  transferObjects, trashEntryCards, trashRetentionDays, trashRetentionOptions,
} from '../core/objects.js';
import { createPageResolver, normalizePageName } from '../core/page-references.js';
import { cardType } from '../core/registry.js';
import { h, icon, toast } from '../core/util.js';
import {
  acquireBannerAsset, isImageAsset, join, listBoards, openBoard, requestAssetPoster, saveSettings, splitPath,
  within, ws,
} from '../core/workspace.js';
import { interfaceLanguage, t } from '../i18n/i18n.js';
import { audioPlayer } from './audio.js';
import { modal } from './modal.js';

export const ROWS_PER_PAGE = 60;
const PREVIEW_MARGIN = '60px';
const IMAGE_TYPES = new Set(['image', 'image-frame', 'banner']);
const AUDIO_EXT = /\.(mp3|m4a|mp4|aac|ogg|oga|opus|wav|webm|flac)$/i;
const IMAGE_EXT = /\.(png|jpe?g|gif|webp|avif|bmp|svg|jxl)$/i;

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

export const KINDS = [
  ['space', 'Spaces'], ['block', 'Blocos do Brask Loft'], ['image', 'Imagens'], ['audio', 'Áudios'],
];

export function pathLabel(path) {
  return path?.length ? `/${join(path)}` : 'Raiz do workspace';
}

export function kindOf(card) {
  if (card.type === 'board') return 'space';
  if (IMAGE_TYPES.has(card.type)) return 'image';
  if (card.type === 'audio') return 'audio';
  return 'block';
}

const typeLabel = (type) => cardType(type)?.label || (type === 'arrow' ? 'Seta' : type);

export function cardLabel(card) {
  const p = card.props || {};
  if (card.type === 'audio' && p.audioTitle) return String(p.audioTitle);
  if ((card.type === 'audio' || IMAGE_TYPES.has(card.type)) && p.assetName) return String(p.assetName);
  const source = String(card.body || '') || String(p.url || '');
  const line = inlinePlainText(source.split('\n')[0]).trim().slice(0, 140);
  if (line) return line;
  if (card.type === 'arrow') return 'Seta';
  return cardType(card.type)?.label || card.type;
}

const extension = (ref) => String(ref).slice(String(ref).lastIndexOf('.') + 1).toUpperCase();

function mediaLabel(ref) {
  const word = AUDIO_EXT.test(ref) ? t('Áudio') : t('Imagem');
  return `${word} ${extension(ref)} · ${String(ref).slice('media:'.length, 'media:'.length + 8)}`;
}

const shortDate = (date) => {
  const at = new Date(date);
  if (!Number.isFinite(at.getTime())) return '';
  return at.toLocaleString(interfaceLanguage(), { dateStyle: 'short', timeStyle: 'short' });
};

const mentions = (value, ref) => JSON.stringify(value ?? {}).includes(ref);

// The rows of both views, each with its search text normalised once.
export function activeItems(listing) {
  const items = [];
  const shown = new Set();
  const srcs = new Set();
  for (const { card, path, boardTitle } of listing.objects) {
    if (ownedFolder(card)) shown.add(join([...path, card.props.ref]));
    if (card.props?.src) srcs.add(String(card.props.src));
    const label = cardLabel(card);
    items.push({ kind: kindOf(card), card, path, boardTitle, label,
      search: normalizePageName([label, card.type, card.body, boardTitle, pathLabel(path)].join(' ')) });
  }
  for (const page of listing.boards) {
    if (shown.has(join(page.path))) continue;
    items.push({ kind: 'space', page, path: page.path, label: page.title,
      search: normalizePageName([page.title, 'board', '', page.title, pathLabel(page.path)].join(' ')) });
  }
  const inTrash = (ref) => listing.trash.some((item) => (item.cards || []).some((c) => mentions(c.props, ref)) ||
    (item.contents || []).some(({ card }) => mentions(card.props, ref)));
  for (const ref of listing.media) {
    if (srcs.has(ref) || !(AUDIO_EXT.test(ref) || IMAGE_EXT.test(ref)) || inTrash(ref)) continue;
    const label = mediaLabel(ref);
    items.push({ kind: AUDIO_EXT.test(ref) ? 'audio' : 'image', media: ref, path: [], label,
      search: normalizePageName(label) });
  }
  return items;
}

export function trashItems(listing) {
  const items = [];
  for (const entry of listing.trash) {
    const rows = [];
    if (entry.legacy) {
      const kind = entry.is_dir ? 'space' : IMAGE_EXT.test(entry.name) ? 'image' : 'block';
      rows.push({ kind, entry, label: entry.name, type: '' });
    } else {
      for (const card of trashEntryCards(entry.cards)) {
        const archived = card.props?.src && entry.files?.[card.props.src];
        const preview = archived ? { ref: archived, path: splitPath(entry.path) }
          : card.props?.src ? { ref: card.props.src, path: entry.source } : null;
        rows.push({ kind: kindOf(card), entry, card, label: cardLabel(card), type: card.type, preview });
      }
    }
    for (const { card, path } of entry.contents || []) {
      rows.push({ kind: kindOf(card), entry, card, label: cardLabel(card), type: card.type,
        preview: card.props?.src ? { ref: card.props.src, path } : null });
    }
    const source = entry.legacy ? '' : pathLabel(entry.source);
    rows.forEach((row, i) => {
      row.first = i === 0;
      row.count = rows.length;
      row.entryLabel = rows.length > 1 ? `${rows[0].label} e mais ${rows.length - 1}` : rows[0].label;
      const extra = i === 0 ? rows.map((r) => r.label).join(' ') : '';
      row.search = normalizePageName([row.label, row.type, row.card?.body ?? '', source, extra].join(' '));
      row.rows = rows;
      items.push(row);
    });
  }
  return items;
}

// Groups by kind in section order, keeps the chosen kind and the matches of the search text.
export function filterItems(items, { kind = '', query = '' } = {}) {
  const wanted = normalizePageName(query.trim());
  const out = [];
  for (const [id] of KINDS) {
    if (kind && kind !== id) continue;
    for (const item of items) if (item.kind === id && (!wanted || item.search.includes(wanted))) out.push(item);
  }
  return out;
}

export const pageCount = (total) => Math.max(1, Math.ceil(total / ROWS_PER_PAGE));

// ---- Confirmation and media viewer ----

export function confirmPurge(message, run) {
  const dialog = modal({ title: t('Excluir definitivamente'), className: 'purge-confirm' });
  const cancel = h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'));
  const purge = h('button', { type: 'button', class: 'danger' }, t('Excluir definitivamente'));
  purge.addEventListener('click', () => {
    dialog.close();
    run();
  });
  dialog.body.append(h('p', {}, message), h('div', { class: 'modal-actions' }, cancel, purge));
  cancel.focus();
  return dialog;
}

export function openMediaViewer({ reference, path = [], label = '', anchor = null }) {
  const image = isImageAsset(reference);
  let release = null;
  let player = null;
  const dialog = modal({
    title: label, wide: image, trapFocus: true, className: 'workspace-media-full',
    onClose: () => {
      release?.();
      player?.destroy();
      if (anchor?.isConnected) anchor.focus({ preventScroll: true });
    },
  });
  dialog.el.querySelector('.modal-close')?.focus();
  if (!image) {
    player = audioPlayer(reference);
    dialog.body.append(player.element);
    return dialog;
  }
  const status = h('p', { class: 'muted' }, t('Carregando imagem…'));
  dialog.body.append(status);
  acquireBannerAsset(reference, path).then((asset) => {
    release = asset.release;
    const img = h('img', { alt: label, src: asset.url });
    img.addEventListener('load', () => {
      const ext = extension(reference);
      const format = ext === 'JPG' ? 'JPEG' : ext === 'JXL' ? 'JPEG XL' : ext;
      const info = h('dl', { class: 'workspace-media-info' },
        h('dt', {}, t('Dimensões')), h('dd', {}, `${img.naturalWidth} × ${img.naturalHeight} px`),
        h('dt', {}, t('Tamanho do arquivo')), h('dd', {}, mediaSize(asset.bytes)),
        h('dt', {}, t('Formato')), h('dd', {}, format));
      status.replaceWith(img, info);
    }, { once: true });
    img.addEventListener('error', () => {
      status.textContent = t('Não foi possível abrir a imagem.');
    }, { once: true });
  }, () => {
    status.textContent = t('Não foi possível abrir a imagem.');
  });
  return dialog;
}

// ---- Page chooser ----

export function chooseFolder({ title, boards, onChoose, anchor = null }) {
  const dialog = modal({
    title, className: 'object-panel',
    onClose: () => {
      if (anchor?.isConnected) anchor.focus({ preventScroll: true });
    },
  });
  const search = h('input', { type: 'search', class: 'object-search', placeholder: 'Buscar página…',
    'aria-label': 'Buscar página…' });
  const list = h('div', { class: 'object-list' }, 'Carregando páginas…');
  let pages = null;
  const choose = async (page) => {
    dialog.close();
    try {
      await onChoose(page);
    } catch (error) {
      toast(errorText(error), 'error');
    }
  };
  const render = () => {
    if (!pages) return;
    const wanted = normalizePageName(search.value.trim());
    const found = pages.filter((page) => normalizePageName(`${page.title}${pathLabel(page.path)}`).includes(wanted));
    if (!found.length) {
      list.replaceChildren(h('p', { class: 'object-empty' }, 'Nenhuma página encontrada.'));
      return;
    }
    list.replaceChildren(...found.map((page) => h('button', {
      type: 'button', class: 'object-result', onClick: () => choose(page),
    }, h('span', { class: 'object-label' }, page.title), h('small', { class: 'muted' }, pathLabel(page.path)))));
  };
  search.addEventListener('input', render);
  search.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    event.stopPropagation();
    list.querySelector('.object-result')?.click();
  });
  dialog.body.append(search, list);
  setTimeout(() => search.focus(), 0);
  Promise.resolve(boards).then((value) => {
    pages = value || [];
    render();
  }, (error) => {
    list.replaceChildren(h('p', { class: 'object-empty' }, errorText(error)));
  });
  return dialog;
}

export function openMoveDialog(source, cards, anchor = null) {
  const owned = cards.filter((c) => c.type === 'board' && c.props?.ref && !c.props?.target)
    .map((c) => [...source, c.props.ref]);
  const boards = listBoards().then((pages) => pages.filter((page) =>
    join(page.path) !== join(source) && !owned.some((folder) => within(page.path, folder))));
  return chooseFolder({
    title: 'Mover para página', boards, anchor,
    onChoose: async (page) => {
      await transferObjects(source, cards.map((c) => c.id), page.path);
      toast(`Movido para ${pathLabel(page.path)}.`);
    },
  });
}

export async function followFolderLink(target, source = ws.path, { beforeOpen, anchor = null, sourceId = '' } = {}) {
  const pages = await listBoards();
  const matches = createPageResolver(pages)(target, source, sourceId);
  const open = async (page) => {
    await beforeOpen?.();
    bus.emit('graph:close');
    await openBoard(page.path, { existingOnly: true });
  };
  if (matches.length === 1) return open(matches[0]);
  if (!matches.length) {
    toast(`Página “${target}” não encontrada.`, 'info');
    return undefined;
  }
  chooseFolder({ title: 'Abrir página', boards: matches, onChoose: open, anchor });
  return undefined;
}

// ---- The objects dialog ----

export function openObjects({ anchor = null, onLocate = null, mode = 'active' } = {}) {
  const state = { view: mode === 'trash' ? 'trash' : 'active', listing: null, busy: false, kind: '', page: 0,
    selected: new Set(), filtered: new Map() };
  let previews = [];
  let observer = null;
  const releasePreviews = () => {
    observer?.disconnect();
    observer = null;
    for (const release of previews) release();
    previews = [];
  };
  const offChanged = bus.on('objects:changed', () => {
    if (!state.busy) refresh();
  });
  const dialog = modal({
    title: t('Objetos do workspace'), full: true, className: 'object-panel object-manager',
    onClose: () => {
      releasePreviews();
      offChanged();
      if (anchor?.isConnected) anchor.focus({ preventScroll: true });
    },
  });

  const tabs = [['active', t('Ativos')], ['trash', t('Lixeira')]].map(([id, label]) => h('button', {
    type: 'button', role: 'tab', class: 'object-view-tab', dataset: { view: id },
  }, label));
  const tabList = h('div', { class: 'object-view-tabs', role: 'tablist', 'aria-label': t('Estado dos objetos') }, ...tabs);
  const search = h('input', { type: 'search', class: 'object-search', placeholder: 'Buscar objetos…',
    'aria-label': 'Buscar objetos…' });
  const kindButtons = [['', t('Todos')], ...KINDS.map(([id, title]) => [id, t(title)])].map(([id, label]) =>
    h('button', { type: 'button', class: 'object-category', dataset: { kind: id } }, label));
  const categories = h('div', { class: 'object-categories' }, ...kindButtons);
  const checkAll = h('input', { type: 'checkbox', class: 'trash-check-all', title: t('Seleciona todos os resultados, incluindo outras páginas.') });
  const selectedCount = h('span', { class: 'trash-selection' });
  const purgeSelected = h('button', { type: 'button', class: 'object-action danger' }, t('Excluir selecionados'));
  const retention = h('select', { class: 'trash-retention', 'aria-label': t('Exclusão automática') },
    ...trashRetentionOptions.map((days) => h('option', { value: String(days) },
      days ? t('{count} dias', { count: days }) : t('Desligada'))));
  const trashTools = h('div', { class: 'trash-tools' },
    h('label', {}, checkAll, ' ', t('Selecionar todos')), selectedCount, purgeSelected,
    h('label', {}, t('Exclusão automática'), ' ', retention), h('small', { class: 'muted' }, t('O prazo conta desde a ida para a lixeira.')));
  const list = h('div', { class: 'object-list', id: 'workspace-object-list' });
  const pager = h('div', { class: 'object-pager' });
  const status = h('p', { class: 'object-status', role: 'status' });
  dialog.body.append(h('div', { class: 'object-manager-tools' }, tabList, search, categories), trashTools, list, pager, status);

  const currentItems = () => {
    if (!state.listing) return [];
    return filterItems(state.view === 'trash' ? trashItems(state.listing) : activeItems(state.listing),
      { kind: state.kind, query: search.value });
  };

  function renderTools(results) {
    for (const tab of tabs) {
      const on = tab.dataset.view === state.view;
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
    }
    for (const button of kindButtons) button.setAttribute('aria-pressed', String(button.dataset.kind === state.kind));
    trashTools.hidden = state.view !== 'trash';
    state.filtered = new Map();
    if (state.view === 'trash') for (const row of results) state.filtered.set(row.entry.path, row.entry);
    const all = state.filtered.size > 0 && [...state.filtered.keys()].every((p) => state.selected.has(p));
    const some = [...state.filtered.keys()].some((p) => state.selected.has(p));
    checkAll.checked = all;
    checkAll.indeterminate = some && !all;
    checkAll.disabled = state.busy || state.filtered.size === 0;
    selectedCount.textContent = t('{count} selecionados', { count: state.selected.size });
    purgeSelected.disabled = state.busy || state.selected.size === 0;
    retention.disabled = state.busy || !state.listing;
    retention.value = String(trashRetentionDays());
  }

  function render() {
    releasePreviews();
    const results = currentItems();
    renderTools(results);
    if (!state.listing) return;
    const pages = pageCount(results.length);
    state.page = Math.min(state.page, pages - 1);
    const shown = results.slice(state.page * ROWS_PER_PAGE, (state.page + 1) * ROWS_PER_PAGE);
    const rows = [];
    let section = '';
    for (const item of shown) {
      if (item.kind !== section) {
        section = item.kind;
        rows.push(h('h3', { class: 'object-section-label' }, t(KINDS.find(([id]) => id === section)[1])));
      }
      rows.push(state.view === 'trash' ? trashRow(item) : activeRow(item));
    }
    if (!results.length) {
      const filtered = search.value.trim() || state.kind;
      rows.push(h('p', { class: 'object-empty' }, filtered ? 'Nenhum objeto encontrado.'
        : state.view === 'trash' ? 'A lixeira está vazia.' : 'Este workspace ainda não tem objetos.'));
    }
    list.replaceChildren(...rows);
    list.toggleAttribute('inert', state.busy);
    pager.hidden = pages <= 1;
    const go = (delta) => {
      state.page += delta;
      render();
      list.scrollTop = 0;
    };
    pager.replaceChildren(
      h('button', { type: 'button', disabled: state.page === 0, onClick: () => go(-1) }, t('Anterior')),
      h('span', {}, `${state.page + 1} / ${pages}`),
      h('button', { type: 'button', disabled: state.page >= pages - 1, onClick: () => go(1) }, t('Próxima')));
    if (!state.busy) status.textContent = `${results.length} ${results.length === 1 ? 'resultado' : 'resultados'}`;
    watchPreviews();
  }

  function previewButton(preview, label, onOpen) {
    const audio = preview && AUDIO_EXT.test(preview.ref);
    const button = h('button', { type: 'button', class: 'object-media-thumb', 'aria-label': label,
      html: icon(audio ? 'audio' : 'image', 20), onClick: onOpen });
    if (preview && !audio && isImageAsset(preview.ref)) button.dataset.preview = JSON.stringify(preview);
    return button;
  }

  function watchPreviews() {
    const buttons = [...list.querySelectorAll('[data-preview]')];
    if (!buttons.length || typeof IntersectionObserver !== 'function') return;
    observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer?.unobserve(entry.target);
        loadPreview(entry.target);
      }
    }, { root: list, rootMargin: PREVIEW_MARGIN });
    for (const button of buttons) observer.observe(button);
  }

  async function loadPreview(button) {
    const { ref, path } = JSON.parse(button.dataset.preview);
    const show = (url) => {
      const img = h('img', { alt: '', src: url });
      img.addEventListener('load', () => button.replaceChildren(img), { once: true });
    };
    try {
      const poster = await requestAssetPoster(ref, path);
      if (!button.isConnected) return;
      if (poster) {
        const url = URL.createObjectURL(poster);
        previews.push(() => URL.revokeObjectURL(url));
        show(url);
        return;
      }
      const asset = await acquireBannerAsset(ref, path);
      if (!button.isConnected) {
        asset.release();
        return;
      }
      previews.push(asset.release);
      show(asset.url);
    } catch {
      // The icon stays.
    }
  }

  function activeRow(item) {
    if (item.media) {
      const open = () => openMediaViewer({ reference: item.media, label: item.label, anchor: search });
      return h('div', { class: 'object-row' }, previewButton({ ref: item.media, path: [] }, item.label, open),
        h('button', { type: 'button', class: 'object-result', onClick: open },
          h('span', { class: 'object-label' }, item.label), h('small', { class: 'muted' }, t('Acervo do workspace'))));
    }
    if (item.page) {
      const open = () => {
        dialog.close();
        openBoard(item.page.path, { existingOnly: true }).catch((error) => toast(errorText(error), 'error'));
      };
      return h('div', { class: 'object-row' },
        h('span', { class: 'object-type-icon', html: icon('board', 18) }),
        h('button', { type: 'button', class: 'object-result', onClick: open },
          h('span', { class: 'object-label' }, item.label), h('small', { class: 'muted' }, pathLabel(item.path))));
    }
    const { card } = item;
    const src = card.props?.src;
    const preview = src && (IMAGE_TYPES.has(card.type) || card.type === 'audio') ? { ref: src, path: item.path } : null;
    const thumb = preview
      ? previewButton(preview, item.label, () => openMediaViewer({ reference: src, path: item.path, label: item.label, anchor: search }))
      : h('span', { class: 'object-type-icon', html: icon(cardType(card.type)?.icon || 'note', 18) });
    const locate = () => {
      dialog.close();
      onLocate?.(item);
    };
    const actions = h('div', { class: 'object-row-actions' });
    if (card.type !== 'arrow') {
      actions.append(h('button', { type: 'button', class: 'object-action',
        onClick: (event) => openMoveDialog(item.path, [card], event.currentTarget) }, 'Mover…'));
    }
    return h('div', { class: 'object-row', dataset: { id: card.id } }, thumb,
      h('button', { type: 'button', class: 'object-result', onClick: locate },
        h('span', { class: 'object-label' }, item.label),
        h('small', { class: 'muted' }, [typeLabel(card.type), item.boardTitle, pathLabel(item.path)].join(' · '))),
      actions);
  }

  function trashRow(row) {
    const { entry } = row;
    const check = h('input', { type: 'checkbox', class: 'trash-row-check', 'aria-label': `${t('Selecionar')} ${row.entryLabel}` });
    check.checked = state.selected.has(entry.path);
    check.addEventListener('change', () => {
      if (check.checked) state.selected.add(entry.path);
      else state.selected.delete(entry.path);
      render();
    });
    const many = row.count > 1;
    const viewable = row.preview && (row.card?.type === 'audio' ? String(row.preview.ref).startsWith('media:') : true);
    const thumb = row.preview
      ? previewButton(row.preview, row.label, viewable
        ? () => openMediaViewer({ reference: row.preview.ref, path: row.preview.path, label: row.label, anchor: search })
        : undefined)
      : h('span', { class: 'object-type-icon', html: icon(row.kind === 'space' ? 'board' : row.kind === 'image' ? 'image' : 'trash', 18) });
    const detail = [row.type ? typeLabel(row.type) : '', entry.legacy ? t('Lixeira') : pathLabel(entry.source),
      shortDate(entry.date)].filter(Boolean).join(' · ');
    const restore = h('button', { type: 'button', class: 'object-action',
      onClick: () => act(() => restoreObjects(entry)) }, many ? t('Restaurar conjunto') : t('Restaurar'));
    const purge = h('button', { type: 'button', class: 'object-action danger',
      onClick: () => confirmPurge(`Excluir definitivamente “${row.entryLabel}”? Esta ação é irreversível.`,
        () => act(() => purgeObjects(entry))) }, many ? t('Excluir conjunto') : t('Excluir'));
    const items = row.first && many ? h('details', { class: 'object-trash-detail' }, h('summary', {}, 'Ver itens'),
      h('ul', {}, ...row.rows.map((r) => h('li', {}, r.label)))) : null;
    return h('div', { class: 'object-row', dataset: { path: entry.path } },
      h('label', {}, check, h('span', { class: 'visually-hidden' }, row.entryLabel)), thumb,
      h('div', { class: 'object-result' }, h('span', { class: 'object-label' }, row.label),
        h('small', { class: 'muted' }, detail), items),
      h('div', { class: 'object-row-actions' }, restore, purge));
  }

  async function load() {
    try {
      state.listing = await listObjects();
      status.textContent = '';
    } catch (error) {
      status.textContent = errorText(error);
    }
    render();
  }

  async function act(run) {
    if (state.busy) return;
    state.busy = true;
    status.textContent = t('Atualizando…');
    render();
    let failure = null;
    try {
      await run();
    } catch (error) {
      failure = error;
    }
    await load().catch(() => {});
    state.busy = false;
    for (const path of [...state.selected]) if (!state.listing?.trash.some((e) => e.path === path)) state.selected.delete(path);
    render();
    if (failure) status.textContent = errorText(failure);
    search.focus();
  }

  function refresh() {
    return load();
  }

  const switchView = (view) => {
    if (view === state.view) return;
    state.view = view;
    state.selected.clear();
    state.page = 0;
    render();
  };
  for (const tab of tabs) tab.addEventListener('click', () => switchView(tab.dataset.view));
  tabList.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    switchView(state.view === 'active' ? 'trash' : 'active');
    tabs.find((tab) => tab.dataset.view === state.view)?.focus();
  });
  for (const button of kindButtons) {
    button.addEventListener('click', () => {
      if (state.kind !== button.dataset.kind) state.selected.clear();
      state.kind = button.dataset.kind;
      state.page = 0;
      render();
    });
  }
  search.addEventListener('input', () => {
    state.selected.clear();
    state.page = 0;
    render();
  });
  checkAll.addEventListener('change', () => {
    const every = [...state.filtered.keys()].every((p) => state.selected.has(p));
    for (const path of state.filtered.keys()) {
      if (every) state.selected.delete(path);
      else state.selected.add(path);
    }
    render();
  });
  purgeSelected.addEventListener('click', () => {
    const entries = state.listing?.trash.filter((e) => state.selected.has(e.path)) ?? [];
    if (!entries.length) return;
    confirmPurge(t('Excluir definitivamente {count} entradas da lixeira? Esta ação é irreversível.', { count: entries.length }),
      () => act(async () => {
        await purgeSelectedTrash(entries);
        state.selected.clear();
      }));
  });
  retention.addEventListener('change', () => {
    const previous = ws.settings.trashRetentionDays;
    const days = Number(retention.value);
    act(async () => {
      try {
        await saveSettings({ trashRetentionDays: days });
      } catch (error) {
        ws.settings.trashRetentionDays = previous;
        throw error;
      }
      await purgeExpiredTrash();
    });
  });

  render();
  search.focus();
  status.textContent = t('Carregando…');
  load();
  return { dialog, refresh };
}
