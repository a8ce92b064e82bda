// The format painter: copies size and colours from a source block to the blocks clicked next, or paints a
// colour sampled from the screen. Its presses are taken before the canvas gestures see them.
import { api } from '../core/api.js';
import { bus } from '../core/bus.js';
import { imageFrameHeader } from '../core/image-crop.js';
import { cardBorderColor, supportsBlockBorder } from '../core/page-border.js';
import { cardType } from '../core/registry.js';
import { h, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { menu } from '../dialogs/modal.js';
import { t } from '../i18n/i18n.js';
import { mountCanvasColor } from './canvas-color.js';
import { state } from './canvas-state.js';

const { ws } = workspace;

export const FORMAT_TOOLS = [
  { id: 'size', label: 'Copiar tamanho', icon: 'size' },
  { id: 'colors', label: 'Copiar cores', icon: 'format-copy' },
  { id: 'both', label: 'Copiar tamanho e cores', icon: 'format-copy' },
  { id: 'eyedropper', label: 'Conta-gotas', icon: 'eyedropper' },
];

state.formatVariant = 'both';
state.formatSource = null;

// Filled by the canvas when it starts (the renderer sits above this module).
const hooks = { viewport: null, cardNode: null, select: null, setTool: null, sceneKey: null, sampler: null, guide: null };

export const eyedropperAvailable = () => typeof api.sampleCanvasColor === 'function';

const resizable = (type) => cardType(type)?.resizable !== false;
const takesBorder = (card) => card.type === 'board' || supportsBlockBorder(card);

export function setFormatTool(variant) {
  if (!FORMAT_TOOLS.some((tool) => tool.id === variant)) return;
  if (variant === 'eyedropper' && !eyedropperAvailable()) return;
  if (variant !== state.formatVariant) clearFormatSource();
  state.formatVariant = variant;
  hooks.select?.([]);
  if (state.tool === 'format-copy') refresh();
  else hooks.setTool?.('format-copy');
}

export function clearFormatSource() {
  state.formatSource = null;
  refresh();
}

// The variant menu of the tool bar button, with the entry that forgets a held source.
export function openFormatMenu(anchor = document.querySelector('#toolbar .tool[data-tool="format-copy"]')) {
  const items = FORMAT_TOOLS.filter((tool) => tool.id !== 'eyedropper' || eyedropperAvailable()).map((tool) => ({
    label: t(tool.label), icon: tool.icon, active: state.tool === 'format-copy' && state.formatVariant === tool.id,
    run: () => setFormatTool(tool.id),
  }));
  if (state.formatSource) {
    items.push({ sep: true }, {
      label: t(state.formatVariant === 'eyedropper' ? 'Selecionar outra cor' : 'Escolher outro bloco de origem'),
      run: () => {
        clearFormatSource();
        if (state.tool !== 'format-copy') hooks.setTool?.('format-copy');
      },
    });
  }
  if (!anchor) return setFormatTool(state.formatVariant);
  return menu(anchor, items, { side: 'right' });
}

// The tool bar button: the painter is armed with its current variant, and its variants are offered beside it.
export function startFormatPainter() {
  setFormatTool(state.formatVariant);
  return openFormatMenu();
}

// What the painter copies from a card.
export function formatSourceOf(card, { board = '', root = ws.root } = {}) {
  const source = { id: card.id, board, root, size: null, color: card.props?.color ?? '' };
  if (resizable(card.type)) source.size = { w: card.w, h: card.h };
  if (takesBorder(card)) source.border = cardBorderColor(card);
  return source;
}

// Applies a source's format to a target card; answers what changed ({size, colors}).
export function paintFormat(source, target, variant, { minimumSize = null } = {}) {
  const changed = { size: false, colors: false };
  const def = cardType(target.type) ?? {};
  if ((variant === 'size' || variant === 'both') && source.size && resizable(target.type)) {
    const min = minimumSize ?? def.minSize ?? { w: 0, h: 0 };
    const maxW = def.maxSize?.w ?? Infinity;
    const maxH = def.maxSize?.h ?? Infinity;
    const w = Math.min(maxW, Math.max(min.w, source.size.w));
    const h = Math.min(maxH, Math.max(min.h + imageFrameHeader(target), source.size.h));
    if (w !== target.w || h !== target.h) {
      target.w = w;
      target.h = h;
      if (target.type === 'doc' && target.props) delete target.props.docSize;
      changed.size = true;
    }
  }
  if (variant === 'colors' || variant === 'both' || variant === 'eyedropper') {
    const props = (target.props ??= {});
    const before = JSON.stringify([props.color, props.borderColor]);
    if (source.color) props.color = source.color;
    else delete props.color;
    if ('border' in source && takesBorder(target)) {
      if (source.border) props.borderColor = source.border;
      else delete props.borderColor;
    }
    changed.colors = before !== JSON.stringify([props.color, props.borderColor]);
  }
  return changed;
}

const sampling = () => state.tool === 'format-copy' && state.formatVariant === 'eyedropper' && !state.formatSource;

function guideText() {
  const source = state.formatSource;
  if (state.formatVariant === 'eyedropper') {
    return source ? t('{color} · Clique nos blocos para aplicar a cor.', { color: source.color })
      : t('Passe o cursor sobre uma cor e clique para selecioná-la. Esc encerra.');
  }
  return source ? t('Clique nos blocos para aplicar o modelo. Esc encerra.') : t('Clique no bloco que será usado como modelo.');
}

// Guide, source mark and sampler follow the tool, the variant and the source.
function refresh() {
  const viewport = hooks.viewport;
  if (!viewport) return;
  const on = state.tool === 'format-copy';
  for (const el of viewport.querySelectorAll('.card.format-source')) el.classList.remove('format-source');
  const source = state.formatSource;
  if (on && source?.id && source.board === hooks.sceneKey?.()) hooks.cardNode?.(source.id)?.el.classList.add('format-source');
  const sample = on && sampling();
  if (sample) viewport.dataset.colorSampling = '';
  else delete viewport.dataset.colorSampling;
  hooks.sampler?.setActive(sample);
  if (!on) {
    hooks.guide?.remove();
    hooks.guide = null;
    return;
  }
  if (!hooks.guide) hooks.guide = h('div', { class: 'format-guide', role: 'status' });
  const swatch = state.formatVariant === 'eyedropper' && source
    ? h('span', { class: 'format-guide-swatch', style: { background: source.color } }) : null;
  hooks.guide.replaceChildren(...[swatch, h('span', {}, guideText())].filter(Boolean));
  if (!hooks.guide.isConnected) viewport.append(hooks.guide);
}

function onCardClick(ev) {
  const cardEl = ev.target instanceof Element ? ev.target.closest('.card[data-id]') : null;
  const card = cardEl ? ws.board?.cards.find((c) => c.id === cardEl.dataset.id) : null;
  if (!card) return;
  const source = state.formatSource;
  const board = hooks.sceneKey?.() ?? '';
  if (!source) {
    if (state.formatVariant === 'size' && !resizable(card.type)) {
      toast(t('Este bloco não tem tamanho ajustável.'));
      return;
    }
    state.formatSource = formatSourceOf(card, { board });
    refresh();
    return;
  }
  if (source.id === card.id && source.board === board) return;
  if (card.props?.locked === 'true') {
    toast(t('O bloco está travado.'));
    return;
  }
  const node = hooks.cardNode?.(card.id);
  const changed = paintFormat(source, card, state.formatVariant, { minimumSize: node?.ctrl?.minimumSize ?? null });
  if (!changed.size && !changed.colors) return;
  workspace.commit('copiar formato');
  const told = ['image', 'image-frame', 'synced'].includes(card.type);
  if (changed.size && !told) node?.ctrl?.resized?.(card);
}

// Every left press, click and double click on the canvas goes to the painter while it is on.
function taken(ev) {
  return state.tool === 'format-copy' && ev.button === 0 && !state.space;
}

export function installFormatPainter({ viewport, cardNode, select, setTool, sceneKey }) {
  Object.assign(hooks, { viewport, cardNode, select, setTool, sceneKey });
  if (eyedropperAvailable()) {
    hooks.sampler = mountCanvasColor(viewport, () => api.sampleCanvasColor(), (color) => {
      if (!sampling()) return;
      state.formatSource = { root: ws.root, color };
      refresh();
    });
  }
  const swallow = (ev) => {
    if (!taken(ev)) return false;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    return true;
  };
  viewport.addEventListener('pointerdown', swallow, true);
  viewport.addEventListener('mousedown', swallow, true);
  viewport.addEventListener('dblclick', swallow, true);
  viewport.addEventListener('click', (ev) => {
    if (!swallow(ev) || ev.detail > 1 || ws.objectBusy) return;
    if (sampling()) hooks.sampler?.pick();
    else onCardClick(ev);
  }, true);
  bus.on('tool:changed', (tool) => {
    if (tool !== 'format-copy') state.formatSource = null;
    refresh();
  });
  bus.on('board:opened', () => {
    if (state.formatSource && state.formatSource.root !== ws.root) state.formatSource = null;
    requestAnimationFrame(refresh);
  });
}
