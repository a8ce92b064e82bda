// Media references and the page's helpers around the content-addressed store under .vusk/media/.

// Finds references inside any text. JavaScript's \b is ASCII-only, so a non-ASCII letter right after the
// extension still ends a match here (the native scanner treats it as part of the word).
export const MEDIA_REFERENCE_PATTERN = /media:[a-f0-9]{64}\.[a-z0-9]{1,8}\b/g;

const WHOLE_REFERENCE = /^media:([a-f0-9]{64})\.([a-z0-9]{1,8})$/;

export const audioMimes = Object.freeze({
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  ogg: 'audio/ogg',
  oga: 'audio/ogg',
  opus: 'audio/ogg',
  webm: 'audio/webm',
  flac: 'audio/flac',
});

export const AUDIO_LIMIT = 24 * 1024 * 1024;
export const AUDIO_ACCEPT = Object.keys(audioMimes).map((ext) => '.' + ext).join(',');

const IMAGE_TYPES = new Set(['image', 'image-frame', 'banner']);

// The store path of a text that is exactly one media reference, else null.
export function mediaPath(text = '') {
  const m = WHOLE_REFERENCE.exec(String(text ?? ''));
  if (!m) return null;
  return `.vusk/media/${m[1].slice(0, 2)}/${m[1]}.${m[2]}`;
}

// Every reference inside a text, in order, repeats kept.
export function mediaReferences(text) {
  if (text == null || text === '') return [];
  return Array.from(String(text).matchAll(MEDIA_REFERENCE_PATTERN), (m) => m[0]);
}

export function audioExtension(name = '') {
  const text = String(name ?? '');
  const dot = text.lastIndexOf('.');
  return (dot < 0 ? text : text.slice(dot + 1)).toLowerCase();
}

export function audioMime(name) {
  const ext = audioExtension(name);
  return Object.hasOwn(audioMimes, ext) ? audioMimes[ext] : '';
}

function documentLanguage() {
  const lang = typeof document !== 'undefined' ? document.documentElement?.lang : '';
  return lang || 'pt-BR';
}

// Sizes stop at MiB on purpose: a five-gigabyte file reads "5.120 MiB".
export function mediaSize(bytes) {
  let value = Number(bytes);
  if (!Number.isFinite(value)) value = 0;
  const units = ['B', 'KiB', 'MiB'];
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  let formatted;
  try {
    formatted = new Intl.NumberFormat(documentLanguage(), { maximumFractionDigits: 1 }).format(value);
  } catch {
    formatted = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 }).format(value);
  }
  return `${formatted} ${units[unit]}`;
}

export function isImageType(kind) {
  return IMAGE_TYPES.has(kind);
}

// GIFs count as animated without looking; a WebP only when its extended header sets the animation flag.
export async function isAnimatedImage(blob) {
  if (!blob) return false;
  if (blob.type === 'image/gif') return true;
  if (blob.type !== 'image/webp') return false;
  const head = new Uint8Array(await blob.slice(12, 21).arrayBuffer());
  if (head.length < 9) return false;
  const chunk = String.fromCharCode(head[0], head[1], head[2], head[3]);
  return chunk === 'VP8X' && (head[8] & 0x02) !== 0;
}

// A still frame of a loaded (possibly animated) image, at most 1024 pixels on its longer side. Where the
// web view cannot encode WebP the canvas hands back another still format, which serves the same purpose.
export async function makeMotionFrame(img) {
  const naturalW = img?.naturalWidth || img?.width || 0;
  const naturalH = img?.naturalHeight || img?.height || 0;
  if (!naturalW || !naturalH) return null;
  const scale = Math.min(1, 1024 / Math.max(naturalW, naturalH));
  const w = Math.max(1, Math.round(naturalW * scale));
  const h = Math.max(1, Math.round(naturalH * scale));
  try {
    if (typeof OffscreenCanvas !== 'undefined') {
      const canvas = new OffscreenCanvas(w, h);
      const g = canvas.getContext('2d');
      if (!g) return null;
      g.drawImage(img, 0, 0, w, h);
      return (await canvas.convertToBlob({ type: 'image/webp', quality: 0.9 })) || null;
    }
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext('2d');
    if (!g) return null;
    g.drawImage(img, 0, 0, w, h);
    return await new Promise((resolve) => canvas.toBlob((b) => resolve(b || null), 'image/webp', 0.9));
  } catch {
    return null;
  }
}
