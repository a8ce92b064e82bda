import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  isOutlineMedia, outlineBookmark, outlineBookmarkRow, outlineImage, outlineImageLine, outlineLabel, slashChoices,
} from '../../ui/js/cards/outliner-content.js';

const REF = `media:${'ab'.repeat(32)}.png`;

test('labels are escaped on writing and read back as the same alt', () => {
  assert.equal(outlineLabel('  a]b\r\n\nc\\d [x] '), 'a\\]b c\\\\d \\[x\\]');
  for (const alt of ['a]b', 'x\\y', '[z]', '']) assert.equal(outlineImage(outlineImageLine(alt, REF)).alt, alt);
});

test('image and bookmark rows are recognised; anything else stays Markdown', () => {
  const cases = [
    [outlineImageLine('foto', REF), true],
    [`${outlineImageLine('foto', REF)}\n<!-- vusk:layout align=center width=50 -->`, true],
    ['![foto](media:abc.png)', false],
    [`![foto](${REF}) depois`, false],
    [`![a]b](${REF})`, false],
    ['> [Título](https://example.com/)', true],
    ['> [Título](https://example.com/)\n> descrição', true],
    ['> [Título](https://example.com/)\nsem aspas', false],
    ['> [](https://example.com/)', false],
    ['> [T](ftp://example.com/)', false],
    ['texto', false],
  ];
  for (const [text, expected] of cases) assert.equal(isOutlineMedia(text), expected, text);
  const row = outlineBookmarkRow('https://example.com/a', { title: 'Ex [1]', description: ' um\n  dois ' }, REF);
  assert.equal(row, `> [Ex \\[1\\]](https://example.com/a)\n> um dois\n> ![](${REF})`);
  assert.deepEqual(outlineBookmark(row), { title: 'Ex \\[1\\]', address: 'https://example.com/a', details: ['um dois'],
    image: { alt: '', reference: REF } });
  assert.equal(outlineBookmarkRow('https://example.com/', {}), '> [example.com](https://example.com/)');
});

test('the slash query filters the commands', () => {
  const ids = (value) => slashChoices(value)?.map((c) => c.id) ?? null;
  const cases = [['/', ['link', 'bookmark', 'image', 'code']], ['/ima', ['image']], ['/fav', ['bookmark']],
    ['/xyz', []], ['/lin', ['link']], ['/CÓDIGO', ['code']], ['/prévia', ['bookmark']], ['texto', null],
    ['/a1', null], ['x/ima', null]];
  for (const [value, expected] of cases) assert.deepEqual(ids(value), expected, value);
});
