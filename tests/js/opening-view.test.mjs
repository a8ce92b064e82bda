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
