import { test } from 'node:test';
import assert from 'node:assert/strict';
import { barPlacement, conversionTypes, convertedCard, resizedText } from '../../ui/js/canvas/selection-bar.js';

const V = { left: 0, top: 0, right: 1000, bottom: 800 };
const rect = (left, top, right, bottom) => ({ left, top, right, bottom });

test('the bar goes above when there is room, else below; the drawer needs 128 more; clamps keep 6 px inside', () => {
  const cases = [
    // selection, bar width, row height, drawer open → side, x, y, room for the panel
    [rect(400, 300, 600, 400), 200, 36, false, { side: 'above', x: 400, y: 290, available: 236 }],
    [rect(400, 40, 600, 140), 200, 36, false, { side: 'below', x: 400, y: 150, available: 596 }],
    [rect(400, 150, 600, 250), 200, 36, false, { side: 'above', x: 400, y: 140, available: 86 }],
    [rect(400, 150, 600, 250), 200, 36, true, { side: 'below', x: 400, y: 260, available: 486 }],
    [rect(400, 200, 600, 300), 200, 36, true, { side: 'above', x: 400, y: 190, available: 136 }],
    [rect(900, 300, 1000, 400), 200, 36, false, { side: 'above', x: 794, y: 290, available: 236 }],
    [rect(-50, 300, 20, 400), 200, 36, false, { side: 'above', x: 6, y: 290, available: 236 }],
    // Wider than the viewport: the upper bound wins, so the right edge stays inside.
    [rect(400, 300, 600, 400), 1200, 36, false, { side: 'above', x: -206, y: 290, available: 236 }],
    // A selection filling the view: the bar stays inside at the bottom.
    [rect(0, -100, 1000, 900), 200, 36, false, { side: 'above', x: 400, y: 54, available: 0 }],
  ];
  for (const [S, bw, row, drawer, expected] of cases) {
    assert.deepEqual(barPlacement(S, V, bw, row, drawer), expected, JSON.stringify([S, bw, drawer]));
  }
});

const sizes = {
  image: { size: { w: 288, h: 192 }, minSize: { w: 48, h: 48 } },
  'image-frame': { size: { w: 304, h: 208 }, minSize: { w: 64, h: 64 } },
  banner: { size: { w: 288, h: 192 }, minSize: { w: 48, h: 48 }, maxSize: { h: 320 } },
  bookmark: { size: { w: 432, h: 168 }, minSize: { w: 252, h: 144 } },
  'button-mark': { size: { w: 248, h: 44 }, minSize: { w: 104, h: 42 }, maxSize: { h: 44 } },
  note: { size: { w: 288, h: 192 }, minSize: { w: 96, h: 72 } },
  title: { size: { w: 360, h: 112 }, minSize: { w: 120, h: 64 } },
};
const kinds = (type) => sizes[type];
const card = (type, w, h, props = {}) => ({ id: 'c', type, x: 0, y: 0, w, h, props, body: '' });
const size = (c) => [c.type, c.w, c.h];

test('conversion carries sizes over and back', () => {
  const frame = card('image-frame', 378, 258, { src: 'media:x.png' });
  const image = convertedCard(frame, 'image', kinds);
  assert.deepEqual(size(image), ['image', 360, 240]);
  assert.deepEqual(size(convertedCard(image, 'image-frame', kinds)), ['image-frame', 378, 258]);
  const titled = card('image-frame', 378, 292, { imageTitle: 'Vista' });
  assert.deepEqual(size(convertedCard(titled, 'image', kinds)), ['image', 360, 240]);
  assert.deepEqual(size(convertedCard({ ...image, props: { imageTitle: 'Vista' } }, 'image-frame', kinds)), ['image-frame', 378, 292]);

  const banner = convertedCard(image, 'banner', kinds);
  assert.deepEqual([...size(banner), banner.props.imageHeight], ['banner', 360, 240, '240']);
  const back = convertedCard({ ...banner, h: 120 }, 'image', kinds);
  assert.deepEqual([...size(back), back.props.imageHeight], ['image', 360, 240, undefined]);

  const bookmark = card('bookmark', 432, 168, { url: 'https://a.b' });
  const mark = convertedCard(bookmark, 'button-mark', kinds);
  assert.deepEqual([...size(mark), mark.props.bookmarkWidth, mark.props.bookmarkHeight], ['button-mark', 248, 44, '432', '168']);
  const restored = convertedCard(mark, 'bookmark', kinds);
  assert.deepEqual([...size(restored), restored.props.bookmarkWidth], ['bookmark', 432, 168, undefined]);
  assert.deepEqual(size(convertedCard(card('button-mark', 248, 44, { url: 'x' }), 'bookmark', kinds)), ['bookmark', 432, 168]);
  // The new kind's minimum and maximum still hold.
  assert.deepEqual(size(convertedCard(card('note', 60, 40), 'title', kinds)), ['title', 120, 64]);
  assert.deepEqual(size(convertedCard(card('image', 400, 600), 'banner', kinds)), ['banner', 400, 320]);
});

test('conversion targets: the other kinds of the group, a table for a table note, none when refused', () => {
  const table = (text) => (/^\|.*\|$/m.test(text) ? { rows: [] } : null);
  const cases = [
    [card('note', 10, 10), ['text', 'title', 'todo', 'quote']],
    [{ ...card('note', 10, 10), body: '| a | b |\n|---|---|' }, ['text', 'title', 'todo', 'quote', 'table']],
    [card('note', 10, 10, { locked: 'true' }), []],
    [card('image', 10, 10), ['image-frame', 'banner']],
    [card('bookmark', 10, 10), []],
    [card('bookmark', 10, 10, { url: 'https://a.b' }), ['button-mark']],
    [card('frame', 10, 10), []],
  ];
  for (const [c, expected] of cases) assert.deepEqual(conversionTypes(c, { tableFromMarkdown: table }), expected, c.type);
});

test('text sizes step within s to xl, grow to the step height unless a frame or locked', () => {
  const cases = [
    [card('note', 100, 40, { size: 'xl' }), 1, { size: 'xl', h: 96 }],
    [card('text', 100, 40), 1, { size: 'l', h: 72 }],
    [card('note', 100, 40), 1, { size: 'm', h: 56 }],
    [card('note', 100, 40), -1, { size: 's', h: 48 }],
    [card('text', 100, 200, { size: 'l' }), -1, { size: 'm', h: 200 }],
    [card('frame', 100, 40), 1, { size: 'l', h: 40 }],
    [card('text', 100, 40, { locked: 'true' }), 1, { size: 'l', h: 40 }],
  ];
  for (const [c, step, expected] of cases) assert.deepEqual(resizedText(c, step), expected, JSON.stringify(c.props) + c.type);
});
