// Link completion: while the user types "[[" in a text field, a list of pages offers the one to link; the
// chosen page's reference is written through the field's undoable range edit.
import { markdownCodeLines } from '../core/markdown.js';
import { normalizePageName } from '../core/page-references.js';
import { listBoards } from '../core/workspace.js';
import { editRange } from './visual-editor.js';

const LIMIT = 12;
let lists = 0;
let titles;
const collator = () => (titles ??= new Intl.Collator('pt-BR'));  // built on first use, not at start-up

const boardDir = (path) => (path || []).join('/');

// {from, to, query} of the link being typed at the caret, or null.
export function unfinishedLink(value, start, end) {
  if (start !== end) return null;
  const text = String(value ?? '');
  const before = text.slice(0, start);
  const lineStart = before.lastIndexOf('\n') + 1;
  const line = before.slice(lineStart);
  const m = /\[\[([^[\]]*)$/.exec(line);
  if (!m) return null;
  const at = lineStart + m.index;
  const ticks = (line.slice(0, m.index).match(/`/g) ?? []).length;
  if (ticks % 2 === 1) return null;
  if ((before.includes('```') || before.includes('~~~')) && markdownCodeLines(before.split('\n')).at(-1)) return null;
  const to = text.startsWith(']]', start) ? start + 2 : start;
  return { from: at, to, query: m[1].trim() };
}

// The reference written for a page: its title, or "/" and its folder path when the title cannot stand alone.
export function pageReference(page, pages) {
  const title = String(page.title ?? '');
  const key = normalizePageName(title);
  const clash = pages.some((other) => other !== page && (normalizePageName(other.title) === key ||
    (other.path.length > 0 && normalizePageName(other.path.at(-1)) === key)));
  if (!title.trim() || /[[\]/\r\n]/.test(title) || clash) return `/${boardDir(page.path)}`;
  return title;
}

// The first pages whose title and folder path hold the query, without case or accents.
export function matchingPages(pages, query) {
  const q = normalizePageName(query);
  const out = [];
  for (const page of pages) {
    if (page.search.includes(q)) out.push(page);
    if (out.length === LIMIT) break;
  }
  return out;
}

export function enhancePageLinks(input) {
  const id = `page-suggestions-${++lists}`;
  let pages = null;
  let loading = null;
  let list = null;
  let options = [];
  let selected = 0;
  let dismissed = null;
  let link = null;

  const load = () => {
    loading ??= listBoards().then((found) => found, () => []).then((found) => {
      const sorted = [...found].sort((a, b) => collator().compare(String(a.title ?? ''), String(b.title ?? '')));
      pages = sorted.map((page) => ({ ...page,
        search: normalizePageName(`${page.title ?? ''} /${boardDir(page.path)}`) }));
      render();
    });
    return loading;
  };

  function close() {
    list?.remove();
    list = null;
    options = [];
    input.removeAttribute('aria-controls');
    input.removeAttribute('aria-activedescendant');
    input.removeAttribute('aria-expanded');
  }

  function place() {
    const r = input.getBoundingClientRect();
    const width = Math.min(360, innerWidth - 24);
    list.style.width = `${width}px`;
    list.style.left = `${Math.max(12, Math.min(r.left, innerWidth - width - 12))}px`;
    const below = innerHeight - r.bottom;
    if (below < 220 && r.top > below) {
      list.style.top = '';
      list.style.bottom = `${innerHeight - r.top + 4}px`;
    } else {
      list.style.bottom = '';
      list.style.top = `${Math.max(8, Math.min(r.bottom + 4, innerHeight - 170))}px`;
    }
  }

  function mark() {
    [...(list?.querySelectorAll('.page-suggestion') ?? [])].forEach((el, i) => el.setAttribute('aria-selected', String(i === selected)));
    if (options[selected]) input.setAttribute('aria-activedescendant', `${id}-${selected}`);
    else input.removeAttribute('aria-activedescendant');
  }

  // `found`: the unfinished link when the caller has just read it.
  function render(found) {
    link = input.isConnected && document.activeElement === input
      ? found !== undefined ? found : unfinishedLink(input.value, input.selectionStart, input.selectionEnd) : null;
    if (!link || (dismissed !== null && dismissed === link.from)) {
      close();
      return;
    }
    if (!pages) load();
    if (!list) {
      list = document.createElement('div');
      list.className = 'page-suggestions';
      list.id = id;
      list.setAttribute('role', 'listbox');
      list.setAttribute('aria-label', 'Páginas para vincular');
      list.addEventListener('pointerdown', (event) => event.preventDefault());
      document.body.append(list);
    }
    input.setAttribute('aria-controls', id);
    input.setAttribute('aria-autocomplete', 'list');
    input.setAttribute('aria-expanded', 'true');
    options = pages ? matchingPages(pages, link.query) : [];
    selected = 0;
    list.replaceChildren(...options.map((page, i) => {
      const option = document.createElement('div');
      option.className = 'page-suggestion';
      option.id = `${id}-${i}`;
      option.setAttribute('role', 'option');
      const title = document.createElement('span');
      title.className = 'page-suggestion-title';
      title.textContent = String(page.title ?? '');
      const where = document.createElement('span');
      where.className = 'page-suggestion-path';
      where.textContent = page.path.length ? `/${boardDir(page.path)}` : 'Raiz do workspace';
      option.append(title, where);
      option.addEventListener('click', () => choose(page));
      return option;
    }));
    if (!options.length) {
      const empty = document.createElement('div');
      empty.className = 'page-suggestions-empty';
      empty.textContent = pages ? 'Nenhuma página encontrada.' : 'Buscando páginas…';
      list.append(empty);
    }
    mark();
    place();
  }

  function choose(page) {
    const current = link;
    if (!current) return;
    close();
    editRange(input, current.from, current.to, `[[${pageReference(page, pages ?? [])}]]`);
  }

  const onKey = (event) => {
    if (!list || event.isComposing || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    if (event.key === 'Escape') {
      dismissed = link?.from ?? null;
      close();
    } else if (options.length && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      selected = (selected + (event.key === 'ArrowDown' ? 1 : -1) + options.length) % options.length;
      mark();
    } else if (options.length && (event.key === 'Enter' || event.key === 'Tab')) {
      choose(options[selected]);
    } else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  const onInput = () => {
    const found = unfinishedLink(input.value, input.selectionStart, input.selectionEnd);
    if (!found) dismissed = null;
    render(found);
  };
  const onKeyUp = (event) => {
    if (['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(event.key)) render();
  };
  const listeners = [['keydown', onKey, true], ['input', onInput, false], ['click', () => render(), false],
    ['keyup', onKeyUp, false], ['blur', close, false]];
  for (const [name, handler, capture] of listeners) input.addEventListener(name, handler, capture);
  return {
    dispose() {
      close();
      for (const [name, handler, capture] of listeners) input.removeEventListener(name, handler, capture);
    },
  };
}
