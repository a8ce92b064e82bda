import { test } from 'node:test';
import assert from 'node:assert/strict';
import { collectGalleryEntries, galleryPage, matchGallery } from '../../ui/js/dialogs/image-gallery.js';

const hash = (c) => c.repeat(64);
const ref = (c, ext = 'png') => `media:${hash(c)}.${ext}`;
const img = (src, props = {}, type = 'image') => ({ type, props: { src, ...props } });

test('the workspace images are listed once each, named where any card names them, icons left out', () => {
  const pages = [
    { path: ['b'], title: 'Aberta', meta: {}, cards: [img(ref('a')), img('assets/zebra.jpg')] },
    { path: [], title: 'Raiz', meta: { iconImage: ref('e') }, cards: [img(ref('a'), { assetName: 'praia.png' }),
      img(ref('b'), {}, 'banner'), { type: 'bookmark', props: { siteIcon: ref('f') } }, img('assets/x/y.png'),
      img(ref('c', 'mp3'))] },
    { path: ['c'], title: 'Outra', meta: {}, cards: [img(ref('a'), { assetName: 'outro.png' }, 'image-frame'),
      img('assets/zebra.jpg')] },
  ];
  const media = [ref('a'), ref('b'), ref('d', 'gif'), ref('e'), ref('f'), ref('9', 'wav')];
  const entries = collectGalleryEntries(pages, media, ['b']);
  assert.deepEqual(entries.map((e) => [e.label, e.title, e.current]), [
    ['praia.png', 'Raiz', true],
    ['zebra.jpg', 'Aberta', true],
    ['Imagem GIF', '', false],
    ['Imagem PNG', 'Raiz', false],
    ['zebra.jpg', 'Outra', false],
  ]);
  assert.deepEqual(entries[0].path, []);
  assert.equal(entries.find((e) => e.ref === 'assets/zebra.jpg' && e.title === 'Outra').path[0], 'c');
});

test('labels sort in Portuguese collation after the open page', () => {
  const pages = [{ path: [], title: 'R', meta: {}, cards: ['Ébano', 'abacate', 'Zinco', 'cacto']
    .map((name, i) => img(ref(String(i)), { assetName: name })) }];
  assert.deepEqual(collectGalleryEntries(pages, [], ['x']).map((e) => e.label), ['abacate', 'cacto', 'Ébano', 'Zinco']);
});

test('the search ignores accents and case over the label and the page title; pages hold 20', () => {
  const entries = [
    { label: 'Café da manhã', title: 'Rotina' }, { label: 'mapa', title: 'Viagem ÁFRICA' }, { label: 'x', title: '' },
  ];
  assert.deepEqual(matchGallery(entries, 'cafe').map((e) => e.label), ['Café da manhã']);
  assert.deepEqual(matchGallery(entries, 'africa').map((e) => e.label), ['mapa']);
  assert.equal(matchGallery(entries, '  ').length, 3);
  const many = Array.from({ length: 41 }, (_, i) => i);
  assert.deepEqual([0, 1, 2].map((p) => galleryPage(many, p).items.length), [20, 20, 1]);
  assert.equal(galleryPage(many, 9).page, 2);
  assert.deepEqual(galleryPage([], 0), { count: 0, page: 0, items: [] });
});
