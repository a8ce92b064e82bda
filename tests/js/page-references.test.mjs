import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPageResolver, normalizePageName } from '../../ui/js/core/page-references.js';

const pages = [
  { path: [], id: 'root', title: 'Meu canvas' },
  { path: ['projetos'], id: 'p', title: 'Projetos' },
  { path: ['projetos', 'notas'], id: 'pn', title: 'Notas' },
  { path: ['diario'], id: 'd', title: 'Diário' },
  { path: ['diario', 'n2'], id: 'dn', title: 'Notas' },
  { path: ['acao'], id: 'a', title: 'Ação' },
];

test('page references name pages by title, folder or location, nearest children first', () => {
  const resolve = createPageResolver(pages);
  const ids = (ref, source = [], sourceId = '') => resolve(ref, source, sourceId).map((p) => p.id);
  const cases = [
    ['AÇÃO', [], '', ['a']],
    ['  acao ', [], '', ['a']],
    ['Notas', ['projetos'], '', ['pn']],
    ['Notas', [], '', ['pn', 'dn']],
    ['Notas', [], 'd', ['dn']],
    ['projetos/notas', [], '', ['pn']],
    ['/Diário/Notas', [], '', ['dn']],
    ['/', ['diario'], '', ['root']],
    ['   ', [], '', []],
    ['Inexistente', [], '', []],
  ];
  for (const [ref, source, sourceId, expected] of cases) assert.deepEqual(ids(ref, source, sourceId), expected, ref);
  assert.equal(normalizePageName('Ação É'), 'acao e');
});

test('a page is named once per key, and matches keep the order of the page list', () => {
  const resolve = createPageResolver([
    { path: ['ideias'], id: 'folder', title: 'Caderno' },
    { path: ['x'], id: 'title', title: 'Ideias' },
    { path: ['notas'], id: 'both', title: 'Notas' },
  ]);
  const ids = (ref) => resolve(ref).map((p) => p.id);
  assert.deepEqual(ids('ideias'), ['folder', 'title']);
  assert.deepEqual(ids('notas'), ['both']);
  assert.deepEqual(ids('/notas'), ['both']);
  // The answer is the caller's to change: the next call is not affected.
  resolve('ideias').length = 0;
  assert.deepEqual(ids('ideias'), ['folder', 'title']);
});
