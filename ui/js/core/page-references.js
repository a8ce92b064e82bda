// Page references: the text of a wiki link ("[[Notas]]", "[[pai/filho]]", "[[/]]") turned into the pages it
// names. Names are compared without accents or case, so "acao" finds the page titled "Ação".
const boardDir = (path) => (path || []).join('/');

export function normalizePageName(value) {
  return String(value ?? '').normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR');
}

// pages: {path, id, title}; the resolver answers the matching pages in the order of `pages`. Every page's
// names are normalised once, when first asked for, so resolving costs a lookup, not a pass over the list.
export function createPageResolver(pages) {
  const list = [...(pages || [])];
  const byDir = new Map(list.map((page) => [boardDir(page.path), page]));
  const index = (keysOf) => {
    const found = new Map();
    for (const page of list) {
      for (const key of keysOf(page)) {
        const named = found.get(key);
        if (!named) found.set(key, [page]);
        else if (named.at(-1) !== page) named.push(page);
      }
    }
    return found;
  };
  let names = null;
  let locations = null;
  let ids = null;
  const nameKeys = (page) => [normalizePageName(page.title),
    ...(page.path.length > 0 ? [normalizePageName(page.path.at(-1))] : [])];
  const locationKeys = (page) => {
    const titles = page.path.map((_, i) => {
      const prefix = page.path.slice(0, i + 1);
      const title = byDir.get(boardDir(prefix))?.title;
      return title ? String(title) : prefix[i];
    });
    return [normalizePageName(boardDir(page.path)), normalizePageName(titles.join('/'))];
  };
  const holderOf = (sourceId) => {
    if (!ids) {
      ids = new Map();
      for (const page of list) if (!ids.has(page.id)) ids.set(page.id, page);
    }
    return ids.get(sourceId) ?? null;
  };
  return (reference, source = [], sourceId = '') => {
    const term = normalizePageName(String(reference ?? '').trim());
    if (!term) return [];
    if (term.includes('/')) {
      locations ??= index(locationKeys);
      return [...(locations.get(term.startsWith('/') ? term.slice(1) : term) ?? [])];
    }
    names ??= index(nameKeys);
    const named = names.get(term) ?? [];
    const holder = (sourceId && holderOf(sourceId)) || null;
    const context = boardDir(holder ? holder.path : source);
    const children = named.filter((page) => page.path.length > 0 && boardDir(page.path.slice(0, -1)) === context);
    return children.length ? children : [...named];
  };
}
