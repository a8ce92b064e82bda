// Modal dialogs, popover menus and the one-line text prompt, all mounted in #overlay-root.
import { t } from '../i18n/i18n.js';
import { clamp, h, icon, keyOf } from '../core/util.js';

const MARGIN = 8;

function overlayRoot() {
  let root = document.getElementById('overlay-root');
  if (!root) {
    root = h('div', { id: 'overlay-root' });
    document.body.appendChild(root);
  }
  return root;
}

const FOCUSABLE = 'button, input, select, textarea, a[href], summary, [tabindex]';

function focusableIn(box) {
  return [...box.querySelectorAll(FOCUSABLE)].filter((el) =>
    el.tabIndex >= 0 && !el.disabled && !el.closest('[inert]') && el.getClientRects().length > 0);
}

let modalCount = 0;

export function modal(options = {}) {
  const {
    title = '', wide = false, full = false, trapFocus = full, className = '', anchor = null,
    onClose = null, canClose = () => true,
  } = options;
  const titleId = title ? `modal-title-${++modalCount}` : null;
  const closeButton = h('button', {
    type: 'button', class: 'modal-close', title: t('Fechar (Esc)'), 'aria-label': t('Fechar'),
    html: icon('x', full ? 22 : 18), onClick: () => close(),
  });
  const head = h('div', { class: 'modal-head' }, title ? h('h2', { id: titleId }, title) : null, closeButton);
  const body = h('div', { class: 'modal-body' });
  const el = h('div', {
    class: ['modal-box', wide && 'wide', full && 'screen', className].filter(Boolean).join(' '),
    role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': titleId,
  }, head, body);
  const back = h('div', {
    class: ['modal-back', full && 'screen-back', anchor && 'modal-anchored'].filter(Boolean).join(' '),
  }, el);

  const onKey = (event) => {
    if (overlayRoot().lastElementChild !== back) return;
    if (event.key === 'Escape') {
      if (event.target instanceof Element && event.target.closest('[data-escape-local]')) return;
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (keyOf(event) === 'Tab' && trapFocus) {
      const items = focusableIn(el);
      const first = items[0] || closeButton;
      const last = items[items.length - 1] || closeButton;
      const active = document.activeElement;
      const outside = !el.contains(active);
      if (event.shiftKey ? outside || active === first : outside || active === last) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      }
    }
  };
  document.addEventListener('keydown', onKey, true);
  back.addEventListener('pointerdown', (event) => {
    if (event.target === back) close();
  });

  let placement = null;
  if (anchor) {
    const place = () => placeBeside(el, anchor);
    const observer = new ResizeObserver(place);
    observer.observe(el);
    window.addEventListener('resize', place);
    placement = () => {
      observer.disconnect();
      window.removeEventListener('resize', place);
    };
  }

  let closed = false;
  function close() {
    if (closed || !canClose()) return;
    closed = true;
    document.removeEventListener('keydown', onKey, true);
    placement?.();
    back.remove();
    onClose?.();
  }

  overlayRoot().appendChild(back);
  if (anchor) placeBeside(el, anchor);
  return { el, body, close, get head() { return head; } };
}

function placeBeside(box, anchor) {
  const a = anchor.getBoundingClientRect();
  const w = box.offsetWidth;
  const hgt = box.offsetHeight;
  const below = innerHeight - a.bottom - 16;
  const above = a.top - 16;
  const left = clamp(a.right - w, MARGIN, innerWidth - w - MARGIN);
  const top = hgt <= below || below >= above ? a.bottom + MARGIN : a.top - hgt - MARGIN;
  box.style.position = 'fixed';
  box.style.left = `${left}px`;
  box.style.top = `${clamp(top, MARGIN, innerHeight - hgt - MARGIN)}px`;
}

export function askText(title, { placeholder = '', initial = '', okLabel = 'OK' } = {}) {
  return new Promise((resolve) => {
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      resolve(value);
    };
    const dialog = modal({ title, className: 'ask-text', onClose: () => finish(null) });
    const field = h('input', { type: 'text', class: 'ask-field', placeholder });
    field.value = initial;
    const submit = () => {
      const text = field.value.trim();
      finish(text || null);
      dialog.close();
    };
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        submit();
      }
    });
    dialog.body.append(
      field,
      h('div', { class: 'modal-actions' },
        h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar')),
        h('button', { type: 'button', class: 'primary', onClick: submit }, okLabel)),
    );
    setTimeout(() => {
      field.focus();
      field.select();
    }, 20);
  });
}

// Menus: at most one top-level menu at a time, each with at most one open context sub-menu.
let closeOpenMenu = null;
let panelCount = 0;
const ROW_TYPE = 'application/x-brask-menu-row';

export function closeMenu() {
  closeOpenMenu?.();
}

function menuRows(items, options, hooks) {
  const rows = [];
  for (const item of items) {
    if (!item) continue;
    if (item.sep) {
      rows.push(h('div', { class: 'menu-sep', role: 'separator' }));
    } else if (item.header) {
      rows.push(h('div', { class: 'menu-header' }, item.header === true ? item.label : item.header));
    } else if (item.swatches) {
      rows.push(h('div', { class: 'menu-swatches', role: 'group', 'aria-label': item.label },
        item.swatches.map((swatch) => h('button', {
          type: 'button', class: 'menu-swatch', role: 'menuitemradio', title: swatch.label,
          'aria-label': swatch.label, 'aria-checked': swatch.active ? 'true' : 'false',
          style: { '--swatch': swatch.color },
          onClick: () => { hooks.closeTop(); swatch.run?.(); },
        }))));
    } else {
      rows.push(...menuButton(item, options, hooks));
    }
  }
  return rows;
}

function menuButton(item, options, hooks) {
  const button = h('button', {
    type: 'button', role: 'menuitem',
    class: ['menu-item', item.disabled && 'disabled', item.active && 'active', item.className]
      .filter(Boolean).join(' '),
    disabled: item.disabled, 'aria-expanded': item.panel ? 'false' : null,
  },
  item.glyph || (item.icon ? h('span', { class: 'menu-icon', html: icon(item.icon, 18) }) : null),
  h('span', { class: 'menu-label' }, item.label ?? ''),
  item.hint ? h('span', { class: 'menu-hint' }, item.hint) : null,
  item.panel ? h('span', { class: 'menu-caret', html: icon('down', 14) }) : null);
  const rows = [button];
  if (item.panel) {
    item.panel.hidden = true;
    rows.push(item.panel);
    button.addEventListener('click', () => {
      const open = item.panel.hidden;
      item.panel.hidden = !open;
      button.setAttribute('aria-expanded', open ? 'true' : 'false');
      hooks.place();
      if (open) button.scrollIntoView({ block: 'nearest' });
    });
  } else {
    button.addEventListener('click', () => {
      if (item.disabled) return;
      hooks.closeTop();
      item.run?.();
    });
  }
  if (item.context) {
    const openContext = (event) => {
      event.preventDefault();
      event.stopPropagation();
      hooks.openContext(button, item.context());
    };
    button.addEventListener('contextmenu', openContext);
    button.addEventListener('keydown', (event) => {
      if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) openContext(event);
    });
  }
  if (item.reorderKey !== undefined && options.reorder) {
    button.draggable = true;
    button.dataset.reorderKey = item.reorderKey;
    button.addEventListener('dragstart', (event) => {
      hooks.dragging = true;
      event.dataTransfer.setData(ROW_TYPE, String(item.reorderKey));
      event.dataTransfer.effectAllowed = 'move';
    });
    button.addEventListener('dragend', () => { hooks.dragging = false; });
    button.addEventListener('dragover', (event) => {
      if (!event.dataTransfer.types.includes(ROW_TYPE)) return;
      event.preventDefault();
      const r = button.getBoundingClientRect();
      button.dataset.dropSide = event.clientY > r.top + r.height / 2 ? 'after' : 'before';
    });
    button.addEventListener('dragleave', () => { delete button.dataset.dropSide; });
    button.addEventListener('drop', (event) => {
      const source = event.dataTransfer.getData(ROW_TYPE);
      const after = button.dataset.dropSide === 'after';
      delete button.dataset.dropSide;
      if (!source) return;
      event.preventDefault();
      hooks.dragging = false;
      options.reorder(source, String(item.reorderKey), after);
    });
  }
  return rows;
}

function placeMenu(el, anchor, options) {
  const w = el.offsetWidth;
  const hgt = el.offsetHeight;
  let left;
  let top;
  if (options.point) {
    ({ x: left, y: top } = options.point);
  } else {
    const a = anchor.getBoundingClientRect();
    if (options.side === 'right') {
      left = a.right + MARGIN + w + 16 <= innerWidth ? a.right + MARGIN : a.left - w - MARGIN;
      top = a.top;
    } else {
      left = options.align === 'right' ? a.right - w : a.left;
      if (options.up) top = a.top - hgt - MARGIN;
      else top = a.bottom + (options.hoverRegion ? 3 : MARGIN);
    }
  }
  el.style.position = 'fixed';
  el.style.left = `${clamp(left, MARGIN, innerWidth - w - MARGIN)}px`;
  el.style.top = `${clamp(top, MARGIN, innerHeight - hgt - MARGIN)}px`;
}

function visibleButtons(el) {
  return [...el.querySelectorAll('button')].filter((b) =>
    !b.disabled && b.getClientRects().length > 0 && !b.closest('[hidden]'));
}

function keyboardNavigation(el, event) {
  if (event.key === 'Enter' || event.key === ' ') {
    event.stopPropagation();
    return;
  }
  const buttons = visibleButtons(el);
  const index = buttons.indexOf(document.activeElement);
  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    event.stopPropagation();
    const step = event.key === 'ArrowDown' ? 1 : -1;
    const next = index < 0 ? (step > 0 ? 0 : buttons.length - 1) : (index + step + buttons.length) % buttons.length;
    buttons[next]?.focus();
  } else if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && index >= 0) {
    const row = document.activeElement.closest('.menu-swatches, .menu-inline');
    if (!row) return;
    event.preventDefault();
    event.stopPropagation();
    const inRow = [...row.querySelectorAll('button')].filter((b) => !b.disabled);
    const at = inRow.indexOf(document.activeElement);
    inRow[clamp(at + (event.key === 'ArrowRight' ? 1 : -1), 0, inRow.length - 1)]?.focus();
  }
}

export function menu(anchor, items, options = {}) {
  closeMenu();
  const keyboard = options.keyboard ?? Boolean(options.side);
  const el = h('div', { class: ['menu', options.className].filter(Boolean).join(' '), role: 'menu' });
  el.id ||= `menu-panel-${++panelCount}`;
  const hasContext = items.some((item) => item?.context);
  const container = hasContext ? h('div', { class: 'menu-group' }, el) : el;
  let sub = null;

  const hooks = {
    dragging: false,
    closeTop: () => close(),
    place: () => placeMenu(el, anchor, options),
    openContext(button, subItems) {
      closeSub();
      const subEl = h('div', {
        class: ['menu', 'menu-context', options.contextClassName].filter(Boolean).join(' '), role: 'menu',
        id: `menu-panel-${++panelCount}`,
      });
      subEl.append(...menuRows(subItems, {}, { ...hooks, openContext: () => {} }));
      container.appendChild(subEl);
      placeMenu(subEl, button, { side: 'right' });
      const onSubKey = (event) => keyboardNavigation(subEl, event);
      subEl.addEventListener('keydown', onSubKey);
      sub = { el: subEl, anchor: button };
      visibleButtons(subEl)[0]?.focus();
    },
  };
  function closeSub() {
    if (!sub) return;
    sub.el.remove();
    sub = null;
  }

  el.append(...menuRows(items, options, hooks));
  if (options.preserveFocus) el.addEventListener('pointerdown', (event) => event.preventDefault());
  if (keyboard) el.addEventListener('keydown', (event) => keyboardNavigation(el, event));

  const onPointerDown = (event) => {
    const target = event.target;
    if (sub && !sub.el.contains(target)) closeSub();
    if (container.contains(target)) return;
    if (anchor?.contains?.(target) || options.hoverRegion?.contains(target)) return;
    close();
  };
  const onKey = (event) => {
    if (event.key !== 'Escape') return;
    if (sub) {
      event.stopPropagation();
      event.preventDefault();
      const back = sub.anchor;
      closeSub();
      back.focus();
      return;
    }
    if (keyboard && el.contains(document.activeElement)) {
      event.stopPropagation();
      event.preventDefault();
      anchor?.focus?.();
    }
    close();
  };

  let hoverTimer = null;
  const leaveCheck = () => {
    clearTimeout(hoverTimer);
    hoverTimer = setTimeout(() => {
      if (hooks.dragging || sub || el.contains(document.activeElement)) return;
      if (options.hoverRegion.matches(':hover') || container.matches(':hover')) return;
      close();
    }, 160);
  };
  if (options.hoverRegion) {
    options.hoverRegion.addEventListener('pointerleave', leaveCheck);
    container.addEventListener('pointerleave', leaveCheck);
  }

  let closed = false;
  function close() {
    if (closed) return;
    closed = true;
    clearTimeout(hoverTimer);
    document.removeEventListener('pointerdown', onPointerDown, true);
    document.removeEventListener('keydown', onKey, true);
    if (options.hoverRegion) {
      options.hoverRegion.removeEventListener('pointerleave', leaveCheck);
    }
    container.remove();
    if (closeOpenMenu === close) closeOpenMenu = null;
  }

  overlayRoot().appendChild(container);
  placeMenu(el, anchor, options);
  document.addEventListener('pointerdown', onPointerDown, true);
  document.addEventListener('keydown', onKey, true);
  closeOpenMenu = close;
  if (keyboard && !options.hoverRegion) {
    const buttons = visibleButtons(el);
    (buttons.find((b) => b.classList.contains('active')) || buttons[0])?.focus();
  }
  return close;
}

// Asks before an unsaved change is dropped; resolves to true when the user goes on anyway.
export function confirmDiscard({ title, question, confirmLabel, className = '' }) {
  return new Promise((resolve) => {
    let answer = false;
    const dialog = modal({ title, className, onClose: () => resolve(answer) });
    const cancel = h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'));
    const confirm = h('button', { type: 'button', class: 'primary', onClick: () => { answer = true; dialog.close(); } },
      confirmLabel);
    dialog.body.append(h('p', {}, question), h('div', { class: 'modal-actions' }, cancel, confirm));
    cancel.focus();
  });
}

// The close function of the open top-level menu, or null.
export function openMenu() {
  return closeOpenMenu;
}

export function isModalOpen() {
  return Boolean(document.getElementById('overlay-root')?.querySelector(':scope > .modal-back'));
}
