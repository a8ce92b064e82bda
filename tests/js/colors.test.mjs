import './memory-storage.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { contrastingTextColor, normalizeHex } from '../../ui/js/core/colors.js';
import { applyObjectColor, borderColorHistory, rememberBorderColor } from '../../ui/js/canvas/colors.js';
import { cardColor } from '../../ui/js/cards/board-link-color.js';

test('normalizeHex doubles short forms, lower-cases and refuses anything else', () => {
  const cases = [[' #ABC ', '#aabbcc'], ['5B8DEF', '#5b8def'], ['#abcd', ''], ['#12345g', ''], ['', ''], [null, ''],
    ['##abc', ''], ['abc', '#aabbcc'], ['  #FfF ', '#ffffff'], ['#12345', ''], ['#ggg', ''], [undefined, '']];
  for (const [text, want] of cases) assert.equal(normalizeHex(text), want, String(text));
  assert.equal(cardColor('not a colour'), '#5b8def');
  assert.equal(cardColor('#ABC'), '#aabbcc');
});

test('contrastingTextColor picks black on light colours and white on dark ones', () => {
  const cases = [['#ffffff', '#000000'], ['#ffff00', '#000000'], ['#000000', '#ffffff'], ['#5b8def', '#000000'],
    ['#1e120c', '#ffffff'], ['#1d3a8a', '#ffffff'], ['#555555', '#ffffff'], ['nonsense', '#ffffff']];
  for (const [color, text] of cases) assert.equal(contrastingTextColor(color), text, color);
});

test('applyObjectColor: custom colours normalised into --c, palette keys kept, anything else none', () => {
  const el = () => {
    const props = new Map();
    return { dataset: {}, props, style: { setProperty: (k, v) => props.set(k, v), removeProperty: (k) => props.delete(k) } };
  };
  const cases = [['#FF0000', '#ff0000', '#ff0000'], ['red', 'red', undefined], ['Red', '', undefined],
    ['#abcd', '', undefined], [undefined, '', undefined]];
  for (const [value, data, c] of cases) {
    const e = el();
    e.style.setProperty('--c', 'stale');
    applyObjectColor(e, value);
    assert.deepEqual([e.dataset.color, e.props.get('--c')], [data, c], String(value));
  }
});

test('recent border colours: at most 12, no repeats, a repeat moves to the front, junk dropped', () => {
  localStorage.setItem('vusk:border-colors:v1', JSON.stringify(['#ABC', 'x', 1]));
  assert.deepEqual(borderColorHistory(), ['#aabbcc']);
  for (let i = 0; i < 13; i++) rememberBorderColor(`#0000${String(i).padStart(2, '0')}`);
  assert.equal(borderColorHistory().length, 12);
  rememberBorderColor('#000005');
  rememberBorderColor('nonsense');
  const list = borderColorHistory();
  assert.deepEqual([list.length, list[0], list.filter((c) => c === '#000005').length], [12, '#000005', 1]);
  localStorage.setItem('vusk:border-colors:v1', '{oops');
  assert.deepEqual(borderColorHistory(), []);
});

test('border model: styles, colours and kinds read leniently; new page cards draw one of the eight colours', async () => {
  const { cardBorderColor, pageBorderStyle, PAGE_BORDER_COLORS, randomPageBorderColor, supportsBlockBorder, borderPalette } =
    await import('../../ui/js/core/page-border.js');
  const styles = [[undefined, 'solid'], ['double', 'double'], ['Dashed', 'solid'], ['dotted', 'dotted']];
  for (const [value, want] of styles) assert.equal(pageBorderStyle({ props: { borderStyle: value } }), want, String(value));
  const colors = [['#AbCdEf', '#AbCdEf'], ['#abc', ''], ['red', ''], [undefined, '']];
  for (const [value, want] of colors) assert.equal(cardBorderColor({ props: { borderColor: value } }), want, String(value));
  assert.deepEqual(['note', 'alarm', 'board', 'hex-color', 'image'].map(supportsBlockBorder), [true, true, false, false, false]);
  assert.deepEqual([0, 0.5, 0.99999].map((r) => randomPageBorderColor(() => r)),
    [PAGE_BORDER_COLORS[0], PAGE_BORDER_COLORS[4], PAGE_BORDER_COLORS[7]]);
  const palette = borderPalette(null);
  assert.deepEqual([palette.length, palette[0], palette[11]],
    [12, { label: 'Vermelho', color: '#e5645f' }, { label: 'Ardósia', color: '#8793a7' }]);
});
