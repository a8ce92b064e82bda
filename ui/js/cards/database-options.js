// Shared pieces of the database cards and their dialogs: labels, type marks, coloured tags, the option
// editor of choice properties, the form panel, and the one option and record picker of the page.
import { t } from '../i18n/i18n.js';
import { bus } from '../core/bus.js';
import { clamp, h, icon, toast } from '../core/util.js';
import { normalizePageName } from '../core/page-references.js';
import {
  CHOICE_COLORS, PROPERTY_TYPES, addChoice, byName, choiceColor, choiceOptions, isChoiceField, sameChoice,
} from '../core/database-model.js';
import { modal } from '../dialogs/modal.js';

export const propertyTypeMarks = Object.freeze({
  text: { icon: 'text' }, number: { glyph: '#' }, date: { icon: 'clock' }, checkbox: { icon: 'todo' },
  select: { icon: 'down' }, multi: { icon: 'outline' }, url: { icon: 'external' }, relation: { icon: 'link' },
  rollup: { glyph: 'Σ' },
});

export const PICKER_LIMIT = 80;

export function typeMark(type) {
  const mark = propertyTypeMarks[type] ?? propertyTypeMarks.text;
  const el = h('span', { class: 'db-type-mark', 'aria-hidden': 'true' });
  if (mark.icon) el.innerHTML = icon(mark.icon, 14); // the page's own icon markup
  else el.textContent = mark.glyph;
  return el;
}

export const errorText = (error) => String(error?.message ?? error ?? '');

export function databaseError(error) {
  toast(errorText(error), 'error');
}

export const databaseLabel = (entry) => `${entry?.data?.name ?? ''} · ${entry?.page ?? ''}`;
export const fieldLabel = (property) => `${property?.name ?? ''} · ${t(PROPERTY_TYPES[property?.type] ?? '')}`;
export const recordName = (record) => record?.name || t('Sem nome');

export function choiceTag(property, label, text = label) {
  const relation = property?.type === 'relation';
  return h('span', {
    class: relation ? 'db-tag db-tag-relation' : 'db-tag',
    'data-tone': isChoiceField(property) ? choiceColor(property, label) : 'neutral',
  }, String(text ?? ''));
}

// A confirmation dialog answering true for the confirming button.
export function confirmAction(message, okLabel) {
  return new Promise((resolve) => {
    let answer = false;
    const dialog = modal({ title: t('Confirmar'), className: 'db-confirm', onClose: () => resolve(answer) });
    const ok = h('button', { type: 'button', class: 'primary danger', onClick: () => { answer = true; dialog.close(); } }, okLabel);
    dialog.body.append(h('p', {}, message), h('div', { class: 'modal-actions' },
      h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar')), ok));
    setTimeout(() => ok.focus(), 20);
  });
}

// ---- form panels ----

// A form: scrolling content, an error line and the buttons; `surface` gives {body, close} to fill.
export function formPanel(surface, { content, save, extra = null }) {
  const error = h('p', { class: 'db-form-error', role: 'alert', hidden: true });
  const cancel = h('button', { type: 'button', class: 'db-cancel' }, t('Cancelar'));
  const submit = h('button', { type: 'submit', class: 'primary db-save' }, t('Salvar'));
  const form = h('form', { class: 'db-form', novalidate: true },
    h('div', { class: 'db-form-content' }, content), error,
    h('div', { class: 'db-form-actions' }, extra, h('span', { class: 'db-form-gap' }), cancel, submit));
  surface.body.append(form);
  cancel.addEventListener('click', () => surface.close());
  const fail = (message) => {
    error.textContent = message;
    error.hidden = false;
  };
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (submit.disabled) return;
    submit.disabled = true;
    error.hidden = true;
    try {
      await save();
      surface.close();
    } catch (problem) {
      fail(errorText(problem));
    } finally {
      submit.disabled = false;
    }
  });
  return { form, fail, submit };
}

export function labelled(text, control, className = '') {
  return h('label', { class: `db-field ${className}`.trim() }, h('span', { class: 'db-field-label' }, text), control);
}

export function choiceSelect(entries, value, placeholder, { required = false } = {}) {
  const select = h('select', { class: 'field db-select', required });
  if (placeholder !== undefined) select.append(h('option', { value: '' }, placeholder));
  for (const [key, label] of entries) select.append(h('option', { value: key }, label));
  select.value = value ?? '';
  if (select.value !== (value ?? '')) select.value = '';
  return select;
}

// ---- option editor ----

// Edits `copy.options` and `copy.optionColors` of a working copy of a choice property.
export function optionSettings(copy) {
  copy.options = choiceOptions(copy);
  copy.optionColors = { ...(copy.optionColors && typeof copy.optionColors === 'object' ? copy.optionColors : {}) };
  const list = h('div', { class: 'db-options', role: 'list' });
  const input = h('input', { type: 'text', class: 'field db-option-input', 'aria-label': t('Nova opção'),
    placeholder: t('Digite uma opção e pressione Enter') });
  const add = h('button', { type: 'button', class: 'db-option-add' }, t('Adicionar opção'));
  let palette = null;

  const closePalette = () => {
    palette?.remove();
    palette = null;
  };
  function paint() {
    closePalette();
    list.replaceChildren(...copy.options.map((option) => {
      const tone = choiceColor(copy, option);
      const colour = h('button', { type: 'button', class: 'db-option-color', 'data-tone': tone,
        'aria-label': `${t('Mudar cor de ')}${option}`, title: `${t('Mudar cor de ')}${option}` });
      const remove = h('button', { type: 'button', class: 'db-option-remove', html: icon('x', 12),
        'aria-label': `${t('Retirar opção ')}${option}`, title: `${t('Retirar opção ')}${option}` });
      const token = h('span', { class: 'db-option', role: 'listitem', 'data-tone': tone }, colour,
        h('span', { class: 'db-option-label' }, option), remove);
      colour.addEventListener('click', () => {
        const open = palette?.dataset.option === option;
        closePalette();
        if (open) return;
        palette = tonePalette(`${t('Cor de ')}${option}`, tone, (chosen) => {
          copy.optionColors[option] = chosen;
          paint();
        });
        palette.dataset.option = option;
        token.after(palette);
      });
      remove.addEventListener('click', () => {
        // Positions change on removal: freeze every colour first so the others keep theirs.
        const colors = {};
        for (const other of copy.options) colors[other] = choiceColor(copy, other);
        copy.optionColors = colors;
        copy.options = copy.options.filter((other) => other !== option);
        delete copy.optionColors[option];
        paint();
      });
      return token;
    }));
  }
  const submit = () => {
    if (addChoice(copy, input.value)) paint();
    input.value = '';
    input.focus();
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      submit();
    }
  });
  add.addEventListener('click', submit);
  paint();
  return h('div', { class: 'db-option-settings' }, list, h('div', { class: 'db-option-new' }, input, add));
}

export function tonePalette(label, current, choose) {
  return h('div', { class: 'db-palette', role: 'group', 'aria-label': label },
    Object.entries(CHOICE_COLORS).map(([tone, name]) => h('button', {
      type: 'button', class: 'db-swatch', 'data-tone': tone, title: t(name), 'aria-label': t(name),
      'aria-pressed': tone === current ? 'true' : 'false', onClick: () => choose(tone),
    })));
}

// ---- the picker ----

let closeOpenPicker = null;

export function closeDatabasePicker() {
  closeOpenPicker?.();
}

function overlay() {
  let root = document.getElementById('overlay-root');
  if (!root) root = document.body.appendChild(h('div', { id: 'overlay-root' }));
  return root;
}

// description: {property, selected, target (catalogue entry of a relation), save, recolor, editProperty, open,
// onChange, onClose}. Answers the close function.
export function databasePicker(anchor, description) {
  closeDatabasePicker();
  const { save, recolor, editProperty, open, onChange, onClose } = description;
  const property = structuredClone(description.property);
  const relation = property.type === 'relation';
  const single = property.type === 'select';
  let selected = [...(description.selected ?? [])];
  let busy = false;
  let active = -1;
  let palette = null;
  const records = relation ? [...(description.target?.data?.records ?? [])].sort(byName) : [];

  const tags = h('div', { class: 'db-picker-selected' });
  const search = h('input', { type: 'text', class: 'field db-picker-search', 'data-escape-local': '',
    placeholder: relation ? t('Buscar registro…') : t('Buscar ou criar opção…'),
    'aria-label': relation ? t('Buscar registro…') : t('Buscar ou criar opção…') });
  const list = h('div', { class: 'db-picker-list', role: 'listbox' });
  const el = h('div', { class: 'db-picker', role: 'dialog', 'aria-label': property.name ?? '' }, tags, search, list);

  const nameOf = (value) => {
    if (!relation) return value;
    const record = records.find((r) => r.id === value);
    return record ? recordName(record) : t('Registro indisponível');
  };
  function entries() {
    if (relation) return records.map((record) => ({ value: record.id, label: recordName(record) }));
    const options = choiceOptions(property);
    return [...options, ...selected.filter((value) => !options.includes(value))].map((value) => ({ value, label: value }));
  }
  function shown() {
    const term = normalizePageName(search.value.trim());
    const matching = entries().filter((entry) => normalizePageName(entry.label).includes(term)).slice(0, PICKER_LIMIT);
    const raw = search.value.trim();
    const create = !relation && raw && !choiceOptions(property).some((option) => sameChoice(option, raw)) ? raw : '';
    return { matching, create };
  }

  function paint() {
    tags.replaceChildren(...selected.map((value) => {
      const name = nameOf(value);
      return h('span', { class: 'db-picker-tag' }, choiceTag(property, value, name),
        h('button', { type: 'button', class: 'db-picker-clear', html: icon('x', 12), 'aria-label': `${t('Limpar ')}${name}`,
          title: `${t('Limpar ')}${name}`, onClick: () => choose(value, { remove: true }) }));
    }));
    const { matching, create } = shown();
    const rows = matching.map((entry, index) => {
      const chosen = selected.includes(entry.value);
      const button = h('button', { type: 'button', class: 'db-picker-entry', role: 'option',
        'aria-selected': chosen ? 'true' : 'false', 'data-index': String(index) }, choiceTag(property, entry.value, entry.label));
      const row = h('div', { class: 'db-picker-row' }, button);
      button.addEventListener('click', () => choose(entry.value));
      if (!relation) {
        const colour = h('button', { type: 'button', class: 'db-picker-color', html: icon('more', 14),
          'aria-label': `${t('Mudar cor de ')}${entry.label}`, title: `${t('Mudar cor de ')}${entry.label}` });
        colour.addEventListener('click', () => togglePalette(row, entry.value));
        row.append(colour);
      } else if (open) {
        row.append(h('button', { type: 'button', class: 'db-picker-open', html: icon('external', 14),
          'aria-label': `${t('Abrir registro ')}${entry.label}`, title: `${t('Abrir registro ')}${entry.label}`,
          onClick: () => {
            close();
            open(entry.value);
          } }));
      }
      return row;
    });
    if (create) {
      const button = h('button', { type: 'button', class: 'db-picker-entry db-picker-create', role: 'option',
        'data-index': String(matching.length) }, `${t('Criar “')}${create}${t('”')}`);
      button.addEventListener('click', () => choose(create, { create: true }));
      rows.push(h('div', { class: 'db-picker-row' }, button));
    }
    if (!rows.length) {
      rows.push(h('p', { class: 'db-picker-empty' }, relation ? t('Nenhum registro encontrado.') : t('Digite para criar uma opção.')));
    }
    list.replaceChildren(...rows);
    markActive();
  }
  function togglePalette(row, value) {
    const same = palette?.dataset.value === value;
    palette?.remove();
    palette = null;
    if (same) return;
    palette = h('div', { class: 'db-picker-palette' }, tonePalette(`${t('Cor de ')}${value}`, choiceColor(property, value), async (tone) => {
      try {
        await recolor?.(value, tone);
        property.optionColors = { ...(property.optionColors ?? {}), [value]: tone };
        paint();
      } catch (error) {
        databaseError(error);
      }
    }));
    palette.dataset.value = value;
    if (editProperty) {
      palette.append(h('button', { type: 'button', class: 'db-picker-edit', onClick: () => {
        close();
        editProperty();
      } }, t('Editar propriedade')));
    }
    row.after(palette);
  }
  const optionButtons = () => [...list.querySelectorAll('.db-picker-entry')];
  function markActive() {
    optionButtons().forEach((button, index) => button.classList.toggle('active', index === active));
  }

  async function choose(value, { create = false, remove = false } = {}) {
    if (busy) return;
    let next;
    if (remove) next = selected.filter((item) => item !== value);
    else if (single) next = [value];
    else next = selected.includes(value) ? selected.filter((item) => item !== value) : [...selected, value];
    const removing = remove || (!single && selected.includes(value));
    busy = true;
    try {
      const answer = await save(next, value, create, removing);
      selected = Array.isArray(answer) ? [...answer] : next;
      if (create) {
        const label = single ? selected[0] : selected.at(-1);
        addChoice(property, label ?? value);
      }
      onChange?.(selected, property);
      if (single && !remove) {
        close();
        return;
      }
      search.value = '';
      active = -1;
      paint();
      search.focus();
    } catch (error) {
      databaseError(error);
    } finally {
      busy = false;
    }
  }

  search.addEventListener('input', () => {
    active = -1;
    paint();
  });
  el.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      anchor?.focus?.();
      return;
    }
    const buttons = optionButtons();
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (!buttons.length) return;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      active = active < 0 ? (step > 0 ? 0 : buttons.length - 1) : (active + step + buttons.length) % buttons.length;
      markActive();
      buttons[active]?.scrollIntoView?.({ block: 'nearest' });
    } else if (event.key === 'Enter' && event.target === search && !event.isComposing) {
      event.preventDefault();
      const { matching, create } = shown();
      const term = search.value.trim();
      if (active >= 0 && buttons[active]) buttons[active].click();
      else {
        const equal = matching.find((entry) => term && (relation ? normalizePageName(entry.label) === normalizePageName(term)
          : sameChoice(entry.label, term)));
        if (equal) choose(equal.value);
        else if (create) choose(create, { create: true });
        else if (matching[0]) choose(matching[0].value);
      }
    }
  });

  function place() {
    if (!anchor.isConnected) {
      close();
      return;
    }
    const a = anchor.getBoundingClientRect();
    const w = el.offsetWidth;
    const height = el.offsetHeight;
    const below = innerHeight - a.bottom - 4 - 8;
    const above = a.top - 4 - 8;
    const top = height > below && above > below ? a.top - 4 - height : a.bottom + 4;
    el.style.left = `${clamp(a.left, 8, Math.max(8, innerWidth - w - 8))}px`;
    el.style.top = `${clamp(top, 8, Math.max(8, innerHeight - height - 8))}px`;
  }
  let frame = 0;
  const follow = () => {
    if (!frame) frame = requestAnimationFrame(() => {
      frame = 0;
      place();
    });
  };
  const onPointerDown = (event) => {
    if (el.contains(event.target) || anchor.contains(event.target)) return;
    close();
  };
  const onFocusOut = (event) => {
    const next = event.relatedTarget;
    if (next && (el.contains(next) || anchor.contains(next))) return;
    setTimeout(() => {
      if (!el.contains(document.activeElement)) close();
    }, 0);
  };
  const unsubscribe = [bus.on('canvas:view-applied', follow), bus.on('board:opened', () => close())];
  const observer = new ResizeObserver(follow);

  let closed = false;
  function close() {
    if (closed) return;
    closed = true;
    cancelAnimationFrame(frame);
    document.removeEventListener('pointerdown', onPointerDown, true);
    document.removeEventListener('scroll', follow, true);
    window.removeEventListener('resize', follow);
    el.removeEventListener('focusout', onFocusOut);
    observer.disconnect();
    for (const off of unsubscribe) off?.();
    el.remove();
    if (closeOpenPicker === close) closeOpenPicker = null;
    onClose?.();
  }

  paint();
  overlay().append(el);
  place();
  observer.observe(el);
  document.addEventListener('pointerdown', onPointerDown, true);
  document.addEventListener('scroll', follow, true);
  window.addEventListener('resize', follow);
  el.addEventListener('focusout', onFocusOut);
  closeOpenPicker = close;
  search.focus();
  return close;
}
