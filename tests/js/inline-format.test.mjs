import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  inlineUrl, inlineStyles, inlineStyleText, alignmentStyle, readAlignedLine, alignLine, selectedLines,
  inlineSelectionRange, readInlineSelection, selectionInlineStyles, formatInlineSelection,
} from '../../ui/js/core/inline-format.js';

test('addresses', () => {
  const cases = [
    [' https://Example.com/a b', false, ''],
    ['https://Example.com/a(b)', false, 'https://example.com/a%28b%29'],
    ['mailto:a@b.c', false, 'mailto:a@b.c'],
    ['example.com/x', true, 'https://example.com/x'],
    ['localhost:8080', true, 'https://localhost:8080/'],
    ['example.com', false, ''],
    ['javascript:alert(1)', true, ''],
    ['ftp://x.y', true, ''],
    ['https://', false, ''],
  ];
  for (const [value, add, expected] of cases) assert.equal(inlineUrl(value, add), expected, value);
});

test('styles and alignment', () => {
  assert.deepEqual(inlineStyles('font-style: italic; color:#AABBCC; background-color:#123; font-weight:bold'),
    { color: '#AABBCC', background: '', bold: false, italic: true });
  assert.equal(inlineStyleText({ italic: true, color: '#112233', bold: true }), 'color:#112233;font-weight:700;font-style:italic');
  assert.equal(inlineStyleText({}), '');
  assert.equal(alignmentStyle('text-align:center'), 'center');
  assert.equal(alignmentStyle('text-align: center'), '');
  assert.deepEqual(readAlignedLine('- <span style="text-align:right">x</span>'), { text: '- x', align: 'right' });
  assert.deepEqual(readAlignedLine('<span style="text-align:right"></span>'), { text: '<span style="text-align:right"></span>', align: '' });
  assert.equal(alignLine('## Title', 'center'), '## <span style="text-align:center">Title</span>');
  assert.equal(alignLine('- ', 'center'), '- ');
  assert.equal(alignLine('x', 'justify'), 'x');
});

test('selections', () => {
  assert.deepEqual(selectedLines('ab\ncd\nef', 4, 6), [3, 5]);
  assert.deepEqual(selectedLines('ab\ncd\nef', 0, 3), [0, 2]);
  const link = 'see [label](https://e.com/) end';
  assert.deepEqual(inlineSelectionRange(link, 5, 10), [4, 27]);
  const span = '<span style="color:#ff0000">[x](https://e.com/)</span>';
  assert.deepEqual(inlineSelectionRange(span, 29, 30), [0, span.length]);
  assert.deepEqual(inlineSelectionRange('plain', 1, 3), [1, 3]);
});

test('reading and writing the formats of a selection', () => {
  assert.deepEqual(readInlineSelection('<span style="color:#ff0000">[a \\[1\\]](https://e.com/)</span>'),
    { text: 'a [1]', bold: false, italic: false, color: '#ff0000', background: '', url: 'https://e.com/' });
  assert.deepEqual(readInlineSelection('***x***'), { text: 'x', bold: true, italic: true, color: '', background: '', url: '' });
  assert.deepEqual(readInlineSelection('**a*b**').bold, false);
  assert.deepEqual(selectionInlineStyles('**a**\n\n- **b**'), { bold: true, italic: false, color: '', background: '', url: '' });
  assert.equal(selectionInlineStyles('**a**\nb').bold, null);
  assert.equal(formatInlineSelection('**a**', { italic: true }), '<span style="font-weight:700;font-style:italic">a</span>');
  assert.equal(formatInlineSelection('- [x] a [b]\n\n<span style="text-align:center">c</span>', { url: 'e.com' }),
    '- [x] [a \\[b\\]](https://e.com/)\n\n<span style="text-align:center">[c](https://e.com/)</span>');
  assert.equal(formatInlineSelection('<span style="color:#ff0000">a</span>', { color: '' }), 'a');
});
