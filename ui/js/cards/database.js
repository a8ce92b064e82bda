// The database and query cards: records of one database (or of every database sharing a property) in a
// table, a board or a gallery, with search, pages of 40, saved views, inline editing and automatic growth.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { bus } from '../core/bus.js';
import { clamp, h, icon, toast, writeClipboardText } from '../core/util.js';
import { uid } from '../core/format.js';
import { mediaPath } from '../core/media.js';
import { responsiveCardSize } from '../core/card-size.js';
import { acquireBannerAsset, isSyncedPage, ws } from '../core/workspace.js';
import { createTopic, readTopic, validTopicId } from '../core/page-operations.js';
import {
  NAME, VIEW_LAYOUTS, byName, choiceOptions, columnWidth, databaseBody, fieldById, isChoiceField, isEmpty,
  isGroupedField, newDatabase, newQuery, newView, propertyText, queryRecords, rawValue, readQuery, relatedRecords,
  selectDatabaseView,
} from '../core/database-model.js';
import {
  changeChoiceField, databaseCatalog, editDatabase, editQuery, editRecord, saveRecordChoice,
} from '../core/databases.js';
import { menu } from '../dialogs/modal.js';
import { addProperty, configureProperty, configureQuery, configureView, openRecord } from './database-dialogs.js';
import {
  choiceTag, closeDatabasePicker, confirmAction, databaseError, databaseLabel, databasePicker, recordName, typeMark,
} from './database-options.js';
import { createScrollDots } from './scroll-dots.js';

export const RECORDS_PER_PAGE = 40;
export const DATABASE_PRESETS = [['Pequeno', 480, 300], ['Médio', 720, 440], ['Grande', 1040, 640]];
export const DATABASE_MINIMUM = { w: 264, h: 172 };
export const SOURCE_COLUMN = '$source';
const WIDTHS = { min: 76, minName: 104, max: 720, name: 168, source: 144, other: 122, add: 37 };
const OPENABLE = /^https?:\/\/\S+$/i;

export function clampColumnWidth(id, width) {
  return Math.round(clamp(width, id === NAME.id ? WIDTHS.minName : WIDTHS.min, WIDTHS.max));
}

function widthOf(view, id) {
  const saved = columnWidth(view, id);
  const fallback = id === NAME.id ? WIDTHS.name : id === SOURCE_COLUMN ? WIDTHS.source : WIDTHS.other;
  return clampColumnWidth(id, saved ?? fallback);
}

export const openableAddress = (value) => typeof value === 'string' && OPENABLE.test(value);

export function recordCount(total, page) {
  const pages = Math.max(1, Math.ceil(total / RECORDS_PER_PAGE));
  if (pages === 1) return `${total} ${total === 1 ? t('registro') : t('registros')}`;
  const first = page * RECORDS_PER_PAGE + 1;
  const last = Math.min(total, first + RECORDS_PER_PAGE - 1);
  return `${first}–${last}${t(' de ')}${total}${t(' registros')}`;
}

// The columns of a query over a shared property: those every source has, choices with all sources' options.
export function sharedColumns(sources) {
  if (!sources.length) return [];
  const [first, ...rest] = sources;
  const columns = [];
  for (const property of first.data.properties) {
    const twins = rest.map((entry) => fieldById(entry.data, property.id));
    if (twins.some((twin) => !twin)) continue;
    const column = { ...property };
    if (isChoiceField(property)) {
      const options = [...choiceOptions(property)];
      for (const twin of twins) for (const option of choiceOptions(twin)) if (!options.includes(option)) options.push(option);
      column.options = options;
    }
    columns.push(column);
  }
  return columns.sort(byName);
}

function uniqueViewName(views, label) {
  const names = new Set(views.map((view) => view.name));
  if (!names.has(label)) return label;
  let n = 2;
  while (names.has(`${label} ${n}`)) n += 1;
  return `${label} ${n}`;
}

function setWidth(view, id, width) {
  const widths = { ...view.columnWidths };
  Object.defineProperty(widths, id, { value: width, enumerable: true, writable: true, configurable: true });
  view.columnWidths = widths;
}

function creation(kind) {
  return () => {
    if (isSyncedPage(ws.path ?? []) || ws.syncedDraft) {
      throw new Error(`${t('Crie ')}${kind === 'database' ? t('a base de dados') : t('a consulta')}${t(' numa página do workspace.')}`);
    }
    return { body: databaseBody(kind === 'database' ? newDatabase() : newQuery()), edit: false };
  };
}

const button = (label, iconName, props = {}) => h('button', {
  type: 'button', class: 'db-button', title: label, 'aria-label': label, html: iconName ? icon(iconName, 16) : null,
  ...props,
});

export function mountDatabaseCard(host, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const isQuery = current().type === 'database-query';
  const readOnly = Boolean(ctx?.readOnly);
  let object = null;
  let catalog = new Map();
  let sources = [];
  let fields = [];
  let editable = null;
  let sharedProperty = null;
  let title = '';
  let page = 0;
  let search = '';
  let editor = null;
  let newEntry = null;
  let pendingFocus = null;
  let widthSaves = 0;
  let destroyed = false;
  let frame = 0;
  let fitFrame = 0;
  let serial = 0;
  let leases = [];
  let conflict = false;
  const panels = [];

  host.classList.add('db-card');
  const titleEl = h('div', { class: 'db-title' });
  const controls = h('div', { class: 'db-controls' });
  const autoButton = button(t('Expansão automática'), 'grow', { class: 'db-button db-auto' });
  const sizeButton = button(t('Tamanho do bloco'), 'size', { class: 'db-button db-size' });
  const head = h('div', { class: 'db-head' }, titleEl, controls, autoButton, sizeButton);
  const tabs = h('div', { class: 'db-tabs', role: 'tablist', 'aria-label': t('Visualizações') });
  const addView = button(t('Adicionar visualização'), 'plus', { class: 'db-button db-add-view' });
  const searchField = h('input', { type: 'search', class: 'field db-search', placeholder: t('Buscar registros…'),
    'aria-label': t('Buscar registros…') });
  const toolbar = h('div', { class: 'db-toolbar' }, tabs, addView, searchField);
  const records = h('div', { class: 'db-records', role: 'region', 'aria-label': t('Registros'), tabindex: '-1' });
  const recordsWrap = h('div', { class: 'db-records-wrap' }, records);
  const message = h('p', { class: 'db-message', hidden: true });
  const count = h('span', { class: 'db-count' });
  const previous = button(t('Página anterior'), 'left', { class: 'db-button db-prev' });
  const next = button(t('Próxima página'), 'right', { class: 'db-button db-next' });
  const footer = h('div', { class: 'db-footer' }, count, previous, next);
  const warning = h('p', { class: 'db-warning', role: 'alert', hidden: true },
    t('Erro: expansão automática em conflito com objetos.'));
  const main = h('div', { class: 'db-main' }, toolbar, recordsWrap, message, footer);
  const panelLayer = h('div', { class: 'db-panels' });
  const content = h('div', { class: 'db-content', 'data-no-drag': '' }, head, main, warning, panelLayer);
  host.append(content);
  if (!readOnly) ctx?.mountDragGrips?.(host, t('o bloco'));
  const dots = createScrollDots(recordsWrap, records, { label: t('dos registros') });

  const active = () => !readOnly && (ctx?.isActive?.() ?? true);
  const locked = () => current()?.props?.locked === 'true';
  const autoExpand = () => current()?.props?.databaseAutoExpand !== 'false';
  const busy = () => Boolean(editor || newEntry || widthSaves > 0);

  // ---- saving ----

  function saveObject(edit, label) {
    const card = current();
    return isQuery ? editQuery(ctx?.boardPath ?? ws.path, card.id, edit, label) : editDatabase(card.id, edit, label);
  }
  const attempt = (promise) => Promise.resolve(promise).catch(databaseError);

  // ---- refresh ----

  function schedule() {
    if (destroyed || frame) return;
    frame = requestAnimationFrame(refresh);
  }

  async function refresh() {
    frame = 0;
    const mine = ++serial;
    let answer;
    try {
      answer = await databaseCatalog();
    } catch (error) {
      if (mine !== serial || destroyed) return;
      titleEl.textContent = t('Base de dados');
      showMessage(String(error?.message ?? error));
      return;
    }
    if (mine !== serial || destroyed || !host.isConnected || busy()) return;
    catalog = answer;
    paint();
  }

  function showMessage(text) {
    message.textContent = text;
    message.hidden = !text;
  }

  // ---- paint ----

  function readObject() {
    const card = current();
    if (isQuery) return readQuery(card?.body);
    return catalog.get(card?.id)?.data ?? null;
  }

  function resolveSources() {
    sharedProperty = null;
    editable = null;
    if (isQuery && object.property) {
      sources = [...catalog.values()].filter((entry) => fieldById(entry.data, object.property) && object.property !== NAME.id);
      sharedProperty = sources.length ? fieldById(sources[0].data, object.property) : null;
      fields = [NAME, ...sharedColumns(sources)];
      title = object.name || sharedProperty?.name || t('Consulta de dados');
      return;
    }
    const entry = catalog.get(isQuery ? object.source : current().id);
    sources = entry ? [entry] : [];
    editable = entry ?? null;
    fields = [NAME, ...(entry?.data.properties ?? [])];
    title = isQuery ? object.name || entry?.data.name || t('Consulta de dados') : object.name;
  }

  const view = () => object.view;
  const showSource = () => isQuery && Boolean(object?.property);

  function paint() {
    const focusKey = pendingFocus ?? document.activeElement?.closest?.('[data-db-focus]')?.dataset.dbFocus ?? null;
    const keepFocus = pendingFocus !== null || (document.activeElement && host.contains(document.activeElement));
    pendingFocus = null;
    const top = records.scrollTop;
    const left = records.scrollLeft;
    closeDatabasePicker();
    releaseCovers();
    object = readObject();
    controls.replaceChildren();
    paintSizeControls();
    if (!object) {
      titleEl.textContent = isQuery ? t('Consulta de dados') : t('Base de dados');
      main.hidden = false;
      toolbar.hidden = true;
      recordsWrap.hidden = true;
      footer.hidden = true;
      showMessage(t('Este bloco contém dados inválidos. Confira o arquivo Markdown da página.'));
      return;
    }
    toolbar.hidden = false;
    recordsWrap.hidden = false;
    footer.hidden = false;
    resolveSources();
    if (!editor || editor.kind !== 'title') titleEl.textContent = title;
    paintControls();
    paintTabs();
    paintRows();
    records.scrollTop = top;
    records.scrollLeft = left;
    if (focusKey && keepFocus) host.querySelector(`[data-db-focus="${CSS.escape(focusKey)}"]`)?.focus({ preventScroll: false });
    dots.refresh();
    scheduleFit();
  }

  function paintSizeControls() {
    autoButton.setAttribute('aria-pressed', autoExpand() ? 'true' : 'false');
    autoButton.disabled = readOnly;
    sizeButton.disabled = readOnly || locked();
  }

  function paintControls() {
    const add = (label, iconName, run, extra = {}) => {
      const b = button(label, iconName, extra);
      b.addEventListener('click', (event) => {
        event.stopPropagation();
        if (active()) run(b);
      });
      b.disabled = readOnly;
      controls.append(b);
      return b;
    };
    if (isQuery) add(t('Configurar origem'), 'gear', () => openQueryDialog());
    if (isQuery && sources.length === 1) {
      add(t('Ir para a base de origem'), 'external', () => bus.emit('database:reveal', { path: [...sources[0].path], id: sources[0].id }));
    }
    if (!isQuery) add(t('Renomear base de dados'), 'text', () => editTitle());
    if (sources.length) add(t('Configurar visualização'), 'select', () => openViewDialog());
    if (editable && view().layout !== 'table') {
      add(t('Adicionar propriedade'), 'table', (b) => addProperty(b, editable, catalog), { 'data-db-focus': 'add-property' });
    }
    if (sources.length) add(t('Novo registro'), 'plus', (b) => startNewRecord(b), { 'data-db-focus': 'new-record' });
  }

  function paintTabs() {
    const views = object.views ?? [object.view];
    tabs.replaceChildren(...views.map((saved) => {
      const pressed = saved.id === object.view.id;
      const tab = h('button', { type: 'button', class: 'db-tab', role: 'tab', 'aria-selected': pressed ? 'true' : 'false',
        'aria-pressed': pressed ? 'true' : 'false', 'data-db-focus': `view/${saved.id}` }, pressed ? object.view.name : saved.name);
      tab.addEventListener('click', () => {
        if (!active() || pressed) return;
        page = 0;
        attempt(saveObject((o) => {
          selectDatabaseView(o, saved.id);
        }, 'trocar visualização'));
      });
      tab.addEventListener('contextmenu', (event) => ctx?.itemContext?.(event, (point) => {
        menu(tab, [
          { label: t('Editar visualização'), run: () => openViewDialog(saved.id) },
          { label: t('Excluir visualização'), disabled: views.length < 2, run: () => deleteView(saved.id) },
        ], { point, keyboard: true });
      }));
      return tab;
    }));
    addView.disabled = readOnly;
  }

  function deleteView(id) {
    attempt(saveObject((o) => {
      if (o.views.length < 2) return;
      if (o.view.id === id) selectDatabaseView(o, o.views.find((v) => v.id !== id).id);
      o.views = o.views.filter((v) => v.id !== id);
    }, 'excluir visualização'));
  }

  addView.addEventListener('click', (event) => {
    event.stopPropagation();
    if (!active() || !object) return;
    menu(addView, Object.entries(VIEW_LAYOUTS).map(([layout, label]) => ({
      label: t(label),
      run: () => attempt(saveObject((o) => {
        const made = newView(layout, uniqueViewName(o.views, label));
        if (layout === 'board') made.group = fields.find(isGroupedField)?.id ?? '';
        const at = o.views.findIndex((v) => v.id === o.view.id);
        if (at >= 0) o.views[at] = o.view;
        o.views.push(made);
        o.view = made;
        page = 0;
      }, 'adicionar visualização')),
    })), { keyboard: true });
  });

  // ---- rows ----

  function paintRows() {
    const v = view();
    const rows = sources.length ? queryRecords(sources, fields, v, catalog, search) : [];
    const pages = Math.max(1, Math.ceil(rows.length / RECORDS_PER_PAGE));
    if (newEntry?.focusRecord) {
      const at = rows.findIndex((row) => row.record.id === newEntry.focusRecord);
      newEntry = null;
      if (at >= 0) page = Math.floor(at / RECORDS_PER_PAGE);
    }
    page = clamp(page, 0, pages - 1);
    const shown = rows.slice(page * RECORDS_PER_PAGE, (page + 1) * RECORDS_PER_PAGE);
    if (!sources.length) {
      records.replaceChildren();
      showMessage(isQuery && object.source ? t('A base de origem está indisponível.')
        : isQuery && object.property ? t('Nenhuma base usa a propriedade selecionada.')
          : t('Escolha a origem para mostrar registros.'));
    } else {
      if (v.layout === 'gallery') paintGallery(shown);
      else if (v.layout === 'board') paintBoard(shown);
      else paintTable(shown);
      const columns = new Set(fields.map((f) => f.id));
      const filtered = search.trim() || v.filters.some((f) => columns.has(f.field));
      showMessage(rows.length ? '' : filtered ? t('Nenhum registro corresponde à consulta.') : t('Nenhum registro ainda.'));
    }
    count.textContent = recordCount(rows.length, page);
    previous.hidden = next.hidden = pages < 2;
    previous.disabled = page === 0;
    next.disabled = page >= pages - 1;
  }

  previous.addEventListener('click', () => {
    page = Math.max(0, page - 1);
    paint();
  });
  next.addEventListener('click', () => {
    page += 1;
    paint();
  });
  searchField.addEventListener('input', () => {
    endEditor(false);
    newEntry = null;
    search = searchField.value;
    page = 0;
    paint();
  });

  function visibleColumns() {
    const hidden = new Set(view().hidden);
    const columns = [NAME];
    if (showSource()) columns.push({ id: SOURCE_COLUMN, name: t('Base de dados'), type: 'text' });
    for (const field of fields) if (field.id !== NAME.id && !hidden.has(field.id)) columns.push(field);
    return columns;
  }

  const focusKey = (row, id) => `${row.database.id}/${row.record.id}/${id}`;

  function paintTable(rows) {
    const v = view();
    const columns = visibleColumns();
    const widths = columns.map((column) => widthOf(v, column.id));
    const withAdd = Boolean(editable) && !readOnly;
    const total = widths.reduce((a, b) => a + b, 0) + (withAdd ? WIDTHS.add : 0);
    const colgroup = h('colgroup', {}, columns.map((column, i) => h('col', { 'data-column': column.id, style: { width: `${widths[i]}px` } })),
      h('col', { class: 'db-filler' }), withAdd ? h('col', { style: { width: `${WIDTHS.add}px` } }) : null);
    const headRow = h('tr', {}, columns.map((column, i) => headerCell(column, widths[i])), h('th', { class: 'db-filler' }),
      withAdd ? h('th', { class: 'db-add-column' }, addColumnButton()) : null);
    const body = h('tbody', {}, rows.map((row) => h('tr', { 'data-record': row.record.id },
      columns.map((column) => bodyCell(row, column)), h('td', { class: 'db-filler' }), withAdd ? h('td', { class: 'db-add-column' }) : null)));
    if (newEntry && !newEntry.focusRecord) {
      body.append(h('tr', { class: 'db-new-row' }, h('td', { colspan: String(columns.length + 1 + (withAdd ? 1 : 0)) }, newEntryForm())));
    }
    const table = h('table', { class: 'db-table', style: { minWidth: `${total}px` } }, colgroup, h('thead', {}, headRow), body);
    table.dataset.contentWidth = String(total);
    records.replaceChildren(table);
  }

  function addColumnButton() {
    const b = button(t('Adicionar propriedade'), 'plus', { class: 'db-button db-add-property', 'data-db-focus': 'add-column' });
    b.addEventListener('click', (event) => {
      event.stopPropagation();
      if (active() && editable) addProperty(b, editable, catalog);
    });
    return b;
  }

  function headerCell(column, width) {
    const cell = h('th', { scope: 'col', 'data-column': column.id });
    const editableHeader = editable && column.id !== NAME.id && column.id !== SOURCE_COLUMN && !readOnly;
    const label = editableHeader
      ? h('button', { type: 'button', class: 'db-header', 'data-db-focus': `column/${column.id}` }, typeMark(column.type), h('span', {}, column.name))
      : h('span', { class: 'db-header', tabindex: '0', 'data-db-focus': `column/${column.id}` }, typeMark(column.type), h('span', {}, column.name));
    if (editableHeader) {
      label.addEventListener('click', () => {
        if (active()) configureProperty(editable, fieldById(editable.data, column.id), { anchor: label }).catch(databaseError);
      });
    }
    cell.append(label, widthGrip(column, width));
    cell.addEventListener('contextmenu', (event) => ctx?.itemContext?.(event, (point) => headerMenu(label, column, point)));
    return cell;
  }

  function headerMenu(anchor, column, point) {
    if (column.id === SOURCE_COLUMN) {
      menu(anchor, [{ label: t('Configurar origem'), run: () => openQueryDialog() }], { point, keyboard: true });
      return;
    }
    const sorted = view().sort.some((s) => s.field === column.id);
    const sortBy = (direction) => attempt(saveObject((o) => {
      o.view.sort = [{ field: column.id, direction }, ...o.view.sort.filter((s) => s.field !== column.id)];
    }, 'ordenar registros'));
    menu(anchor, [
      { header: column.name },
      editable && column.id !== NAME.id ? { label: t('Editar propriedade'), run: () => configureProperty(editable,
        fieldById(editable.data, column.id), { anchor }).catch(databaseError) } : null,
      { label: t('Ordenar crescente'), run: () => sortBy('asc') },
      { label: t('Ordenar decrescente'), run: () => sortBy('desc') },
      sorted ? { label: t('Remover ordenação'), run: () => attempt(saveObject((o) => {
        o.view.sort = o.view.sort.filter((s) => s.field !== column.id);
      }, 'ordenar registros')) } : null,
      column.id !== NAME.id ? { label: t('Ocultar propriedade'), run: () => attempt(saveObject((o) => {
        if (!o.view.hidden.includes(column.id)) o.view.hidden.push(column.id);
      }, 'ocultar propriedade')) } : null,
    ], { point, keyboard: true });
  }

  function widthGrip(column, width) {
    const min = column.id === NAME.id ? WIDTHS.minName : WIDTHS.min;
    const grip = h('div', { class: 'db-grip', role: 'separator', tabindex: readOnly ? null : '0', 'aria-orientation': 'vertical',
      'aria-valuemin': String(min), 'aria-valuemax': String(WIDTHS.max), 'aria-valuenow': String(width),
      'aria-label': `${t('Largura de ')}${column.name}`, 'data-db-focus': `width/${column.id}` });
    let drag = null;
    const apply = (w) => {
      grip.setAttribute('aria-valuenow', String(w));
      const col = records.querySelector(`col[data-column="${CSS.escape(column.id)}"]`);
      if (col) col.style.width = `${w}px`;
    };
    const save = async (w) => {
      if (w === width) return;
      widthSaves += 1;
      try {
        await saveObject((o) => setWidth(o.view, column.id, w), 'redimensionar coluna');
      } catch (error) {
        databaseError(error);
        apply(width);
      } finally {
        widthSaves -= 1;
        schedule();
      }
    };
    grip.addEventListener('pointerdown', (event) => {
      if (!active() || event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      const zoom = host.getBoundingClientRect().width / (host.offsetWidth || 1) || 1;
      drag = { x: event.clientX, zoom, width: widthOf(view(), column.id), now: widthOf(view(), column.id), id: event.pointerId };
      grip.setPointerCapture(event.pointerId);
      widthSaves += 1;
    });
    grip.addEventListener('pointermove', (event) => {
      if (!drag) return;
      drag.now = clampColumnWidth(column.id, drag.width + (event.clientX - drag.x) / drag.zoom);
      apply(drag.now);
    });
    const finish = (keep) => {
      if (!drag) return;
      const done = drag;
      drag = null;
      widthSaves -= 1;
      if (keep) save(done.now);
      else {
        apply(done.width);
        schedule();
      }
    };
    grip.addEventListener('pointerup', () => finish(true));
    grip.addEventListener('lostpointercapture', () => finish(false));
    grip.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && drag) {
        event.preventDefault();
        finish(false);
        return;
      }
      if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
      event.preventDefault();
      if (!active()) return;
      const step = (event.shiftKey ? 32 : 12) * (event.key === 'ArrowRight' ? 1 : -1);
      const w = clampColumnWidth(column.id, widthOf(view(), column.id) + step);
      apply(w);
      pendingFocus = `width/${column.id}`;
      save(w);
    });
    return grip;
  }

  // The property of the row's own database behind a column (sources of a shared query differ in options).
  const ownProperty = (row, column) => (column.id === NAME.id ? NAME : fieldById(row.database.data, column.id));

  function bodyCell(row, column) {
    const key = focusKey(row, column.id);
    if (column.id === NAME.id) return h('td', { class: 'db-name-cell' }, nameCell(row));
    if (column.id === SOURCE_COLUMN) return h('td', { class: 'db-source-cell' }, row.database.data.name);
    const property = ownProperty(row, column);
    const cell = h('td', { 'data-type': property?.type ?? '' });
    if (!property) {
      cell.append(h('span', { class: 'db-empty' }, '—'));
      return cell;
    }
    const value = row.value(column.id);
    cell.addEventListener('contextmenu', (event) => ctx?.itemContext?.(event, (point) => valueMenu(cell, row, property, point)));
    if (property.type === 'checkbox') {
      const box = h('input', { type: 'checkbox', class: 'db-check-cell', 'data-db-focus': key, 'aria-label': `${property.name}: ${recordName(row.record)}` });
      box.checked = value === true;
      box.disabled = readOnly;
      box.addEventListener('change', async () => {
        if (!active()) {
          box.checked = !box.checked;
          return;
        }
        const checked = box.checked;
        box.disabled = true;
        try {
          await editRecord(row.database.id, row.record.id, { values: new Map([[property.id, checked]]) });
        } catch (error) {
          box.checked = !checked;
          databaseError(error);
        } finally {
          box.disabled = false;
        }
      });
      cell.append(box);
      return cell;
    }
    if (property.type === 'rollup') {
      cell.append(h('span', { class: 'db-readonly', 'data-db-focus': key, tabindex: '0' }, propertyText(value) || '—'));
      return cell;
    }
    const show = h('button', { type: 'button', class: `db-cell${property.type === 'number' ? ' db-number' : ''}`, 'data-db-focus': key });
    if (isChoiceField(property) || property.type === 'relation') {
      paintTags(show, row, property);
      show.addEventListener('click', () => openCellPicker(show, row, property));
    } else {
      show.textContent = propertyText(value) || '—';
      show.addEventListener('click', () => startCellEditor(cell, show, row, property));
    }
    cell.append(show);
    const stored = rawValue(row.record, property);
    if (property.type === 'url' && openableAddress(stored)) {
      cell.append(button(`${t('Abrir endereço de ')}${recordName(row.record)}`, 'external', {
        class: 'db-button db-open-url', onClick: () => api.openUrl(stored).catch(databaseError),
      }));
    }
    return cell;
  }

  function paintTags(target, row, property, selected = null) {
    if (property.type === 'relation') {
      const ids = selected ?? rawValue(row.record, property);
      const related = relatedRecords({ values: { [property.id]: ids } }, property, catalog);
      const tags = related.map((record) => choiceTag(property, record.id, recordName(record)));
      target.replaceChildren(...(tags.length ? tags : ids.length ? [choiceTag(property, '', t('Registro indisponível'))] : ['—']));
      return;
    }
    const values = selected ?? (property.type === 'select' ? [rawValue(row.record, property)].filter(Boolean) : rawValue(row.record, property));
    target.replaceChildren(...(values.length ? values.map((label) => choiceTag(property, label)) : ['—']));
  }

  function nameCell(row) {
    const key = focusKey(row, NAME.id);
    const name = h('button', { type: 'button', class: 'db-cell db-name', 'data-db-focus': key }, recordName(row.record));
    // A space or an Enter typed after letters onto the focused record ends words meant elsewhere: no rename.
    let typing = false;
    name.addEventListener('focus', () => { typing = false; });
    name.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      if (typing && (event.key === ' ' || event.key === 'Enter')) event.preventDefault();
      else typing = event.key.length === 1 && event.key !== ' ';
    });
    const open = button(`${t('Abrir registro ')}${recordName(row.record)}`, 'external', { class: 'db-button db-open-record' });
    name.addEventListener('click', () => startCellEditor(name.parentElement, name, row, NAME));
    open.addEventListener('click', () => {
      if (active()) openRecord(row.database.id, row.record.id, { anchor: open }).catch(databaseError);
    });
    const wrap = h('div', { class: 'db-name-wrap' }, name, open);
    wrap.addEventListener('contextmenu', (event) => ctx?.itemContext?.(event, (point) => nameMenu(name, row, point)));
    return wrap;
  }

  function nameMenu(anchor, row, point) {
    const { database, record } = row;
    menu(anchor, [
      { header: recordName(record) },
      { label: t('Abrir registro'), run: () => openRecord(database.id, record.id).catch(databaseError) },
      { label: t('Renomear registro'), run: () => {
        const target = records.querySelector(`[data-db-focus="${CSS.escape(focusKey(row, NAME.id))}"]`);
        if (target) startCellEditor(target.parentElement, target, row, NAME);
      } },
      { label: t('Duplicar registro'), run: () => attempt(duplicateRecord(database.id, record)) },
      { label: t('Excluir registro'), run: () => deleteRecord(database.id, record) },
    ], { point, keyboard: true });
  }

  async function duplicateRecord(databaseId, record) {
    let text = typeof record.content === 'string' ? record.content : '';
    if (validTopicId(record.topicId)) {
      try {
        text = (await readTopic(record.topicId)).text;
      } catch {
        // A missing topic copies the inline text only.
      }
    }
    const topicId = await createTopic(record.name, text);
    await editDatabase(databaseId, (o) => {
      const copy = structuredClone(record);
      copy.id = uid('r');
      copy.topicId = topicId;
      delete copy.content;
      o.records.push(copy);
    }, 'duplicar registro');
  }

  async function deleteRecord(databaseId, record) {
    const sure = await confirmAction(`${t('Excluir “')}${recordName(record)}${t('” desta base?')}`, t('Excluir registro'));
    if (sure) {
      attempt(editDatabase(databaseId, (o) => {
        o.records = o.records.filter((r) => r.id !== record.id);
      }, 'excluir registro'));
    }
  }

  function valueMenu(anchor, row, property, point) {
    const value = row.value(property.id);
    const text = propertyText(value);
    const stored = Object.hasOwn(row.record.values, property.id);
    const cellButton = anchor.querySelector('.db-cell, .db-check-cell');
    menu(anchor, [
      { header: property.name },
      { label: property.type === 'checkbox' ? t('Alternar caixa de seleção') : t('Editar valor'), disabled: property.type === 'rollup',
        run: () => {
          if (property.type === 'checkbox') cellButton?.click();
          else cellButton?.click();
        } },
      { label: t('Copiar valor'), disabled: !text, run: () => writeClipboardText(text).catch(databaseError) },
      { label: t('Limpar valor'), disabled: property.type === 'rollup' || !stored,
        run: () => attempt(editRecord(row.database.id, row.record.id, { values: new Map([[property.id, null]]) })) },
    ], { point, keyboard: true });
  }

  // ---- inline editing ----

  function openCellPicker(anchor, row, property) {
    if (!active()) return;
    endEditor(true);
    const selected = property.type === 'select' ? [rawValue(row.record, property)].filter(Boolean) : [...rawValue(row.record, property)];
    editor = { kind: 'picker' };
    databasePicker(anchor, {
      property, selected, target: property.type === 'relation' ? catalog.get(property.target) : null,
      save: (list, id, create, remove) => saveRecordChoice(row.database.id, row.record.id, property.id, { id, remove, create }),
      recolor: (label, tone) => changeChoiceField(row.database.id, property.id, (p) => {
        const colors = { ...(p.optionColors ?? {}) };
        Object.defineProperty(colors, label, { value: tone, enumerable: true, writable: true, configurable: true });
        p.optionColors = colors;
      }, 'mudar cor da opção'),
      editProperty: editable ? () => configureProperty(editable, fieldById(editable.data, property.id), { anchor }).catch(databaseError) : null,
      open: (recordId) => openRecord(property.target, recordId).catch(databaseError),
      onChange: (list, copy) => paintTags(anchor, row, copy, list),
      onClose: () => {
        if (editor?.kind === 'picker') editor = null;
        schedule();
      },
    });
  }

  function startCellEditor(cell, view, row, property) {
    if (!active() || !cell) return;
    endEditor(true);
    ctx?.selectCard?.();
    const type = property.type === 'number' ? 'number' : property.type === 'date' ? 'date' : property.type === 'url' ? 'url' : 'text';
    const before = property.id === NAME.id ? row.record.name : rawValue(row.record, property);
    const field = h('input', { type, class: 'field db-inline', 'aria-label': property.id === NAME.id ? t('Nome') : property.name,
      'data-escape-local': '', required: property.id === NAME.id });
    field.value = before === undefined ? '' : String(before);
    view.hidden = true;
    view.after(field);
    editor = { kind: 'cell', field, view, save: () => {
      const text = field.value;
      if (property.id === NAME.id) {
        const name = text.trim();
        if (!name || name === row.record.name) return null;
        return editRecord(row.database.id, row.record.id, { name });
      }
      const value = type === 'number' ? (text.trim() === '' ? null : Number(text)) : text;
      if (type === 'number' && value !== null && !Number.isFinite(value)) return null;
      if ((isEmpty(value) && isEmpty(before)) || value === before) return null;
      return editRecord(row.database.id, row.record.id, { values: new Map([[property.id, value]]) });
    } };
    pendingFocus = view.dataset.dbFocus ?? null;
    field.addEventListener('keydown', (event) => {
      if (event.isComposing) return;
      if (event.key === 'Enter') {
        event.preventDefault();
        endEditor(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        endEditor(false);
      }
    });
    field.addEventListener('blur', () => endEditor(true));
    field.focus();
    field.select?.();
  }

  function endEditor(keep) {
    if (!editor) return;
    const done = editor;
    if (done.kind === 'picker') {
      closeDatabasePicker();
      return;
    }
    editor = null;
    const saving = keep ? done.save?.() : null;
    done.field?.remove();
    if (done.view) done.view.hidden = false;
    if (done.kind === 'title') titleEl.textContent = title;
    Promise.resolve(saving).catch(databaseError).finally(schedule);
  }

  function editTitle() {
    if (!active() || !object) return;
    if (isQuery) {
      openQueryDialog();
      return;
    }
    endEditor(true);
    const field = h('input', { type: 'text', class: 'field db-title-input', 'aria-label': t('Nome da base de dados'),
      required: true, 'data-escape-local': '' });
    field.value = object.name;
    titleEl.replaceChildren(field);
    editor = { kind: 'title', field, save: () => {
      const name = field.value.trim();
      if (!name || name === object.name) return null;
      return editDatabase(current().id, (o) => {
        o.name = name;
      }, 'renomear base de dados');
    } };
    field.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        endEditor(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        endEditor(false);
      }
    });
    field.addEventListener('blur', () => endEditor(true));
    field.focus();
    field.select();
  }

  head.addEventListener('dblclick', (event) => {
    if (event.target.closest('button, input')) return;
    if (ctx?.isSelectTool && !ctx.isSelectTool()) return;
    editTitle();
  });

  // ---- new records ----

  function startNewRecord(anchor) {
    if (sources.length > 1) {
      menu(anchor, [{ header: t('Adicionar registro em') }, ...sources.map((entry) => ({
        label: databaseLabel(entry), run: () => openNewEntry(entry),
      }))], { keyboard: true });
    } else if (sources.length === 1) openNewEntry(sources[0]);
  }

  function openNewEntry(entry) {
    endEditor(true);
    newEntry = { database: entry };
    paint();
    records.querySelector('.db-new-name')?.focus();
    records.querySelector('.db-new-row, .db-new-entry')?.scrollIntoView?.({ block: 'nearest' });
  }

  function newEntryForm() {
    const entry = newEntry;
    const field = h('input', { type: 'text', class: 'field db-new-name', required: true, 'aria-label': t('Nome do novo registro'),
      placeholder: t('Nome do novo registro'), 'data-escape-local': '', 'data-db-focus': 'new-name' });
    if (entry.typed) field.value = entry.typed;
    const confirm = button(t('Adicionar registro'), 'check', { class: 'db-button db-new-confirm' });
    confirm.disabled = Boolean(entry.saving);
    const cancel = button(t('Cancelar novo registro'), 'x', { class: 'db-button db-new-cancel' });
    const close = () => {
      newEntry = null;
      paint();
      controls.querySelector('[data-db-focus="new-record"]')?.focus();
    };
    // The field empties as the record is saved and keeps the focus, so what is typed meanwhile is the next
    // record (an Enter meanwhile adds it next); with nothing typed, the new record takes the focus.
    const submit = async () => {
      if (entry.saving) {
        entry.queued = true;
        return;
      }
      const name = String(entry.typed ?? '').trim();
      if (!name) {
        field.focus();
        return;
      }
      entry.saving = true;
      entry.queued = false;
      entry.typed = '';
      field.value = '';
      confirm.disabled = true;
      let id = null;
      try {
        const topicId = await createTopic(name);
        id = uid('r');
        await editDatabase(entry.database.id, (o) => {
          o.records.push({ id, name, values: {}, topicId });
        }, 'adicionar registro');
      } catch (error) {
        entry.saving = false;
        if (!entry.typed.trim()) entry.typed = name;
        if (newEntry === entry) {
          pendingFocus = 'new-name';
          paint();
        }
        databaseError(error);
        return;
      }
      entry.saving = false;
      const next = newEntry === entry && entry.typed.trim() !== '';
      if (next) pendingFocus = 'new-name';
      else {
        newEntry = { focusRecord: id };
        pendingFocus = `${entry.database.id}/${id}/name`;
      }
      search = '';
      searchField.value = '';
      try {
        const answer = await databaseCatalog();
        if (destroyed) return;
        catalog = answer;
        paint();
      } catch (error) {
        databaseError(error);
      }
      if (next && entry.queued && newEntry === entry) records.querySelector('.db-new-confirm')?.click();
    };
    field.addEventListener('input', () => { entry.typed = field.value; });
    field.addEventListener('keydown', (event) => {
      if (event.isComposing) return;
      if (event.key === 'Enter') {
        event.preventDefault();
        submit();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        close();
      }
    });
    confirm.addEventListener('click', submit);
    cancel.addEventListener('click', close);
    return h('div', { class: 'db-new-entry' }, field, confirm, cancel);
  }

  // ---- board and gallery ----

  function laneValue(group, lane) {
    if (group.type === 'checkbox') return lane === 'true';
    return lane === '' ? null : lane;
  }

  function paintBoard(rows) {
    const group = fields.find((f) => f.id === view().group && isGroupedField(f)) ?? null;
    const lanes = [];
    if (group?.type === 'checkbox') lanes.push(['false', t('Desmarcada')], ['true', t('Marcada')]);
    else if (group) {
      lanes.push(['', t('Sem opção')], ...choiceOptions(group).map((o) => [o, o]));
      for (const row of rows) {
        const value = row.value(group.id);
        if (typeof value === 'string' && value && !lanes.some(([key]) => key === value)) lanes.push([value, value]);
      }
    } else lanes.push(['*', t('Registros')]);
    const laneOf = (row) => {
      if (!group) return '*';
      const value = row.value(group.id);
      return group.type === 'checkbox' ? String(value === true) : typeof value === 'string' ? value : '';
    };
    const board = h('div', { class: 'db-board' }, lanes.map(([key, label]) => {
      const members = rows.filter((row) => laneOf(row) === key);
      const name = group?.type === 'select' && key ? choiceTag(group, key) : h('span', {}, label);
      const lane = h('section', { class: 'db-lane', 'data-lane': key, 'aria-label': label },
        h('header', { class: 'db-lane-head' }, name, h('span', { class: 'db-lane-count' }, String(members.length))),
        members.map((row) => boardCard(row, group)));
      if (group) {
        lane.addEventListener('dragover', (event) => {
          if (!event.dataTransfer?.types.includes('application/x-brask-record')) return;
          event.preventDefault();
          lane.classList.add('db-drop');
        });
        lane.addEventListener('dragleave', () => lane.classList.remove('db-drop'));
        lane.addEventListener('drop', (event) => {
          lane.classList.remove('db-drop');
          const data = event.dataTransfer?.getData('application/x-brask-record');
          if (!data || !active()) return;
          event.preventDefault();
          const [databaseId, recordId] = JSON.parse(data);
          const row = rows.find((r) => r.database.id === databaseId && r.record.id === recordId);
          if (!row || laneOf(row) === key) return;
          attempt(editRecord(databaseId, recordId, { values: new Map([[group.id, laneValue(group, key)]]) }));
        });
      }
      return lane;
    }));
    if (newEntry && !newEntry.focusRecord) board.append(h('section', { class: 'db-lane db-new-lane' }, newEntryForm()));
    records.replaceChildren(board);
  }

  function boardCard(row, group) {
    const item = h('button', { type: 'button', class: 'db-board-card', 'data-db-focus': focusKey(row, NAME.id),
      draggable: group && !readOnly ? 'true' : null }, recordName(row.record));
    if (showSource()) item.append(h('span', { class: 'db-muted' }, row.database.data.name));
    item.addEventListener('click', () => {
      if (active()) openRecord(row.database.id, row.record.id, { anchor: item }).catch(databaseError);
    });
    item.addEventListener('dragstart', (event) => {
      event.stopPropagation();
      event.dataTransfer.setData('application/x-brask-record', JSON.stringify([row.database.id, row.record.id]));
      event.dataTransfer.effectAllowed = 'move';
    });
    return item;
  }

  function releaseCovers() {
    for (const lease of leases) lease.release?.();
    leases = [];
  }

  function paintGallery(rows) {
    const round = leases;
    const grid = h('div', { class: 'db-gallery' }, rows.map((row) => {
      const cover = h('div', { class: 'db-tile-cover' });
      const reference = row.record.cover;
      if (mediaPath(reference)) {
        acquireBannerAsset(reference, row.database.path).then((lease) => {
          if (round !== leases || destroyed) {
            lease.release();
            return;
          }
          leases.push(lease);
          cover.append(h('img', { src: lease.url, alt: '' }));
        }).catch(() => {});
      }
      const tile = h('button', { type: 'button', class: 'db-tile', 'data-db-focus': focusKey(row, NAME.id) }, cover,
        h('span', { class: 'db-tile-name' }, recordName(row.record)),
        h('span', { class: 'db-tile-source' }, row.database.data.name));
      tile.addEventListener('click', () => {
        if (active()) openRecord(row.database.id, row.record.id, { anchor: tile }).catch(databaseError);
      });
      return tile;
    }));
    if (newEntry && !newEntry.focusRecord) grid.append(h('div', { class: 'db-tile db-new-tile' }, newEntryForm()));
    records.replaceChildren(grid);
  }

  // ---- dialogs in side panels ----

  function openPanel(titleText) {
    const returnFocus = document.activeElement;
    const covering = panels.length > 0;
    const close = button(covering ? t('Voltar ao registro') : t('Fechar painel'), 'x', { class: 'db-button db-panel-close' });
    const body = h('div', { class: 'db-panel-body' });
    const el = h('section', { class: 'db-panel', role: 'dialog', 'aria-label': titleText },
      h('header', { class: 'db-panel-head' }, h('h3', {}, titleText), close), body);
    const panel = { el, returnFocus };
    const shut = () => {
      const at = panels.indexOf(panel);
      if (at < 0) return;
      panels.splice(at, 1);
      el.remove();
      main.inert = panels.length > 0;
      controls.inert = panels.length > 0;
      if (returnFocus?.isConnected) returnFocus.focus();
      schedule();
    };
    panel.close = shut;
    close.addEventListener('click', shut);
    panels.push(panel);
    panelLayer.append(el);
    main.inert = true;
    controls.inert = true;
    return { body, close: shut, el };
  }

  function openQueryDialog() {
    if (!isQuery || !active()) return;
    const query = readQuery(current().body);
    if (!query) return;
    configureQuery(openPanel, query, (chosen) => saveObject((o) => {
      Object.assign(o, chosen);
    }, 'configurar consulta')).catch(databaseError);
  }

  function openViewDialog(id = object?.view.id) {
    if (!object || !active()) return;
    const target = id === object.view.id ? object.view : object.views.find((v) => v.id === id);
    if (!target) return;
    configureView(openPanel, target, fields, (edited) => saveObject((o) => {
      if (o.view.id === edited.id) o.view = edited;
      else {
        const at = o.views.findIndex((v) => v.id === edited.id);
        if (at >= 0) o.views[at] = edited;
      }
    }, 'configurar visualização'));
  }

  // ---- size ----

  function scheduleFit() {
    if (destroyed || fitFrame) return;
    fitFrame = requestAnimationFrame(fit);
  }

  function setConflict(on) {
    conflict = on;
    warning.hidden = !on;
    host.closest('.card')?.classList.toggle('db-conflict', on);
  }

  function fit() {
    fitFrame = 0;
    const card = current();
    if (destroyed || !object || !card || !autoExpand() || locked() || readOnly || panels.length || busy()) return;
    const cardEl = host.closest('.card') ?? host;
    const table = records.querySelector('.db-table');
    const contentWidth = table ? Number(table.dataset.contentWidth) : records.scrollWidth;
    const fitsWidth = contentWidth <= records.clientWidth;
    const fitsHeight = records.scrollHeight <= records.clientHeight;
    if (fitsWidth && fitsHeight) {
      if (conflict) setConflict(false);
      return;
    }
    const width = fitsWidth ? card.w : Math.ceil(contentWidth + cardEl.offsetWidth - records.clientWidth + 2);
    const height = fitsHeight ? card.h : Math.ceil(cardEl.offsetHeight + records.scrollHeight - records.clientHeight + 2);
    const result = ctx?.growToContent?.({ w: Math.max(card.w, width), h: Math.max(card.h, height) });
    if (result === undefined || result === null) return;
    setConflict(Boolean(result.blocked));
  }

  autoButton.addEventListener('click', (event) => {
    event.stopPropagation();
    if (!active()) return;
    ctx?.setProp?.('databaseAutoExpand', autoExpand() ? 'false' : '');
    ctx?.commit?.('alternar expansão automática');
    paintSizeControls();
    if (!autoExpand()) setConflict(false);
    scheduleFit();
  });

  sizeButton.addEventListener('click', (event) => {
    event.stopPropagation();
    const card = current();
    if (!active() || locked()) return;
    const viewport = { width: innerWidth, height: innerHeight };
    menu(sizeButton, DATABASE_PRESETS.map(([label, w, hgt]) => {
      const size = responsiveCardSize({ w, h: hgt }, viewport, DATABASE_MINIMUM);
      return {
        label: t(label), hint: `${size.w} × ${size.h}`, active: !autoExpand() && card.w === size.w && card.h === size.h,
        run: () => {
          if (!ctx?.resizeToFit?.(size)) {
            toast(t('Mova o bloco de dados para abrir espaço para esse tamanho.'), 'error');
            return;
          }
          ctx.setProp('databaseAutoExpand', 'false');
          ctx.commit('tamanho do bloco de dados');
          setConflict(false);
          paintSizeControls();
          sizeButton.focus();
        },
      };
    }), { keyboard: true });
  });

  // ---- keys and life ----

  content.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && panels.length && !event.target.closest?.('[data-escape-local]')) {
      event.preventDefault();
      event.stopPropagation();
      panels.at(-1).close();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.key === 'Escape') return;
    event.stopPropagation();
  });
  content.addEventListener('keyup', (event) => {
    if (!(event.ctrlKey || event.metaKey || event.key === 'Escape')) event.stopPropagation();
  });

  const unsubscribe = [bus.on('databases:changed', schedule), bus.on('board:changed', scheduleFit)];
  schedule();

  return {
    get editing() {
      return Boolean(editor || newEntry);
    },
    edit: editTitle,
    update() {
      paintSizeControls();
      schedule();
    },
    resume: schedule,
    destroy() {
      destroyed = true;
      cancelAnimationFrame(frame);
      cancelAnimationFrame(fitFrame);
      for (const off of unsubscribe) off?.();
      if (editor?.kind === 'picker') closeDatabasePicker();
      releaseCovers();
      setConflict(false);
      dots.destroy();
      for (const panel of [...panels]) panel.el.remove();
    },
  };
}

export const database = { type: 'database', create: creation('database'), mount: mountDatabaseCard };
export const databaseQuery = { type: 'database-query', create: creation('database-query'), mount: mountDatabaseCard };
