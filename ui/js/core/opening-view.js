// The camera a page gets when it opens without a remembered one, and the view of a title's section.

// The camera never shows more than this many screen pixels of board above the top banner.
export const BANNER_TOP_INSET = 8;

const VIEWPORT_MARGIN = 48;
const EMPTY_VIEW = Object.freeze({ x: 72, y: 72, zoom: 1 });

// The banner card with the smallest y, ties broken by the smallest x; null without banners.
export function topBanner(cards) {
  let best = null;
  for (const c of cards || []) {
    if (c.type !== 'banner') continue;
    if (!best || c.y < best.y || (c.y === best.y && c.x < best.x)) best = c;
  }
  return best;
}

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return (v[Math.floor((v.length - 1) / 2)] + v[Math.floor(v.length / 2)]) / 2;
}

// The closed rectangle of viewport centres that show the card.
function admissible(card, width, height) {
  const sx = card.w <= width ? (width - card.w) / 2 : width / 2;
  const sy = card.h <= height ? (height - card.h) / 2 : height / 2;
  const cx = card.x + card.w / 2;
  const cy = card.y + card.h / 2;
  return { left: cx - sx, right: cx + sx, top: cy - sy, bottom: cy + sy };
}

const contains = (r, x, y) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;

// The centre of the viewport that shows the most cards, nearest their median centre on ties.
export function densestCentre(cards, width, height) {
  const p = { x: median(cards.map((c) => c.x + c.w / 2)), y: median(cards.map((c) => c.y + c.h / 2)) };
  const rects = cards.map((c) => admissible(c, width, height));
  let best = { x: p.x, y: p.y, count: rects.filter((r) => contains(r, p.x, p.y)).length, dist: 0 };
  if (best.count < rects.length) {
    const xs = [];
    const seen = new Set();
    for (const x of [p.x, ...rects.flatMap((r) => [r.left, r.right])]) {
      if (!seen.has(x)) {
        seen.add(x);
        xs.push(x);
      }
    }
    // Along each candidate x, the tops, the median's y and the bottoms are walked in the order of y; at one y
    // tops come first and bottoms last. Two steps alike are the same event, so this is one order only.
    const tops = new Float64Array(rects.length);
    const bottoms = new Float64Array(rects.length);
    for (const x of xs) {
      let n = 0;
      for (const r of rects) {
        if (x < r.left || x > r.right) continue;
        tops[n] = r.top;
        bottoms[n] = r.bottom;
        n += 1;
      }
      const t = tops.subarray(0, n).sort();
      const b = bottoms.subarray(0, n).sort();
      let i = 0;
      let j = 0;
      let centre = true;
      let count = 0;
      while (j < n || centre) {
        let y;
        let step;
        if (i < n && (!centre || t[i] <= p.y) && t[i] <= b[j]) {
          y = t[i++];
          step = 1;
        } else if (centre && (j >= n || p.y <= b[j])) {
          y = p.y;
          step = 0;
          centre = false;
        } else {
          y = b[j++];
          step = -1;
        }
        if (step > 0) count++;
        const dist = (x - p.x) ** 2 + (y - p.y) ** 2;
        if (count > best.count || (count === best.count && dist < best.dist)) best = { x, y, count, dist };
        if (step < 0) count--;
      }
    }
  }
  const visible = cards.filter((_, i) => contains(rects[i], best.x, best.y));
  const vr = visible.map((c) => admissible(c, width, height));
  const x1 = Math.min(...visible.map((c) => c.x));
  const y1 = Math.min(...visible.map((c) => c.y));
  const x2 = Math.max(...visible.map((c) => c.x + c.w));
  const y2 = Math.max(...visible.map((c) => c.y + c.h));
  const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
  return {
    x: clamp((x1 + x2) / 2, Math.max(...vr.map((r) => r.left)), Math.min(...vr.map((r) => r.right))),
    y: clamp((y1 + y2) / 2, Math.max(...vr.map((r) => r.top)), Math.min(...vr.map((r) => r.bottom))),
  };
}

// {x, y, zoom} for a page opened without a remembered camera.
export function openingView(cards, width, height) {
  const banner = topBanner(cards);
  if (banner) {
    return { x: width / 2 - (banner.x + banner.w / 2), y: BANNER_TOP_INSET - banner.y, zoom: 1 };
  }
  const objects = (cards || []).filter((c) => c.type !== 'arrow' && c.w > 0 && c.h > 0);
  if (!objects.length) return { ...EMPTY_VIEW };
  const content = objects.filter((c) => c.type !== 'frame');
  const centre = densestCentre(
    content.length ? content : objects,
    Math.max(1, width - VIEWPORT_MARGIN),
    Math.max(1, height - VIEWPORT_MARGIN),
  );
  return { x: width / 2 - centre.x, y: height / 2 - centre.y, zoom: 1 };
}

const SECTION_MARGIN = 24;
const SKIPPED_IN_SECTION = new Set(['arrow', 'banner', 'divider', 'frame']);

// {x, y}: the camera at this zoom that shows a title card with the section below it.
export function titleSectionView(title, cards, width, height, zoom) {
  const gap = 32 / zoom;
  const near = (cards || []).filter(
    (c) => c !== title && c.id !== title.id && c.w > 0 && c.h > 0 && c.y >= title.y + title.h - 8 / zoom &&
      c.y < title.y + height / zoom && c.x < title.x + title.w + gap && c.x + c.w > title.x - gap,
  );
  const end = Math.min(Infinity, ...near.filter((c) => c.type === 'title').map((c) => c.y));
  const content = near.filter((c) => c.y < end && !SKIPPED_IN_SECTION.has(c.type) && c.type !== 'title');
  const boxes = [title, ...content];
  const bx1 = Math.min(...boxes.map((c) => c.x));
  const bx2 = Math.max(...boxes.map((c) => c.x + c.w));
  const by2 = Math.max(...boxes.map((c) => c.y + c.h));
  const titleX = width / 2 - (title.x + title.w / 2) * zoom;
  const sectionX = width / 2 - ((bx1 + bx2) / 2) * zoom;
  const shift = Math.max(0, (width - title.w * zoom) / 2 - SECTION_MARGIN);
  const inset = Math.max(SECTION_MARGIN, Math.min(0.24 * height, height - SECTION_MARGIN - (by2 - title.y) * zoom));
  return { x: Math.min(Math.max(sectionX, titleX - shift), titleX + shift), y: inset - title.y * zoom };
}
