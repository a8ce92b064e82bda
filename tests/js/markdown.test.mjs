import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  esc, hexColors, renderInline, renderTextLines, renderMarkdown, renderTextWithTables, inlinePlainText, toggleTask,
  markdownListItem, markdownCodeLines, markdownTableAt,
} from '../../ui/js/core/markdown.js';

test('inline formats', () => {
  const cases = [
    ['plain & <b>"x"</b>', 'plain &amp; &lt;b&gt;&quot;x&quot;&lt;/b&gt;'],
    ['`a *b* #fff`', '<code>a *b* <span class="hex-color" style="color:#fff">#fff</span></code>'],
    ['\\*not italic\\*', '*not italic*'],
    ['*word*', '<em>word</em>'],
    ['* word *', '* word *'],
    ['**bold**', '<strong>bold</strong>'],
    ['**a*b**', '**a<em>b</em>*'],
    ['***both***', '<strong><em>both</em></strong>'],
    ['~~gone~~', '<s>gone</s>'],
    ['[[Minha Página]]', '<a href="#pasta" data-wiki="Minha Página" data-no-drag>Minha Página</a>'],
    ['[[ a"b ]]', '<a href="#pasta" data-wiki="a&quot;b" data-no-drag> a&quot;b </a>'],
    ['[site](https://example.com/a)', '<a href="https://example.com/a" data-ext="1" data-no-drag>site</a>'],
    ['[**x**](http://e.com)', '<a href="http://e.com/" data-ext="1" data-no-drag><strong>x</strong></a>'],
    ['[mail](MAILTO:a@b.c)', '<a href="mailto:a@b.c" data-ext="1" data-no-drag>mail</a>'],
    ['[x](javascript:alert(1))', '[x](javascript:alert(1))'],
    ['[x](file:///etc/passwd)', '[x](file:///etc/passwd)'],
    ['[x](https://e.com/a(b))', '<a href="https://e.com/a(b" data-ext="1" data-no-drag>x</a>)'.replace('a(b', 'a%28b')],
    ['see https://e.com/x?a=1&b=2 now', 'see <a href="https://e.com/x?a=1&amp;b=2" data-ext="1" data-no-drag>https://e.com/x?a=1&amp;b=2</a> now'],
    ['xhttps://e.com', 'xhttps://e.com'],
    ['#abc #abcd #aabbcc #aabbccdd', ['#abc', '#abcd', '#aabbcc', '#aabbccdd'].map((h) => `<span class="hex-color" style="color:${h}">${h}</span>`).join(' ')],
    ['a#abc #abcde #abc- ##abc', 'a#abc #abcde #abc- ##abc'],
    ['"x" <y>', '&quot;x&quot; &lt;y&gt;'],
    ['<span style="color:#ff0000;font-weight:700">red</span>', '<span style="color:#ff0000;font-weight:700">red</span>'],
    ['<span style="color: #ff0000">x</span>', '&lt;span style=&quot;color: #ff0000&quot;&gt;x&lt;/span&gt;'.replace('#ff0000', '<span class="hex-color" style="color:#ff0000">#ff0000</span>')],
    ['<span style="font-weight:700;color:#ff0000">x</span>', '&lt;span style=&quot;font-weight:700;color:<span class="hex-color" style="color:#ff0000">#ff0000</span>&quot;&gt;x&lt;/span&gt;'],
    ['<span style="color:#f00">x</span>', '&lt;span style=&quot;color:<span class="hex-color" style="color:#f00">#f00</span>&quot;&gt;x&lt;/span&gt;'],
    ['<span style="text-align:center">*mid*</span>', '<span class="text-aligned-line" data-text-align="center"><em>mid</em></span>'],
    ['a\0b', 'a\uFFFDb'],
  ];
  for (const [input, expected] of cases) assert.equal(renderInline(input), expected, input);
});

test('nested style spans are applied innermost first, at most twelve deep', () => {
  const open = '<span style="font-style:italic">';
  const nested = (n) => open.repeat(n) + 'x' + '</span>'.repeat(n);
  assert.equal(renderInline(nested(2)), '<span style="font-style:italic"><span style="font-style:italic">x</span></span>');
  const thirteen = renderInline(nested(13));
  assert.ok(thirteen.startsWith('&lt;span'), 'the outermost span stays literal');
  assert.equal(thirteen.match(/<span style=/g).length, 12);
});

test('escaping and chips', () => {
  assert.equal(esc('<a href="x">&</a>'), '&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;');
  assert.equal(hexColors('x #123456.'), 'x <span class="hex-color" style="color:#123456">#123456</span>.');
});

test('text lines and aligned lines', () => {
  assert.equal(renderTextLines('a\n*b*', '<br>'), 'a<br><em>b</em>');
  assert.equal(
    renderTextLines('a\n<span style="text-align:right">b</span>\nc\nd', '<br>'),
    'a<span class="text-aligned-line" data-text-align="right">b</span>c<br>d',
  );
  assert.equal(inlinePlainText('**a** [b](https://x.y) `c` &'), 'a b c &');
});

test('list items and tasks', () => {
  const cases = [
    ['- a', { indent: '', bullet: '-', number: null, task: null, prefix: '- ', text: 'a' }],
    ['  12. b', { indent: '  ', bullet: '12.', number: '12', task: null, prefix: '  12. ', text: 'b' }],
    ['- [x] done', { indent: '', bullet: '-', number: null, task: { done: true }, prefix: '- [x] ', text: 'done' }],
    ['[ ] bare', { indent: '', bullet: '-', number: null, task: { done: false }, prefix: '[ ] ', text: 'bare' }],
    ['[X]', { indent: '', bullet: '-', number: null, task: { done: true }, prefix: '[X]', text: '' }],
    ['-', null],
    ['-a', null],
    ['1.x', null],
  ];
  for (const [line, expected] of cases) assert.deepEqual(markdownListItem(line), expected, line);
  assert.equal(toggleTask('x\n   - [X] t\ny', 1), 'x\n   - [ ] t\ny');
  assert.equal(toggleTask('- [ ] a\r\n- b', 0), '- [x] a\r\n- b');
  assert.equal(toggleTask('- b', 0), '- b');
});

test('fences', () => {
  assert.deepEqual(markdownCodeLines(['````', 'x', '```', 'y', '````', 'z']), [true, true, true, true, true, false]);
  assert.equal(renderMarkdown('```\n<b>\n```\nafter'), '<pre><code>&lt;b&gt;</code></pre><p>after</p>');
  assert.equal(renderMarkdown('~~~\nopen\n# not a heading'), '<pre><code>open\n# not a heading</code></pre>');
});

test('tables', () => {
  const t = markdownTableAt(['| a | b |', '|:-:|--:|', '| 1 \\| 2 | 3 | extra |', '| 4 |', '', 'x'], 0);
  assert.deepEqual(t, { head: ['a', 'b'], align: ['center', 'right'], rows: [['1 | 2', '3', 'extra'], ['4']], end: 4 });
  assert.equal(markdownTableAt(['    | a |', '| - |'], 0), null);
  assert.equal(markdownTableAt(['| a | b |', '| - |'], 0), null);
  assert.equal(
    renderMarkdown('| a | b |\n|---|--:|\n| 1 | 2 | 3 |\n| x |'),
    '<table><thead><tr><th>a</th><th style="text-align:right">b</th></tr></thead><tbody>' +
      '<tr><td>1</td><td style="text-align:right">2</td></tr><tr><td>x</td><td style="text-align:right"></td></tr></tbody></table>',
  );
});

test('whole markdown blocks', () => {
  const cases = [
    ['# T\ntext\n---', '<h1>T</h1><p>text<br>---</p>'],
    ['---\n', '<hr>'],
    ['> a\n>b\nc', '<blockquote>a<br>b</blockquote><p>c</p>'],
    ['3. x\n4. y', '<ol start="3"><li>x</li><li>y</li></ol>'],
    ['- a\n    - b\n1. c', '<ul><li>a</li><li style="margin-left:32px">b</li></ul><ol><li>c</li></ol>'],
    ['- [x] t', '<ul><li class="task done"><input type="checkbox" aria-label="Marcar tarefa" data-line="0" checked> <span>t</span></li></ul>'],
  ];
  for (const [input, expected] of cases) assert.equal(renderMarkdown(input), expected, input);
  assert.equal(
    renderMarkdown('1. a\n\n- [ ] b', { alignOrderedLists: true }),
    '<ol class="note-ordered-list"><li><span class="note-list-number" aria-hidden="true">1. </span>a</li></ol>' +
      '<div class="note-blank-line" aria-hidden="true"><br></div>' +
      '<ul class="note-bullet-list"><li class="task"><label class="note-marker" data-marker="task" data-no-drag>' +
      '<span aria-hidden="true">- [ ] </span><input type="checkbox" aria-label="Marcar tarefa" data-line="2"></label>' +
      '<span>b</span></li></ul>',
  );
});

test('text cards turn tables and lists into blocks', () => {
  assert.equal(renderTextWithTables('a\n*b*'), 'a\n<em>b</em>');
  assert.equal(renderTextWithTables('intro\n\n- x\nafter'), '<div>intro\n<br></div><ul><li>x</li></ul><div>after</div>');
});

// A hang guard, not a speed measurement: a backtracking pattern would take minutes on these.
test('hostile input renders without catastrophic backtracking', { timeout: 20000 }, () => {
  const inputs = [
    '*'.repeat(50000), '[['.repeat(50000), '['.repeat(100000), '<span style="color:#ff0000">'.repeat(4000),
    '`'.repeat(100000), '**a'.repeat(30000), 'https://a.b/'.repeat(8000), '~~'.repeat(50000), '#abc'.repeat(25000),
  ];
  for (const input of inputs) {
    assert.equal(typeof renderMarkdown(input), 'string');
    assert.equal(typeof renderInline(input), 'string');
  }
});
