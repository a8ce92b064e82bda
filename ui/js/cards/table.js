// The table card: a grid of inline-formatted cells with coloured, movable rows and columns, edited in place.
import { t } from '../i18n/i18n.js';
import { renderTextLines } from '../core/markdown.js';
import {
  cloneTable, insertTableAxis, moveTableAxis, readTable, removeTableAxis, serializeTable, tableColors,
} from '../core/tables.js';
import { keyOf, toast, writeClipboardText } from '../core/util.js';
import { closeMenu, menu } from '../dialogs/modal.js';
import { fieldUndoKey } from '../editor/visual-editor.js';

const COLUMN_WIDTH = 109;
const CELL_MAX_HEIGHT = 160;
const DRAG_START = 5;
const EDGE_BAND = 28;
const EDGE_SPEED = 0.5;
const EDGE_MAX = 18;

const NOUN = { row: 'linha', column: 'coluna' };
const ENTRIES = {
  row: { title: 'Linha ', before: 'Inserir linha acima', after: 'Inserir linha abaixo', back: 'Mover para cima',
    on: 'Mover para baixo' },
  column: { title: 'Coluna ', before: 'Inserir coluna à esquerda', after: 'Inserir coluna à direita',
    back: 'Mover para a esquerda', on: 'Mover para a direita' },
};

const colorVar = (key) => (key ? `var(--table-${key}, var(--color-${key}))` : '');

function el(tag, className, attrs = {}) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  for (const [key, value] of Object.entries(attrs)) {
    if (value !== null && value !== undefined) node.setAttribute(key, value);
  }
  return node;
}

export function tableCard(host, card, ctx) {
  const readOnly = Boolean(ctx?.readOnly);
  let known = String((ctx?.card ?? card)?.body ?? '');
  let table = readTable(known);
  let editor = null;
  let drag = null;
  let pointer = null;

  if (!readOnly) ctx?.mountDragGrips?.(host, t('tabela'));
  const scroll = el('div', 'table-scroll');
  const grid = el('table', 'table-grid');
  scroll.append(grid);
  const addColumn = el('button', 'table-add table-add-column', { type: 'button' });
  addColumn.textContent = `${t('Adicionar ')}${t('coluna')}`;
  const addRow = el('button', 'table-add table-add-row', { type: 'button' });
  addRow.textContent = `${t('Adicionar ')}${t('linha')}`;
  host.append(scroll);
  if (!readOnly) host.append(addColumn, addRow);

  const active = () => !readOnly && (ctx?.isActive?.() ?? true);

  function save(label) {
    const text = serializeTable(table);
    if (!active() || text === known) return;
    known = text;
    ctx?.setBody(text);
    ctx?.commit(label);
  }

  const cellLabel = (r, c) => `${t('Editar linha ')}${r + 1}${t(', coluna ')}${c + 1}`;
  const viewAt = (r, c) => grid.querySelector(`.table-cell-view[data-row="${r}"][data-col="${c}"]`);
  const gripAt = (axis, i) => grid.querySelector(`.table-grip[data-axis="${axis}"][data-index="${i}"]`);

  function grip(axis, index) {
    const noun = t(NOUN[axis]);
    const button = el('button', 'table-grip', {
      type: 'button', 'data-axis': axis, 'data-index': String(index), 'data-no-drag': '',
      title: `${t('Mover ou editar ')}${noun} ${index + 1}`, 'aria-label': `${t('Mover ou editar ')}${noun} ${index + 1}`,
    });
    return button;
  }

  function paint() {
    const top = scroll.scrollTop;
    const left = scroll.scrollLeft;
    grid.replaceChildren();
    grid.style.setProperty('--table-data-width', `${table.columns.length * COLUMN_WIDTH}px`);
    const head = el('thead');
    const headRow = el('tr', 'table-rail-row');
    headRow.append(el('th', 'table-corner', { 'aria-hidden': 'true' }));
    table.columns.forEach((_, c) => {
      const rail = el('th', 'table-rail table-column-rail');
      if (!readOnly) rail.append(grip('column', c));
      headRow.append(rail);
    });
    head.append(headRow);
    const body = el('tbody');
    table.rows.forEach((row, r) => {
      const tr = el('tr');
      const rail = el('th', 'table-rail table-row-rail');
      if (!readOnly) rail.append(grip('row', r));
      tr.append(rail);
      row.cells.forEach((text, c) => {
        const column = table.columns[c];
        const cell = r === 0 ? el('th', 'table-cell', { scope: 'col' }) : el('td', 'table-cell');
        cell.dataset.row = String(r);
        cell.dataset.col = String(c);
        if (column.align) cell.style.textAlign = column.align;
        if (row.color) cell.style.setProperty('--table-row-color', colorVar(row.color));
        if (column.color) cell.style.setProperty('--table-column-color', colorVar(column.color));
        const view = el('div', 'table-cell-view', { role: 'button', tabindex: '0', 'aria-label': cellLabel(r, c),
          'data-row': String(r), 'data-col': String(c) });
        view.innerHTML = renderTextLines(text); // escaped parts only
        cell.append(view);
        tr.append(cell);
      });
      body.append(tr);
    });
    grid.append(head, body);
    scroll.scrollTop = top;
    scroll.scrollLeft = left;
  }

  // ---- cell editing ----

  function openCell(r, c) {
    if (!active() || editor || !table.rows[r] || c < 0 || c >= table.columns.length) return;
    const view = viewAt(r, c);
    if (!view) return;
    ctx?.selectCard?.();
    const field = el('textarea', 'table-cell-editor', { rows: '1', 'aria-label': cellLabel(r, c) });
    field.spellcheck = false;
    field.value = table.rows[r].cells[c];
    view.hidden = true;
    view.after(field);
    const fit = () => {
      field.style.height = 'auto';
      field.style.height = `${Math.min(CELL_MAX_HEIGHT, field.scrollHeight)}px`;
    };
    editor = { r, c, field, view };
    field.addEventListener('input', fit);
    field.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.isComposing) return;
      if (event.key === 'Enter' && !event.shiftKey) {
        event.preventDefault();
        endCell(true, true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        endCell(false, true);
      } else if (keyOf(event) === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
        const index = r * table.columns.length + c + (event.shiftKey ? -1 : 1);
        const total = table.rows.length * table.columns.length;
        if (index < 0 || index >= total) {
          endCell(true, false);
          return;
        }
        event.preventDefault();
        endCell(true, false);
        openCell(Math.floor(index / table.columns.length), index % table.columns.length);
      } else {
        fieldUndoKey(event);
      }
    });
    field.addEventListener('keyup', (event) => event.stopPropagation());
    field.addEventListener('blur', () => {
      if (editor?.field === field) endCell(true, false);
    });
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
    fit();
  }

  function endCell(keep, refocus) {
    const current = editor;
    if (!current) return;
    editor = null;
    const { r, c, field, view } = current;
    const text = field.value;
    field.remove();
    view.hidden = false;
    if (keep && table.rows[r] && table.rows[r].cells[c] !== text) {
      const next = cloneTable(table);
      next.rows[r].cells[c] = text;
      table = next;
      view.innerHTML = renderTextLines(text); // escaped parts only
      save('editar célula da tabela');
    }
    if (refocus) view.focus();
  }

  // ---- structure ----

  function change(next, label, focus) {
    endCell(true, false);
    table = next;
    paint();
    save(label);
    if (focus) focus();
  }

  const focusGrip = (axis, index) => () => {
    const count = axis === 'row' ? table.rows.length : table.columns.length;
    gripAt(axis, Math.min(index, count - 1))?.focus();
  };

  function axisMenu(axis, index, anchor) {
    if (!active()) return;
    endCell(true, false);
    const noun = t(NOUN[axis]);
    const words = ENTRIES[axis];
    const count = axis === 'row' ? table.rows.length : table.columns.length;
    const current = axis === 'row' ? table.rows[index]?.color : table.columns[index]?.color;
    const lower = (text) => text.toLocaleLowerCase('pt-BR');
    const act = (label, next) => () => change(next(), label, focusGrip(axis, index));
    const clear = () => {
      const next = cloneTable(table);
      if (axis === 'row') next.rows[index].cells = next.rows[index].cells.map(() => '');
      else for (const row of next.rows) row.cells[index] = '';
      return next;
    };
    const recolor = (key) => () => {
      const next = cloneTable(table);
      (axis === 'row' ? next.rows : next.columns)[index].color = key;
      return next;
    };
    const items = [
      { header: `${t(words.title)}${index + 1}` },
      { label: t(words.before), run: act(lower(t(words.before)), () => insertTableAxis(table, axis, index)) },
      { label: t(words.after), run: act(lower(t(words.after)), () => insertTableAxis(table, axis, index + 1)) },
      { label: `${t('Duplicar ')}${noun}`,
        run: act(lower(`${t('Duplicar ')}${noun}`), () => insertTableAxis(table, axis, index + 1, index)) },
      { label: t(words.back), disabled: index === 0,
        run: () => change(moveTableAxis(table, axis, index, index - 1), lower(t(words.back)), focusGrip(axis, index - 1)) },
      { label: t(words.on), disabled: index >= count - 1,
        run: () => change(moveTableAxis(table, axis, index, index + 1), lower(t(words.on)), focusGrip(axis, index + 1)) },
      { header: `${t('Cor da ')}${noun}` },
      { label: `${t('Cor da ')}${noun}`, swatches: tableColors.map(([key, name]) => ({
        label: t(name), color: key ? colorVar(key) : 'transparent', active: (current || '') === key,
        run: act(`${t('alterar cor da ')}${noun}`, recolor(key)),
      })) },
      { label: `${t('Limpar ')}${noun}`, run: act(lower(`${t('Limpar ')}${noun}`), clear) },
      { label: `${t('Excluir ')}${noun}`, disabled: count <= 1,
        run: act(`${t('excluir ')}${noun}`, () => removeTableAxis(table, axis, index)) },
    ];
    menu(anchor, items, { side: 'right', keyboard: true });
  }

  function cellMenu(r, c, event) {
    if (readOnly || !active()) return;
    event.preventDefault();
    event.stopPropagation();
    const text = table.rows[r]?.cells[c] ?? '';
    const anchor = viewAt(r, c);
    menu(anchor, [
      { label: t('Editar célula'), run: () => openCell(r, c) },
      { label: t('Copiar célula'), disabled: !text, run: () => writeClipboardText(text).catch((error) => {
        toast(error?.message ?? String(error), 'error');
      }) },
      { label: t('Limpar célula'), disabled: !text, run: () => {
        const next = cloneTable(table);
        next.rows[r].cells[c] = '';
        change(next, 'limpar célula da tabela');
      } },
      { label: t('Ações da linha…'), run: () => axisMenu('row', r, gripAt('row', r) ?? anchor) },
      { label: t('Ações da coluna…'), run: () => axisMenu('column', c, gripAt('column', c) ?? anchor) },
    ], { point: { x: event.clientX, y: event.clientY }, keyboard: true });
  }

  // ---- grips: click for the menu, drag to move ----

  function startDrag(event, button) {
    const axis = button.dataset.axis;
    const index = Number(button.dataset.index);
    event.preventDefault();
    event.stopPropagation();
    button.setPointerCapture?.(event.pointerId);
    drag = { axis, index, button, x: event.clientX, y: event.clientY, moved: false, target: null, frame: 0,
      pointerId: event.pointerId };
  }

  function clearDrop() {
    for (const cell of grid.querySelectorAll('[data-table-drop]')) delete cell.dataset.tableDrop;
  }

  function dragFrame() {
    if (!drag) return;
    drag.frame = 0;
    const box = scroll.getBoundingClientRect();
    const inside = drag.px >= box.left && drag.px <= box.right && drag.py >= box.top && drag.py <= box.bottom;
    clearDrop();
    drag.target = null;
    if (!inside) return;
    const vertical = drag.axis === 'row';
    const lead = vertical ? drag.py - box.top : drag.px - box.left;
    const trail = vertical ? box.bottom - drag.py : box.right - drag.px;
    let step = 0;
    if (lead < EDGE_BAND) step = -Math.min(EDGE_MAX, (EDGE_BAND - lead) * EDGE_SPEED);
    else if (trail < EDGE_BAND) step = Math.min(EDGE_MAX, (EDGE_BAND - trail) * EDGE_SPEED);
    let scrolled = false;
    if (step) {
      const before = vertical ? scroll.scrollTop : scroll.scrollLeft;
      if (vertical) scroll.scrollTop += step;
      else scroll.scrollLeft += step;
      scrolled = (vertical ? scroll.scrollTop : scroll.scrollLeft) !== before;
    }
    const under = document.elementFromPoint(drag.px, drag.py)?.closest?.('.table-cell, .table-rail');
    const at = under ? Number(vertical ? under.closest('tr')?.querySelector('.table-cell')?.dataset.row
      : under.dataset.col ?? under.closest('th')?.querySelector('.table-grip')?.dataset.index) : NaN;
    if (Number.isInteger(at) && at >= 0) {
      drag.target = at;
      const side = at < drag.index ? 'before' : 'after';
      const cells = vertical ? grid.querySelectorAll(`.table-cell[data-row="${at}"]`)
        : grid.querySelectorAll(`.table-cell[data-col="${at}"]`);
      for (const cell of cells) cell.dataset.tableDrop = `${drag.axis}-${side}`;
    }
    if (scrolled) drag.frame = requestAnimationFrame(dragFrame);
  }

  function cancelDrag() {
    if (!drag) return;
    cancelAnimationFrame(drag.frame);
    clearDrop();
    drag = null;
  }

  const onPointerDown = (event) => {
    const button = event.target instanceof Element ? event.target.closest('.table-grip') : null;
    if (!button || event.button !== 0 || event.shiftKey || !active()) return;
    startDrag(event, button);
  };
  const onPointerMove = (event) => {
    if (drag && event.pointerId === drag.pointerId) {
      drag.px = event.clientX;
      drag.py = event.clientY;
      if (!drag.moved && Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < DRAG_START) return;
      drag.moved = true;
      if (!drag.frame) drag.frame = requestAnimationFrame(dragFrame);
      return;
    }
    pointer = { x: event.clientX, y: event.clientY };
    reveal(event.target);
  };
  const onPointerUp = (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const { axis, index, moved, target, button } = drag;
    cancelDrag();
    if (!moved) {
      axisMenu(axis, index, button);
      return;
    }
    if (target !== null && target !== index) {
      change(moveTableAxis(table, axis, index, target), `${t('mover ')}${t(NOUN[axis])}`, focusGrip(axis, target));
    }
  };

  // ---- hover reveal of grips ----

  function reveal(target) {
    const over = target instanceof Element ? target : null;
    for (const g of grid.querySelectorAll('[data-table-revealed]')) {
      if (!g.contains(over)) delete g.dataset.tableRevealed;
    }
    const cell = over?.closest('td.table-cell, th.table-cell');
    if (cell && Number(cell.dataset.row) > 0) {
      gripAt('row', Number(cell.dataset.row))?.setAttribute('data-table-revealed', '');
      gripAt('column', Number(cell.dataset.col))?.setAttribute('data-table-revealed', '');
    }
    grid.toggleAttribute('data-table-hover', Boolean(grid.querySelector('[data-table-revealed]')));
  }

  const onLeave = () => {
    pointer = null;
    for (const g of grid.querySelectorAll('[data-table-revealed]')) delete g.dataset.tableRevealed;
    grid.removeAttribute('data-table-hover');
  };
  const onScroll = () => {
    if (pointer) reveal(document.elementFromPoint(pointer.x, pointer.y));
  };

  const onClick = (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const view = target?.closest('.table-cell-view');
    if (!view || target.closest('a')) return;
    event.stopPropagation();
    openCell(Number(view.dataset.row), Number(view.dataset.col));
  };
  const onKey = (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const view = target?.classList.contains('table-cell-view') ? target : null;
    const button = target?.closest('.table-grip');
    if (view && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault();
      event.stopPropagation();
      openCell(Number(view.dataset.row), Number(view.dataset.col));
    } else if (button && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault();
      event.stopPropagation();
      axisMenu(button.dataset.axis, Number(button.dataset.index), button);
    }
  };
  const onContext = (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const rail = target?.closest('.table-rail');
    if (rail) {
      const button = rail.querySelector('.table-grip');
      if (!button) return;
      event.preventDefault();
      event.stopPropagation();
      axisMenu(button.dataset.axis, Number(button.dataset.index), button);
      return;
    }
    const view = target?.closest('.table-cell');
    if (view) cellMenu(Number(view.dataset.row), Number(view.dataset.col), event);
  };

  const listeners = [[grid, 'pointerdown', onPointerDown], [grid, 'pointermove', onPointerMove],
    [grid, 'pointerup', onPointerUp], [grid, 'pointercancel', cancelDrag], [grid, 'lostpointercapture', cancelDrag],
    [grid, 'pointerleave', onLeave], [grid, 'click', onClick], [grid, 'keydown', onKey],
    [grid, 'contextmenu', onContext], [scroll, 'scroll', onScroll]];
  for (const [target, name, handler] of listeners) target.addEventListener(name, handler);
  const append = (axis) => {
    if (!active()) return;
    const count = axis === 'row' ? table.rows.length : table.columns.length;
    change(insertTableAxis(table, axis, count), `${t('Adicionar ')}${t(NOUN[axis])}`.toLocaleLowerCase('pt-BR'), () => {
      if (axis === 'row') openCell(table.rows.length - 1, 0);
      else openCell(0, table.columns.length - 1);
    });
  };
  addColumn.addEventListener('click', () => append('column'));
  addRow.addEventListener('click', () => append('row'));

  paint();
  return {
    get editing() {
      return Boolean(editor);
    },
    update() {
      const body = String(ctx?.card?.body ?? '');
      if (body === known) return;
      closeMenu();
      cancelDrag();
      known = body;
      table = readTable(body);
      paint();
    },
    destroy() {
      cancelDrag();
      for (const [target, name, handler] of listeners) target.removeEventListener(name, handler);
    },
  };
}
