// The plain cards' shadow at 100 %: each theme's `--shadow` painted once into a small nine-slice template that the
// cards draw as a border image. WebKit's CPU painting blurs every box-shadow anew, most of the first frame of a
// page of cards; the template gives the same pixels. At any other zoom the cards keep their box-shadow, which
// a scaled template would not match.

// The template: a card's corner radius, the room outside it for the blur, and the slice width in CSS pixels.
export const SHADOW_RADIUS = 8;
export const SHADOW_ROOM = 8;
export const SHADOW_SLICE = 24;
const THEMES = ['dark', 'light'];

// "0 1px 3px rgba(…)" into its offsets, blur and colour; null for anything else (inset, a spread, a list).
export function parseShadow(text) {
  const parts = String(text ?? '').trim().match(/\([^)]*\)|[^\s(]+(?:\([^)]*\))?/g) ?? [];
  const lengths = [];
  const rest = [];
  for (const part of parts) {
    const length = /^(-?\d*\.?\d+)(px)?$/.exec(part);
    if (length && (length[2] || Number(length[1]) === 0)) lengths.push(Number(length[1]));
    else rest.push(part);
  }
  if (rest.length !== 1 || rest[0] === 'inset' || lengths.length < 2 || lengths.length > 4) return null;
  if (lengths.length === 4 && lengths[3] !== 0) return null;
  const [x, y, blur = 0] = lengths;
  // The blur reaches about three standard deviations, half the blur radius each, past the shape.
  const reach = Math.max(Math.abs(x), Math.abs(y)) + 1.5 * blur;
  if (blur < 0 || reach > SHADOW_ROOM || SHADOW_ROOM + SHADOW_RADIUS + reach > SHADOW_SLICE) return null;
  return { x, y, blur, color: rest[0] };
}

// A data URL of the shadow around a card, outside its rounded edge only, at `scale` device pixels a CSS pixel.
export function shadowTemplate(shadow, scale, doc = document) {
  const side = 2 * SHADOW_SLICE + 8;
  const canvas = doc.createElement('canvas');
  canvas.width = canvas.height = side * scale;
  const ctx = canvas.getContext('2d');
  if (!ctx?.roundRect) return '';
  ctx.scale(scale, scale);
  const box = side - 2 * SHADOW_ROOM;
  // The shape is drawn out of the canvas and only its shadow falls in, as a box-shadow is painted.
  const away = side * 4;
  ctx.shadowColor = shadow.color;
  ctx.shadowBlur = shadow.blur * scale;
  ctx.shadowOffsetX = (shadow.x + away) * scale;
  ctx.shadowOffsetY = shadow.y * scale;
  ctx.beginPath();
  ctx.roundRect(SHADOW_ROOM - away, SHADOW_ROOM, box, box, SHADOW_RADIUS);
  ctx.fill();
  ctx.shadowColor = 'transparent';
  ctx.globalCompositeOperation = 'destination-out';
  ctx.beginPath();
  ctx.roundRect(SHADOW_ROOM, SHADOW_ROOM, box, box, SHADOW_RADIUS);
  ctx.fill();
  return canvas.toDataURL('image/png');
}

function themeShadow(theme) {
  const probe = document.createElement('div');
  probe.dataset.theme = theme;
  probe.hidden = true;
  document.body.append(probe);
  const value = getComputedStyle(probe).getPropertyValue('--shadow');
  probe.remove();
  return parseShadow(value);
}

// Paints the templates for the screen's pixel ratio and switches the viewport to them while the board is painted
// at 100 %; gives the function that takes each new painted zoom.
export function installCardShadows(viewport, paintedZoom = 1) {
  const root = document.documentElement;
  let ready = false;
  let scale = 0;
  let zoom = paintedZoom;
  const paint = () => {
    scale = globalThis.devicePixelRatio || 1;
    ready = Number.isInteger(scale);
    for (const theme of THEMES) {
      const shadow = ready && themeShadow(theme);
      const url = shadow ? shadowTemplate(shadow, scale) : '';
      if (url) root.style.setProperty(`--card-shadow-${theme}`, `url("${url}")`);
      else ready = false;
    }
    if (!ready) for (const theme of THEMES) root.style.removeProperty(`--card-shadow-${theme}`);
  };
  const apply = () => viewport.toggleAttribute('data-card-shadow', ready && zoom === 1);
  try {
    paint();
  } catch {
    ready = false;
  }
  apply();
  // A window moved to a screen of another pixel ratio needs templates at that ratio.
  const watch = () => {
    globalThis.matchMedia?.(`(resolution: ${scale}dppx)`)?.addEventListener?.('change', () => {
      paint();
      apply();
      watch();
    }, { once: true });
  };
  watch();
  return (painted) => {
    zoom = Number(painted);
    apply();
  };
}
