// Colour texts of colour cards: the stored form of a typed colour and the text colour that reads on it.
const HEX = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

export function normalizeHex(text) {
  const m = HEX.exec(String(text ?? '').trim());
  if (!m) return '';
  const digits = m[1].length === 3 ? [...m[1]].map((d) => d + d).join('') : m[1];
  return `#${digits.toLowerCase()}`;
}

function luminance(hex) {
  const channel = (at) => {
    const c = Number.parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

// Black or white, whichever contrasts more with the colour.
export function contrastingTextColor(color) {
  const hex = normalizeHex(color);
  if (!hex) return '#000000';
  const l = luminance(hex);
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? '#000000' : '#ffffff';
}
