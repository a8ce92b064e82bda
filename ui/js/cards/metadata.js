// The marker kinds that block search finds: the rating of zero to five stars and the tag card with its
// tags and mentions.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { flush, ws } from '../core/workspace.js';
import { h } from '../core/util.js';

export const TAG_VALUE_LIMIT = 100;

// The "#tag" and "@mention" lines of a tag card's body.
export function tagEntries(body) {
  return String(body ?? '')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => (line[0] === '#' || line[0] === '@') && line.length > 1);
}
const SUGGESTION_DELAY_MS = 150;
const SUGGESTION_LIMIT = 10;

// Any text but a whole number reads as 0; numbers are clamped into 0 … 5.
export function ratingValue(body) {
  const text = String(body ?? '').trim();
  if (!/^[-+]?\d+$/.test(text)) return 0;
  return Math.max(0, Math.min(5, Number(text)));
}

// The entry typed into the tag field: its own leading # or @ wins over the mode; blanks are collapsed.
export function tagValue(field, mode) {
  const text = String(field ?? '').trim();
  const own = text[0] === '#' || text[0] === '@' ? text[0] : '';
  const rest = text.replace(/^(?:[#@]+\s*)+/, '').replace(/\s+/g, ' ').slice(0, TAG_VALUE_LIMIT).trimEnd();
  return rest ? `${own || mode}${rest}` : '';
}

const sameEntry = (a, b) => a.toLocaleLowerCase() === b.toLocaleLowerCase();

// The entries after saving `value` (replacing the one at `editing`, or appended); null when the value is
// already there ignoring case, so the editor just closes.
export function entriesWith(entries, value, editing = -1) {
  if (!value) return null;
  if (entries.some((entry, i) => i !== editing && sameEntry(entry, value))) return null;
  if (editing >= 0 && entries[editing] === value) return null;
  const next = [...entries];
  if (editing >= 0 && editing < next.length) next[editing] = value;
  else next.push(value);
  return next;
}

const keepKeys = (el) => el.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') event.stopPropagation();
});

// ---- rating ----

export function rating(el, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const group = h('div', { class: 'rating-stars', role: 'group', 'aria-label': t('Avaliação de 0 a 5') });
  const stars = [1, 2, 3, 4, 5].map((n) => {
    const star = h('button', { type: 'button', class: 'rating-star', 'data-no-drag': '',
      'aria-label': n === 1 ? t('1 estrela') : `${n}${t(' estrelas')}` }, '★');
    star.addEventListener('click', (event) => {
      event.stopPropagation();
      choose(n);
    });
    keepKeys(star);
    return star;
  });
  const reset = h('button', { type: 'button', class: 'rating-reset', title: t('Zerar avaliação'), 'data-no-drag': '' });
  reset.addEventListener('click', (event) => {
    event.stopPropagation();
    choose(0);
  });
  keepKeys(reset);
  group.append(...stars, reset);
  el.append(group);

  function choose(value) {
    const card = current();
    if (!card || card.props?.locked === 'true' || ctx?.isActive?.() === false) return;
    if (ratingValue(card.body) === value && String(card.body) === String(value)) return;
    ctx.setBody(String(value));
    ctx.commit('avaliar com estrelas');
  }

  function paint(card = current()) {
    const value = ratingValue(card?.body);
    const off = card?.props?.locked === 'true' || ctx?.isActive?.() === false;
    stars.forEach((star, i) => {
      star.classList.toggle('filled', i < value);
      star.setAttribute('aria-pressed', i + 1 === value ? 'true' : 'false');
      star.disabled = off;
    });
    reset.textContent = `${value}/5`;
    reset.disabled = off || value === 0;
  }
  paint(initial);
  return { update: (card) => paint(card ?? current()) };
}

// ---- tag ----

export function tag(el, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const pill = h('button', { type: 'button', class: 'tag-pill', 'aria-label': t('Editar tag ou menção'),
    'data-no-drag': '' });
  const more = h('button', { type: 'button', class: 'tag-more', 'aria-label': t('Mostrar todas as marcações'),
    title: t('Mostrar todas as marcações'), 'data-no-drag': '' }, '…');
  more.hidden = true;
  el.append(pill, more);
  for (const button of [pill, more]) {
    keepKeys(button);
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      openEditor();
    });
  }

  let editor = null;
  let overflowFrame = 0;

  function measureOverflow() {
    cancelAnimationFrame(overflowFrame);
    overflowFrame = requestAnimationFrame(() => {
      overflowFrame = 0;
      const chips = [...pill.querySelectorAll('.tag-chip')];
      const tall = pill.scrollHeight - pill.clientHeight > 1;
      const wide = chips.some((chip) => chip.scrollWidth > chip.clientWidth + 1 || chip.offsetWidth > pill.clientWidth);
      more.hidden = !(tall || wide);
    });
  }

  function paint(card = current()) {
    const entries = tagEntries(card?.body);
    pill.replaceChildren(...(entries.length ? entries.map((entry) => h('span', { class: 'tag-chip' }, entry))
      : [h('span', { class: 'tag-chip placeholder' }, t('# Tag ou @menção'))]));
    pill.title = entries.join('\n');
    pill.disabled = card?.props?.locked === 'true';
    measureOverflow();
    editor?.refresh();
  }

  function openEditor() {
    if (editor || ctx?.isActive?.() === false) return;
    editor = tagEditor(el, ctx, current, (returnFocus) => {
      editor = null;
      el.closest('.card')?.classList.remove('tag-editing');
      // The canvas leaves a card being edited alone, so a change saved from the editor is painted here.
      paint();
      if (returnFocus && pill.isConnected) pill.focus();
    });
    el.closest('.card')?.classList.add('tag-editing');
  }

  const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(measureOverflow) : null;
  resize?.observe(el);
  paint(initial);
  return {
    get editing() { return Boolean(editor); },
    edit: openEditor,
    update: (card) => paint(card ?? current()),
    resume: () => paint(),
    suspend: () => editor?.close(false),
    destroy: () => {
      cancelAnimationFrame(overflowFrame);
      resize?.disconnect();
      editor?.close(false);
    },
  };
}

function tagEditor(host, ctx, current, onClosed) {
  let mode = '#';
  let editing = -1;
  let suggestions = [];
  let highlighted = -1;
  let request = 0;
  let timer = 0;
  let closed = false;
  const listId = `tag-suggestions-${Math.random().toString(36).slice(2, 10)}`;

  const modeButtons = [['#', 'Tag'], ['@', 'Menção']].map(([mark, label]) => {
    const button = h('button', { type: 'button', class: 'tag-mode', 'aria-label': t(label), 'data-mark': mark }, mark);
    button.addEventListener('click', () => {
      mode = mark;
      paintRow();
      field.focus();
    });
    return button;
  });
  const field = h('input', { type: 'text', class: 'tag-field', role: 'combobox', maxlength: String(TAG_VALUE_LIMIT),
    'aria-label': t('Tag ou menção'), 'aria-autocomplete': 'list', 'aria-expanded': 'false',
    'aria-controls': listId, autocomplete: 'off', spellcheck: 'false' });
  const apply = h('button', { type: 'button', class: 'tag-apply' });
  const list = h('div', { class: 'tag-suggestions', role: 'listbox', id: listId });
  const row = h('div', { class: 'tag-row' }, ...modeButtons, field, apply, list);
  const saved = h('div', { class: 'tag-entries', role: 'group', 'aria-label': t('Marcações do bloco') });
  const closeButton = h('button', { type: 'button', class: 'tag-close' }, t('Fechar'));
  const box = h('div', { class: 'tag-editor', 'data-no-drag': '', 'data-escape-local': '' }, row, saved, closeButton);
  host.append(box);

  const locked = () => current()?.props?.locked === 'true';
  const entries = () => tagEntries(current()?.body);

  function paintRow() {
    for (const button of modeButtons) {
      button.setAttribute('aria-pressed', button.dataset.mark === mode ? 'true' : 'false');
    }
    field.placeholder = mode === '@' ? t('Adicionar menção') : t('Adicionar tag');
    apply.textContent = editing >= 0 ? t('Salvar alteração') : t('Adicionar marcação');
  }

  function paintSuggestions() {
    list.replaceChildren(...suggestions.map((text, i) => {
      const option = h('div', { class: 'tag-suggestion', role: 'option', id: `${listId}-${i}`,
        'aria-selected': i === highlighted ? 'true' : 'false' }, text);
      option.addEventListener('pointerdown', (event) => event.preventDefault());
      option.addEventListener('click', () => save(text));
      return option;
    }));
    list.hidden = suggestions.length === 0;
    field.setAttribute('aria-expanded', suggestions.length ? 'true' : 'false');
    if (highlighted >= 0) field.setAttribute('aria-activedescendant', `${listId}-${highlighted}`);
    else field.removeAttribute('aria-activedescendant');
  }

  function prepare(index = -1) {
    editing = index;
    const entry = entries()[index];
    if (entry) {
      mode = entry[0];
      field.value = entry.slice(1);
    } else {
      field.value = '';
    }
    suggestions = [];
    highlighted = -1;
    request += 1;
    paintRow();
    paintSuggestions();
  }

  function paintSaved() {
    const list = entries();
    const readOnly = locked();
    row.hidden = readOnly;
    closeButton.hidden = !readOnly;
    saved.replaceChildren(...list.map((entry, i) => {
      if (readOnly) return h('span', { class: 'tag-entry' }, entry);
      const edit = h('button', { type: 'button', class: 'tag-entry', 'aria-label': `${t('Editar ')}${entry}` }, entry);
      edit.addEventListener('click', () => {
        prepare(i);
        field.focus();
      });
      const remove = h('button', { type: 'button', class: 'tag-remove', 'aria-label': `${t('Remover ')}${entry}` }, '×');
      remove.addEventListener('click', () => {
        store(list.filter((_, j) => j !== i));
        prepare(-1);
        field.focus();
      });
      return h('span', { class: 'tag-entry-row' }, edit, remove);
    }));
  }

  function store(next) {
    ctx.setBody(next.join('\n'));
    ctx.commit('marcar tags ou menções');
  }

  function save(value) {
    if (!value || locked()) return;
    const next = entriesWith(entries(), value, editing);
    if (!next) {
      close();
      return;
    }
    store(next);
    close();
  }

  function typed() {
    return tagValue(field.value, mode);
  }

  function scheduleSuggestions() {
    clearTimeout(timer);
    const mine = ++request;
    suggestions = [];
    highlighted = -1;
    paintSuggestions();
    const value = typed();
    if (!value) return;
    timer = setTimeout(async () => {
      const root = ws.root;
      try {
        if (!ws.syncedDraft) await flush();
        const hits = await api.search(value.slice(1), SUGGESTION_LIMIT,
          { block: value[0] === '#' ? 'tag' : 'mention', suggestions: true });
        if (mine !== request || closed || ws.root !== root || ctx?.isActive?.() === false) return;
        const present = entries();
        const seen = new Set();
        suggestions = (hits || []).map((hit) => String(hit.text ?? '')).filter((text) => {
          const key = text.toLocaleLowerCase();
          if (!text || seen.has(key) || present.some((entry) => sameEntry(entry, text))) return false;
          seen.add(key);
          return true;
        }).slice(0, SUGGESTION_LIMIT);
        highlighted = -1;
        paintSuggestions();
      } catch {
        // Suggestions are a help: a failed search leaves the typed value.
      }
    }, SUGGESTION_DELAY_MS);
  }

  field.addEventListener('beforeinput', (event) => {
    const data = event.data;
    if ((data !== '#' && data !== '@') || event.inputType !== 'insertText') return;
    const all = field.selectionStart === 0 && field.selectionEnd === field.value.length;
    if (field.value === '' || all) {
      event.preventDefault();
      mode = data;
      field.value = '';
      paintRow();
      scheduleSuggestions();
    }
  });
  field.addEventListener('input', () => {
    const value = field.value;
    if (value[0] === '#' || value[0] === '@') {
      mode = value[0];
      field.value = value.replace(/^[#@]+\s*/, '');
      paintRow();
    }
    scheduleSuggestions();
  });
  field.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (!suggestions.length) return;
      event.preventDefault();
      const n = suggestions.length;
      highlighted = event.key === 'ArrowDown' ? (highlighted + 1) % n : highlighted < 0 ? n - 1 : (highlighted - 1 + n) % n;
      paintSuggestions();
    } else if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      save(highlighted >= 0 ? suggestions[highlighted] : typed());
    }
  });
  apply.addEventListener('click', () => save(typed()));
  closeButton.addEventListener('click', () => close());
  box.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  });
  for (const type of ['pointerdown', 'dblclick', 'wheel']) box.addEventListener(type, (e) => e.stopPropagation());
  box.addEventListener('focusout', (event) => {
    if (event.relatedTarget && box.contains(event.relatedTarget)) return;
    setTimeout(() => {
      if (!closed && !box.contains(document.activeElement)) close(false);
    }, 0);
  });

  function close(returnFocus = true) {
    if (closed) return;
    closed = true;
    clearTimeout(timer);
    request += 1;
    box.remove();
    onClosed(returnFocus);
  }

  paintSaved();
  prepare(-1);
  if (locked()) closeButton.focus();
  else field.focus();
  return {
    close,
    refresh: () => {
      if (closed) return;
      paintSaved();
    },
  };
}
