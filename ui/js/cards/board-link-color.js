// Folder cards (a sub-page or a shortcut to another page), link cards and colour cards.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { bus } from '../core/bus.js';
import { contrastingTextColor, normalizeHex } from '../core/colors.js';
import { createChildBoard, renameChildBoard } from '../core/page-operations.js';
import { openBoard, resolveBoardReference, trackBoardTask, ws } from '../core/workspace.js';
import { h, icon, toast } from '../core/util.js';
import * as boardDialogs from '../dialogs/board-dialogs.js';
import { editText } from '../editor/inline-editor.js';

const DEFAULT_COLOR = '#5b8def';
const NEW_SPACE = 'Novo Space';
const errorText = (error) => error?.message ?? String(error);

const selectTool = () => (document.getElementById('viewport')?.dataset.tool ?? 'select') === 'select';
const onControl = (event) => event.target instanceof Element &&
  Boolean(event.target.closest('button, input, textarea, select, a[href], [contenteditable="true"]'));

// ---- folder card ----

export function boardCard(el, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const pagePath = () => ctx?.boardPath ?? ws.path;
  const iconButton = h('button', { type: 'button', class: 'ref-ico board-card-icon', title: t('Alterar ícone da página'),
    'data-no-drag': '' });
  const title = h('div', { class: 'ref-title' });
  const subtitle = h('div', { class: 'ref-sub' });
  const text = h('div', { class: 'ref-text' }, title, subtitle);
  el.append(iconButton, text);

  let resolution = 0;
  let drawn = null;
  let resolvedPath = null;
  let editing = false;
  let creating = null;
  const isShortcut = (card = current()) => Boolean(card?.props?.target);
  const pointsSomewhere = (card = current()) => Boolean(card?.props?.ref || card?.props?.target);

  function drawIcon(page) {
    const key = JSON.stringify(page ? [page.path, page.icon ?? null] : null);
    resolvedPath = page ? JSON.stringify(page.path) : null;
    if (key === drawn) return;
    drawn = key;
    iconButton.replaceChildren(page ? boardDialogs.boardIconGlyph(page, 'board')
      : h('span', { class: 'tab-icon', 'aria-hidden': 'true', html: icon('board', 17) }));
  }

  async function resolveIcon() {
    const mine = ++resolution;
    const card = current();
    if (!pointsSomewhere(card)) {
      drawIcon(null);
      return null;
    }
    try {
      const page = await resolveBoardReference(card, pagePath());
      if (mine === resolution) drawIcon(page);
      return page;
    } catch {
      if (mine === resolution) drawIcon(null);
      return null;
    }
  }

  function paint(card = current()) {
    const name = String(card?.body ?? '') || t('Space sem nome');
    title.textContent = name;
    const props = card?.props ?? {};
    subtitle.textContent = props.target ? t('Atalho para Space · dois cliques para abrir')
      : props.ref ? `${props.ref}/ · ${t('dois cliques para abrir')}` : t('dois cliques para abrir');
    iconButton.setAttribute('aria-label', `${t('Alterar ícone da página')} ${name}`);
    iconButton.disabled = !pointsSomewhere(card);
  }

  // The child page is created once, however many callers ask at the same time.
  function ensureRef() {
    const card = current();
    if (card?.props?.ref) return Promise.resolve(card.props.ref);
    if (!creating) {
      const id = card?.id;
      creating = trackBoardTask(createChildBoard(String(card?.body ?? '') || NEW_SPACE)).then((folder) => {
        if (current()?.id === id && !current()?.props?.ref) {
          ctx.setProp('ref', folder);
          ctx.commit('criar board');
          paint();
          resolveIcon();
        }
        return current()?.props?.ref ?? folder;
      }).finally(() => {
        creating = null;
      });
    }
    return creating;
  }

  function edit() {
    if (editing || ctx?.isActive?.() === false || current()?.props?.locked === 'true') return;
    editing = true;
    const before = String(current()?.body ?? '');
    title.hidden = true;
    editText(text, before, {
      placeholder: t('Nome do Space'), className: 'ref-edit', selectAll: !pointsSomewhere(),
      onDone: (value) => {
        editing = false;
        title.hidden = false;
        const name = String(value ?? '').trim() || before || NEW_SPACE;
        const card = current();
        if (card && name !== String(card.body ?? '')) {
          ctx.setBody(name);
          ctx.commit('renomear board');
          if (card.props?.ref && !card.props?.target) trackBoardTask(renameChildBoard(card.props.ref, name));
        }
        paint();
        if (card && !isShortcut(card)) {
          ensureRef().catch((error) => toast(`${t('Não foi possível criar a página: ')}${errorText(error)}`, 'error'));
        }
      },
    });
  }

  iconButton.addEventListener('click', async (event) => {
    event.stopPropagation();
    try {
      const page = await resolveBoardReference(current(), pagePath());
      if (typeof boardDialogs.editBoardIcon === 'function') boardDialogs.editBoardIcon(page, iconButton);
    } catch (error) {
      toast(`${t('Não foi possível abrir o ícone: ')}${errorText(error)}`, 'error');
    }
  });
  iconButton.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') event.stopPropagation();
  });

  el.addEventListener('dblclick', async (event) => {
    if (!selectTool() || onControl(event) || editing || ctx?.isActive?.() === false) return;
    event.stopPropagation();
    const reuse = event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey;
    try {
      if (!isShortcut()) await ensureRef();
      const page = await resolveBoardReference(current(), pagePath());
      await openBoard(page.path, { existingOnly: true, reuseCurrentTab: reuse });
    } catch (error) {
      toast(`${t('Não foi possível abrir: ')}${errorText(error)}`, 'error');
    }
  });

  const offIcon = bus.on('board:icon-changed', (change) => {
    if (resolvedPath && change?.path && JSON.stringify(change.path) === resolvedPath) resolveIcon();
  });
  const offObjects = bus.on('objects:changed', () => {
    if (isShortcut()) resolveIcon();
  });

  paint(initial);
  resolveIcon();
  return {
    get editing() { return editing; },
    edit,
    ensureRef,
    update: (card) => {
      paint(card ?? current());
      resolveIcon();
    },
    resume: () => resolveIcon(),
    destroy: () => {
      resolution += 1;
      offIcon();
      offObjects();
    },
  };
}

// ---- link card ----

const OPENABLE = /^(https?:|mailto:)/i;

export function linkCard(el, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const title = h('div', { class: 'link-title' });
  const address = h('div', { class: 'link-address' });
  el.append(h('span', { class: 'link-icon', 'aria-hidden': 'true', html: icon('link', 18) }),
    h('div', { class: 'link-text' }, title, address));
  const paint = (card = current()) => {
    const url = String(card?.props?.url ?? '');
    title.textContent = String(card?.body ?? '') || url || 'Link';
    address.textContent = url;
  };
  el.addEventListener('dblclick', (event) => {
    event.stopPropagation();
    const url = String(current()?.props?.url ?? '').trim();
    if (OPENABLE.test(url)) api.openUrl(url).catch(() => {});
  });
  paint(initial);
  return { update: (card) => paint(card ?? current()) };
}

// ---- colour card ----

export function cardColor(body) {
  return normalizeHex(body) || DEFAULT_COLOR;
}

export function hexColorCard(el, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const label = h('div', { class: 'hex-text' });
  el.append(label);
  let editing = false;

  function paint(card = current()) {
    const color = cardColor(card?.body);
    const contrast = contrastingTextColor(color);
    const cardEl = el.closest('.card') ?? el;
    cardEl.style.setProperty('--hex-color', color);
    cardEl.style.setProperty('--hex-contrast', contrast);
    el.style.background = color;
    el.style.color = contrast;
    label.textContent = color.toUpperCase();
  }

  function edit() {
    if (editing || ctx?.isActive?.() === false || current()?.props?.locked === 'true') return;
    editing = true;
    label.hidden = true;
    editText(el, cardColor(current()?.body).toUpperCase(), {
      placeholder: DEFAULT_COLOR, className: 'hex-edit', selectAll: true,
      onDone: (value) => {
        editing = false;
        label.hidden = false;
        const text = String(value ?? '').trim();
        const color = normalizeHex(text);
        const card = current();
        if (!color) {
          toast(t('Use uma cor como #5B8DEF ou #ABC.'), 'error');
        } else if (card && color !== card.body) {
          ctx.setBody(color);
          ctx.commit('editar cor HEX');
        }
        paint();
      },
    });
  }

  label.addEventListener('click', (event) => {
    event.stopPropagation();
    edit();
  });
  el.addEventListener('dblclick', (event) => {
    if (editing) return;
    event.stopPropagation();
    edit();
  });
  paint(initial);
  return {
    get editing() { return editing; },
    edit,
    update: (card) => paint(card ?? current()),
  };
}
