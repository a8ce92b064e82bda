// The shared emoji picker: category tabs, search over Portuguese names and keywords, recent emoji,
// keyboard navigation, and any single pasted emoji.
import { h, icon } from '../core/util.js';

const RECENT_KEY = 'vusk:recent-emojis:v1';
const RECENT_LIMIT = 24;
const DEFAULT_CATEGORY = 'Smileys & Emotion';

export const emojiCategories = [
  ['recent', 'Recentes', null],
  ['Smileys & Emotion', 'Rostos e emoções', '😀'],
  ['People & Body', 'Pessoas e corpo', '👋'],
  ['Animals & Nature', 'Animais e natureza', '🐾'],
  ['Food & Drink', 'Comida e bebida', '🍎'],
  ['Travel & Places', 'Viagens e lugares', '🚆'],
  ['Activities', 'Atividades', '⚽'],
  ['Objects', 'Objetos', '💡'],
  ['Symbols', 'Símbolos', '🔣'],
  ['Flags', 'Bandeiras', '🏳️'],
  ['Component', 'Tons de pele e cabelo', '✋🏽'],
];

export function plainText(text) {
  return String(text).normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR');
}

export function readRecentEmojis() {
  try {
    const list = JSON.parse(globalThis.localStorage?.getItem(RECENT_KEY) ?? 'null');
    if (!Array.isArray(list)) return [];
    return list.filter((item) => typeof item === 'string').slice(0, RECENT_LIMIT);
  } catch {
    return [];
  }
}

export function rememberEmoji(emoji) {
  const list = [emoji, ...readRecentEmojis().filter((item) => item !== emoji)].slice(0, RECENT_LIMIT);
  try {
    globalThis.localStorage?.setItem(RECENT_KEY, JSON.stringify(list));
  } catch {
    // Without storage the recent list simply stays empty.
  }
}

const PICTOGRAPHIC = /\p{Extended_Pictographic}|\p{Regional_Indicator}|\u20E3/u;

export function isSingleEmoji(text) {
  if (!text || !PICTOGRAPHIC.test(text)) return false;
  const graphemes = [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)];
  return graphemes.length === 1;
}

// The catalog as one list in file order, each entry with its reduced search text.
export function indexCatalog(catalog) {
  const entries = [];
  for (const list of Object.values(catalog?.groups || {})) {
    for (const [emoji, name, keywords] of list) {
      entries.push({ emoji, name, search: plainText(`${name} ${keywords}`), plainName: plainText(name) });
    }
  }
  return entries;
}

export function searchEmojis(entries, query) {
  const trimmed = String(query).trim();
  if (!trimmed) return [];
  const reduced = plainText(trimmed);
  const words = reduced.split(/\s+/).filter(Boolean);
  const matches = entries.filter((entry) =>
    entry.emoji === trimmed || words.every((word) => entry.search.includes(word)));
  const best = matches.findIndex((entry) => entry.emoji === trimmed || entry.plainName === reduced);
  if (best > 0) matches.unshift(...matches.splice(best, 1));
  return matches;
}

// Loaded once per page and shared by every picker; a failed load is forgotten so the next picker retries.
let catalogLoad = null;

function loadCatalog() {
  if (!catalogLoad) {
    catalogLoad = fetch(new URL('/data/emoji-catalog.json', import.meta.url))
      .then((response) => {
        if (!response.ok) throw new Error('Catálogo indisponível.');
        return response.json();
      })
      .then((catalog) => ({ catalog, entries: indexCatalog(catalog) }))
      .catch((error) => {
        catalogLoad = null;
        throw error;
      });
  }
  return catalogLoad;
}

function gridColumns(buttons) {
  if (buttons.length < 2) return 1;
  const top = buttons[0].offsetTop;
  const inFirstRow = buttons.findIndex((b) => b.offsetTop !== top);
  return inFirstRow < 0 ? buttons.length : inFirstRow;
}

function onGridKey(event) {
  const grid = event.currentTarget;
  const buttons = [...grid.querySelectorAll('button')];
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  const columns = gridColumns(buttons);
  const moves = { ArrowLeft: at - 1, ArrowRight: at + 1, ArrowUp: at - columns, ArrowDown: at + columns,
    Home: 0, End: buttons.length - 1 };
  if (!(event.key in moves)) return;
  event.preventDefault();
  const next = Math.min(buttons.length - 1, Math.max(0, moves[event.key]));
  buttons[at].tabIndex = -1;
  buttons[next].tabIndex = 0;
  buttons[next].focus();
}

export function createEmojiPicker(onChoose, current) {
  let category = DEFAULT_CATEGORY;
  let loaded = null;
  let failed = false;

  const field = h('input', {
    type: 'search', class: 'emoji-search', placeholder: 'Buscar ou colar um emoji', 'aria-label': 'Buscar emojis',
  });
  const results = h('div', { class: 'emoji-results' });
  const tabs = h('div', { class: 'emoji-tabs', role: 'tablist', 'aria-label': 'Categorias de emojis' });
  const view = h('div', { class: 'emoji-picker' }, field, results, tabs);

  const tabButtons = emojiCategories.map(([key, label, face]) => {
    const button = h('button', {
      type: 'button', class: 'emoji-tab', role: 'tab', title: label, 'aria-label': label,
      html: face ? null : icon('clock', 18),
      onClick: () => {
        category = key;
        field.value = '';
        render();
      },
    }, face);
    tabs.appendChild(button);
    return [key, button];
  });

  const nameOf = (emoji) => loaded?.entries.find((entry) => entry.emoji === emoji)?.name ?? emoji;

  function grid(items) {
    const el = h('div', { class: 'emoji-grid', role: 'group', onKeydown: onGridKey },
      items.map(({ emoji, name }, i) => h('button', {
        type: 'button', class: 'emoji-choice', title: name, 'aria-label': name, tabindex: i === 0 ? '0' : '-1',
        'aria-pressed': emoji === current ? 'true' : 'false', onClick: () => onChoose(emoji),
      }, emoji)));
    return el;
  }

  function section(title, items, empty) {
    return h('section', { class: 'emoji-section' }, h('h4', {}, title),
      items.length ? grid(items) : h('p', { class: 'muted' }, empty));
  }

  function currentResults() {
    return loaded ? searchEmojis(loaded.entries, field.value) : [];
  }

  function render() {
    const query = field.value.trim();
    for (const [key, button] of tabButtons) {
      button.setAttribute('aria-selected', !query && key === category ? 'true' : 'false');
      button.setAttribute('aria-pressed', !query && key === category ? 'true' : 'false');
    }
    results.replaceChildren();
    results.removeAttribute('aria-busy');
    if (!loaded) {
      if (failed) {
        results.appendChild(h('p', { class: 'muted' }, 'O catálogo não abriu. Cole um emoji e pressione Enter.'));
      } else {
        results.setAttribute('aria-busy', 'true');
        results.appendChild(h('p', { class: 'muted' }, 'Carregando emojis…'));
      }
    } else if (query) {
      const found = currentResults();
      results.appendChild(found.length ? section('Resultados', found, '')
        : h('p', { class: 'muted' }, 'Nenhum emoji encontrado.'));
    } else {
      const recent = readRecentEmojis().map((emoji) => ({ emoji, name: nameOf(emoji) }));
      if (category === 'recent') {
        results.appendChild(section('Recentes', recent, 'Nenhum emoji usado ainda.'));
      } else {
        if (category === DEFAULT_CATEGORY && recent.length) {
          results.appendChild(section('Recentes', recent, ''));
        }
        const [, label] = emojiCategories.find(([key]) => key === category);
        const items = (loaded.catalog.groups[category] || []).map(([emoji, name]) => ({ emoji, name }));
        results.appendChild(section(label, items, ''));
      }
    }
    results.scrollTop = 0;
  }

  field.addEventListener('input', render);
  field.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    const text = field.value.trim();
    if (isSingleEmoji(text)) onChoose(text);
    else if (text) {
      const first = currentResults()[0];
      if (first) onChoose(first.emoji);
    }
  });

  render();
  loadCatalog().then((result) => {
    loaded = result;
    render();
  }, () => {
    failed = true;
    render();
  });

  return { view, focus: () => field.focus() };
}
