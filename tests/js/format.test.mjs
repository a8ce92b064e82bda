import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  FORMAT_VERSION, formatAttrs, isBookmarkCard, isCardLocked, logHeader, logLine, newBoard, parseAttrs,
  parseBoard, parseBoardSource, parseDoc, parseFrontmatter, parseWorkspace, serializeBoard, serializeDoc,
  serializeWorkspace, slugify, stringifyFrontmatter, uid,
} from '../../ui/js/core/format.js';

const pages = join(import.meta.dirname, '..', 'fixtures', 'pages');

test('every fixture page reads as the record the native reader also matches', () => {
  const names = readdirSync(pages).filter((n) => n.endsWith('.md'));
  assert.ok(names.length > 0);
  for (const name of names) {
    const { preamble, ...expected } = JSON.parse(readFileSync(join(pages, name.replace(/\.md$/, '.json')), 'utf8'));
    assert.equal(typeof preamble, 'string');
    assert.deepEqual(parseBoardSource(readFileSync(join(pages, name), 'utf8')), expected, name);
  }
});

test('front matter values are quoted exactly where a bare value would read back differently', () => {
  const cases = [
    ['Tarefas: hoje', '"Tarefas: hoje"'],
    ['123', '"123"'],
    [123, '123'],
    [1.5, '1.5'],
    [true, 'true'],
    ['TRUE', '"TRUE"'],
    ['null', '"null"'],
    ['~', '"~"'],
    ['-3.25', '"-3.25"'],
    ['', '""'],
    [' lead', '" lead"'],
    ['trail ', '"trail "'],
    ['#tag', '"#tag"'],
    ['a # b', '"a # b"'],
    ['a#b', 'a#b'],
    ['http://x', 'http://x'],
    ['two\nlines', '"two\\nlines"'],
    ['sep\u2028line', '"sep\\u2028line"'],
    ['- item', '"- item"'],
    ['plain text', 'plain text'],
    ['2024-05-01', '2024-05-01'],
  ];
  for (const [value, written] of cases) {
    const block = stringifyFrontmatter({ v: value });
    assert.equal(block, `---\nv: ${written}\n---\n`, String(value));
    assert.deepEqual(parseFrontmatter(block).meta, { v: value }, String(value));
  }
  assert.equal(stringifyFrontmatter({}), '---\n\n---\n');
  assert.equal(stringifyFrontmatter({ a: undefined, b: null, c: 0 }), '---\nc: 0\n---\n');
});

test('front matter reading keeps malformed quotes, the last duplicate and first-appearance order', () => {
  const { meta, body } = parseFrontmatter('---\nb: 1\na: "open\nb:2\nc:  x  \nnot a field\nd: ~\n---\nrest');
  assert.deepEqual(meta, { b: 2, a: '"open', c: 'x', d: '~' });
  assert.deepEqual(Object.keys(meta), ['b', 'a', 'c', 'd']);
  assert.equal(body, 'rest');
});

test('front matter keys the reader could not read back are written with underscores instead', () => {
  const block = stringifyFrontmatter({ 'a b': 1, 'x\nkind': 'doc' });
  assert.equal(block, '---\na_b: 1\nx_kind: doc\n---\n');
});

test('card attributes: core keys first, rounded, then props; odd values quoted', () => {
  const card = {
    id: 'c_1', type: 'todo', x: 10.5, y: -2.5, w: 260.4, h: 80,
    props: { color: 'azul claro', done: true, hidden: false, empty: '', gone: undefined, n: 1.5, q: 'a"b', eq: 'a=b', s: 'x' },
  };
  assert.equal(formatAttrs(card),
    'id=c_1 type=todo x=11 y=-2 w=260 h=80 color="azul claro" done=true n=1.5 q="a\\"b" eq="a=b" s=x');
  assert.equal(formatAttrs({ type: 'note', props: {} }), 'type=note');
});

test('attribute reading: quoted, bare and empty values, bad quotes, duplicates', () => {
  const cases = [
    ['id=c_1 type=note', { id: 'c_1', type: 'note' }],
    ['label="a \\"b\\" c" x=1', { label: 'a "b" c', x: '1' }],
    ['a= b=2', { a: '', b: '2' }],
    ['a=1 a=2', { a: '2' }],
    ['junk -k=v 9z=1 _u=ok', { k: 'v', z: '1', _u: 'ok' }],
    ['bad="\\q"', { bad: '\\q' }],
    ['__proto__=x', Object.defineProperty({}, '__proto__', { value: 'x', enumerable: true, writable: true, configurable: true })],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseAttrs(text), expected, text);
});

test('a written page reads back with the same cards, bodies and props', () => {
  const board = {
    id: 'b_round001', title: 'Ação: rápida\nsegunda linha', created: '2024-05-01T10:00:00.000Z',
    intro: '  Intro com ::: dentro  ', meta: { tags: 'a, b', count: 3 },
    cards: [
      { id: 'c_1', type: 'note', x: 1, y: 2, w: 3, h: 4, props: {}, body: 'uma\n:::\nduas' },
      { id: 'c_2', type: 'code', x: 0, y: 0, w: 0, h: 0, props: { lang: 'js' }, body: '::::\n:::::: card x\n' },
      { id: 'c_3', type: 'note', x: 0, y: 0, w: 0, h: 0, props: { label: 'quebra\u2028linha', para: 'p\u2029', nl: 'a\nb' }, body: '' },
      { id: 'c_4', type: 'todo', x: 0, y: 0, w: 0, h: 0, props: { locked: true, 'bad name': 'v' }, body: 'crlf\r\nlone\rend\n\n' },
    ],
  };
  const text = serializeBoard(board);
  assert.ok(text.endsWith(':::\n') && !text.endsWith('\n\n'));
  assert.match(text, /^::::::: card id=c_2 /m);
  const seen = [];
  const back = parseBoard(text, (card, firstLine, lastLine, index) => seen.push([card.id, firstLine, lastLine, index]));
  assert.equal(back.id, 'b_round001');
  assert.equal(back.title, board.title);
  assert.equal(back.intro, 'Intro com ::: dentro');
  assert.deepEqual(back.meta, { tags: 'a, b', count: 3 });
  assert.deepEqual(back.cards.map((c) => c.body), ['uma\n:::\nduas', '::::\n:::::: card x', '', 'crlf\nlone\nend']);
  assert.deepEqual(back.cards[2].props, { label: 'quebra\u2028linha', para: 'p\u2029', nl: 'a\nb' });
  assert.deepEqual(back.cards[3].props, { locked: 'true', bad_name: 'v' });
  assert.ok(isCardLocked(back.cards[3]));
  assert.deepEqual(seen.map((s) => s[0]), ['c_1', 'c_2', 'c_3', 'c_4']);
  assert.deepEqual(seen.map((s) => s[3]), [0, 1, 2, 3]);
  const lines = text.split('\n');
  for (const [, first, last] of seen) {
    assert.match(lines[first - 1], /^:{3,} card /);
    assert.equal(lines[last - 1], lines[first - 1].split(' ')[0]);
  }
  assert.equal(serializeBoard(back), text);
});

test('reading fills in what a page file leaves out', () => {
  const bare = parseBoard('texto solto\n::: card x=abc w=12\ncorpo\n:::\n::: card id=c_x');
  assert.match(bare.id, /^b_[0-9a-z]{8}$/);
  assert.notEqual(parseBoard('sem id').id, bare.id);
  assert.equal(bare.title, 'Sem título');
  assert.match(bare.created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(bare.intro, 'texto solto');
  assert.equal(bare.cards.length, 1);
  const [card] = bare.cards;
  assert.match(card.id, /^c_[0-9a-z]{8}$/);
  assert.deepEqual([card.type, card.x, card.w, card.body], ['note', 0, 12, 'corpo']);
  assert.equal(parseBoard('::: card type=todo').cards[0].type, 'todo');
  assert.equal(parseBoard('---\nid: 42\ntitle: 7\n---\n').id, 42);
  assert.equal(parseBoard('---\nid: 42\ntitle: 7\n---\n').title, '7');
});

test('new boards', () => {
  const board = newBoard();
  assert.match(board.id, /^b_/);
  assert.equal(board.title, 'Sem título');
  assert.deepEqual([board.intro, board.meta, board.cards], ['', {}, []]);
  assert.equal(newBoard('X').title, 'X');
});

test('slugs and ids', () => {
  const cases = [['Ação rápida!', 'acao-rapida'], ['?!...', 'sem-nome'], ['', 'sem-nome'], [null, 'sem-nome'],
    ['  Olá, Mundo  ', 'ola-mundo'], ['ﬁ Ⅻ', 'fi-xii'], [42, '42'], ['日本', 'sem-nome']];
  for (const [input, slug] of cases) assert.equal(slugify(input), slug, String(input));
  assert.match(uid(), /^c_[0-9a-z]{8}$/);
  assert.match(uid('topic'), /^topic_[0-9a-z]{8}$/);
});

test('documents and workspace settings round-trip', () => {
  const doc = { title: 'Notas: 1', meta: { topic: 'topic_abc12345' }, text: '\nCorpo\n\n' };
  const text = serializeDoc(doc);
  assert.equal(text, '---\nvusk: 1\nkind: doc\ntitle: "Notas: 1"\ntopic: topic_abc12345\n---\n\n\nCorpo\n');
  assert.deepEqual(parseDoc(text), { title: 'Notas: 1', meta: { topic: 'topic_abc12345' }, text: '\nCorpo' });
  assert.deepEqual(parseDoc('sem front matter'), { title: '', meta: {}, text: 'sem front matter' });

  const settings = { name: 'Meu espaço', grid: 24, snap: true, theme: 'claro' };
  const ws = serializeWorkspace(settings);
  assert.equal(ws, '---\nvusk: 1\nkind: workspace\nname: Meu espaço\ngrid: 24\nsnap: true\ntheme: claro\n---\n\n'
    + '# Meu espaço\n\nConfigurações do workspace. Pode editar à mão; o Brask Loft relê ao abrir.\n');
  assert.deepEqual(parseWorkspace(ws), settings);
  assert.equal(FORMAT_VERSION, 1);
});

test('day log head and lines', () => {
  const at = new Date(2024, 0, 2, 3, 4, 5);
  assert.equal(logHeader(at), '---\nvusk: 1\nkind: log\ndate: 2024-01-02\n---\n\n# Log 2024-01-02\n\n');
  assert.equal(logLine(at, 'warn', 'a \n  b'), '- 03:04:05 `warn` a ⏎ b\n');
  assert.equal(logLine(at, 'error', 'x\r\ny'), '- 03:04:05 `error` x ⏎ y\n');
});

test('card kinds', () => {
  assert.ok(isCardLocked({ props: { locked: true } }));
  assert.ok(!isCardLocked({ props: { locked: 'false' } }));
  assert.ok(!isCardLocked({}));
  assert.ok(isBookmarkCard({ type: 'button-mark' }) && isBookmarkCard({ type: 'bookmark' }));
  assert.ok(!isBookmarkCard({ type: 'note' }));
});

// A plain line-by-line reader of the card blocks, as the scan was first written: the answers must not move.
function cardsByLines(text) {
  const source = parseBoardSource(text);
  let body = text.replace(/^\ufeff/, '').replace(/\r\n?/g, '\n');
  let bodyLine = 1;
  const head = /^---\n[\s\S]*?\n---(?:\n|$)/.exec(body);
  if (head && source.frontmatter !== '') {
    bodyLine += head[0].split('\n').length - (head[0].endsWith('\n') ? 1 : 0);
    body = body.slice(head[0].length);
  }
  const lines = body.split('\n');
  const cards = [];
  let open = null;
  lines.forEach((line, i) => {
    if (open) {
      if (line === open.fence) {
        cards.push({ attrs: open.attrs, body: lines.slice(open.index + 1, i).join('\n'), firstLine: open.firstLine,
          lastLine: bodyLine + i, unclosedEmpty: false });
        open = null;
      }
      return;
    }
    const m = /^(:{3,})\s+card\s*(.*)$/.exec(line);
    if (m) open = { fence: m[1], attrs: m[2], index: i, firstLine: bodyLine + i };
  });
  if (open) {
    const unclosedEmpty = open.index === lines.length - 1;
    if (!unclosedEmpty || open.attrs !== '') {
      cards.push({ attrs: open.attrs, body: lines.slice(open.index + 1).join('\n'), firstLine: open.firstLine,
        lastLine: bodyLine + lines.length - 1, unclosedEmpty });
    }
  }
  return cards;
}

test('card blocks read as a plain line-by-line reader reads them, over generated pages', () => {
  let seed = 11;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const pick = (items) => items[Math.floor(random() * items.length)];
  const pieces = [
    '::: card id=a type=note x=1 y=2 w=3 h=4', ':::: card id=b', '::: card', ':::\tcard  x=5', ':::card id=c',
    ':: card id=d', ':::', '::::', ':::::', '', 'texto', '# Título', '- [ ] tarefa', '  ::: card id=e', '::: cardx',
    '```', '::: card title="a b"',
  ];
  const pages = ['', '\n', '::: card', '::: card id=z\n', '---\ntitle: x\n---\n::: card id=y\ncorpo\n:::'];
  for (let n = 0; n < 2000; n += 1) {
    const lines = Array.from({ length: Math.floor(random() * 14) }, () => pick(pieces));
    let text = lines.join(pick(['\n', '\n', '\r\n', '\r']));
    if (random() < 0.3) text = `---\ntitle: Página ${n}\n---\n${text}`;
    if (random() < 0.3) text += '\n';
    pages.push(text);
  }
  for (const text of pages) assert.deepEqual(parseBoardSource(text).cards, cardsByLines(text), JSON.stringify(text));
});
