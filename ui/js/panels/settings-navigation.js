// Navigation of the settings dialog: the category list beside the content, the search over single settings,
// paging by wheel at the edges of a category, and the keys of the list and the search field.
import { h, icon } from '../core/util.js';
import { t } from '../i18n/i18n.js';

export const WHEEL_GESTURE_PAUSE_MS = 240;
export const CATEGORY_SCROLL_DISTANCE = 96;
const LINE_PX = 16;

// Accents and case do not matter: "APARENCIA" finds "Aparência".
export function normalizeSearch(text) {
  return String(text ?? '').normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR').trim();
}

export function searchTerms(query) {
  return normalizeSearch(query).split(/\s+/).filter(Boolean);
}

const hasAll = (terms, text) => terms.every((term) => text.includes(term));

// categories: [{ heading, items: [text] }] with normalised texts. A category whose heading holds every term
// shows whole; otherwise an item shows when heading and item text together hold every term.
export function matchSettings(categories, terms) {
  return categories.map(({ heading, items }) => {
    const match = hasAll(terms, heading);
    const shown = items.map((text) => match || hasAll(terms, `${heading} ${text}`));
    return { match, items: shown, visible: match || shown.some(Boolean) };
  });
}

export function newWheelGesture() {
  return { last: -Infinity, direction: 0, pushed: 0, scrolled: false, turned: false };
}

// One wheel event against the gesture state (changed in place). The event: { time, deltaX, deltaY, deltaMode,
// ctrlKey, metaKey, handled }, plus `room` (pixels the content can still scroll in the wheel's direction) and
// `viewHeight`. Answers 'ignore' (not ours), 'scroll' (let the content scroll), 'swallow' or 'turn' with the
// direction (+1 down, -1 up).
export function wheelStep(gesture, event) {
  const { deltaX = 0, deltaY = 0 } = event;
  if (event.handled || event.ctrlKey || event.metaKey || !deltaY || Math.abs(deltaX) > Math.abs(deltaY)) {
    return { action: 'ignore' };
  }
  const direction = Math.sign(deltaY);
  if (event.time - gesture.last >= WHEEL_GESTURE_PAUSE_MS) {
    Object.assign(gesture, { pushed: 0, scrolled: false, turned: false });
  } else if (direction !== gesture.direction) {
    gesture.pushed = 0;
  }
  gesture.last = event.time;
  gesture.direction = direction;
  if (gesture.turned) return { action: 'swallow' };
  if (event.room > 1) {
    gesture.scrolled = true;
    gesture.pushed = 0;
    return { action: 'scroll' };
  }
  if (gesture.scrolled) return { action: 'swallow' };
  const unit = event.deltaMode === 1 ? LINE_PX : event.deltaMode === 2 ? event.viewHeight : 1;
  gesture.pushed += Math.abs(deltaY) * unit;
  if (gesture.pushed < CATEGORY_SCROLL_DISTANCE) return { action: 'swallow' };
  gesture.turned = true;
  return { action: 'turn', direction };
}

const isShown = (el) => !el.hidden;

// The text an item is searched by: its own text, then the accessible names inside it.
function itemText(item) {
  const labels = [...item.querySelectorAll('[aria-label]')].map((el) => el.getAttribute('aria-label'));
  return normalizeSearch([item.textContent, ...labels].join(' '));
}

export function mountSettingsNavigation(dialog, content, initialIndex, onSectionChange) {
  const sections = [...content.children].filter((el) => el.localName === 'section');
  const field = h('input', {
    type: 'search', class: 'settings-search-field', placeholder: t('Buscar configuração…'),
    'aria-label': t('Buscar configuração'), spellcheck: 'false', autocomplete: 'off',
  });
  const search = h('label', { class: 'settings-search' }, h('span', { class: 'settings-search-icon', html: icon('search', 16) }),
    field);
  const list = h('nav', { class: 'settings-nav', 'aria-label': t('Categorias das configurações') });
  const empty = h('p', { class: 'settings-empty', role: 'status', hidden: true }, t('Nenhuma configuração encontrada.'));
  const state = { current: -1, searching: false, before: 0, wheel: newWheelGesture() };

  const buttons = sections.map((section, index) => {
    const heading = section.firstElementChild;
    heading.id = `settings-heading-${index}`;
    section.id = `settings-section-${index}`;
    section.setAttribute('aria-labelledby', heading.id);
    const button = h('button', { type: 'button', class: 'settings-nav-item', 'aria-controls': section.id },
      heading.textContent);
    button.addEventListener('click', () => goTo(index));
    return button;
  });
  list.append(...buttons);

  function goTo(index, byWheel = false) {
    if (!byWheel) state.wheel = newWheelGesture();
    const leaving = sections[state.current];
    const moveFocus = Boolean(leaving?.contains(document.activeElement));
    state.current = index;
    buttons.forEach((button, i) => {
      if (i === index) button.setAttribute('aria-current', 'location');
      else button.removeAttribute('aria-current');
    });
    sections.forEach((section, i) => { section.hidden = i !== index; });
    content.scrollTop = 0;
    if (!sections[index]) return;
    if (moveFocus) buttons[index].focus();
    onSectionChange?.(index, state.searching);
  }

  const visibleButtons = () => buttons.filter(isShown);

  list.addEventListener('keydown', (event) => {
    const shown = visibleButtons();
    const at = shown.indexOf(document.activeElement);
    let next = -1;
    if (event.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % shown.length;
    else if (event.key === 'ArrowUp') next = at < 0 ? shown.length - 1 : (at - 1 + shown.length) % shown.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = shown.length - 1;
    else return;
    event.preventDefault();
    const button = shown[next];
    if (!button) return;
    goTo(buttons.indexOf(button));
    button.focus();
  });

  content.addEventListener('wheel', (event) => {
    const down = event.deltaY > 0;
    const room = down ? content.scrollHeight - content.clientHeight - content.scrollTop : content.scrollTop;
    const step = wheelStep(state.wheel, {
      time: event.timeStamp, deltaX: event.deltaX, deltaY: event.deltaY, deltaMode: event.deltaMode,
      ctrlKey: event.ctrlKey, metaKey: event.metaKey, handled: event.defaultPrevented, room,
      viewHeight: content.clientHeight,
    });
    if (step.action === 'ignore' || step.action === 'scroll') return;
    event.preventDefault();
    if (step.action !== 'turn') return;
    const order = step.direction > 0 ? buttons.slice(state.current + 1)
      : buttons.slice(0, Math.max(0, state.current)).reverse();
    const next = order.find(isShown);
    if (next) goTo(buttons.indexOf(next), true);
  }, { passive: false });

  function runSearch() {
    const terms = searchTerms(field.value);
    if (!terms.length) {
      endSearch();
      return;
    }
    if (!state.searching) {
      state.searching = true;
      state.before = state.current;
      field.setAttribute('data-escape-local', '');
    }
    const categories = sections.map((section) => {
      const [heading, ...items] = section.children;
      return { heading: normalizeSearch(heading.textContent), items: items.filter((el) => el !== empty).map(itemText) };
    });
    const found = matchSettings(categories, terms);
    sections.forEach((section, i) => {
      const items = [...section.children].slice(1).filter((el) => el !== empty);
      items.forEach((item, j) => item.classList.toggle('settings-filtered', !found[i].items[j]));
      buttons[i].hidden = !found[i].visible;
    });
    const first = found.findIndex((f) => f.visible);
    empty.hidden = first >= 0;
    goTo(first);
  }

  function endSearch() {
    const wasSearching = state.searching;
    state.searching = false;
    field.removeAttribute('data-escape-local');
    for (const section of sections) {
      for (const item of section.querySelectorAll(':scope > .settings-filtered')) item.classList.remove('settings-filtered');
    }
    for (const button of buttons) button.hidden = false;
    empty.hidden = true;
    if (wasSearching) goTo(state.before >= 0 && sections[state.before] ? state.before : 0);
  }

  field.addEventListener('input', runSearch);
  field.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || !state.searching) return;
    event.preventDefault();
    event.stopPropagation();
    field.value = '';
    endSearch();
  });
  dialog.el.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || String(event.key).toLowerCase() !== 'f') return;
    event.preventDefault();
    event.stopPropagation();
    field.focus();
    field.select();
  });

  const title = dialog.head.querySelector('h2');
  if (title) title.after(search);
  else dialog.head.prepend(search);
  content.append(empty);
  dialog.body.append(list, content);
  goTo(sections[initialIndex] ? initialIndex : 0);
  buttons[state.current]?.focus();
  return { goTo, field, get current() { return state.current; }, get searching() { return state.searching; } };
}
