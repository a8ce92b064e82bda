import './memory-storage.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { exportBounds, exportFrame, exportStyles, FAR_APART, NO_STYLES } from '../../ui/js/canvas/export-png.js';

const card = (x, y, w, h, extra = {}) => ({ id: `c_${x}_${y}`, type: 'note', x, y, w, h, ...extra });

test('the picture frames the cards with a margin and is drawn at most twice, 8192 a side and 24 MP', () => {
  const cases = [
    { name: 'no cards', cards: [], frame: { left: 0, top: 0, width: 800, height: 460, pixelWidth: 1600, pixelHeight: 920 } },
    { name: 'one card at 0,0', cards: [card(0, 0, 100, 50)],
      frame: { left: -36, top: -36, width: 172, height: 122, pixelWidth: 344, pixelHeight: 244 } },
    { name: 'a tiny card keeps 96 a side', cards: [card(10.5, 10.5, 1, 1)],
      frame: { left: -26, top: -26, width: 96, height: 96, pixelWidth: 192, pixelHeight: 192 } },
    { name: 'a wide page', cards: [card(0, 0, 20000 - 72, 200 - 72)], frame: { width: 20000, height: 200, pixelWidth: 8192 } },
    { name: 'non-finite values are left out', cards: [card(0, 0, 100, 50), card(Number.NaN, Infinity, 5, 5)],
      frame: { left: -36, top: -36, width: 172, height: 122 } },
  ];
  for (const { name, cards, frame } of cases) {
    const got = exportFrame(cards);
    for (const [key, value] of Object.entries(frame)) assert.equal(got[key], value, `${name}: ${key}`);
    assert.ok(got.pixelWidth <= 8192 && got.pixelHeight <= 8192 && got.pixelWidth * got.pixelHeight <= 24e6, name);
  }
  const big = exportFrame([card(0, 0, 5000, 5000)]);
  assert.ok(big.pixelWidth * big.pixelHeight <= 24e6 && big.pixelWidth > 4800);
});

test('arrows count by the points they are drawn through, and far-apart cards are refused', () => {
  const a = card(0, 0, 100, 100, { id: 'a' });
  const b = card(400, 0, 100, 100, { id: 'b' });
  const arrow = { id: 'r', type: 'arrow', x: 0, y: 0, w: 1, h: 1, props: { from: 'a', to: 'b', points: '[]' } };
  const withArrow = exportBounds([a, b, arrow]);
  assert.deepEqual(withArrow, exportBounds([a, b]));
  const orphan = { id: 'o', type: 'arrow', x: 90000, y: 90000, w: 10, h: 10, props: { from: 'a', to: 'gone' } };
  assert.deepEqual(exportBounds([a, orphan]), exportBounds([a]));
  assert.deepEqual(exportBounds([orphan]), { left: 0, top: 0, width: 800, height: 460 });
  assert.throws(() => exportFrame([card(0, 0, 10, 10), card(16_000_001, 0, 10, 10)]), { message: FAR_APART });
  assert.throws(() => exportFrame([card(-(2 ** 60), 0, 10, 10)]), { message: FAR_APART });
});

test('the sheets are fetched once and a failed fetch is tried again next time', async () => {
  const doc = { querySelectorAll: () => [{ href: 'css/a.css' }, { href: 'css/b.css' }] };
  let fail = true;
  const fetched = [];
  const fetcher = async (href) => {
    fetched.push(href);
    return { ok: !(fail && href.endsWith('b.css')), text: async () => `/* ${href} */` };
  };
  await assert.rejects(exportStyles(doc, fetcher), { message: NO_STYLES });
  fail = false;
  assert.equal(await exportStyles(doc, fetcher), '/* css/a.css */\n/* css/b.css */');
  await exportStyles(doc, fetcher);
  assert.equal(fetched.length, 4);
});
