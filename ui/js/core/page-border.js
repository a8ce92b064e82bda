// Borders: page card border styles, the presets resolved against the style, which kinds take a block border,
// and how a card's border is painted.
import { normalizeHex } from './colors.js';

export const PAGE_BORDER_STYLES = [
  ['solid', 'Contínua'], ['double', 'Dupla'], ['dashed', 'Tracejada'], ['dotted', 'Pontilhada'],
];

const PRESETS = [
  ['Vermelho', '#e5645f', 'red'], ['Laranja', '#e8923f', 'orange'], ['Amarelo', '#d9bd3c', 'yellow'],
  ['Verde', '#4db36b', 'green'], ['Turquesa', '#3fb5aa', 'teal'], ['Azul', '#5b8def', 'blue'],
  ['Roxo', '#9a7be8', 'purple'], ['Rosa', '#e56fb0', 'pink'], ['Âmbar', '#b98046', 'amber'],
  ['Menta', '#82cfaa', 'mint'], ['Índigo', '#777be0', 'indigo'], ['Ardósia', '#8793a7', 'slate'],
];

export const PAGE_BORDER_COLORS = PRESETS.slice(0, 8).map(([, color]) => color);

const BLOCK_BORDER_KINDS = new Set(['title', 'text', 'note', 'bookmark', 'button-mark', 'image-frame', 'quote',
  'rectangle', 'todo', 'alarm']);

export const supportsBlockBorder = (card) => BLOCK_BORDER_KINDS.has(typeof card === 'string' ? card : card?.type);

export function pageBorderStyle(card) {
  const style = card?.props?.borderStyle;
  return PAGE_BORDER_STYLES.some(([id]) => id === style) ? style : 'solid';
}

export function cardBorderColor(card) {
  const color = card?.props?.borderColor;
  return typeof color === 'string' && /^#[0-9a-f]{6}$/i.test(color) ? color : '';
}

export function randomPageBorderColor(random = Math.random) {
  return PAGE_BORDER_COLORS[Math.min(PAGE_BORDER_COLORS.length - 1, Math.floor(random() * PAGE_BORDER_COLORS.length))];
}

// A theme colour as "#rrggbb" through a 1 × 1 surface: what it reports as hex is taken, anything else (a mix,
// a colour with transparency) is painted and read back. '' when the surface cannot parse it.
function surfaceHex(ctx, value) {
  ctx.fillStyle = '#000001';
  ctx.fillStyle = value;
  const parsed = ctx.fillStyle;
  if (parsed === '#000001' && normalizeHex(value) !== '#000001') return '';
  if (parsed.startsWith('#')) return normalizeHex(parsed);
  ctx.clearRect(0, 0, 1, 1);
  ctx.fillRect(0, 0, 1, 1);
  const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
  return `#${[r, g, b].map((n) => n.toString(16).padStart(2, '0')).join('')}`;
}

let cached = { key: null, palette: null };

// The twelve presets in the style now applied to the root, resolved once per style.
export function borderPalette(root = globalThis.document?.documentElement) {
  const defaults = PRESETS.map(([label, color]) => ({ label, color }));
  if (!root || typeof getComputedStyle !== 'function') return defaults;
  const key = `${root.dataset.theme}|${root.dataset.style ?? ''}|${root.style.cssText}`;
  if (cached.key === key) return cached.palette;
  let ctx = null;
  try {
    ctx = globalThis.document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  } catch {
    ctx = null;
  }
  if (!ctx) return defaults;
  const computed = getComputedStyle(root);
  const palette = PRESETS.map(([label, color, token]) => {
    const value = computed.getPropertyValue(`--c-${token}`).trim();
    return { label, color: (value && surfaceHex(ctx, value)) || color };
  });
  cached = { key, palette };
  return palette;
}

// Paints a card's border from its props: page cards take colour and style, colour cards may hide their
// contrast border, kinds with a block border take colour and width.
export function applyCardBorder(el, card) {
  const props = card?.props ?? {};
  const color = cardBorderColor(card);
  if (card?.type === 'board') {
    el.dataset.border = pageBorderStyle(card);
    if (color) el.style.setProperty('--page-border', color);
    else el.style.removeProperty('--page-border');
    return;
  }
  delete el.dataset.border;
  if (card?.type === 'hex-color') {
    el.classList.toggle('hex-borderless', props.hexBorder === 'false');
    return;
  }
  if (supportsBlockBorder(card) && color) {
    el.style.setProperty('--block-border', color);
    el.classList.add('block-bordered');
  } else {
    el.style.removeProperty('--block-border');
    el.classList.remove('block-bordered');
  }
}
