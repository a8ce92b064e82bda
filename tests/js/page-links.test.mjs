import { test } from 'node:test';
import assert from 'node:assert/strict';
import { matchingPages, pageReference, unfinishedLink } from '../../ui/js/editor/page-links.js';

test('an unfinished link is found at the caret, never in code or over a selection', () => {
  const at = (text, start = text.length, end = start) => unfinishedLink(text, start, end);
  assert.deepEqual(at('veja [[pl'), { from: 5, to: 9, query: 'pl' });
  assert.deepEqual(at('[[pl]] fim', 4), { from: 0, to: 6, query: 'pl' });
  assert.deepEqual(at('a\n[[ b '), { from: 2, to: 7, query: 'b' });
  assert.equal(at('`[[pl'), null);
  assert.deepEqual(at('`x` [[pl'), { from: 4, to: 8, query: 'pl' });
  assert.equal(at('```\n[[pl'), null);
  assert.equal(at('[[pl', 1, 4), null);
  assert.equal(at('[[a]] b'), null);
});

test('the reference of a page is its title unless that would be unclear', () => {
  const pages = [
    { title: 'Notas', path: ['notas'] }, { title: 'notas', path: ['b', 'n2'] }, { title: 'a/b', path: ['ab'] },
    { title: '  ', path: ['vazio'] }, { title: 'Beta', path: ['beta'] }, { title: 'Raiz', path: [] },
    { title: 'Gama', path: ['x', 'beta'] },
  ];
  const cases = [[0, '/notas'], [2, '/ab'], [3, '/vazio'], [4, '/beta'], [5, 'Raiz'], [6, 'Gama']];
  for (const [i, want] of cases) assert.equal(pageReference(pages[i], pages), want, pages[i].title);
});

test('the list holds the first 12 pages whose title or folder holds the query', () => {
  const pages = Array.from({ length: 20 }, (_, i) => ({ title: `Ação ${i}`, path: [`p${i}`], search: `acao ${i} /p${i}` }));
  assert.equal(matchingPages(pages, 'AÇÃO').length, 12);
  assert.deepEqual(matchingPages(pages, '/p7').map((p) => p.title), ['Ação 7']);
});
