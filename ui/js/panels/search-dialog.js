// The search window (text, tags, mentions and stars over the whole workspace) and the back-links window of
// the open page. Both hand the chosen hit or record to an opener the shell passes in.
import { api } from '../core/api.js';
import { findBacklinks } from '../core/backlinks.js';
import { cardType } from '../core/registry.js';
import { debounce, h, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { modal } from '../dialogs/modal.js';
import { t } from '../i18n/i18n.js';

const { ws } = workspace;

export const SEARCH_LIMIT = 81;
export const SHOWN_HITS = 80;
const QUIET_MS = 160;

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

const FILTERS = [
  { name: 'kind', label: 'Tipo', choices: [['', 'Todos os tipos'], ['page', 'Páginas e cards'],
    ['document', 'Documentos'], ['log', 'Logs'], ['other', 'Outros arquivos']] },
  { name: 'where', label: 'Onde buscar', choices: [['all', 'Todo o workspace'], ['page', 'Página atual'],
    ['branch', 'Página e subpáginas']] },
  { name: 'block', label: 'Marcação', choices: [['', 'Qualquer bloco'], ['tag', '# Tags'], ['mention', '@ Menções'],
    ['rating', '★ Estrelas']] },
];

// {query, block, ready} from the field's text: a leading '#', '@' or star picks the block filter itself.
export function searchCriteria(value, blockFilter = '') {
  const text = String(value ?? '').trim();
  let query = text;
  let block = blockFilter || null;
  if (text.startsWith('#')) [query, block] = [text.slice(1).trim(), 'tag'];
  else if (text.startsWith('@')) [query, block] = [text.slice(1).trim(), 'mention'];
  else if (/^[★⭐]/u.test(text)) [query, block] = [text.replace(/^[★⭐]+/u, '').trim(), 'rating'];
  return { query, block, ready: Boolean(block) || [...query].length >= 2 };
}

// The options of fs_search. An empty choice sends no key at all: the native side refuses an empty kind or
// block, and an empty page is the root page.
export function searchOptions(criteria, { kind = '', where = 'all' } = {}, folder = '') {
  const options = { contextual: true };
  if (criteria.block) {
    options.kind = 'page';
    options.block = criteria.block;
  } else if (kind) options.kind = kind;
  if (where !== 'all') {
    options.page = folder;
    options.descendants = where === 'branch';
  }
  return options;
}

export function searchStatus(count) {
  if (count > SHOWN_HITS) return `Mostrando ${SHOWN_HITS} resultados. Refine a busca para ver outros.`;
  if (count === 1) return '1 resultado';
  return count ? `${count} resultados` : 'Nada encontrado.';
}

export function backlinksStatus(count) {
  if (count === 1) return '1 origem';
  return count ? `${count} origens` : 'Nenhuma menção a esta página.';
}

export const hitPathLine = (hit) => `${String(hit.path).split('/').join(' › ')} · linha ${hit.line}`;

export function backlinkPathLine(record, typeOf = cardType) {
  const name = record.kind === 'document' ? record.title : typeOf(record.cardType)?.label;
  return `${record.pageTitle} · ${name || 'Card'}`;
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The text cut into [part, marked] pieces at every occurrence of the query, taken literally and found in the
// shown text itself, so a letter whose lower case is longer never shifts a mark.
export function markedParts(text, query) {
  const source = String(text ?? '');
  const needle = String(query ?? '');
  if (!needle) return [[source, false]];
  const parts = [];
  let last = 0;
  for (const m of source.matchAll(new RegExp(escapeRegExp(needle), 'giu'))) {
    if (m.index > last) parts.push([source.slice(last, m.index), false]);
    parts.push([m[0], true]);
    last = m.index + m[0].length;
  }
  if (last < source.length || !parts.length) parts.push([source.slice(last), false]);
  return parts;
}

const marked = (className, text, query) =>
  h('span', { class: className }, markedParts(text, query).map(([part, mark]) => (mark ? h('mark', {}, part) : part)));

// ArrowDown and ArrowUp walk the result buttons in a circle; `field` is where moving up from the first goes.
function arrowKeys(list, field = null) {
  return (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const buttons = [...list.querySelectorAll('button.result')];
    if (!buttons.length) return;
    event.preventDefault();
    const at = buttons.indexOf(document.activeElement);
    const down = event.key === 'ArrowDown';
    if (at < 0) buttons[down ? 0 : buttons.length - 1].focus();
    else if (!down && at === 0 && field) field.focus();
    else buttons[(at + (down ? 1 : -1) + buttons.length) % buttons.length].focus();
  };
}

async function openChosen(dialog, root, onOpen, item) {
  dialog.close();
  if (ws.root !== root) return;
  try {
    await onOpen(item);
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

export function showSearch(onOpen) {
  const returnTo = document.activeElement;
  const root = ws.root;
  const folder = workspace.boardDir();
  let open = true;
  let turn = 0;
  const field = h('input', { type: 'search', class: 'field search-field', placeholder: t('Buscar no workspace…'),
    'aria-label': t('Texto da busca'), autocomplete: 'off', spellcheck: 'false' });
  const selects = {};
  const filters = h('div', { class: 'search-filters' }, FILTERS.map(({ name, label, choices }) => {
    selects[name] = h('select', { class: 'field' }, choices.map(([value, text]) => h('option', { value }, text)));
    return h('label', { class: 'search-filter' }, h('span', {}, label), selects[name]);
  }));
  const status = h('p', { class: 'search-status', role: 'status' });
  const list = h('div', { class: 'results', role: 'group', 'aria-label': 'Resultados da busca' });
  const dialog = modal({ title: t('Buscar'), wide: true, className: 'search', onClose: () => {
    open = false;
    pending.cancel();
    if (returnTo?.isConnected) returnTo.focus?.();
  } });
  dialog.body.append(field, filters, status, list);

  const current = (mine) => open && mine === turn && ws.root === root;

  async function run(mine, criteria) {
    const options = searchOptions(criteria, { kind: selects.kind.value, where: selects.where.value }, folder);
    try {
      await workspace.flush();
      if (!current(mine)) return;
      const hits = await api.search(criteria.query, SEARCH_LIMIT, options);
      if (!current(mine)) return;
      show(hits ?? [], criteria.query);
    } catch (error) {
      if (current(mine)) status.textContent = `Não foi possível buscar. ${errorText(error)}`;
    }
  }
  const pending = debounce(run, QUIET_MS);

  function show(hits, query) {
    status.textContent = searchStatus(hits.length);
    list.replaceChildren(...hits.slice(0, SHOWN_HITS).map((hit) => {
      const labels = Array.isArray(hit.context) ? hit.context : [];
      const button = h('button', { type: 'button', class: 'result' },
        h('span', { class: 'r-path' }, hitPathLine(hit)),
        marked('r-text', hit.text, query),
        labels.length ? h('span', { class: 'r-context' },
          h('span', { class: 'r-context-icon', 'aria-hidden': 'true' }, '↳'),
          labels.map((label) => h('span', { class: 'r-context-label' }, String(label)))) : null);
      button.addEventListener('click', () => openChosen(dialog, root, onOpen, hit));
      return button;
    }));
  }

  function refresh(now = false) {
    pending.cancel();
    turn += 1;
    list.replaceChildren();
    const criteria = searchCriteria(field.value, selects.block.value);
    selects.kind.disabled = Boolean(criteria.block);
    status.textContent = criteria.ready ? 'Buscando…' : 'Digite para buscar ou use #, @ ou ★.';
    if (!criteria.ready) return;
    if (now) run(turn, criteria);
    else pending(turn, criteria);
  }

  field.addEventListener('input', () => refresh());
  for (const select of Object.values(selects)) select.addEventListener('change', () => refresh(true));
  field.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    list.querySelector('button.result')?.click();
  });
  const arrows = arrowKeys(list, field);
  field.addEventListener('keydown', arrows);
  list.addEventListener('keydown', arrows);
  field.focus();
  refresh();
  return dialog;
}

export function showBacklinks(anchor, onOpen) {
  const root = ws.root;
  const target = [...ws.path];
  const title = String(ws.board?.title ?? '');
  const abort = new AbortController();
  let open = true;
  const status = h('p', { class: 'search-status', role: 'status' }, 'Buscando menções…');
  const list = h('div', { class: 'results', role: 'group', 'aria-label': 'Menções à página' });
  const dialog = modal({ title: 'Backlinks', wide: true, className: 'backlinks', onClose: () => {
    open = false;
    abort.abort();
    if (anchor?.isConnected) anchor.focus?.();
  } });
  dialog.body.append(h('p', { class: 'backlinks-target' }, title), status, list);
  dialog.el.addEventListener('keydown', arrowKeys(list));
  dialog.head.querySelector('.modal-close')?.focus();

  const current = () => open && ws.root === root;
  findBacklinks(target, abort.signal, { makeDocument: () => document.implementation.createHTMLDocument('') })
    .then((records) => {
      if (!current()) return;
      status.textContent = backlinksStatus(records.length);
      list.replaceChildren(...records.map((record) => {
        const button = h('button', { type: 'button', class: 'result' },
          h('span', { class: 'r-path' }, backlinkPathLine(record)), marked('r-text', record.excerpt, record.name));
        button.addEventListener('click', () => openChosen(dialog, root, onOpen, record));
        return button;
      }));
    }, (error) => {
      if (current()) status.textContent = `Não foi possível buscar backlinks. ${errorText(error)}`;
    });
  return dialog;
}
