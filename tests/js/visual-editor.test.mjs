import { test } from 'node:test';
import assert from 'node:assert/strict';
import { editorLineHtml, editorSource } from '../../ui/js/editor/editor-source.js';
import { editorHistory } from '../../ui/js/editor/history.js';
import {
  listContinuation, listSelectionOffset, renumberAfterListDeletion, taskShortcut,
} from '../../ui/js/editor/lists.js';
import { changedRange } from '../../ui/js/editor/visual-editor.js';
import { chooseCaret } from '../../ui/js/editor/inline-editor.js';
import { alignRawLines, formatBarPlacement, formatPalette } from '../../ui/js/editor/text-format.js';

const nest = (n, inner) => '<span style="color:#112233">'.repeat(n) + inner + '</span>'.repeat(n);

test('the field shows the text without its syntax', () => {
  const cases = [
    ['Um **negrito** e *itálico*', 'Um negrito e itálico'],
    ['***ambos*** ~~riscado~~', 'ambos riscado'],
    ['[rótulo](https://example.com) e [[Página]]', 'rótulo e [[Página]]'],
    ['`co*de*` \\* \\[', '`co*de*` * ['],
    ['<span style="color:#aa3037;font-weight:700">cor</span>', 'cor'],
    ['<span style="color: #aa3037">cor</span>', '<span style="color: #aa3037">cor</span>'],
    ['[x](ftp://a.b) * solto * **a*b**', '[x](ftp://a.b) * solto * **ab*'],
    ['- <span style="text-align:center">meio</span>', '- meio'],
    ['```\n**cru**\n```', '```\n**cru**\n```'],
    [nest(12, 'fundo'), 'fundo'],
    [nest(13, 'fundo'), nest(13, 'fundo')],
  ];
  for (const [source, visible] of cases) assert.equal(editorSource(source).text, visible, source);
});

test('replacing visible text writes the source', () => {
  const bold = 'Um **negrito** aqui';
  const cases = [
    // typing inside bold stays bold; right after the closing asterisks it does not
    [bold, 5, 5, 'X', 'Um **neXgrito** aqui'],
    [bold, 10, 10, 'X', 'Um **negrito**X aqui'],
    [bold, 3, 3, 'X', 'Um X**negrito** aqui'],
    // deleting the whole bold word removes its markers
    [bold, 3, 10, '', 'Um  aqui'],
    // typed text in a link label is escaped; the label's end is outside the link
    ['[ab](https://e.com)', 1, 1, '[', '[a\\[b](https://e.com)'],
    ['[ab](https://e.com)', 2, 2, 'c', '[ab](https://e.com)c'],
    // a line break splits an aligned line into two aligned lines
    ['<span style="text-align:right">ab</span>', 1, 1, '\n', '<span style="text-align:right">a</span>\n<span style="text-align:right">b</span>'],
    // over several lines at once, keeping the markers of cut nodes
    ['**um**\ndois\n*três*', 1, 11, '', '**u***s*'],
    ['```\n**x**\n```', 5, 5, 'y', '```\n*y*x**\n```'],
  ];
  for (const [source, from, to, typed, want] of cases) {
    assert.equal(editorSource(source).replace(from, to, typed), want, `${source} [${from},${to}) ← ${typed}`);
  }
});

test('formatting, alignment, slices and case changes', () => {
  const link = editorSource('[abcd](https://e.com)');
  assert.equal(link.format(1, 3, { bold: true }),
    '[a](https://e.com)<span style="font-weight:700">[bc](https://e.com/)</span>[d](https://e.com)');
  assert.equal(link.slice(1, 3), '[bc](https://e.com)');
  assert.equal(editorSource('**palavra**').format(0, 7, { color: '#aa3037' }),
    '<span style="color:#aa3037;font-weight:700">palavra</span>');
  // a selection ending at a line's start does not touch that line; code lines are never aligned
  const lines = editorSource('um\ndois\n```\nx\n```');
  assert.equal(lines.format(0, 3, { italic: true }), '<span style="font-style:italic">um</span>\ndois\n```\nx\n```');
  assert.equal(lines.align(0, 14, 'center'),
    '<span style="text-align:center">um</span>\n<span style="text-align:center">dois</span>\n```\nx\n```');
  assert.equal(editorSource('<span style="text-align:right">a</span>\nb').alignment(0, 3), null);
  assert.equal(editorSource('<span style="text-align:right">a</span>\n\n<span style="text-align:right">b</span>').alignment(0, 4), 'right');
  const mixed = editorSource('olá **mundo** [[página]] `code`');
  assert.deepEqual(mixed.toggleCase(0, 27), { source: 'OLÁ **MUNDO** [[página]] `code`', end: 27 });
  assert.equal(editorSource('ABC').toggleCase(0, 3).source, 'abc');
  assert.equal(editorSource('straße').toggleCase(0, 6).end, 7);
});

test('the mirror is built from escaped parts only', () => {
  const html = editorLineHtml(editorSource('<img src=x onerror=1> **<b>** [a<i>](https://e.com) #aabbcc').lines[0].nodes);
  assert.ok(!/<img|<b>|<i>/.test(html), html);
  assert.match(html, /<strong>&lt;b&gt;<\/strong>/);
  assert.match(html, /<span class="editor-link">a&lt;i&gt;<\/span>/);
  assert.match(html, /class="hex-color"/);
  assert.equal(editorLineHtml(editorSource('- **a**b').lines[0].nodes, 2), '<strong>a</strong>b');
  assert.equal(editorSource('plain #12 text').decorated, false);
  assert.equal(editorSource('plain #123 text').decorated, true);
});

// A quadratic parse of these takes many minutes: the timeout stops a run that would hang, with room for a
// loaded machine (the parse's speed itself is measured in bench/visual-editor.bench.mjs).
test('hostile text builds the model and stays plain', { timeout: 120000 }, () => {
  const hostile = ['*'.repeat(100000), '[['.repeat(50000), '<span style="color:#000000">'.repeat(4000),
    nest(5000, 'x'), '[a](b'.repeat(20000), '*a'.repeat(50000), '`'.repeat(100000)];
  for (const text of hostile) {
    const model = editorSource(text);
    assert.ok(model.text.length > 0, text.slice(0, 12));
  }
});

test('unchanged lines keep their parsed nodes', () => {
  const first = editorSource('**a**\n**b**');
  const next = editorSource('**a**\n**b** c', { previous: first });
  assert.equal(next.lines[0], first.lines[0]);
  assert.notEqual(next.lines[1], first.lines[1]);
});

test('renumbering after a deletion', () => {
  const cases = [
    ['1. a\n2. b\n3. c', '1. a\n3. c', '1. a\n2. c'],
    ['1. a\n2. b\n3. c\n4. d', '1. a\n4. d', '1. a\n2. d'],
    ['1. a\n2. b\n3. c', '2. b\n3. c', '1. b\n2. c'],
    // depths: a tab counts four blanks; entering a shallower depth drops the deeper counter
    ['1. a\n\t1. x\n\t2. y\n\t3. z\n2. b', '1. a\n\t1. x\n\t3. z\n2. b', '1. a\n\t1. x\n\t2. z\n2. b'],
    ['1. a\n    1. x\n2. b\n3. c\n    1. y', '1. a\n    1. x\n3. c\n    1. y', '1. a\n    1. x\n2. c\n    1. y'],
    // an empty item joined with the next keeps one number
    ['1. a\n2. \n3. b\n4. c', '1. a\n2. 3. b\n4. c', '1. a\n2. b\n3. c'],
    // inside a fence nothing is renumbered
    ['```\n1. a\n2. b\n3. c\n```', '```\n1. a\n3. c\n```', '```\n1. a\n3. c\n```'],
    // no ordered item went: unchanged
    ['1. ab\n2. c', '1. a\n2. c', '1. a\n2. c'],
    ['9. a\n10. b\n11. c', '9. a\n11. c', '9. a\n10. c'],
  ];
  for (const [before, after, want] of cases) assert.equal(renumberAfterListDeletion(before, after), want, before);
  assert.equal(listSelectionOffset('9. a\n11. c', '9. a\n10. c', 9), 9);
  assert.equal(listSelectionOffset('1. a\n100. c', '1. a\n2. c', 10), 8);
});

test('list continuation and the task shortcut as steps over text', () => {
  const cases = [
    ['- um', 4, 4, { from: 4, to: 4, text: '\n- ' }],
    ['  * um', 6, 6, { from: 6, to: 6, text: '\n  * ' }],
    ['9. nove', 7, 7, { from: 7, to: 7, text: '\n10. ' }],
    ['99999999999999999999. n', 23, 23, { from: 23, to: 23, text: '\n100000000000000000000. ' }],
    ['- [x] feito', 11, 11, { from: 11, to: 11, text: '\n- [ ] ' }],
    ['a\n3. ', 5, 5, { from: 2, to: 5, text: '' }],
    ['- um', 1, 1, null],
    ['texto', 5, 5, null],
    ['```\n- um', 8, 8, null],
  ];
  for (const [text, start, end, want] of cases) assert.deepEqual(listContinuation(text, start, end), want, text);
  assert.deepEqual(taskShortcut('x\n  [', 5), { from: 2, to: 5, text: '  - [ ] ' });
  assert.deepEqual(taskShortcut('* [', 3), { from: 0, to: 3, text: '* [ ] ' });
  assert.equal(taskShortcut('a [', 3), null);
  assert.equal(taskShortcut('```\n[', 5), null);
});

test('the change of an input is found from the selection before it', () => {
  assert.deepEqual(changedRange('aaa', 'aa', { start: 2, end: 2 }, 'deleteContentBackward'), { from: 1, to: 2, text: '' });
  assert.deepEqual(changedRange('aaa', 'aa', { start: 1, end: 1 }, 'deleteContentForward'), { from: 1, to: 2, text: '' });
  assert.deepEqual(changedRange('abcd', 'aXd', { start: 1, end: 3 }), { from: 1, to: 3, text: 'X' });
  assert.deepEqual(changedRange('abc', 'abXc', null), { from: 2, to: 2, text: 'X' });
});

test('own history merges quick typing and keeps 80 steps', () => {
  let clock = 0;
  const history = editorHistory({ now: () => clock });
  const at = (n) => ({ source: `s${n}`, start: n, end: n });
  history.record(at(0), { at: 0, end: 1 });
  clock = 649;
  history.record(at(1), { at: 1, end: 2 });
  clock = 1299;
  history.record(at(2), { at: 2, end: 3 });
  assert.equal(history.sizes.undo, 2, 'a pause of 650 ms starts a new step');
  history.record(at(3), { at: 7, end: 8 });
  assert.equal(history.sizes.undo, 3, 'typing elsewhere starts a new step');
  assert.deepEqual(history.undo(at(9)), at(3));
  assert.equal(history.sizes.redo, 1);
  history.record(at(4));
  assert.equal(history.sizes.redo, 0, 'an edit clears the redo stack');
  const long = editorHistory();
  for (let i = 0; i < 81; i++) long.record(at(i));
  assert.equal(long.sizes.undo, 80);
  let oldest = null;
  for (let s = long.undo(at(99)); s; s = long.undo(s)) oldest = s;
  assert.deepEqual(oldest, at(1));
});

test('the caret lands in the occurrence nearest the click', () => {
  const cases = [
    ['ab ab ab', { text: 'ab', offset: 1, approximate: 7 }, 7],
    ['ab ab ab', { text: 'ab', offset: 1, approximate: 4 }, 4],
    ['ab xx ab', { text: 'ab', offset: 0, approximate: 3 }, 0],
    ['texto', { text: 'sumiu', offset: 2, approximate: 99 }, 5],
    ['texto', { text: 'sumiu', offset: 2, approximate: 3 }, 3],
    ['texto', null, 5],
  ];
  for (const [value, caret, want] of cases) assert.equal(chooseCaret(value, caret), want, JSON.stringify(caret));
});

test('the floating bar goes below its anchor, above when only that fits, inside the limits', () => {
  const view = { width: 1000, height: 800 };
  const bar = { width: 300, height: 60 };
  const at = (anchor, viewport) => formatBarPlacement({ anchor, bar, view, viewport });
  assert.deepEqual(at({ left: 100, top: 100, bottom: 200 }), { left: 100, top: 208 });
  assert.deepEqual(at({ left: 100, top: 600, bottom: 760 }), { left: 100, top: 532 });
  assert.deepEqual(at({ left: 900, top: 0, bottom: 770 }), { left: 692, top: 732 });
  assert.deepEqual(at({ left: 100, top: 100, bottom: 200 }, { top: 250, bottom: 700 }), { left: 100, top: 250 });
});

test('palettes take the column of the theme; raw alignment leaves code lines alone', () => {
  assert.equal(formatPalette(true)[0].color, '#ff9292');
  assert.equal(formatPalette(false)[0].color, '#aa3037');
  assert.equal(formatPalette(false)[5].background, '#cddfff');
  const text = 'a\n```\nb\n```\nc';
  assert.deepEqual(alignRawLines(text, 0, text.length, 'right'), {
    from: 0, to: text.length,
    text: '<span style="text-align:right">a</span>\n```\nb\n```\n<span style="text-align:right">c</span>',
  });
});
