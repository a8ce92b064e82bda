import { test } from 'node:test';
import assert from 'node:assert/strict';
import { registerBuiltins } from '../../ui/js/cards/builtins.js';
import { registerCardType } from '../../ui/js/core/registry.js';
import { formatSourceOf, paintFormat } from '../../ui/js/canvas/format-painter.js';
import { colorFromFields, fieldsOfColor } from '../../ui/js/dialogs/color-picker.js';

registerBuiltins({ registerCardType, registerTool: () => {} });

const card = (type, w, h, props = {}) => ({ id: `${type}-${w}`, type, x: 0, y: 0, w, h, props });

test('size copies are clamped to the target kind; drawings give no size', () => {
  const note = formatSourceOf(card('note', 100, 20));
  const rating = card('rating', 300, 80);
  assert.deepEqual(paintFormat(note, rating, 'size'), { size: true, colors: false });
  assert.deepEqual([rating.w, rating.h], [210, 52]);
  const button = card('button-mark', 200, 44);
  paintFormat(formatSourceOf(card('note', 400, 300)), button, 'both');
  assert.deepEqual([button.w, button.h], [400, 44]);
  assert.equal(formatSourceOf(card('draw', 60, 60)).size, null);
  const titled = card('image-frame', 100, 100, { imageTitle: 'Legenda' });
  paintFormat(formatSourceOf(card('note', 10, 10)), titled, 'size');
  assert.deepEqual([titled.w, titled.h], [64, 98]);
  const doc = card('doc', 400, 400, { docSize: 'x' });
  paintFormat(note, doc, 'size');
  assert.equal(doc.props.docSize, undefined);
});

test('colour copies: a page card gives a hex-color card only its colour; borders go to kinds that take them', () => {
  const page = formatSourceOf(card('board', 240, 96, { color: 'red', borderColor: '#112233' }));
  const hex = card('hex-color', 144, 72);
  assert.deepEqual(paintFormat(page, hex, 'colors'), { size: false, colors: true });
  assert.deepEqual(hex.props, { color: 'red' });
  const note = card('note', 288, 192, { color: 'blue', borderColor: '#ffffff' });
  paintFormat(page, note, 'both');
  assert.deepEqual([note.w, note.props.color, note.props.borderColor], [240, 'red', '#112233']);
  const plain = formatSourceOf(card('note', 288, 192));
  paintFormat(plain, note, 'colors');
  assert.deepEqual(note.props, {});
  const sampled = { root: '/w', color: '#a1b2c3' };
  const other = card('todo', 288, 96, { borderColor: '#000000' });
  paintFormat(sampled, other, 'eyedropper');
  assert.deepEqual(other.props, { color: '#a1b2c3', borderColor: '#000000' });
});

test('colour editor fields: HSL and RGB build colours, anything out of range builds none', () => {
  const cases = [
    ['HSL', ['0', '100', '50'], '#ff0000'], ['HSL', ['120', '100', '25'], '#008000'], ['HSL', ['361', '0', '0'], ''],
    ['RGB', ['255', '0', '16.4'], '#ff0010'], ['RGB', ['256', '0', '0'], ''], ['RGB', ['', '0', '0'], ''],
    ['RGB', ['x', '0', '0'], ''], ['HEX', [' #ABC '], '#aabbcc'], ['HEX', ['#abcd'], ''],
  ];
  for (const [mode, texts, want] of cases) assert.equal(colorFromFields(mode, texts), want, `${mode} ${texts}`);
  assert.deepEqual(fieldsOfColor('HSL', '#ff0000', 0), ['0', '100', '50']);
  assert.deepEqual(fieldsOfColor('HSL', '#808080', 200), ['200', '0', '50']);
  assert.deepEqual(fieldsOfColor('RGB', '#5b8def', 0), ['91', '141', '239']);
});
