// Object colours on elements (a palette key or a custom hex colour) and the recent border colours.
import { applyObjectColor, normalizeHex } from '../core/colors.js';
import { borderPalette } from '../core/page-border.js';

export { applyObjectColor };

const RECENT_KEY = 'vusk:border-colors:v1';
const PRESET_COUNT = 12;

export function borderColorHistory(n = PRESET_COUNT, storage = globalThis.localStorage) {
  let list;
  try {
    list = JSON.parse(storage?.getItem(RECENT_KEY) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const item of list) {
    const hex = typeof item === 'string' ? normalizeHex(item) : '';
    if (hex && !out.includes(hex)) out.push(hex);
  }
  return out.slice(0, n);
}

export function rememberBorderColor(color, n = PRESET_COUNT, storage = globalThis.localStorage) {
  const hex = normalizeHex(color);
  if (!hex) return;
  const list = [hex, ...borderColorHistory(n, storage).filter((c) => c !== hex)].slice(0, n);
  try {
    storage?.setItem(RECENT_KEY, JSON.stringify(list));
  } catch {
    // Storage may be full or refused; the editor works without recent colours.
  }
}

// The swatches of a border colour editor: the presets in the current style, then the recent colours.
export function borderColorOptions() {
  const presets = borderPalette();
  return { presets, recent: borderColorHistory(presets.length) };
}
