import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  branchEnd, documentPreset, formatOutlineCode, isNumberedTopic, newTopic, outlineCode, outlineLayout, outlineParent,
  outlineText, parseOutline, pastedOutline, relocateOutlineBranch, serializeOutline, withOutlineLayout,
} from '../../ui/js/core/outliner.js';
import { isPageDocumentRef } from '../../ui/js/core/page-operations.js';
import { outlineByLines } from './outline-by-lines.mjs';

const shape = (rows) => rows.map((r) => [r.marker, r.depth, r.text]);

test('depths follow the level stack; a paragraph resets it; a blank row leaves it alone', () => {
  const cases = [
    ['- a\n    - b\n  - c', [['-', 0, 'a'], ['-', 1, 'b'], ['-', 1, 'c']]],
    ['- a\n\t- b\n        - c', [['-', 0, 'a'], ['-', 1, 'b'], ['-', 2, 'c']]],
    ['- a\ntexto\n  - b', [['-', 0, 'a'], [null, 0, 'texto'], ['-', 0, 'b']]],
    ['- a\n\n  - b', [['-', 0, 'a'], [null, 0, ''], ['-', 1, 'b']]],
    ['1. um\n2) dois\n   + três', [['1.', 0, 'um'], ['2)', 0, 'dois'], ['+', 1, 'três']]],
    ['- a\n  segue\n\tmais\n- b', [['-', 0, 'a\nsegue\n  mais'], ['-', 0, 'b']]],
    ['par 1\npar 2\n- a\n```\n- dentro\n```', [[null, 0, 'par 1\npar 2'], ['-', 0, 'a'], [null, 0, '```\n- dentro\n```']]],
    ['-sem espaço\n---', [[null, 0, '-sem espaço\n---']]],
  ];
  for (const [text, expected] of cases) assert.deepEqual(shape(parseOutline(text)), expected, text);
  assert.deepEqual(parseOutline('- a\n\t- b').map((r) => r.columns), [0, 4]);
  assert.deepEqual(parseOutline(''), []);
  assert.deepEqual(shape(parseOutline('- a\r\n  - b\r')), [['-', 0, 'a'], ['-', 1, 'b'], [null, 0, '']]);
});

test('highlight lines, fences that do not close and wide blanks', () => {
  const highlight = '<!-- vusk:highlight -->';
  const cases = [
    [`- a\n  ${highlight}\n  ${highlight}`, [['-', 0, `a\n${highlight}`, true]]],
    [`- a\n  ${highlight}\n  segue`, [['-', 0, `a\n${highlight}\nsegue`, false]]],
    [`- a\n\t${highlight}`, [['-', 0, `a\n  ${highlight}`, false]]],
    [`    - a\n\t  ${highlight}`, [['-', 0, 'a', true]]],
    [`- \n  ${highlight}`, [['-', 0, '', true]]],
    [`- a\n  ${highlight} `, [['-', 0, `a\n${highlight} `, false]]],
    ['- ```\n  ~~~\n  ``\n  ```` \n  depois', [['-', 0, '```\n~~~\n``\n```` \ndepois', false]]],
    ['~~~~\n~~~\n- x\n~~~~~', [[null, 0, '~~~~\n~~~\n- x\n~~~~~', false]]],
    ['- ```\n  x\n  ```\n  - b', [['-', 0, '```\nx\n```', false], ['-', 1, 'b', false]]],
    ['    ```\n- a\n```', [[null, 0, '    ```', false], ['-', 0, 'a', false], [null, 0, '```', false]]],
    ['- a\n\u3000\n    - b\n\u00a0 ', [['-', 0, 'a', false], [null, 0, '\u3000', false], ['-', 1, 'b', false],
      [null, 0, '\u00a0 ', false]]],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual(parseOutline(text).map((r) => [r.marker, r.depth, r.text, r.highlight]), expected, text);
    assert.equal(serializeOutline(parseOutline(text)), text);
  }
});

test('rows agree with a plain line-by-line reading on a generated corpus, read and written', () => {
  let seed = 42;
  const pick = (list) => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return list[(seed >>> 0) % list.length];
  };
  const indents = ['', ' ', '  ', '   ', '    ', '\t', '      ', '\t  ', '        ', ' \t'];
  const markers = ['-', '+', '*', '1.', '12)', '3', '-x', '', '>', '0.'];
  const spacings = [' ', '  ', '\t', '', ' \t'];
  const contents = ['a', 'texto com palavras', '```js', '```', '~~~', '~~~~', '````', '``', ' ```', '``` ', '---',
    '<!-- vusk:highlight -->', '<!-- vusk:layout align=center width=50 -->', '', '   ', '\u00a0', '\u3000', 'x\ty',
    'fim  ', 'fim\t', '    ```', '- não', '| a |', 'ó\u2028é'];
  const fields = ({ marker, depth, text, highlight, line, columns, raw }) =>
    ({ marker, depth, text, highlight, line, columns, raw });
  for (let round = 0; round < 3000; round += 1) {
    const lines = [];
    for (let i = pick([1, 2, 3, 5, 8, 12]); i > 0; i -= 1) {
      lines.push(pick(indents) + pick(markers) + pick(spacings) + pick(contents));
    }
    const text = lines.join(pick(['\n', '\n', '\n', '\r\n', '\r'])) + pick(['', '', '\n']);
    const rows = parseOutline(text);
    assert.deepEqual(rows.map(fields), outlineByLines(text), JSON.stringify(text));
    const normal = text.replace(/\r\n?/g, '\n');
    assert.equal(serializeOutline(rows), normal, JSON.stringify(text));
    // Edited rows among unchanged ones: the runs of unchanged rows join as the rows written one by one.
    for (const row of rows) {
      const change = pick([0, 0, 0, 1, 2, 3, 4]);
      if (change === 1) row.text += pick(['!', '\nmais']);
      if (change === 2 && row.marker !== null) row.depth += 1;
      if (change === 3 && row.marker !== null) row.highlight = !row.highlight;
      if (change === 4) delete row.raw;
    }
    assert.equal(serializeOutline(rows), rows.map(outlineText).join('\n'), JSON.stringify(text));
  }
});

test('a fenced topic keeps its code lines, de-indented, until the closing fence', () => {
  const rows = parseOutline('- a\n  - ```js\n    - not a topic\n    \n      deeper\n    ```\n    continua\n  - b');
  assert.deepEqual(shape(rows), [['-', 0, 'a'], ['-', 1, '```js\n- not a topic\n\n  deeper\n```\ncontinua'],
    ['-', 1, 'b']]);
  assert.deepEqual(outlineCode(outlineLayout(rows[1].text).text.split('\ncontinua')[0]),
    { marker: '```', language: 'js', text: '- not a topic\n\n  deeper' });
  assert.equal(rows[1].raw, '  - ```js\n    - not a topic\n    \n      deeper\n    ```\n    continua');
});

test('an unchanged document is written back byte for byte', () => {
  const text = [
    '# Título', '', '1) um', '   linha dois', '   <!-- vusk:highlight -->', '\t- tab', '      continuação',
    '- ![x](media:aa.png)', '  <!-- vusk:layout align=center width=50 -->', '  <!-- vusk:highlight -->', '   ',
    '*   largo', '~~~', 'código', '~~~', '',
  ].join('\n');
  const rows = parseOutline(text);
  assert.equal(serializeOutline(rows), text);
  const [, , first, , image] = rows;
  assert.deepEqual([first.highlight, first.text], [true, 'um\nlinha dois']);
  assert.deepEqual([image.highlight, outlineLayout(image.text)], [true,
    { text: '![x](media:aa.png)', align: 'center', width: '50' }]);
});

test('changed topics are written with their prefix on every line, 2 blanks per level after a depth change', () => {
  const rows = parseOutline('- a\n      - b\n      - c');
  rows[1].text = 'b\nsegunda';
  rows[1].highlight = true;
  rows[2].depth = 2;
  assert.equal(serializeOutline(rows), '- a\n      - b\n        segunda\n        <!-- vusk:highlight -->\n    - c');
  const fresh = newTopic(1, 'x\ny', '1.');
  assert.equal(outlineText(fresh), '  1. x\n     y');
  const reread = parseOutline(serializeOutline([newTopic(0, 'p'), fresh]));
  assert.deepEqual(shape(reread), [['-', 0, 'p'], ['1.', 1, 'x\ny']]);
  assert.deepEqual([isNumberedTopic(reread[1]), isNumberedTopic(reread[0])], [true, false]);
});

test('layout lines and code fences', () => {
  assert.equal(withOutlineLayout('img', { align: 'left', width: 'auto' }), 'img');
  assert.equal(withOutlineLayout('img\n<!-- vusk:layout align=right width=25 -->', { align: 'center', width: '100' }),
    'img\n<!-- vusk:layout align=center width=100 -->');
  assert.deepEqual(outlineLayout('img\n<!-- vusk:layout align=middle width=50 -->').align, 'left');
  assert.equal(outlineCode('```\nsem fim'), null);
  assert.deepEqual(outlineCode('~~~\n\n~~~'), { marker: '~~~', language: '', text: '' });
  const code = outlineCode('```py\nx\n```');
  assert.equal(formatOutlineCode(code, 'a\n ```` \nb'), '`````py\na\n ```` \nb\n`````');
  assert.equal(formatOutlineCode(code, 'a\n``\n~~~~'), '```py\na\n``\n~~~~\n```');
  const written = outlineText(newTopic(0, formatOutlineCode(code, 'a\n````\nb')));
  assert.deepEqual(shape(parseOutline(written)), [['-', 0, '`````py\na\n````\nb\n`````']]);
});

test('pasted text becomes topics by lines or by blocks', () => {
  const cases = [
    ['\n\num\ndois\ntrês\n\n', [['-', 0, 'um'], ['-', 0, 'dois'], ['-', 0, 'três']]],
    ['par um\nsegue\n\npar dois', [['-', 0, 'par um\nsegue'], ['-', 0, 'par dois']]],
    ['1. a\n   2. b\n- c', [['1.', 0, 'a'], ['1.', 1, 'b'], ['-', 0, 'c']]],
    ['| a | b |\n| --- | --- |\n| 1 | 2 |', [['-', 0, '| a | b |\n| --- | --- |\n| 1 | 2 |']]],
    ['> citação\n> segue', [['-', 0, '> citação\n> segue']]],
    ['```\nx\ny\n```', [['-', 0, '```\nx\ny\n```']]],
  ];
  for (const [text, expected] of cases) assert.deepEqual(shape(pastedOutline(text)), expected, text);
  const [marked] = pastedOutline('- x\n  <!-- vusk:highlight -->');
  assert.equal(marked.highlight, true);
  assert.equal(marked.raw, undefined);
});

test('branch ends, parents and relocations', () => {
  const text = '- a\n  - a1\n\n  - a2\n\n- b\n  - b1\ntexto\n  - c';
  const rows = () => parseOutline(text);
  const r = rows();
  assert.deepEqual([branchEnd(r, 0), branchEnd(r, 1), branchEnd(r, 5), branchEnd(r, 8)], [4, 2, 7, 9]);
  assert.deepEqual([0, 1, 3, 6, 7, 9].map((i) => outlineParent(r, i)), [-1, 0, 0, 5, -1, -1]);
  const refused = [[0, 5, 'before'], [0, 1, 'child'], [1, 3, 'before'], [3, 1, 'after'], [0, 7, 'after'],
    [-1, 0, 'after'], [0, 0, 'child'], [6, 5, 'child']];
  for (const [from, to, position] of refused) {
    const copy = rows();
    assert.equal(relocateOutlineBranch(copy, from, to, position), false, `${from} ${position} ${to}`);
    assert.equal(serializeOutline(copy), text);
  }
  const moves = [
    [5, 0, 'before', ['b', 'b1', 'a', 'a1', '', 'a2', '', 'texto', 'c'], [0, 1, 0, 1, 0, 1, 0, 0, 0]],
    [0, 5, 'after', ['', 'b', 'b1', 'a', 'a1', '', 'a2', 'texto', 'c'], [0, 0, 1, 0, 1, 0, 1, 0, 0]],
    [6, 3, 'child', ['a', 'a1', '', 'a2', 'b1', '', 'b', 'texto', 'c'], [0, 1, 0, 1, 2, 0, 0, 0, 0]],
    [3, 0, 'before', ['a2', 'a', 'a1', '', '', 'b', 'b1', 'texto', 'c'], [0, 0, 1, 0, 0, 0, 1, 0, 0]],
  ];
  for (const [from, to, position, texts, depths] of moves) {
    const copy = rows();
    assert.equal(relocateOutlineBranch(copy, from, to, position), true, `${from} ${position} ${to}`);
    assert.deepEqual(copy.map((x) => x.text), texts);
    assert.deepEqual(copy.map((x) => x.depth), depths);
  }
});

test('document presets follow the viewport', () => {
  assert.deepEqual(documentPreset('standard', { width: 1750, height: 1040 }), { w: 790, h: 920 });
  assert.deepEqual(documentPreset('compact', { width: 875, height: 520 }), { w: 260, h: 192 });
  assert.deepEqual(documentPreset('nonsense', { width: 300, height: 100 }), { w: 216, h: 108 });
});

test('older cards name a page document only as docs/ and one .md file name', () => {
  const cases = [
    ['docs/notas.md', true], ['docs/a b.md', true], ['board.md', false], ['docs/../board.md', false],
    ['docs/sub/x.md', false], ['docs/x.txt', false], ['docs/a\\b.md', false], ['docs/c:.md', false],
    ['docs/x\0.md', false], ['/docs/x.md', false], ['docs/', false], [null, false], [42, false],
  ];
  for (const [ref, expected] of cases) assert.equal(isPageDocumentRef(ref), expected, String(ref));
});
