// The colour editor: HEX, RGB and HSL fields, preset and recent swatches, a saturation/brightness plane
// with a hue slider, and an optional "Aplicar cor" button.
import { hexToRgb, hslToRgb, hsvToRgb, normalizeHex, rgbParts, rgbToHex } from '../core/colors.js';
import { clamp, h } from '../core/util.js';
import { t } from '../i18n/i18n.js';

const MODES = ['HEX', 'RGB', 'HSL'];
const RANGES = { RGB: [['R', 255], ['G', 255], ['B', 255]], HSL: [['H', 360], ['S', 100], ['L', 100]] };

// The colour that the fields of a mode describe, or '' when any field is empty, not a number or out of range.
export function colorFromFields(mode, texts) {
  if (mode === 'HEX') return normalizeHex(texts[0]);
  const numbers = [];
  for (const [i, [, max]] of RANGES[mode].entries()) {
    const text = String(texts[i] ?? '').trim();
    const n = Number(text);
    if (!text || !Number.isFinite(n) || n < 0 || n > max) return '';
    numbers.push(n);
  }
  return rgbToHex(mode === 'RGB' ? numbers.map(Math.round) : hslToRgb(...numbers));
}

// The texts the fields of a mode show for a colour.
export function fieldsOfColor(mode, hex, hue) {
  if (mode === 'HEX') return [hex];
  const rgb = hexToRgb(hex);
  if (mode === 'RGB') return rgb.map(String);
  const parts = rgbParts(rgb);
  return [Math.round(parts.s ? parts.hue : hue), Math.round(parts.s), Math.round(parts.l)].map(String);
}

export function colorEditor({ label = '', value = '', presets = null, recent = null, onInput = null, onApply = null } = {}) {
  const state = { color: normalizeHex(value) || '#000000', mode: 'HEX', hue: 0 };
  const takeHue = () => {
    const parts = rgbParts(hexToRgb(state.color));
    if (parts.hsvS) state.hue = Math.round(parts.hue) % 360;
  };
  takeHue();

  const modeButtons = MODES.map((mode) => h('button', {
    type: 'button', class: 'color-mode', 'aria-pressed': String(mode === state.mode),
    onClick: () => {
      setMode(mode);
      fields[0]?.focus();
    },
  }, mode));
  const swatch = (color, title) => h('button', {
    type: 'button', class: 'color-swatch', title, 'aria-label': title, dataset: { color },
    style: { '--swatch': color }, onClick: () => take(color, true),
  });
  const presetGroup = presets?.length
    ? h('div', { class: 'color-presets', role: 'group', 'aria-label': 'Cores predefinidas' },
      presets.map((p) => swatch(normalizeHex(p.color ?? p) || '#000000', p.label ?? String(p.color ?? p).toUpperCase())))
    : null;
  const slots = presets?.length ?? 12;
  const recentGroup = recent ? h('div', { class: 'color-recent', role: 'group', 'aria-label': 'Cores recentes' },
    Array.from({ length: slots }, (_, i) => (recent[i]
      ? swatch(recent[i], recent[i].toUpperCase())
      : h('span', { class: 'color-slot', 'aria-hidden': 'true' })))) : null;

  const plane = h('div', { class: 'color-plane' }, h('span', { class: 'color-plane-knob' }));
  const hueSlider = h('input', { type: 'range', class: 'color-hue', min: '0', max: '359', step: '1', 'aria-label': 'Matiz' });
  const preview = h('span', { class: 'color-preview', 'aria-hidden': 'true' });
  const fieldBox = h('div', { class: 'color-fields' });
  const apply = onApply ? h('button', { type: 'submit', class: 'primary color-apply' }, t('Aplicar cor')) : null;
  let fields = [];

  const el = h(onApply ? 'form' : 'div', { class: 'color-editor', role: 'group', 'aria-label': label },
    h('div', { class: 'color-modes', role: 'group', 'aria-label': 'Formato da cor' }, modeButtons),
    presetGroup,
    recentGroup ? h('div', { class: 'color-recent-label' }, 'Cores recentes') : null, recentGroup,
    plane, hueSlider,
    h('div', { class: 'color-row' }, preview, fieldBox, apply));
  if (onApply) {
    el.noValidate = true;
    el.addEventListener('submit', (event) => {
      event.preventDefault();
      if (!apply.disabled) onApply(state.color);
    });
  }

  function paint() {
    const parts = rgbParts(hexToRgb(state.color));
    plane.style.setProperty('--hue-color', rgbToHex(hslToRgb(state.hue, 100, 50)));
    plane.style.setProperty('--x', `${parts.hsvS * 100}%`);
    plane.style.setProperty('--y', `${(1 - parts.v) * 100}%`);
    hueSlider.value = String(state.hue);
    preview.style.background = state.color;
    for (const s of el.querySelectorAll('.color-swatch')) s.setAttribute('aria-pressed', String(s.dataset.color === state.color));
  }

  function buildFields() {
    const texts = fieldsOfColor(state.mode, state.color, state.hue);
    fields = state.mode === 'HEX'
      ? [h('input', { type: 'text', class: 'field color-hex', maxlength: '7', 'aria-label': 'HEX', spellcheck: 'false' })]
      : RANGES[state.mode].map(([name, max]) => h('input', {
        type: 'number', class: 'field color-number', min: '0', max: String(max), step: 'any', 'aria-label': name,
      }));
    fields.forEach((field, i) => {
      field.value = texts[i];
      field.addEventListener('input', typed);
    });
    fieldBox.replaceChildren(...fields);
    if (apply) apply.disabled = false;
  }

  function refreshFields() {
    const texts = fieldsOfColor(state.mode, state.color, state.hue);
    fields.forEach((field, i) => { field.value = texts[i]; });
    if (apply) apply.disabled = false;
  }

  function typed() {
    const color = colorFromFields(state.mode, fields.map((f) => f.value));
    if (!color) {
      if (apply) apply.disabled = true;
      return;
    }
    if (apply) apply.disabled = false;
    state.color = color;
    if (state.mode === 'HSL') state.hue = Math.round(Number(fields[0].value)) % 360;
    else takeHue();
    paint();
    onInput?.(state.color);
  }

  function take(color, fromSwatch = false) {
    state.color = color;
    if (fromSwatch) takeHue();
    refreshFields();
    paint();
    onInput?.(state.color);
  }

  function setMode(mode) {
    state.mode = mode;
    for (const b of modeButtons) b.setAttribute('aria-pressed', String(b.textContent === mode));
    buildFields();
  }

  const pickAt = (event) => {
    const box = plane.getBoundingClientRect();
    const s = clamp((event.clientX - box.left) / (box.width || 1), 0, 1);
    const v = 1 - clamp((event.clientY - box.top) / (box.height || 1), 0, 1);
    take(rgbToHex(hsvToRgb(state.hue, s, v)));
  };
  plane.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    plane.setPointerCapture?.(event.pointerId);
    pickAt(event);
  });
  plane.addEventListener('pointermove', (event) => {
    if (plane.hasPointerCapture?.(event.pointerId)) pickAt(event);
  });
  hueSlider.addEventListener('input', () => {
    const parts = rgbParts(hexToRgb(state.color));
    state.hue = Number(hueSlider.value);
    take(rgbToHex(hsvToRgb(state.hue, parts.hsvS, parts.v)));
  });

  buildFields();
  paint();
  return {
    el,
    focus: () => fields[0]?.focus({ preventScroll: true }),
    reset: (next, focus = false) => {
      state.color = normalizeHex(next) || '#000000';
      takeHue();
      setMode('HEX');
      paint();
      if (focus) fields[0]?.focus({ preventScroll: true });
    },
    get value() { return state.color; },
  };
}
