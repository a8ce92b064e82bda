import { test } from 'node:test';
import assert from 'node:assert/strict';
import { wordRange, wordTokens } from '../../ui/js/editor/spell-highlight.js';

const words = (text, locale) => wordTokens(text, locale).map((t) => t.word);

test('word tokens leave out links, code, addresses, mails, link targets and tags', () => {
  const cases = [
    ['palavrra [[Paginaa]] fim', ['palavrra', 'fim']],
    ['usa `codigoo` e ``outroo`` aqui', ['usa', 'e', 'aqui']],
    ['veja https://exemplo.com/caminhoo e www.siteo.com.br', ['veja', 'e']],
    ['mande para nome@dominioo.com hoje', ['mande', 'para', 'hoje']],
    ['um [texto](alvoo/caminho) certo', ['um', 'texto', 'certo']],
    ['antes <span class="x">dentro</span> depois', ['antes', 'dentro', 'depois']],
    ['linha\n```\ncodigoo dentro\n```\nfora', ['linha', 'fora']],
    ['Ação e coração', ['Ação', 'e', 'coração']],
  ];
  for (const [text, want] of cases) assert.deepEqual(words(text), want, text);
});

test('offsets count the whole text, and a refused locale falls back', () => {
  const text = 'um\ndois\ntrês quatro';
  const tokens = wordTokens(text);
  assert.deepEqual(tokens.slice(2), [{ word: 'três', start: 8, end: 12 }, { word: 'quatro', start: 13, end: 19 }]);
  assert.equal(text.slice(13, 19), 'quatro');
  assert.deepEqual(words('olá mundo', 'xx-invalido-!!'), ['olá', 'mundo']);
});

test('a word range may span runs, but not a skipped run', () => {
  const made = [];
  const makeRange = () => {
    const range = { setStart: (node, at) => { range.start = [node, at]; }, setEnd: (node, at) => { range.end = [node, at]; } };
    made.push(range);
    return range;
  };
  const runs = [{ node: 'a', start: 0, end: 4, skipped: false }, { node: 'b', start: 4, end: 9, skipped: false },
    { node: 'c', start: 9, end: 15, skipped: true }];
  const range = wordRange(runs, 2, 7, makeRange);
  assert.deepEqual([range.start, range.end], [['a', 2], ['b', 3]]);
  assert.equal(wordRange(runs, 8, 12, makeRange), null);
  assert.equal(wordRange(runs, 14, 20, makeRange), null);
});
