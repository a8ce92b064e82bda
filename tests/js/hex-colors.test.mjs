import { test } from 'node:test';
import assert from 'node:assert/strict';
import { contrastingTextColor, normalizeHex } from '../../ui/js/core/hex-colors.js';
import { cardColor } from '../../ui/js/cards/board-link-color.js';

test('colours are stored as # and six lower-case digits; anything else is no colour', () => {
  const cases = [['abc', '#aabbcc'], ['#5B8DEF', '#5b8def'], ['  #FfF ', '#ffffff'], ['#12345', ''], ['#ggg', ''],
    ['', ''], [undefined, '']];
  for (const [text, hex] of cases) assert.equal(normalizeHex(text), hex, String(text));
  assert.equal(cardColor('not a colour'), '#5b8def');
  assert.equal(cardColor('#ABC'), '#aabbcc');
});

test('the text on a colour is black or white, whichever contrasts more', () => {
  const cases = [['#ffffff', '#000000'], ['#000000', '#ffffff'], ['#5b8def', '#000000'], ['#1d3a8a', '#ffffff'],
    ['#ffff00', '#000000'], ['#555555', '#ffffff']];
  for (const [color, text] of cases) assert.equal(contrastingTextColor(color), text, color);
});
