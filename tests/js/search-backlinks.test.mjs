import { test } from 'node:test';
import assert from 'node:assert/strict';
import { backlinkExcerpt, cardMarkup, sortBacklinks } from '../../ui/js/core/backlinks.js';
import {
  backlinkPathLine, backlinksStatus, hitPathLine, markedParts, searchCriteria, searchOptions, searchStatus,
} from '../../ui/js/panels/search-dialog.js';

test('an excerpt keeps 55 characters before the name and 170 in all, cut at whole characters', () => {
  const pad = (n) => 'x'.repeat(n);
  const cases = [
    [`${pad(10)}Beta fim`, 'Beta', `${pad(10)}Beta fim`],
    [`${pad(100)}Beta fim`, 'Beta', `…${pad(55)}Beta fim`],
    [`Beta ${pad(200)}`, 'Beta', `Beta ${pad(165)}…`],
    [`${pad(170)}`, 'ausente', pad(170)],
    [`${pad(171)}`, 'ausente', `${pad(170)}…`],
  ];
  for (const [text, name, want] of cases) assert.equal(backlinkExcerpt(text, name), want, want.slice(0, 20));
  // Emoji before the name and at the cut count as one character each and come out whole.
  const emoji = `${'😀'.repeat(100)}Beta${'🎉'.repeat(200)}`;
  const got = backlinkExcerpt(emoji, 'Beta');
  assert.equal(got, `…${'😀'.repeat(55)}Beta${'🎉'.repeat(111)}…`);
  assert.ok(!got.includes('\uFFFD') && got.isWellFormed());
});

test('back-links sort by page title as pt-BR sorts it, then by folder', () => {
  const records = [
    { pageTitle: 'Zeta', path: ['a'] }, { pageTitle: 'Acre', path: ['z'] }, { pageTitle: 'Ação', path: ['b'] },
    { pageTitle: 'Abelha', path: ['c'] }, { pageTitle: 'Ação', path: ['a', 'x'] },
  ];
  assert.deepEqual(sortBacklinks(records).map((r) => `${r.pageTitle}:${r.path.join('/')}`),
    ['Abelha:c', 'Ação:a/x', 'Ação:b', 'Acre:z', 'Zeta:a']);
});

test('cards are read by kind; a table card through its cells; kinds without text give nothing', () => {
  const table = JSON.stringify({ version: 1, columns: [{}, {}], rows: [{ cells: ['um', '[[Beta]]'] }] });
  assert.equal(cardMarkup({ type: 'table', body: table }).match(/<p>/g).length, 2);
  assert.match(cardMarkup({ type: 'table', body: table }), /data-wiki="Beta"/);
  assert.match(cardMarkup({ type: 'note', body: '# [[Beta]]' }), /^<h1><a [^>]*data-wiki="Beta"/);
  assert.match(cardMarkup({ type: 'todo', body: 'fazer [[Beta]]' }), /data-wiki="Beta"/);
  assert.equal(cardMarkup({ type: 'image', body: '[[Beta]]' }), null);
});

test('search criteria: a leading sign picks the block filter; two characters or a filter make it ready', () => {
  const cases = [
    [['#'], { query: '', block: 'tag', ready: true }],
    [['@ana', 'rating'], { query: 'ana', block: 'mention', ready: true }],
    [['★★ 3'], { query: '3', block: 'rating', ready: true }],
    [['⭐★x'], { query: 'x', block: 'rating', ready: true }],
    [['a'], { query: 'a', block: null, ready: false }],
    [['  ab '], { query: 'ab', block: null, ready: true }],
    [['😀'], { query: '😀', block: null, ready: false }],
    [['a', 'tag'], { query: 'a', block: 'tag', ready: true }],
  ];
  for (const [args, want] of cases) assert.deepEqual(searchCriteria(...args), want, args.join(' '));
});

test('search options never send an empty kind, block or page', () => {
  const plain = { query: 'ab', block: null };
  const cases = [
    [plain, {}, { contextual: true }],
    [plain, { kind: 'log' }, { contextual: true, kind: 'log' }],
    [{ query: '', block: 'tag' }, { kind: 'log' }, { contextual: true, kind: 'page', block: 'tag' }],
    [plain, { where: 'page' }, { contextual: true, page: 'p/q', descendants: false }],
    [plain, { where: 'branch' }, { contextual: true, page: 'p/q', descendants: true }],
  ];
  for (const [criteria, filters, want] of cases) assert.deepEqual(searchOptions(criteria, filters, 'p/q'), want);
  assert.deepEqual(searchOptions(plain, { where: 'page' }, ''), { contextual: true, page: '', descendants: false });
});

test('statuses and path lines', () => {
  assert.deepEqual([0, 1, 2, 80, 81].map(searchStatus), ['Nada encontrado.', '1 resultado', '2 resultados',
    '80 resultados', 'Mostrando 80 resultados. Refine a busca para ver outros.']);
  assert.deepEqual([0, 1, 2].map(backlinksStatus), ['Nenhuma menção a esta página.', '1 origem', '2 origens']);
  assert.equal(hitPathLine({ path: 'a/docs/b.md', line: 4 }), 'a › docs › b.md · linha 4');
  const typeOf = (type) => (type === 'note' ? { label: 'Nota' } : undefined);
  const cases = [
    [{ kind: 'document', title: 'Plano', pageTitle: 'Alfa' }, 'Alfa · Plano'],
    [{ kind: 'card', cardType: 'note', pageTitle: 'Alfa' }, 'Alfa · Nota'],
    [{ kind: 'card', cardType: 'plugin-x', pageTitle: 'Alfa' }, 'Alfa · Card'],
  ];
  for (const [record, want] of cases) assert.equal(backlinkPathLine(record, typeOf), want);
});

test('marks take the query literally, case-insensitively, at the positions of the shown text', () => {
  const cases = [
    ['a+b e A+B', 'a+b', [['a+b', true], [' e ', false], ['A+B', true]]],
    ['x [( y', '[(', [['x ', false], ['[(', true], [' y', false]]],
    ['İstanbul ana', 'ana', [['İstanbul ', false], ['ana', true]]],
    ['sem nada', '', [['sem nada', false]]],
    ['', 'x', [['', false]]],
  ];
  for (const [text, query, want] of cases) assert.deepEqual(markedParts(text, query), want, `${text} / ${query}`);
});
