import { test } from 'node:test';
import assert from 'node:assert/strict';
import { favoriteItem, favoritesProvided, provideFavorites } from '../../ui/js/core/favorites.js';
import { installFakeDocument } from './fake-dom.mjs';

test('the favourite entry appears only once the activity record provides itself, and follows its state', async () => {
  provideFavorites(null);
  assert.equal(favoritesProvided(), false);
  assert.equal(favoriteItem('p1'), null);

  const favourites = new Set(['p1']);
  provideFavorites({ isFavorite: (id) => favourites.has(id), toggleFavorite: (id) => favourites.delete(id) || favourites.add(id) });
  assert.equal(favoriteItem('p1').label, 'Remover dos favoritos');
  assert.equal(favoriteItem('p2').label, 'Favoritar página');
  await favoriteItem('p2').run();
  assert.deepEqual([...favourites], ['p1', 'p2']);
  provideFavorites(null);
});

test('a page without an id is refused with a message and toggles nothing', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const dom = installFakeDocument();
  let toggled = 0;
  provideFavorites({ isFavorite: () => false, toggleFavorite: () => { toggled += 1; } });
  try {
    await favoriteItem('').run();
    assert.equal(toggled, 0);
    assert.deepEqual(dom.toasts(), [{ kind: 'toast error', text: 'A página não está disponível.' }]);
  } finally {
    provideFavorites(null);
    dom.remove();
  }
});
