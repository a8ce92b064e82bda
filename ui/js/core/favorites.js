// The favourite pages of the activity record, reached through the record once it provides itself, so that
// the menus offering "Favoritar página" do not depend on when that record is loaded.
import { t } from '../i18n/i18n.js';
import { toast } from './util.js';

let provider = null;

// Called by the activity record with its `isFavorite(id)` and `toggleFavorite(id)`; null withdraws them.
export function provideFavorites(favorites) {
  const { isFavorite, toggleFavorite } = favorites ?? {};
  provider = typeof isFavorite === 'function' && typeof toggleFavorite === 'function'
    ? { isFavorite, toggleFavorite } : null;
}

export function favoritesProvided() {
  return provider !== null;
}

// The menu entry that toggles a page's favourite mark, or null while no activity record is provided.
export function favoriteItem(pageId) {
  if (!provider) return null;
  const { isFavorite, toggleFavorite } = provider;
  const on = Boolean(pageId) && Boolean(isFavorite(pageId));
  return {
    label: on ? t('Remover dos favoritos') : t('Favoritar página'),
    icon: 'star',
    run: async () => {
      try {
        if (!pageId) throw new Error('A página não está disponível.');
        await toggleFavorite(pageId);
      } catch (error) {
        toast(typeof error === 'string' ? error : error?.message ?? String(error), 'error');
      }
    },
  };
}
