import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openingView, titleSectionView, topBanner, densestCentre } from '../../ui/js/core/opening-view.js';

const card = (id, type, x, y, w, h) => ({ id, type, x, y, w, h, props: {} });

test('opening view', () => {
  assert.deepEqual(openingView([], 1000, 800), { x: 72, y: 72, zoom: 1 });
  assert.deepEqual(openingView([card('a', 'arrow', 0, 0, 50, 50)], 1000, 800), { x: 72, y: 72, zoom: 1 });
  const banners = [card('b2', 'banner', 0, 500, 400, 100), card('b1', 'banner', -100, 500, 200, 100)];
  assert.equal(topBanner(banners).id, 'b1');
  assert.deepEqual(openingView(banners, 1000, 800), { x: 500, y: 8 - 500, zoom: 1 });
  // Only frames: the frames are centred.
  assert.deepEqual(openingView([card('f', 'frame', 0, 0, 200, 100)], 1000, 800), { x: 400, y: 350, zoom: 1 });
  // All visible: the bounding box's centre.
  assert.deepEqual(openingView([card('a', 'note', 0, 0, 100, 100), card('b', 'note', 200, 0, 100, 100)], 1000, 800),
    { x: 350, y: 350, zoom: 1 });
});

test('two clusters too far apart: the larger one, then the one nearer the median', () => {
  const left = [card('a', 'note', 0, 0, 100, 100), card('b', 'note', 120, 0, 100, 100)];
  const right = [card('c', 'note', 5000, 0, 100, 100)];
  const c = densestCentre([...left, ...right], 900, 700);
  assert.ok(c.x < 300, `centre ${c.x} should show the left cluster`);
  const two = [card('p', 'note', 0, 0, 100, 100), card('q', 'note', 5000, 0, 100, 100), card('r', 'note', 5100, 0, 100, 100), card('s', 'note', 100, 0, 100, 100)];
  const d = densestCentre(two, 900, 700);
  assert.ok(Number.isFinite(d.x) && Number.isFinite(d.y));
});

test('title section view', () => {
  const title = card('t', 'title', 0, 0, 400, 60);
  const body = card('n', 'note', 0, 80, 400, 300);
  const nextTitle = card('t2', 'title', 0, 400, 400, 60);
  const after = card('m', 'note', 0, 480, 400, 300);
  const view = titleSectionView(title, [title, body, nextTitle, after], 1000, 1000, 1);
  assert.deepEqual(view, { x: 300, y: 240 });
  // A section too tall for 24% pushes the title up, never above 24 pixels.
  const tall = card('n', 'note', 0, 80, 400, 5000);
  assert.equal(titleSectionView(title, [title, tall], 1000, 1000, 1).y, 24);
});

// The sweep as first written, one sorted list of events per candidate x: the answers must not move.
function densestCentreByEvents(cards, width, height) {
  const median = (values) => {
    const v = [...values].sort((a, b) => a - b);
    return (v[Math.floor((v.length - 1) / 2)] + v[Math.floor(v.length / 2)]) / 2;
  };
  const admissible = (c) => {
    const sx = c.w <= width ? (width - c.w) / 2 : width / 2;
    const sy = c.h <= height ? (height - c.h) / 2 : height / 2;
    return { left: c.x + c.w / 2 - sx, right: c.x + c.w / 2 + sx, top: c.y + c.h / 2 - sy, bottom: c.y + c.h / 2 + sy };
  };
  const contains = (r, x, y) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  const p = { x: median(cards.map((c) => c.x + c.w / 2)), y: median(cards.map((c) => c.y + c.h / 2)) };
  const rects = cards.map(admissible);
  let best = { x: p.x, y: p.y, count: rects.filter((r) => contains(r, p.x, p.y)).length, dist: 0 };
  if (best.count < rects.length) {
    for (const x of new Set([p.x, ...rects.flatMap((r) => [r.left, r.right])])) {
      const events = [{ y: p.y, step: 0 }];
      for (const r of rects) if (x >= r.left && x <= r.right) events.push({ y: r.top, step: 1 }, { y: r.bottom, step: -1 });
      events.sort((a, b) => a.y - b.y || b.step - a.step);
      let count = 0;
      for (const e of events) {
        if (e.step > 0) count++;
        const dist = (x - p.x) ** 2 + (e.y - p.y) ** 2;
        if (count > best.count || (count === best.count && dist < best.dist)) best = { x, y: e.y, count, dist };
        if (e.step < 0) count--;
      }
    }
  }
  const visible = cards.filter((_, i) => contains(rects[i], best.x, best.y));
  const vr = visible.map(admissible);
  const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
  return {
    x: clamp((Math.min(...visible.map((c) => c.x)) + Math.max(...visible.map((c) => c.x + c.w))) / 2,
      Math.max(...vr.map((r) => r.left)), Math.min(...vr.map((r) => r.right))),
    y: clamp((Math.min(...visible.map((c) => c.y)) + Math.max(...visible.map((c) => c.y + c.h))) / 2,
      Math.max(...vr.map((r) => r.top)), Math.min(...vr.map((r) => r.bottom))),
  };
}

test('the densest view is the one the plain sweep finds, on grids, piles and scattered pages', () => {
  let seed = 7;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  // Coarse steps make ties in x and y; huge cards are wider or taller than the view.
  const pages = [
    Array.from({ length: 120 }, (_, i) => card(`g${i}`, 'note', (i % 12) * 260, Math.floor(i / 12) * 200, 240, 180)),
    Array.from({ length: 40 }, (_, i) => card(`p${i}`, 'note', 500, 300, 100 + (i % 3) * 50, 80)),
  ];
  for (let n = 0; n < 150; n += 1) {
    pages.push(Array.from({ length: 1 + Math.floor(random() * 60) }, (_, i) => card(`r${i}`, 'note',
      Math.round(random() * 40) * 50 - 800, Math.round(random() * 30) * 50 - 600,
      random() < 0.1 ? 2000 : 40 + Math.round(random() * 6) * 40, random() < 0.1 ? 1500 : 40 + Math.round(random() * 5) * 40)));
  }
  for (const cards of pages) {
    for (const [width, height] of [[1232, 692], [400, 300]]) {
      assert.deepEqual(densestCentre(cards, width, height), densestCentreByEvents(cards, width, height));
    }
  }
});
