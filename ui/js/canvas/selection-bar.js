// The floating bar beside the selected blocks, its formatting drawer, the block menu and the block actions
// they run: colours, fills, title levels, text sizes, alignment, conversion, contacts, locking, bring to front.
import { bus } from '../core/bus.js';
import { uid } from '../core/format.js';
import { canContact, connectedByContact } from '../core/groups.js';
import { imageFrameHeader, resizeForImageCrop } from '../core/image-crop.js';
import { declareHooks } from '../core/hooks.js';
import { cardType } from '../core/registry.js';
import { h, icon, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { menu } from '../dialogs/modal.js';
import { t } from '../i18n/i18n.js';
import * as camera from './camera.js';
import {
  IMAGE_KINDS, canCopyImage, clipboard, copyCardImage, copySyncedReference, duplicateSelection, pasteObjects,
  setClipboard,
} from './block-clipboard.js';
import { selection, state } from './canvas-state.js';

const { ws } = workspace;

export const COLORS = ['', 'red', 'orange', 'yellow', 'green', 'teal', 'blue', 'purple', 'pink'];
export const CONVERSION_GROUPS = [
  ['text', 'title', 'note', 'todo', 'quote'],
  ['image', 'image-frame', 'banner'],
  ['bookmark', 'button-mark'],
];
export const TEXT_STEPS = ['s', 'm', 'l', 'xl'];
export const TEXT_STEP_HEIGHTS = { s: 48, m: 56, l: 72, xl: 96 };
const SIZED_KINDS = new Set(['note', 'text', 'frame', 'quote']);
const ALIGNED_KINDS = new Set(['title', 'text', 'note', 'frame', 'quote']);
const ALIGNMENTS = [['left', 'Alinhar à esquerda', 'align-left'], ['center', 'Centralizar', 'align-center'],
  ['right', 'Alinhar à direita', 'align-right']];
const FILLS = [['opaque', 'Opaco'], ['translucent', 'Semitransparente'], ['transparent', 'Transparente']];
const COLOR_NAMES = { '': 'sem cor', red: 'Vermelho', orange: 'Laranja', yellow: 'Amarelo', green: 'Verde',
  teal: 'Turquesa', blue: 'Azul', purple: 'Roxo', pink: 'Rosa' };
const FRAME_ALLOWANCE = 18;
const DRAWER_ROOM = 128;
const SLIDE_MS = 220;
const SLIDE_EASING = 'cubic-bezier(.21, .75, .3, 1)';
const DOCK_CLOSE_MS = 260;
const ICON = 17;

// Entries served by other modules; an empty one keeps its entry out of the bar and the menu.
export const selBarHooks = declareHooks('selBarHooks', {
  lineControls: null, // (cards, refresh) → elements of the head, route and smoothing toggles
  lineStates: null, // (elements, cards) → updates their pressed states
  pageBorderDialog: null, // (card)
  takesBlockBorder: null, // (card) → boolean
  blockBorderDialog: null, // (cards, anchor)
  customColorDialog: null, // (cards)
  openMoveDialog: null, // (cards)
  canTrash: null, // (card) → boolean
  makeSyncedReference: null, // (frame) → {ids, syncId}
  canSyncCards: null, // (cards) → boolean
  createSyncedGroup: null, // (cards) → ids
  detachSynced: null, // (card) → ids
  loadSiteIcon: null, // (card, {replace}) → boolean saved
  openCropDialog: null, // (card, image element) → crop value, or undefined when dismissed
  editFrameTitle: null, // (card)
  removeFrameTitle: null, // (card)
  tableFromMarkdown: null, // (text) → table model or null
});

let view = null;
let bar = null;
let actionsRow = null;
let frame = null;
let lastLayout = null;
let lastCards = [];
let controls = [];
let dock = null;
let dockTimer = 0;
let slide = null;
let placeFrame = 0;

const cardsById = () => new Map((ws.board?.cards || []).map((c) => [c.id, c]));
const selectedCards = () => {
  const byId = cardsById();
  return [...selection].map((id) => byId.get(id)).filter(Boolean);
};
const isLocked = (c) => c?.props?.locked === 'true';
const labelOf = (type) => cardType(type)?.label ?? type;
const errorText = (error) => error?.message ?? String(error);
const hasSource = (c) => IMAGE_KINDS.has(c?.type) && Boolean(c.props?.src);
const titleHeader = imageFrameHeader;

function commit(label) {
  workspace.commit(label);
  view?.renderBoard();
}

// ---- pure rules ----

// Where the bar goes: window coordinates of its anchor point (its bottom edge when above, its top edge when
// below), the side, and the height a docked panel may use.
export function barPlacement(selectionRect, viewportRect, barWidth, rowHeight, drawerOpen = false) {
  const S = selectionRect;
  const V = viewportRect;
  const c = rowHeight + 12;
  const above = S.top - V.top - 16;
  const below = V.bottom - S.bottom - 16;
  const needed = c + (drawerOpen ? DRAWER_ROOM : 0);
  const side = above >= needed || (below < needed && above >= below) ? 'above' : 'below';
  // The upper bound wins when the bounds cross, so a bar wider than the viewport keeps to its right edge.
  const clampUp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
  const y = side === 'above'
    ? clampUp(S.top - 10, V.top + c + 6, V.bottom - 6)
    : clampUp(S.bottom + 10, V.top + 6, V.bottom - c - 6);
  const x = clampUp((S.left + S.right) / 2 - barWidth / 2, V.left + 6, V.right - barWidth - 6);
  const available = Math.max(0, (side === 'above' ? above : below) - c);
  return { side, x, y, available };
}

// The kinds a card may become: none when locked or a bookmark without address.
export function conversionTypes(card, { tableFromMarkdown = selBarHooks.tableFromMarkdown } = {}) {
  if (!card || isLocked(card)) return [];
  if (card.type === 'bookmark' && !card.props?.url) return [];
  const group = CONVERSION_GROUPS.find((g) => g.includes(card.type));
  const targets = group ? group.filter((type) => type !== card.type) : [];
  if ((card.type === 'note' || card.type === 'text') && tableFromMarkdown?.(String(card.body ?? ''))) targets.push('table');
  return targets;
}

// The card as it becomes after conversion to `type`, sizes carried over; `kinds` gives each kind's sizes.
export function convertedCard(card, type, kinds = (k) => cardType(k)) {
  const next = { ...card, props: { ...(card.props || {}) } };
  const header = titleHeader(card);
  let { w, h: height } = card;
  if (card.type === 'image-frame' && (type === 'image' || type === 'banner')) {
    w -= FRAME_ALLOWANCE;
    height -= FRAME_ALLOWANCE + header;
  }
  if (type === 'banner') next.props.imageHeight = String(height);
  if (card.type === 'banner') {
    const remembered = Number(next.props.imageHeight);
    if (Number.isFinite(remembered) && remembered !== 0) height = remembered;
    delete next.props.imageHeight;
  }
  if (type === 'image-frame') {
    w += FRAME_ALLOWANCE;
    height += FRAME_ALLOWANCE + titleHeader({ ...card, type });
  }
  if (type === 'button-mark') {
    next.props.bookmarkWidth = String(w);
    next.props.bookmarkHeight = String(height);
    const size = kinds('button-mark')?.size ?? { w: 248, h: 44 };
    w = Math.min(w, size.w);
    height = size.h;
  } else if (card.type === 'button-mark') {
    const size = kinds('bookmark')?.size ?? { w: 432, h: 168 };
    const bw = Number(next.props.bookmarkWidth);
    const bh = Number(next.props.bookmarkHeight);
    w = Number.isFinite(bw) && bw > 0 ? bw : size.w;
    height = Number.isFinite(bh) && bh > 0 ? bh : size.h;
    delete next.props.bookmarkWidth;
    delete next.props.bookmarkHeight;
  }
  next.type = type;
  const def = kinds(type) ?? {};
  const min = def.minSize ?? { w: 72, h: 48 };
  const maxH = def.maxSize?.h ?? Infinity;
  next.w = Math.max(w, min.w);
  next.h = Math.min(Math.max(height, min.h + titleHeader(next)), maxH);
  return next;
}

// The text size one step down (-1) or up (+1), and the height it needs.
export function resizedText(card, direction) {
  const fallback = card.type === 'note' ? 's' : 'm';
  const current = TEXT_STEPS.includes(card.props?.size) ? card.props.size : fallback;
  const index = Math.min(TEXT_STEPS.length - 1, Math.max(0, TEXT_STEPS.indexOf(current) + direction));
  const size = TEXT_STEPS[index];
  const grows = card.type !== 'frame' && !isLocked(card);
  return { size, h: grows ? Math.max(card.h, TEXT_STEP_HEIGHTS[size]) : card.h };
}

// ---- block actions ----

function setColor(key) {
  for (const c of selectedCards()) {
    c.props ??= {};
    if (key) c.props.color = key;
    else delete c.props.color;
  }
  commit('cor');
}

function setFill(value) {
  for (const c of selectedCards()) {
    c.props ??= {};
    if (value === 'opaque') delete c.props.fill;
    else c.props.fill = value;
    delete c.props.transparent;
  }
  commit('alterar preenchimento do retângulo');
}

function setLevel(level) {
  for (const c of selectedCards()) (c.props ??= {}).level = level;
  commit('nível do título');
}

export function resizeText(direction) {
  const chosen = selectedCards().filter((c) => SIZED_KINDS.has(c.type));
  if (!chosen.length) return;
  for (const c of chosen) {
    const next = resizedText(c, direction);
    (c.props ??= {}).size = next.size;
    c.h = next.h;
  }
  commit('tamanho do texto');
}

function setAlign(align) {
  for (const c of selectedCards()) (c.props ??= {}).align = align;
  commit('alinhar texto');
}

function toggleHexBorder() {
  const chosen = selectedCards();
  const anyHidden = chosen.some((c) => c.props?.hexBorder === 'false');
  for (const c of chosen) {
    c.props ??= {};
    if (anyHidden) delete c.props.hexBorder;
    else c.props.hexBorder = 'false';
  }
  commit('alternar borda HEX');
}

function setGroup(cards, join) {
  const id = join ? uid('grupo') : '';
  for (const c of cards) {
    c.props ??= {};
    if (id) c.props.groupId = id;
    else delete c.props.groupId;
  }
  commit(join ? 'agrupar blocos' : 'desagrupar blocos');
}

export function toggleContact(connect) {
  if (ws.objectBusy || !ws.board) return;
  const byId = cardsById();
  const chosen = [...selection].map((id) => byId.get(id)).filter((c) => c && c.type !== 'arrow');
  if (!chosen.length || chosen.length !== [...selection].filter((id) => byId.get(id)?.type !== 'arrow').length) return;
  if (chosen.some(isLocked)) return;
  if (!connect) {
    for (const c of chosen) if (c.props) delete c.props.contactId;
    commit('desconectar blocos');
    return;
  }
  if (!connectedByContact(chosen)) return;
  const existing = [...new Set(chosen.map((c) => c.props?.contactId).filter(Boolean))];
  const id = existing[0] ?? uid('contato');
  const merged = new Set(existing);
  for (const c of ws.board.cards) {
    if (chosen.includes(c) || merged.has(c.props?.contactId)) (c.props ??= {}).contactId = id;
  }
  commit('conectar blocos');
}

function setLocked(cards, locked) {
  for (const c of cards) {
    c.props ??= {};
    if (locked) c.props.locked = 'true';
    else delete c.props.locked;
  }
  commit(locked ? 'travar' : 'destravar');
}

export function bringToFront() {
  if (!ws.board) return;
  const list = ws.board.cards;
  const moving = list.filter((c) => selection.has(c.id));
  if (!moving.length) return;
  ws.board.cards = [...list.filter((c) => !selection.has(c.id)), ...moving];
  commit('trazer para frente');
}

export async function convertCard(card, type) {
  if (!card || ws.objectBusy || !conversionTypes(card).includes(type)) return;
  const next = convertedCard(card, type);
  if (type === 'table') {
    const model = selBarHooks.tableFromMarkdown?.(String(card.body ?? ''));
    if (!model) return;
    next.body = JSON.stringify(model);
  }
  Object.assign(card, next);
  card.props = next.props;
  commit(`converter em ${labelOf(type)}`);
  if (type === 'button-mark' && !card.props.siteIcon) refreshButtonMarkIcon(card, { announce: false });
}

export async function refreshButtonMarkIcon(card, { announce = true } = {}) {
  if (!card?.props?.url || !selBarHooks.loadSiteIcon) return;
  try {
    const work = selBarHooks.loadSiteIcon(card, { replace: announce });
    const saved = await (ws.syncedDraft ? workspace.trackBoardTask(work) : work);
    if (announce) toast(saved ? 'Ícone do site atualizado.' : 'O site não forneceu um ícone disponível.');
  } catch (error) {
    if (announce) toast(errorText(error), 'error');
  }
}

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('Imagem indisponível.'));
    img.src = url;
  });
}

export async function cropCardImage(card) {
  if (!hasSource(card) || ws.objectBusy || !selBarHooks.openCropDialog) return;
  const page = ws.board?.id;
  const { id, type } = card;
  const src = card.props.src;
  let asset = null;
  try {
    asset = await workspace.acquireBannerAsset(src);
    const img = await loadImage(asset.url);
    const value = await selBarHooks.openCropDialog(card, img);
    if (value === undefined || value === null) return;
    const live = workspace.findCard(id);
    if (ws.board?.id !== page || ws.objectBusy || !live || live.type !== type || live.props?.src !== src) return;
    const current = live.props.crop ?? '';
    const resize = type !== 'banner' && (value !== current || Boolean(value && !live.props.cropBaseSize));
    if (value === current && !resize) return;
    if (resize) resizeForImageCrop(live, value, img, cardType(type)?.minSize);
    if (value) live.props.crop = value;
    else delete live.props.crop;
    commit('recortar imagem');
  } catch (error) {
    toast(errorText(error), 'error');
  } finally {
    asset?.release();
  }
}

// ---- the bar ----

function button(label, iconName, run, { className = '', pressed, text } = {}) {
  const el = h('button', { type: 'button', class: `sb-btn ${className}`.trim(), title: label, 'aria-label': label });
  if (iconName) el.innerHTML = icon(iconName, ICON);
  else el.textContent = text ?? label;
  if (pressed !== undefined) el.setAttribute('aria-pressed', pressed ? 'true' : 'false');
  el.addEventListener('click', (event) => {
    event.stopPropagation();
    run(event, el);
  });
  return el;
}

function group(label, ...children) {
  return h('div', { class: 'sb-group', role: 'group', 'aria-label': label || null }, ...children);
}

function chooser(label, placeholder, options, run, className) {
  const el = h('select', { class: `sb-select ${className}`, title: label, 'aria-label': label });
  el.append(h('option', { value: '', hidden: true }, placeholder));
  for (const [value, text] of options) el.append(h('option', { value }, text));
  el.addEventListener('change', () => {
    if (el.value) run(el.value);
  });
  return el;
}

const all = (cards, test) => cards.length > 0 && cards.every(test);
const common = (cards, read) => {
  const first = read(cards[0]);
  return cards.every((c) => read(c) === first) ? first : '';
};

// The controls for these cards, in their fixed order; each group only under its condition.
export function renderSelBar(cards) {
  const parts = [];
  const states = [];
  const dots = COLORS.map((key) => {
    const el = button(COLOR_NAMES[key], null, () => setColor(key), { className: `sb-dot${key ? '' : ' none'}`, text: '' });
    el.dataset.color = key;
    if (key) el.style.setProperty('--dot', `var(--c-${key})`);
    return el;
  });
  parts.push(group('Cor', ...dots));
  states.push(() => {
    for (const el of dots) el.classList.toggle('on', all(cards, (c) => (c.props?.color ?? '') === el.dataset.color));
  });
  if (all(cards, (c) => c.type === 'rectangle')) {
    const fill = chooser('Preenchimento do retângulo', 'Preenchimento', FILLS, setFill, 'sb-fill');
    parts.push(fill);
    states.push(() => {
      fill.value = common(cards, (c) => (['translucent', 'transparent'].includes(c.props?.fill) ? c.props.fill : 'opaque'));
    });
  }
  if (all(cards, (c) => c.type === 'arrow' || c.type === 'line') && selBarHooks.lineControls) {
    const lines = selBarHooks.lineControls(cards, () => updateSelBar()) || [];
    parts.push(...lines);
    states.push(() => selBarHooks.lineStates?.(lines, cards));
  }
  if (all(cards, (c) => c.type === 'title')) {
    const level = chooser('Nível do título', 'Nível', [['h1', 'H1'], ['h2', 'H2'], ['h3', 'H3']], setLevel, 'sb-level');
    parts.push(level);
    states.push(() => {
      level.value = common(cards, (c) => (['h1', 'h2', 'h3'].includes(c.props?.level) ? c.props.level : 'h2'));
    });
  }
  if (all(cards, (c) => SIZED_KINDS.has(c.type))) {
    parts.push(group('Tamanho do texto', button('Texto menor', null, () => resizeText(-1), { text: 'A−' }),
      button('Texto maior', null, () => resizeText(1), { text: 'A+' })));
  }
  if (all(cards, (c) => ALIGNED_KINDS.has(c.type))) {
    const buttons = ALIGNMENTS.map(([value, label, name]) => {
      const el = button(label, name, () => setAlign(value), { pressed: false });
      el.dataset.align = value;
      return el;
    });
    parts.push(group('Alinhamento do texto', ...buttons));
    states.push(() => {
      const alignOf = (c) => c.props?.align ?? (c.type === 'text' ? 'center' : 'left');
      for (const el of buttons) el.setAttribute('aria-pressed', all(cards, (c) => alignOf(c) === el.dataset.align) ? 'true' : 'false');
    });
  }
  if (cards.length === 1 && cards[0].type === 'board' && selBarHooks.pageBorderDialog) {
    parts.push(button('Personalizar borda da página', null, () => selBarHooks.pageBorderDialog(cards[0]), { text: t('Borda') }));
  }
  if (all(cards, (c) => c.type === 'hex-color')) {
    const el = button('Borda de contraste', null, toggleHexBorder, { text: t('Borda'), pressed: false });
    parts.push(el);
    states.push(() => el.setAttribute('aria-pressed', all(cards, (c) => c.props?.hexBorder !== 'false') ? 'true' : 'false'));
  }
  if (selBarHooks.takesBlockBorder && selBarHooks.blockBorderDialog && all(cards, selBarHooks.takesBlockBorder)) {
    const el = button('Personalizar borda', null, () => selBarHooks.blockBorderDialog(selectedCards(), el),
      { text: t('Borda'), className: 'sb-border' });
    el.setAttribute('aria-haspopup', 'dialog');
    parts.push(el);
  }
  if (cards.length === 1 && conversionTypes(cards[0]).length) {
    parts.push(button(t('Converter'), null, (event, el) => conversionMenu(cards[0], el, true), { text: t('Converter') }));
  }
  const common4 = [];
  if (cards.length === 1 && hasSource(cards[0])) {
    if (canCopyImage()) common4.push(button(t('Copiar imagem'), 'copy', () => copyCardImage(cards[0])));
    if (selBarHooks.openCropDialog) common4.push(button(t('Recortar imagem…'), 'crop', () => cropCardImage(cards[0])));
  }
  common4.push(
    button('Trazer para frente', 'front', () => bringToFront()),
    button('Duplicar (Ctrl+D)', 'copy', () => duplicateSelection()),
    button('Mais ações', 'more', (event, el) => cardActions(el, true)),
    button('Apagar (Del)', 'trash', () => view?.deleteSelection(), { className: 'danger' }),
  );
  parts.push(group('', ...common4));
  return { parts, states };
}

function layoutText(cards) {
  let text = '';
  for (const c of cards) text += `${c.type}\u0001${isLocked(c) ? 1 : 0}\u0001${c.props?.src ? 1 : 0}\u0002`;
  return text;
}

export function updateSelBar() {
  if (!bar) return;
  if (dock && (!dock.cardEl.isConnected || !selection.has(dock.cardEl.dataset.id))) closeDock();
  if (!selection.size || state.interacting || !ws.board || ws.objectBusy) return hideBar();
  const cards = selectedCards();
  if (!cards.length) return hideBar();
  const text = layoutText(cards);
  if (text !== lastLayout || cards.length !== lastCards.length || cards.some((c, i) => c !== lastCards[i])) {
    lastLayout = text;
    lastCards = cards;
    const { parts, states } = renderSelBar(cards);
    controls = states;
    actionsRow.replaceChildren(...parts);
  }
  for (const refresh of controls) refresh();
  anchorBox = selectionBox();
  bar.classList.remove('hidden');
  placeSelectionBar(false);
}

function hideBar() {
  bar.classList.add('hidden');
}

// The selection's box in board units, from the card boxes (cheap for thousands) and the arrows' elements; kept
// between refreshes so that a camera move only re-places the bar.
let anchorBox = null;

function selectionBox() {
  const byId = cardsById();
  const { x: ox, y: oy, zoom } = camera.view;
  const r = viewportRect();
  let x1 = Infinity;
  let y1 = Infinity;
  let x2 = -Infinity;
  let y2 = -Infinity;
  let found = false;
  const take = (a, b, c, d) => {
    x1 = Math.min(x1, a);
    y1 = Math.min(y1, b);
    x2 = Math.max(x2, c);
    y2 = Math.max(y2, d);
    found = true;
  };
  for (const id of selection) {
    const c = byId.get(id);
    if (!c) continue;
    if (c.type === 'arrow') {
      const el = document.querySelector(`#arrows [data-arrow="${CSS.escape(id)}"]`);
      if (!el) continue;
      const b = el.getBoundingClientRect();
      take((b.left - r.left - ox) / zoom, (b.top - r.top - oy) / zoom, (b.right - r.left - ox) / zoom, (b.bottom - r.top - oy) / zoom);
    } else if (view?.cardNode(id)) {
      take(c.x, c.y, c.x + c.w, c.y + c.h);
    }
  }
  return found ? { x1, y1, x2, y2 } : null;
}

function selectionRect() {
  if (!anchorBox) return null;
  const r = viewportRect();
  const { x: ox, y: oy, zoom } = camera.view;
  return { left: r.left + ox + anchorBox.x1 * zoom, top: r.top + oy + anchorBox.y1 * zoom,
    right: r.left + ox + anchorBox.x2 * zoom, bottom: r.top + oy + anchorBox.y2 * zoom };
}

function viewportRect() {
  return document.getElementById('viewport')?.getBoundingClientRect() ?? { left: 0, top: 0, right: innerWidth, bottom: innerHeight, width: innerWidth, height: innerHeight };
}

const reducedMotion = () => Boolean(globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches);

export function placeSelectionBar(animate = false) {
  if (!bar || bar.classList.contains('hidden')) return;
  const S = selectionRect();
  if (!S) return hideBar();
  const before = animate ? bar.getBoundingClientRect().top : 0;
  const oldSide = bar.dataset.side;
  const place = barPlacement(S, viewportRect(), bar.offsetWidth, actionsRow.offsetHeight, bar.classList.contains('format-expanded'));
  bar.dataset.side = place.side;
  bar.style.left = `${Math.round(place.x)}px`;
  bar.style.top = `${Math.round(place.y)}px`;
  bar.style.setProperty('--format-available', `${Math.round(place.available)}px`);
  if (animate && oldSide && oldSide !== place.side && !reducedMotion() && typeof bar.animate === 'function') {
    slide?.cancel();
    const shift = before - bar.getBoundingClientRect().top;
    slide = bar.animate([{ translate: `0 ${shift}px` }, { translate: '0 0' }], { duration: SLIDE_MS, easing: SLIDE_EASING });
  }
}

function schedulePlacement() {
  if (placeFrame) return;
  placeFrame = requestAnimationFrame(() => {
    placeFrame = 0;
    placeSelectionBar(false);
  });
}

// ---- docking ----

function setDrawer(open) {
  const changed = bar.classList.contains('format-expanded') !== open;
  bar.classList.toggle('format-expanded', open);
  frame.inert = !open;
  if (changed) placeSelectionBar(true);
}

function closeDock() {
  clearTimeout(dockTimer);
  dock = null;
  frame?.replaceChildren();
  if (bar) setDrawer(false);
}

export function dockSelectionFormat(cardEl, panel, open) {
  if (!bar) return;
  clearTimeout(dockTimer);
  if (!open) {
    if (!dock || dock.panel !== panel || !bar.classList.contains('format-expanded')) return;
    setDrawer(false);
    dockTimer = setTimeout(() => {
      dock = null;
      frame.replaceChildren();
    }, DOCK_CLOSE_MS);
    return;
  }
  if (!dock || dock.panel !== panel) {
    frame.replaceChildren(panel);
    dock = { cardEl, panel };
  }
  const id = cardEl?.dataset?.id;
  if (id && !selection.has(id)) view?.select([id], { includeGroup: false });
  setDrawer(true);
}

// ---- the block menu ----

function conversionMenu(card, anchor, up) {
  const items = [{ header: t('Converter em') }];
  for (const type of conversionTypes(card)) {
    const def = cardType(type);
    items.push({ label: def?.label ?? type, icon: def?.icon, run: () => convertCard(workspace.findCard(card.id), type) });
  }
  menu(anchor, items, { up, keyboard: true });
}

async function pasteIntoPage(card) {
  try {
    const info = await workspace.resolveBoardReference(card);
    await pasteObjects(info.path ?? [], undefined);
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

export function cardActions(anchor, up = false) {
  const C = selectedCards();
  if (!C.length) return;
  const K = C.length === 1 ? C[0] : null;
  const P = C.filter((c) => c.type !== 'arrow');
  const anyLocked = C.some(isLocked);
  const editing = Boolean(ws.syncedDraft);
  const items = [];
  const sharedGroup = P.length && P.every((c) => c.props?.groupId && c.props.groupId === P[0].props.groupId);
  if (sharedGroup) items.push({ label: 'Desagrupar blocos', icon: 'group', run: () => setGroup(P, false) });
  else if (P.length >= 2) items.push({ label: 'Agrupar blocos', icon: 'group', run: () => setGroup(P, true) });
  const sharedContact = P.every((c) => c.props?.contactId && c.props.contactId === P[0].props.contactId);
  if (P.length >= 2 && P.every(canContact) && !sharedContact) {
    items.push({ label: 'Conectar blocos', icon: 'link', disabled: P.some(isLocked) || !connectedByContact(P),
      run: () => toggleContact(true) });
  }
  if (P.some((c) => c.props?.contactId)) {
    items.push({ label: 'Desconectar blocos', icon: 'link', disabled: P.some(isLocked), run: () => toggleContact(false) });
  }
  if (K?.type === 'frame' && !editing) {
    if (selBarHooks.makeSyncedReference) {
      items.push({ label: 'Gerar referência sincronizada', icon: 'sync', disabled: anyLocked, run: () => syncedReference(K) });
    }
  } else if (selBarHooks.canSyncCards && selBarHooks.createSyncedGroup && P.length && selBarHooks.canSyncCards(P) &&
      !workspace.isSyncedPage(ws.path || [])) {
    items.push({ label: P.length === 1 ? 'Criar bloco sincronizado' : 'Criar grupo sincronizado', icon: 'sync',
      disabled: anyLocked, run: () => objectsStep(() => selBarHooks.createSyncedGroup(P)) });
  }
  if (K?.type === 'synced') {
    items.push({ label: 'Copiar referência', icon: 'sync', run: () => copySyncedReference(K) });
    if (selBarHooks.detachSynced) {
      items.push({ label: 'Desfazer sincronização', icon: 'group', disabled: anyLocked,
        run: () => objectsStep(() => selBarHooks.detachSynced(K)) });
    }
  }
  if (P.length) {
    if (P.every(isLocked)) items.push({ label: t('Destravar'), icon: 'unlock', run: () => setLocked(P, false) });
    else items.push({ label: t('Travar'), icon: 'lock', run: () => setLocked(P, true) });
  }
  if (K && hasSource(K)) {
    if (canCopyImage()) items.push({ label: t('Copiar imagem'), icon: 'copy', run: () => copyCardImage(K) });
    if (selBarHooks.openCropDialog) items.push({ label: t('Recortar imagem…'), icon: 'crop', run: () => cropCardImage(K) });
  }
  if (K?.type === 'image-frame' && selBarHooks.editFrameTitle) {
    const titled = Boolean(String(K.props?.imageTitle ?? '').trim());
    items.push({ label: titled ? t('Editar título da moldura…') : t('Adicionar título à moldura…'), icon: 'text',
      run: () => selBarHooks.editFrameTitle(K) });
    if (titled && selBarHooks.removeFrameTitle) {
      items.push({ label: t('Remover título da moldura'), icon: 'x', run: () => selBarHooks.removeFrameTitle(K) });
    }
  }
  if (K?.type === 'button-mark' && K.props?.url && selBarHooks.loadSiteIcon) {
    items.push({ label: 'Atualizar ícone do site', icon: 'reload', run: () => refreshButtonMarkIcon(K) });
  }
  if (selBarHooks.customColorDialog) {
    items.push({ label: t('Cor personalizada…'), icon: 'rectangle', run: () => selBarHooks.customColorDialog(C) });
  }
  if (selBarHooks.takesBlockBorder && selBarHooks.blockBorderDialog && C.every(selBarHooks.takesBlockBorder)) {
    items.push({ label: t('Borda…'), icon: 'rectangle', run: () => {
      const borderButton = bar?.querySelector('.sb-border');
      selBarHooks.blockBorderDialog(selectedCards(), borderButton?.isConnected ? borderButton : anchor);
    } });
  }
  if (K && conversionTypes(K).length) {
    items.push({ label: t('Converter em…'), run: () => conversionMenu(K, anchor, up) });
  }
  if (!editing) {
    if (selBarHooks.openMoveDialog) {
      items.push({ label: t('Mover para página…'), icon: 'folder', disabled: anyLocked, run: () => selBarHooks.openMoveDialog(C) });
    }
    items.push({ label: t('Recortar'), hint: 'Ctrl+X', disabled: anyLocked, run: () => setClipboard(true) });
    if (K && hasSource(K)) items.push({ label: 'Copiar card', icon: 'copy', run: () => setClipboard(false) });
    else items.push({ label: t('Copiar'), hint: 'Ctrl+C', icon: 'copy', run: () => setClipboard(false) });
  }
  items.push({ label: t('Duplicar'), hint: 'Ctrl+D', icon: 'copy', run: () => duplicateSelection() });
  if (!editing && clipboard && K?.type === 'board' && (K.props?.ref || K.props?.target)) {
    items.push({ label: 'Colar na página', icon: 'folder', run: () => pasteIntoPage(K) });
  }
  items.push({ sep: true });
  if (!editing && selBarHooks.canTrash && C.every(selBarHooks.canTrash)) {
    items.push({ label: 'Mover para a lixeira', icon: 'trash', className: 'danger', run: () => view?.deleteSelection() });
  } else {
    items.push({ label: 'Apagar', hint: 'Del', icon: 'trash', className: 'danger', run: () => view?.deleteSelection() });
  }
  const point = anchor && typeof anchor.clientX === 'number' ? { x: anchor.clientX, y: anchor.clientY } : null;
  menu(point ? null : anchor, items, { up, keyboard: true, ...(point ? { point } : {}) });
}

async function objectsStep(run) {
  try {
    const ids = await run();
    view?.renderBoard();
    if (Array.isArray(ids) && ids.length) view?.select(ids, { includeGroup: false });
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

async function syncedReference(frameCard) {
  try {
    const made = await selBarHooks.makeSyncedReference(frameCard);
    view?.renderBoard();
    const ids = made?.ids ?? [];
    if (ids.length) view?.select(ids, { includeGroup: false });
    const first = ids.map((id) => workspace.findCard(id)).find((c) => c?.type === 'synced');
    if (first) await copySyncedReference(first);
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

// ---- set-up ----

export function installSelectionBar(canvasView) {
  view = canvasView;
  const root = document.getElementById('overlay-root') ?? document.body;
  actionsRow = h('div', { class: 'sb-actions' });
  frame = h('div', { class: 'sb-format-frame' });
  frame.inert = true;
  bar = h('div', { id: 'sel-bar', class: 'hidden', role: 'group', 'aria-label': 'Barra de seleção' },
    actionsRow, h('div', { class: 'sb-format-drawer' }, frame));
  root.append(bar);
  bar.addEventListener('pointerdown', (event) => event.stopPropagation());
  bar.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') event.stopPropagation();
  });
  if (typeof ResizeObserver === 'function') new ResizeObserver(schedulePlacement).observe(actionsRow);
  bus.on('canvas:selection-painted', updateSelBar);
  // Nothing but the camera changed: the bar only moves.
  bus.on('view:changed', () => {
    if (!state.interacting && !camera.isAnimating()) placeSelectionBar(false);
  });
  bus.on('canvas:interacting', updateSelBar);
  bus.on('objects:busy', updateSelBar);
  window.addEventListener('resize', updateSelBar);
}

export function resetSelectionBarForTests() {
  lastLayout = null;
  lastCards = [];
}
