// The non-destructive crop of image cards: its stored value, the pixels it keeps, the clip's style values,
// the card size that keeps the image's scale, and the clipboard's PNG limits. No DOM here.

export const IMAGE_FRAME_MAT = 8;
export const IMAGE_FRAME_TITLE = 34;
export const CLIPBOARD_SIDE = 8192;
export const CLIPBOARD_PIXELS = 24_000_000;

export function imageInset(card) {
  return card?.type === 'image-frame' ? 2 + IMAGE_FRAME_MAT : 1;
}

export function imageFrameHeader(card) {
  return card?.type === 'image-frame' && String(card.props?.imageTitle ?? '').trim() ? IMAGE_FRAME_TITLE : 0;
}

// Four finite fractions 0 … 1 with right > left and bottom > top; the whole image counts as no crop.
export function readImageCrop(value) {
  if (typeof value !== 'string' || !value.trim()) return null;
  const parts = value.split(',');
  if (parts.length !== 4) return null;
  const numbers = parts.map((part) => (part.trim() === '' ? Number.NaN : Number(part)));
  if (numbers.some((n) => !Number.isFinite(n) || n < 0 || n > 1)) return null;
  const [left, top, right, bottom] = numbers;
  if (right <= left || bottom <= top) return null;
  if (left === 0 && top === 0 && right === 1 && bottom === 1) return null;
  return numbers;
}

export function naturalSize(img) {
  const w = Number(img?.naturalWidth ?? img?.width) || 0;
  const h = Number(img?.naturalHeight ?? img?.height) || 0;
  return { w: w > 0 && Number.isFinite(w) ? w : 0, h: h > 0 && Number.isFinite(h) ? h : 0 };
}

export function cropPixels(img, crop = [0, 0, 1, 1]) {
  const { w, h } = naturalSize(img);
  const [left, top, right, bottom] = crop ?? [0, 0, 1, 1];
  return { x: left * w, y: top * h, w: (right - left) * w, h: (bottom - top) * h };
}

// The clip's style values for a crop inside a box of the given ratio, or null to show the image whole
// (also for an image without a natural size, such as an SVG without one, which would give NaN).
export function imageClipStyle(crop, natural, boxRatio) {
  const fractions = Array.isArray(crop) ? crop : readImageCrop(crop);
  if (!fractions || !(natural?.w > 0) || !(natural?.h > 0)) return null;
  const ratio = Number.isFinite(boxRatio) && boxRatio > 0 ? boxRatio : 1;
  const [left, top, right, bottom] = fractions;
  const w = right - left;
  const h = bottom - top;
  const relative = (w * natural.w) / (h * natural.h * ratio);
  return {
    '--crop-width': `${Math.min(100, relative * 100)}%`,
    '--crop-height': `${Math.min(100, 100 / relative)}%`,
    '--image-width': `${100 / w}%`,
    '--image-height': `${100 / h}%`,
    '--image-left': `${(-left / w) * 100}%`,
    '--image-top': `${(-top / h) * 100}%`,
  };
}

export function imageBoxRatio(card) {
  const inset = imageInset(card);
  return Math.max(1, card.w - 2 * inset) / Math.max(1, card.h - 2 * inset - imageFrameHeader(card));
}

function baseSize(value) {
  const parts = String(value ?? '').split(',').map(Number);
  return parts.length === 2 && parts.every((n) => Number.isFinite(n) && n > 0) ? parts : null;
}

// Resizes the card so the image keeps its scale when a crop is applied or removed. The area before the first
// crop is remembered, so removing the crop gives exactly that area back.
export function resizeForImageCrop(card, crop, img, minimum = { w: 1, h: 1 }) {
  const props = (card.props ??= {});
  const padding = 2 * imageInset(card);
  const header = imageFrameHeader(card);
  const available = [Math.max(1, card.w - padding), Math.max(1, card.h - padding - header)];
  const base = baseSize(props.cropBaseSize);
  const next = readImageCrop(crop);
  let area;
  if (next) {
    const previous = cropPixels(img, base ? readImageCrop(props.crop) ?? undefined : undefined);
    const target = cropPixels(img, next);
    if (!(previous.w > 0) || !(previous.h > 0) || !(target.w > 0) || !(target.h > 0)) {
      area = available;
    } else {
      const scale = Math.min(available[0] / previous.w, available[1] / previous.h);
      area = [target.w * scale, target.h * scale];
    }
    if (!base) props.cropBaseSize = `${available[0]},${available[1]}`;
  } else {
    area = base ?? available;
    delete props.cropBaseSize;
  }
  card.w = Math.max(minimum?.w ?? 1, Math.round(area[0]) + padding);
  card.h = Math.max(minimum?.h ?? 1, Math.round(area[1]) + padding) + header;
  return { w: card.w, h: card.h };
}

// A crop rectangle of the dialog as the stored value: 6 decimals, or '' when it is no crop.
export function cropValue(rect) {
  const value = rect.map((n) => String(Number(n.toFixed(6)))).join(',');
  return readImageCrop(value) ? value : '';
}

// The PNG header's width and height, or null for anything that is not a PNG of at least 24 bytes.
export function pngSize(bytes) {
  if (!bytes || bytes.length < 24) return null;
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (!signature.every((b, i) => bytes[i] === b)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { w: view.getUint32(16), h: view.getUint32(20) };
}

export function pngFitsClipboard(size) {
  return Boolean(size) && size.w <= CLIPBOARD_SIDE && size.h <= CLIPBOARD_SIDE && size.w * size.h <= CLIPBOARD_PIXELS;
}

export function clipboardScale(w, h) {
  if (!(w > 0) || !(h > 0)) return 1;
  return Math.min(1, CLIPBOARD_SIDE / w, CLIPBOARD_SIDE / h, Math.sqrt(CLIPBOARD_PIXELS / (w * h)));
}

// A PNG for the clipboard: an uncropped PNG within the limits as it is, anything else decoded, cropped and
// scaled down to at most 8192 on a side and 24,000,000 pixels.
export async function clipboardImagePng(blob, crop) {
  const fractions = readImageCrop(crop);
  if (!fractions && (blob.type === 'image/png' || !blob.type)) {
    const head = new Uint8Array(await blob.slice(0, 24).arrayBuffer());
    if (pngFitsClipboard(pngSize(head))) return blob;
  }
  const bitmap = await createImageBitmap(blob);
  try {
    const area = cropPixels({ naturalWidth: bitmap.width, naturalHeight: bitmap.height }, fractions ?? undefined);
    const scale = clipboardScale(area.w, area.h);
    const w = Math.max(1, Math.round(area.w * scale));
    const h = Math.max(1, Math.round(area.h * scale));
    const canvas = new OffscreenCanvas(w, h);
    canvas.getContext('2d').drawImage(bitmap, area.x, area.y, area.w, area.h, 0, 0, w, h);
    return await canvas.convertToBlob({ type: 'image/png' });
  } finally {
    bitmap.close?.();
  }
}
