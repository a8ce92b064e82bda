// Colour texts: hex normalisation, the text colour that reads best on a background, object colours on an element.

// "#abc", "ABC", " #AABBCC " → "#aabbcc"; anything else → "".
export function normalizeHex(text) {
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(String(text ?? '').trim());
  if (!m) return '';
  const digits = m[1].toLowerCase();
  return `#${digits.length === 3 ? [...digits].map((d) => d + d).join('') : digits}`;
}

function luminance(hex) {
  const channel = (i) => {
    const c = Number.parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

// Black or white, whichever contrasts more with the colour (WCAG relative luminance).
export function contrastingTextColor(color) {
  const hex = normalizeHex(color) || '#000000';
  const l = luminance(hex);
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? '#000000' : '#ffffff';
}

// A palette key goes into data-color (the style sheet maps it to --c); a custom colour also sets --c itself.
export function applyObjectColor(el, value) {
  const text = String(value ?? '');
  const hex = text.startsWith('#') ? normalizeHex(text) : '';
  if (hex) {
    el.dataset.color = hex;
    el.style.setProperty('--c', hex);
    return;
  }
  el.dataset.color = /^[a-z]+$/.test(text) ? text : '';
  el.style.removeProperty('--c');
}

// ---- Conversions of the colour editor (channels 0..255, hue in degrees, saturation and lightness 0..100) ----

export function hexToRgb(hex) {
  const n = normalizeHex(hex) || '#000000';
  return [1, 3, 5].map((at) => Number.parseInt(n.slice(at, at + 2), 16));
}

export const rgbToHex = (rgb) => `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;

export function hslToRgb(h, s, l) {
  const sat = s / 100;
  const light = l / 100;
  const k = (n) => (n + h / 30) % 12;
  const a = sat * Math.min(light, 1 - light);
  const f = (n) => light - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1));
  return [f(0), f(8), f(4)].map((c) => Math.round(c * 255));
}

// Hue (0 for greys), HSL saturation and lightness, HSV saturation and value, from the usual formulas.
export function rgbParts(rgb) {
  const [r, g, b] = rgb.map((c) => c / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const delta = max - min;
  let hue = 0;
  if (delta) {
    if (max === r) hue = 60 * (((g - b) / delta) % 6);
    else if (max === g) hue = 60 * ((b - r) / delta + 2);
    else hue = 60 * ((r - g) / delta + 4);
  }
  if (hue < 0) hue += 360;
  const lightness = (max + min) / 2;
  const hslSat = delta ? delta / (1 - Math.abs(2 * lightness - 1)) : 0;
  return { hue, s: hslSat * 100, l: lightness * 100, hsvS: max ? delta / max : 0, v: max };
}

// A point of the saturation/brightness plane (HSV) in the editor's hue, as RGB.
export function hsvToRgb(hue, s, v) {
  const l = v * (1 - s / 2);
  const sl = l === 0 || l === 1 ? 0 : (v - l) / Math.min(l, 1 - l);
  return hslToRgb(hue, sl * 100, l * 100);
}

// What a CSS variable shows under an element, as "#rrggbb" ('' when it cannot be read).
export function shownColor(host, variable) {
  const probe = host.ownerDocument.createElement('span');
  probe.style.color = `var(${variable})`;
  probe.style.display = 'none';
  host.append(probe);
  const rgb = getComputedStyle(probe).color.match(/[\d.]+/g) ?? [];
  probe.remove();
  return rgb.length < 3 ? '' : rgbToHex(rgb.slice(0, 3).map(Number));
}
