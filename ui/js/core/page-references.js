// Page references: the text of a wiki link ("[[Notas]]", "[[pai/filho]]", "[[/]]") turned into the pages it
// names. Names are compared without accents or case, so "acao" finds the page titled "Ação".
const boardDir = (path) => (path || []).join('/');

export function normalizePageName(value) {
  return String(value ?? '').normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR');
}

// pages: {path, id, title}; the resolver answers the matching pages in the order of `pages`.
export function createPageResolver(pages) {
  const list = [...(pages || [])];
  const byDir = new Map(list.map((page) => [boardDir(page.path), page]));
  const locationKeys = (page) => {
    const titles = page.path.map((_, i) => {
      const prefix = page.path.slice(0, i + 1);
      const title = byDir.get(boardDir(prefix))?.title;
      return title ? String(title) : prefix[i];
    });
    return new Set([normalizePageName(boardDir(page.path)), normalizePageName(titles.join('/'))]);
  };
  return (reference, source = [], sourceId = '') => {
    const term = normalizePageName(String(reference ?? '').trim());
    if (!term) return [];
    if (term.includes('/')) {
      const wanted = term.startsWith('/') ? term.slice(1) : term;
      return list.filter((page) => locationKeys(page).has(wanted));
    }
    const named = list.filter((page) => normalizePageName(page.title) === term ||
      (page.path.length > 0 && normalizePageName(page.path.at(-1)) === term));
    const holder = (sourceId && list.find((page) => page.id === sourceId)) || null;
    const context = boardDir(holder ? holder.path : source);
    const children = named.filter((page) => page.path.length > 0 && boardDir(page.path.slice(0, -1)) === context);
    return children.length ? children : named;
  };
}
