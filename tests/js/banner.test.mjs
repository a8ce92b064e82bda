import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bannerFit, bannerPositionValue, readBannerPosition, sidePalette } from '../../ui/js/cards/banner.js';

const pixels = (paint) => {
  const data = new Uint8ClampedArray(32 * 25 * 4);
  for (let y = 0; y < 25; y++) for (let x = 0; x < 32; x++) data.set(paint(x, y), (y * 32 + x) * 4);
  return data;
};
const stops = (gradient) => gradient.replace(/^linear-gradient\(to bottom, |\)$/g, '').split(/, (?=rgb)/);

test('side palettes: a solid red edge gives opaque red stops, a transparent edge gives stops of opacity 0', () => {
  const red = sidePalette(pixels(() => [255, 0, 0, 255]), 'left');
  assert.deepEqual(stops(red.edge), ['rgb(255 0 0 / 1) 10%', 'rgb(255 0 0 / 1) 30%', 'rgb(255 0 0 / 1) 50%',
    'rgb(255 0 0 / 1) 70%', 'rgb(255 0 0 / 1) 90%']);
  assert.match(stops(red.accent)[0], /^rgb\(255 0 0 \/ 1\) 10%$/);
  // Transparent on the right, opaque blue on the left: each side reads its own columns.
  const half = pixels((x) => (x < 16 ? [0, 0, 255, 255] : [0, 0, 0, 0]));
  const right = sidePalette(half, 'right');
  assert.ok(stops(right.edge).every((s) => s.startsWith('rgb(0 0 0 / 0) ')), right.edge);
  assert.ok(stops(right.accent).every((s) => / \/ 0\) /.test(s)), right.accent);
  assert.match(stops(sidePalette(half, 'left').edge)[2], /^rgb\(0 0 255 \/ 1\) 50%$/);
});

test('banner positions: the centre is stored as nothing, extremes as 0 or 1, six decimals at most', () => {
  const cases = [[{ x: 0.5, y: 0.5 }, ''], [{ x: 0, y: 0.5 }, '0,0.5'], [{ x: 1, y: 0.25 }, '1,0.25'],
    [{ x: 0.1234567, y: 0.5000004 }, '0.123457,0.5'], [{ x: 0.5000001, y: 0.4999999 }, '']];
  for (const [pos, want] of cases) assert.equal(bannerPositionValue(pos), want, JSON.stringify(pos));
  assert.deepEqual(readBannerPosition('2,-1'), { x: 1, y: 0 });
  assert.deepEqual(readBannerPosition('nonsense'), { x: 0.5, y: 0.5 });
  assert.deepEqual(readBannerPosition(undefined), { x: 0.5, y: 0.5 });
});

test('fitting covers the card: the image of the card\'s ratio cannot move, a wide one overflows sideways', () => {
  const same = bannerFit({ x: 0, y: 0, w: 600, h: 400 }, { w: 600, h: 400 }, { w: 300, h: 200 });
  assert.deepEqual([same.scale, same.overflow], [0.5, { x: 0, y: 0 }]);
  const wide = bannerFit({ x: 0, y: 0, w: 4000, h: 1000 }, { w: 4000, h: 1000 }, { w: 800, h: 320 });
  assert.deepEqual([wide.scale, wide.overflow, wide.size], [0.32, { x: 480, y: 0 }, { w: 1280, h: 320 }]);
});
