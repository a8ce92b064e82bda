import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clipboardImagePng, clipboardScale, cropValue, imageClipStyle, imageFrameHeader, imageInset, pngFitsClipboard,
  pngSize, readImageCrop, resizeForImageCrop,
} from '../../ui/js/core/image-crop.js';

test('a crop is four fractions within 0 … 1 that keep some area and are not the whole image', () => {
  const cases = [
    ['0.1,0.2,0.9,0.8', [0.1, 0.2, 0.9, 0.8]],
    [' 0 , 0 , 0.5 , 1 ', [0, 0, 0.5, 1]],
    ['0,0,1,1', null],
    ['0.5,0,0.5,1', null],
    ['0.6,0,0.5,1', null],
    ['0,0.5,1,0.2', null],
    ['0,0,1.1,1', null],
    ['-0.1,0,1,1', null],
    ['0,0,1', null],
    ['0,0,1,1,1', null],
    ['0,,1,1', null],
    ['a,0,1,1', null],
    ['Infinity,0,1,1', null],
    ['', null],
    [undefined, null],
  ];
  for (const [value, expected] of cases) assert.deepEqual(readImageCrop(value), expected, String(value));
});

test('the frame has a 10 px inset and a 34 px title bar only with a non-blank title', () => {
  assert.equal(imageInset({ type: 'image' }), 1);
  assert.equal(imageInset({ type: 'banner' }), 1);
  assert.equal(imageInset({ type: 'image-frame' }), 10);
  assert.equal(imageFrameHeader({ type: 'image-frame', props: { imageTitle: 'Praia' } }), 34);
  assert.equal(imageFrameHeader({ type: 'image-frame', props: { imageTitle: '   ' } }), 0);
  assert.equal(imageFrameHeader({ type: 'image', props: { imageTitle: 'Praia' } }), 0);
});

test('the clip takes the crop aspect inside the box and shifts the image so the crop shows', () => {
  const natural = { w: 400, h: 200 };
  // The left half of a 2:1 image is square; in a square box it fills the clip.
  assert.deepEqual(imageClipStyle('0,0,0.5,1', natural, 1), {
    '--crop-width': '100%', '--crop-height': '100%', '--image-width': '200%', '--image-height': '100%',
    '--image-left': '0%', '--image-top': '0%',
  });
  // The right half shown in a 2:1 box: half as wide as the box, shifted left by its whole width.
  const right = imageClipStyle('0.5,0,1,1', natural, 2);
  assert.equal(right['--crop-width'], '50%');
  assert.equal(right['--crop-height'], '100%');
  assert.equal(right['--image-left'], '-100%');
  assert.equal(imageClipStyle('0,0,1,1', natural, 1), null);
  // Without a natural size (an SVG without one) the image is shown whole, never with NaN or Infinity.
  assert.equal(imageClipStyle('0,0,0.5,0.5', { w: 0, h: 0 }, 1), null);
  assert.equal(imageClipStyle('0,0,0.5,0.5', { w: 100, h: 0 }, 1), null);
  const odd = imageClipStyle('0,0,0.5,0.5', natural, Number.NaN);
  assert.ok(Object.values(odd).every((v) => Number.isFinite(Number.parseFloat(v))));
});

test('a first crop saves the image area and removing it restores that area exactly', () => {
  const img = { naturalWidth: 600, naturalHeight: 400 };
  const card = { type: 'image', w: 302, h: 202, props: {} };
  resizeForImageCrop(card, '0,0,0.5,1', img, { w: 48, h: 48 });
  assert.equal(card.props.cropBaseSize, '300,200');
  // The left half at the same scale: 150 × 200 plus the 1 px inset on each side.
  assert.deepEqual([card.w, card.h], [152, 202]);
  card.props.crop = '0,0,0.5,1';
  resizeForImageCrop(card, '0,0,0.25,0.5', img, { w: 48, h: 48 });
  assert.deepEqual([card.w, card.h], [77, 102]);
  assert.equal(card.props.cropBaseSize, '300,200', 'a later crop keeps the first base size');
  card.props.crop = '0,0,0.25,0.5';
  resizeForImageCrop(card, '', img, { w: 48, h: 48 });
  assert.deepEqual([card.w, card.h], [302, 202]);
  assert.equal('cropBaseSize' in card.props, false);
});

test('a framed image with a title keeps its title bar outside the image area', () => {
  const img = { naturalWidth: 300, naturalHeight: 200 };
  const card = { type: 'image-frame', w: 320, h: 254, props: { imageTitle: 'Praia' } };
  resizeForImageCrop(card, '0,0,0.5,0.5', img, { w: 64, h: 64 });
  assert.equal(card.props.cropBaseSize, '300,200');
  assert.deepEqual([card.w, card.h], [170, 154]);
  resizeForImageCrop(card, '', img, { w: 64, h: 64 });
  assert.deepEqual([card.w, card.h], [320, 254]);
});

test('a size below the minimum is raised to it; an unreadable base size is not used', () => {
  const img = { naturalWidth: 1000, naturalHeight: 1000 };
  const card = { type: 'image', w: 102, h: 102, props: { cropBaseSize: 'x,10' } };
  resizeForImageCrop(card, '0,0,0.1,0.1', img, { w: 48, h: 48 });
  assert.deepEqual([card.w, card.h], [48, 48]);
  assert.equal(card.props.cropBaseSize, '100,100');
});

test('the crop dialog stores six decimals and nothing for the whole image', () => {
  assert.equal(cropValue([0.1234567, 0, 0.9, 1]), '0.123457,0,0.9,1');
  assert.equal(cropValue([0, 0, 1, 1]), '');
  assert.equal(cropValue([0.0000001, 0, 1, 1]), '');
});

function pngHeader(w, h) {
  const bytes = new Uint8Array(24);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, w);
  view.setUint32(20, h);
  return bytes;
}

test('an uncropped PNG within 8192 a side and 24,000,000 pixels goes to the clipboard as it is', async () => {
  const cases = [[8192, 2929, true], [8192, 2930, false], [8193, 100, false], [1, 1, true]];
  for (const [w, h, kept] of cases) {
    assert.equal(pngFitsClipboard(pngSize(pngHeader(w, h))), kept, `${w} × ${h}`);
  }
  const blob = new Blob([pngHeader(8192, 2929)], { type: 'image/png' });
  assert.equal(await clipboardImagePng(blob, ''), blob);
  assert.equal(pngSize(pngHeader(10, 10).slice(0, 23)), null);
  assert.equal(pngSize(new Uint8Array(24)), null);
  // Re-encoding keeps within both limits.
  for (const [w, h] of [[8192, 2930], [8193, 100], [20000, 20000]]) {
    const s = clipboardScale(w, h);
    const [rw, rh] = [Math.round(w * s), Math.round(h * s)];
    assert.ok(rw <= 8192 && rh <= 8192 && rw * rh <= 24_000_000 * 1.001, `${w} × ${h}`);
  }
  assert.equal(clipboardScale(100, 100), 1);
});
