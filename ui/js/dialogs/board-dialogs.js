// Small dialogs around pages (Spaces in the interface): the page picker of the tab bar's "+" button, the
// page glyph it shows beside each page, and the icon editor of pages and alarm cards.
import { h, icon } from '../core/util.js';
import { modal } from './modal.js';
import { createEmojiPicker, rememberEmoji } from './emoji-picker.js';
import { setBoardIcon } from '../core/page-operations.js';
import { assetURL, listBoards } from '../core/workspace.js';
import { t } from '../i18n/i18n.js';

// A page's icon: its emoji, else the fallback icon, replaced by its image once that has loaded.
export function boardIconGlyph(target, fallback = 'board') {
  const glyph = h('span', { class: 'tab-icon', 'aria-hidden': 'true' });
  const current = target?.icon;
  if (current?.iconEmoji) {
    glyph.textContent = current.iconEmoji;
    return glyph;
  }
  glyph.innerHTML = icon(fallback, 17);
  if (current?.iconImage) {
    assetURL(current.iconImage, target.path).then((url) => {
      const picture = h('img', { alt: '', src: url });
      picture.addEventListener('load', () => glyph.replaceChildren(picture), { once: true });
    }, () => {});
  }
  return glyph;
}

// The pages whose title and folder path hold the query, in listing order.
export function matchBoards(pages, query) {
  const wanted = String(query ?? '').trim().toLocaleLowerCase();
  return pages.filter((page) => `${page.title} ${page.path.join('/')}`.toLocaleLowerCase().includes(wanted));
}

export function openBoardPicker({ anchor = null, onOpen, onCreate } = {}) {
  const title = t('Abrir uma aba');
  const dialog = modal({
    title, className: 'board-picker',
    onClose: () => {
      if (anchor?.isConnected) anchor.focus({ preventScroll: true });
    },
  });
  dialog.el.setAttribute('aria-label', title);
  const search = h('input', { type: 'search', class: 'board-picker-search', placeholder: t('Buscar Spaces…'),
    'aria-label': t('Buscar Spaces') });
  const create = h('button', { type: 'button', class: 'primary' }, t('Novo Space'));
  const results = h('div', { class: 'board-picker-results', 'aria-busy': 'true' }, t('Carregando Spaces…'));
  let pages = null;

  const choose = (path) => {
    dialog.close();
    onOpen?.(path);
  };
  const render = () => {
    if (!pages) return;
    const found = matchBoards(pages, search.value);
    if (!found.length) {
      results.replaceChildren(h('p', { class: 'board-picker-empty' }, t('Nenhum Space encontrado.')));
      return;
    }
    results.replaceChildren(...found.map((page) => h('button', {
      type: 'button', class: 'board-picker-item', onClick: () => choose(page.path),
    }, boardIconGlyph(page), h('span', { class: 'board-picker-title' }, page.title),
    page.path.length ? h('small', { class: 'board-picker-path' }, page.path.join(' › ')) : null)));
  };

  search.addEventListener('input', render);
  search.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    event.stopPropagation();
    results.querySelector('.board-picker-item')?.click();
  });
  create.addEventListener('click', () => {
    dialog.close();
    onCreate?.();
  });
  dialog.body.append(h('div', { class: 'board-picker-head' }, search, create), results);
  setTimeout(() => search.focus(), 0);

  listBoards().then((list) => {
    pages = list;
    results.removeAttribute('aria-busy');
    render();
  }, (error) => {
    results.removeAttribute('aria-busy');
    results.replaceChildren(h('p', { class: 'board-picker-empty' }, error?.message ?? String(error)));
  });
  return dialog;
}

// ---- Icon editor ----

const ICON_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];
export const ICON_SIDE = 64;
const CONVERT_FAILED = 'Não foi possível converter essa imagem.';

// The centred square of the shorter side, drawn at 64 × 64 and encoded as PNG.
export async function squareIcon(file) {
  if (!ICON_TYPES.includes(file?.type)) throw new Error(t(CONVERT_FAILED));
  let bitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(t(CONVERT_FAILED));
  }
  const side = Math.min(bitmap.width, bitmap.height);
  const canvas = document.createElement('canvas');
  canvas.width = ICON_SIDE;
  canvas.height = ICON_SIDE;
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, (bitmap.width - side) / 2, (bitmap.height - side) / 2, side, side, 0, 0, ICON_SIDE, ICON_SIDE);
  bitmap.close?.();
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob || !blob.size) throw new Error(t(CONVERT_FAILED));
  return new File([blob], 'icone-do-board.png', { type: 'image/png' });
}

export function openIconPicker({ title, target, fallback = 'board', onSave, onClose } = {}) {
  let saving = false;
  let closed = false;
  const dialog = modal({
    title, trapFocus: true, className: 'icon-editor',
    onClose: () => {
      closed = true;
      onClose?.();
    },
  });
  const status = h('p', { class: 'icon-editor-status', role: 'status' });
  const save = async (choice) => {
    if (saving) return;
    saving = true;
    status.classList.remove('error');
    status.textContent = t('Salvando…');
    try {
      const final = choice.file ? { file: await squareIcon(choice.file) } : choice;
      if (closed) return;
      await onSave?.(final);
      if (final.emoji) rememberEmoji(final.emoji);
      dialog.close();
    } catch (error) {
      if (closed) return;
      status.textContent = `${t('Não foi possível salvar o ícone.')} ${error?.message ?? String(error)}`;
      status.classList.add('error');
    } finally {
      saving = false;
    }
  };
  const remove = target?.icon ? h('button', { type: 'button', onClick: () => save({}) }, t('Remover ícone')) : null;
  const head = h('div', { class: 'icon-editor-head' }, boardIconGlyph(target, fallback),
    h('b', {}, target?.title ?? ''), remove);

  const input = h('input', { type: 'file', accept: ICON_TYPES.join(','), hidden: true, 'aria-label': t('Arquivo de ícone') });
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    input.value = '';
    if (file) save({ file });
  });
  const upload = h('button', { type: 'button', class: 'primary', onClick: () => input.click() }, t('Enviar imagem'));
  const picker = createEmojiPicker((emoji) => save({ emoji }), target?.icon?.iconEmoji);
  const panes = {
    emoji: h('div', { class: 'icon-editor-pane', role: 'tabpanel' }, picker.view),
    image: h('div', { class: 'icon-editor-pane', role: 'tabpanel', hidden: true }, upload,
      h('small', { class: 'muted' }, t('PNG, JPG, WebP ou GIF')), input),
  };
  const tabs = [['emoji', 'Emojis'], ['image', 'Imagem']].map(([id, label]) =>
    h('button', { type: 'button', role: 'tab', class: 'icon-editor-tab', dataset: { mode: id } }, t(label)));
  const show = (mode, focus = true) => {
    for (const tab of tabs) {
      const on = tab.dataset.mode === mode;
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
      if (on && focus) tab.focus();
    }
    panes.emoji.hidden = mode !== 'emoji';
    panes.image.hidden = mode !== 'image';
  };
  for (const tab of tabs) tab.addEventListener('click', () => show(tab.dataset.mode));
  const tabList = h('div', { class: 'icon-editor-tabs', role: 'tablist', 'aria-label': t('Tipo de ícone') }, ...tabs);
  tabList.addEventListener('keydown', (event) => {
    const current = tabs.findIndex((tab) => tab.getAttribute('aria-selected') === 'true');
    const next = { ArrowLeft: 1 - current, ArrowRight: 1 - current, Home: 0, End: 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    show(tabs[next].dataset.mode);
  });
  dialog.body.append(head, tabList, panes.emoji, panes.image, status);
  show('emoji', false);
  setTimeout(() => picker.focus(), 0);
  return dialog;
}

export function editBoardIcon(tab, anchor) {
  return openIconPicker({
    title: t('Ícone do Space'), target: { path: tab.path, title: tab.title, icon: tab.icon },
    onSave: (choice) => setBoardIcon(tab.path, choice),
    onClose: () => {
      if (anchor?.isConnected) anchor.focus({ preventScroll: true });
      else document.querySelector('#board-tabs [aria-selected="true"]')?.focus({ preventScroll: true });
    },
  });
}
