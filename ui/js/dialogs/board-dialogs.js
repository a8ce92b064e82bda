// Small dialogs around pages (Spaces in the interface): the page picker of the tab bar's "+" button, and
// the page glyph it shows beside each page.
import { h, icon } from '../core/util.js';
import { modal } from './modal.js';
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
