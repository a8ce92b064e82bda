// Colour styles: the built-in catalogue, the workspace's own styles (setting `customThemes`) and how a style
// turns into theme variables on an element. Nothing runs at import time.

export const surfaceColors = [
  ['bg', 'Canvas'], ['panel', 'Painéis'], ['card', 'Cards'], ['text', 'Texto'], ['muted', 'Texto secundário'],
  ['accent', 'Destaque'],
];
export const blockColors = [
  ['red', 'Vermelho'], ['orange', 'Laranja'], ['yellow', 'Amarelo'], ['green', 'Verde'], ['teal', 'Turquesa'],
  ['blue', 'Azul'], ['purple', 'Roxo'], ['pink', 'Rosa'],
];
export const maxCustomStyles = 24;

const ROLES = new Set([...surfaceColors, ...blockColors].map(([role]) => role));
const BLOCK_ROLES = new Set(blockColors.map(([role]) => role));

// Built-in names marked `translate` are shown through `t`; the others are proper names.
export const builtinStyles = [
  { id: 'auto', name: 'Automático', translate: true },
  { id: 'dark', name: 'Escuro', base: 'dark', translate: true },
  { id: 'light', name: 'Claro', base: 'light', translate: true },
  {
    id: 'brask-forge', name: 'Forja Brask', base: 'dark', palette: {
      bg: '#171614', panel: '#101e38', card: '#2b2624', text: '#f6eee4', muted: '#b9aea1', accent: '#ffa383',
      red: '#f2766b', orange: '#ff5a24', yellow: '#e8b363', green: '#86bf96', teal: '#68c2c0', blue: '#8eafff',
      purple: '#b9a1e9', pink: '#ec9bb2', topbar: '#01143e', 'sel-bg': '#ff5a24', 'sel-fg': '#1e120c',
    },
  },
  {
    id: 'gruvbox-dark', name: 'Gruvbox Dark', base: 'dark', palette: {
      bg: '#1d2021', panel: '#292725', card: '#332f2d', text: '#dfcea7', muted: '#ac9d83', accent: '#dfaa3c',
      red: '#e45d4b', orange: '#e7752a', yellow: '#dfaa3c', green: '#68ad7b', teal: '#7fa96e', blue: '#78978d',
      purple: '#a28ac9', pink: '#d18c98',
    },
  },
];

const ID = /^style-[a-z0-9_]{1,32}$/;
const HEX6 = /^#[0-9a-f]{6}$/i;

// The workspace's own styles, read afresh from the setting's text every time; anything unreadable is none.
export function customStyles(raw) {
  if (typeof raw !== 'string' || raw.length > 24000) return [];
  let list;
  try {
    list = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const out = [];
  const taken = new Set();
  for (const entry of list.slice(0, maxCustomStyles)) {
    if (!entry || typeof entry !== 'object') continue;
    const { id, name, base } = entry;
    if (typeof id !== 'string' || !ID.test(id) || taken.has(id)) continue;
    if (typeof name !== 'string' || !name.trim() || (base !== 'dark' && base !== 'light')) continue;
    taken.add(id);
    const palette = {};
    const source = entry.palette && typeof entry.palette === 'object' ? entry.palette : {};
    for (const [role, value] of Object.entries(source)) {
      if (ROLES.has(role) && typeof value === 'string' && HEX6.test(value)) palette[role] = value.toLowerCase();
    }
    out.push({ id, name: name.trim().slice(0, 48), base, palette });
  }
  return out;
}

export function styleCatalog(settings) {
  return [...builtinStyles, ...customStyles(settings?.customThemes)];
}

export function selectedStyle(settings) {
  const catalog = styleCatalog(settings);
  return catalog.find((style) => style.id === settings?.theme) ?? catalog[0];
}

export function systemPrefersLight() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: light)').matches;
}

// What each role sets besides its own variable, so fourteen colours restyle the whole page.
const DERIVED = {
  bg: { '--topbar': 'color-mix(in srgb, var(--bg) 78%, black)',
    '--panel-edge': 'color-mix(in srgb, var(--panel) 88%, var(--text))' },
  panel: { '--tab-active': 'color-mix(in srgb, var(--panel) 90%, var(--text))', '--zoom-bg': 'var(--panel)' },
  card: { '--card-border': 'color-mix(in srgb, var(--card) 84%, var(--text))', '--zoom-border': 'var(--card-border)' },
  text: { '--text-strong': 'var(--text)', '--sel-bg': 'var(--text)', '--sel-fg': 'var(--bg)',
    '--hover': 'color-mix(in srgb, var(--text) 9%, transparent)' },
  muted: { '--arrow': 'var(--muted)', '--dot': 'color-mix(in srgb, var(--muted) 48%, transparent)',
    '--folder-border': 'var(--muted)' },
  red: { '--danger': 'color-mix(in srgb, var(--c-red) 74%, var(--text))' },
  yellow: { '--warn': 'var(--c-yellow)', '--c-amber': 'color-mix(in srgb, var(--c-yellow), var(--c-orange))' },
  green: { '--ok': 'var(--c-green)', '--checked-text': 'color-mix(in srgb, var(--c-green) 62%, var(--text))' },
  teal: { '--c-mint': 'color-mix(in srgb, var(--c-teal) 62%, var(--text))' },
  purple: { '--c-indigo': 'color-mix(in srgb, var(--c-purple), var(--c-blue))' },
  blue: { '--c-slate': 'color-mix(in srgb, var(--c-blue), var(--muted))' },
};

// Text on the accent colour: dark on a light accent, white on a dark one (WCAG relative luminance).
export function onAccent(hex) {
  const channel = (i) => {
    const c = parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
  // Where black and white text contrast equally with the background.
  return luminance > 0.179 ? '#0b1220' : '#ffffff';
}

// Each element remembers the variables its last style set, so the next style starts clean.
const applied = new WeakMap();

export function applyStyle(el, style, preferLight = systemPrefersLight()) {
  const theme = style?.base ?? (preferLight ? 'light' : 'dark');
  el.dataset.theme = theme;
  const palette = style?.palette ?? {};
  const entries = Object.entries(palette);
  if (entries.length) el.dataset.style = style.id;
  else delete el.dataset.style;
  for (const name of applied.get(el) ?? []) el.style.removeProperty(name);
  const vars = new Map();
  for (const [role, value] of entries) {
    vars.set(BLOCK_ROLES.has(role) ? `--c-${role}` : `--${role}`, value);
    for (const [name, derived] of Object.entries(DERIVED[role] ?? {})) vars.set(name, derived);
  }
  if ('bg' in palette && theme === 'light') vars.set('--topbar', 'color-mix(in srgb, var(--bg) 88%, var(--text))');
  if ('accent' in palette) vars.set('--on-accent', onAccent(palette.accent));
  for (const [name, value] of vars) el.style.setProperty(name, value);
  applied.set(el, [...vars.keys()]);
}
