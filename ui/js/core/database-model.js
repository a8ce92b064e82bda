// Databases and queries: the JSON object held in a card body, its checks, computed values (relations and
// rollups), and the filtering, searching and sorting of records. Pure functions over plain objects.
import { t } from '../i18n/i18n.js';
import { uid } from './format.js';
import { normalizePageName } from './page-references.js';

export const PROPERTY_TYPES = Object.freeze({
  text: 'Texto', number: 'Número', date: 'Data', checkbox: 'Caixa de seleção', select: 'Seleção',
  multi: 'Seleção múltipla', url: 'URL', relation: 'Relação', rollup: 'Resumo',
});
export const ROLLUPS = Object.freeze({
  values: 'Mostrar valores', count: 'Contar registros', sum: 'Somar', average: 'Calcular média',
});
export const CHOICE_COLORS = Object.freeze({
  neutral: 'Neutro', red: 'Vermelho', orange: 'Laranja', yellow: 'Amarelo', green: 'Verde', teal: 'Turquesa',
  blue: 'Azul', purple: 'Roxo', pink: 'Rosa',
});
export const VIEW_LAYOUTS = Object.freeze({ table: 'Tabela', board: 'Kanban', gallery: 'Galeria' });
export const FILTERS = Object.freeze({
  contains: 'Contém', equals: 'É igual a', notEquals: 'É diferente de', greater: 'Maior que', less: 'Menor que',
  empty: 'Está vazio', filled: 'Está preenchido',
});
export const NAME = Object.freeze({ id: 'name', name: 'Nome', type: 'text' });

const DEFAULT_TONES = ['blue', 'green', 'purple', 'orange', 'teal', 'pink', 'yellow', 'red'];
// Collators and number formats are built on first use: building one costs milliseconds at start-up.
let sortCollator;
let matchCollator;
const collator = () => (sortCollator ??= new Intl.Collator('pt-BR', { numeric: true, sensitivity: 'base' }));
const choiceCollator = () => (matchCollator ??= new Intl.Collator('pt-BR', { sensitivity: 'accent' }));
const FENCED = /^#[^\n]*\n\n```json\n([\s\S]*)\n```$/;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const own = (object, key) => (isObject(object) && Object.hasOwn(object, key) ? object[key] : undefined);
const isString = (value) => typeof value === 'string';
// Folded texts repeat across records and queries (options, words): remember a bounded number of them.
const folded = new Map();
const FOLDED_LIMIT = 200000;
function normalized(text) {
  let value = folded.get(text);
  if (value === undefined) {
    value = normalizePageName(text);
    if (folded.size >= FOLDED_LIMIT) folded.clear();
    folded.set(text, value);
  }
  return value;
}

// ---- new objects ----

export function newView(layout = 'table', name = VIEW_LAYOUTS[layout] ?? VIEW_LAYOUTS.table) {
  return { id: uid('v'), name, layout: Object.hasOwn(VIEW_LAYOUTS, layout) ? layout : 'table', group: '',
    filters: [], match: 'all', sort: [], hidden: [], columnWidths: {} };
}

export function newDatabase() {
  return { version: 1, name: 'Nova base de dados', properties: [], records: [], view: newView() };
}

export function newQuery() {
  return { version: 1, name: '', source: '', property: '', view: newView() };
}

export function newRecord() {
  return { id: uid('r'), name: '', content: '', values: {} };
}

// ---- body text ----

export function databaseBody(object) {
  const copy = { ...object };
  if (Array.isArray(copy.views) && copy.view) {
    copy.views = copy.views.map((view) => (view?.id === copy.view.id ? copy.view : view));
  }
  const name = String(copy.name ?? '').replace(/[\r\n]+/g, ' ') || 'Consulta de dados';
  return `# ${name}\n\n\`\`\`json\n${JSON.stringify(copy, null, 2)}\n\`\`\``;
}

function parseBody(source) {
  const text = String((isObject(source) ? source.body : source) ?? '').replace(/\r\n?/g, '\n').trim();
  const fenced = FENCED.exec(text);
  try {
    const value = JSON.parse(fenced ? fenced[1] : text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

function normalizeView(view, fallbackId = 'default') {
  const base = isObject(view) ? view : {};
  const layout = Object.hasOwn(VIEW_LAYOUTS, base.layout ?? '') ? base.layout : 'table';
  const widths = {};
  if (isObject(base.columnWidths)) {
    for (const [key, width] of Object.entries(base.columnWidths)) {
      if (Number.isFinite(width)) Object.defineProperty(widths, key, { value: width, enumerable: true, writable: true, configurable: true });
    }
  }
  return {
    ...base,
    id: isString(base.id) && base.id ? base.id : fallbackId,
    name: isString(base.name) && base.name.trim() ? base.name : VIEW_LAYOUTS[layout],
    layout,
    group: isString(base.group) ? base.group : '',
    filters: (Array.isArray(base.filters) ? base.filters : [])
      .filter((f) => isObject(f) && isString(f.field) && isString(f.value))
      .map((f) => ({ field: f.field, operator: isString(f.operator) ? f.operator : 'contains', value: f.value })),
    match: base.match === 'any' ? 'any' : 'all',
    sort: (Array.isArray(base.sort) ? base.sort : []).filter((s) => isObject(s) && isString(s.field))
      .map((s) => ({ field: s.field, direction: s.direction === 'desc' ? 'desc' : 'asc' })),
    hidden: (Array.isArray(base.hidden) ? base.hidden : []).filter(isString),
    columnWidths: widths,
  };
}

function normalizeViews(object) {
  object.view = normalizeView(object.view);
  const views = [];
  const seen = new Set();
  for (const saved of Array.isArray(object.views) ? object.views : []) {
    const view = normalizeView(saved);
    if (seen.has(view.id)) continue;
    seen.add(view.id);
    views.push(view);
  }
  if (!seen.has(object.view.id)) views.push(object.view);
  object.views = views;
  return object;
}

const validProperty = (p) => isObject(p) && isString(p.id) && isString(p.name) && Object.hasOwn(PROPERTY_TYPES, p.type ?? '');
const validRecord = (r) => isObject(r) && isString(r.id) && isString(r.name) && isObject(r.values);

// A card (or its body) to a database object, or null: an invalid body is never rewritten.
export function readDatabase(source) {
  const object = parseBody(source);
  if (!object || object.version !== 1 || !isString(object.name)) return null;
  if (!Array.isArray(object.properties) || !object.properties.every(validProperty)) return null;
  if (!Array.isArray(object.records) || !object.records.every(validRecord)) return null;
  return normalizeViews(object);
}

export function readQuery(source) {
  const object = parseBody(source);
  if (!object || object.version !== 1) return null;
  if (!isString(object.name) || !isString(object.source) || !isString(object.property)) return null;
  return normalizeViews(object);
}

export function selectDatabaseView(object, id) {
  if (!object?.view || id === object.view.id) return false;
  const index = object.views?.findIndex((view) => view.id === id) ?? -1;
  if (index < 0) return false;
  const current = object.views.findIndex((view) => view.id === object.view.id);
  if (current >= 0) object.views[current] = object.view;
  object.view = object.views[index];
  return true;
}

// ---- properties and choices ----

export function fieldById(object, id) {
  if (id === NAME.id) return NAME;
  return (object?.properties ?? []).find((p) => p.id === id) ?? null;
}

export const byName = (a, b) => collator().compare(String(a?.name ?? ''), String(b?.name ?? ''));

export function availableProperties(databases) {
  const found = new Map();
  for (const database of databases ?? []) {
    for (const property of (database?.data ?? database)?.properties ?? []) {
      if (!found.has(property.id)) found.set(property.id, property);
    }
  }
  return [...found.values()].sort(byName);
}

export const isChoiceField = (p) => p?.type === 'select' || p?.type === 'multi';
export const isGroupedField = (p) => p?.type === 'checkbox' || p?.type === 'select';
export const isEmpty = (value) => value === undefined || value === null || value === '' ||
  (Array.isArray(value) && value.length === 0);
export const sameChoice = (a, b) => choiceCollator().compare(String(a ?? ''), String(b ?? '')) === 0;

export const choiceOptions = (p) => (Array.isArray(p?.options) ? p.options.filter(isString) : []);

export function choiceColor(property, label) {
  const saved = own(property?.optionColors, label);
  if (isString(saved) && Object.hasOwn(CHOICE_COLORS, saved)) return saved;
  const index = choiceOptions(property).indexOf(label);
  return index < 0 ? 'neutral' : DEFAULT_TONES[index % DEFAULT_TONES.length];
}

function setOwn(object, key, value) {
  Object.defineProperty(object, key, { value, enumerable: true, writable: true, configurable: true });
}

export function addChoice(property, label) {
  const text = String(label ?? '').trim();
  if (!text) return '';
  const options = choiceOptions(property);
  const existing = options.find((option) => sameChoice(option, text));
  if (existing !== undefined) return existing;
  property.options = [...options, text];
  const colors = {};
  if (isObject(property.optionColors)) for (const [key, tone] of Object.entries(property.optionColors)) setOwn(colors, key, tone);
  setOwn(colors, text, DEFAULT_TONES[(property.options.length - 1) % DEFAULT_TONES.length]);
  property.optionColors = colors;
  return text;
}

// ---- values ----

export function rawValue(record, property) {
  if (property?.id === NAME.id) return String(record?.name ?? '');
  const value = own(record?.values, property?.id);
  switch (property?.type) {
    case 'checkbox': return value === true;
    case 'number': return Number.isFinite(value) ? value : undefined;
    case 'multi':
    case 'relation': return Array.isArray(value) ? value : [];
    case 'rollup': return undefined;
    default: return isString(value) ? value : undefined;
  }
}

const recordIndexes = new WeakMap();

function recordIndex(data) {
  let index = recordIndexes.get(data);
  if (!index) {
    index = new Map();
    for (const record of data.records ?? []) if (!index.has(record.id)) index.set(record.id, record);
    recordIndexes.set(data, index);
  }
  return index;
}

export function relatedRecords(record, property, catalog) {
  const target = catalog?.get?.(property?.target)?.data;
  if (!target) return [];
  const index = recordIndex(target);
  return rawValue(record, property).map((id) => index.get(id)).filter(Boolean);
}

export function fieldValue(entry, record, property, catalog) {
  if (property?.type === 'relation') {
    return relatedRecords(record, property, catalog).map((r) => r.name || t('Sem nome'));
  }
  if (property?.type !== 'rollup') return rawValue(record, property);
  const relation = fieldById(entry?.data, property.relation);
  if (relation?.type !== 'relation') return undefined;
  const related = relatedRecords(record, relation, catalog);
  if (property.aggregate === 'count') return related.length;
  const field = fieldById(catalog?.get?.(relation.target)?.data, property.field);
  if (!field || field.type === 'relation' || field.type === 'rollup') return undefined;
  const values = related.flatMap((r) => rawValue(r, field)).filter((v) => !isEmpty(v));
  if (property.aggregate !== 'sum' && property.aggregate !== 'average') return values;
  const numbers = values.filter(Number.isFinite);
  if (!numbers.length) return undefined;
  const sum = numbers.reduce((a, b) => a + b, 0);
  return property.aggregate === 'sum' ? sum : sum / numbers.length;
}

let numbers;
const numberFormat = () => (numbers ??= new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 6 }));

export function propertyText(value) {
  if (Array.isArray(value)) return value.map(propertyText).join(', ');
  if (typeof value === 'boolean') return value ? t('Sim') : t('Não');
  if (typeof value === 'number') return Number.isFinite(value) ? numberFormat().format(value) : '';
  return value === undefined || value === null ? '' : String(value);
}

// ---- filters, search and sorting ----

function itemEquals(item, filter) {
  if (typeof item === 'boolean') return (filter.value === 'true' && item) || (filter.value === 'false' && !item);
  if (typeof item === 'number') return filter.number !== null && filter.number === item;
  return normalized(propertyText(item)) === filter.folded;
}

function itemBeyond(item, filter, sign) {
  if (isEmpty(item)) return false;
  if (typeof item === 'number') {
    const limit = filter.number ?? NaN;
    return sign > 0 ? item > limit : item < limit;
  }
  const text = String(item);
  return sign > 0 ? text > filter.value : text < filter.value;
}

function prepareFilter(filter) {
  const number = filter.value.trim() === '' ? null : Number(filter.value);
  return { ...filter, folded: normalized(filter.value), number: Number.isNaN(number) ? NaN : number };
}

function filterMatches(value, filter) {
  const items = Array.isArray(value) ? value : [value];
  switch (filter.operator) {
    case 'empty': return isEmpty(value);
    case 'filled': return !isEmpty(value);
    case 'equals': return items.some((item) => itemEquals(item, filter));
    case 'notEquals': return !items.some((item) => itemEquals(item, filter));
    case 'greater': return items.some((item) => itemBeyond(item, filter, 1));
    case 'less': return items.some((item) => itemBeyond(item, filter, -1));
    default: return items.some((item) => normalized(propertyText(item)).includes(filter.folded));
  }
}

function compareValues(a, b, textA, textB) {
  const emptyA = isEmpty(a);
  const emptyB = isEmpty(b);
  if (emptyA || emptyB) return emptyA === emptyB ? 0 : null;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'boolean' && typeof b === 'boolean') return Number(a) - Number(b);
  return collator().compare(textA, textB);
}

// Stored values and their texts depend on the record alone, and parsed records are never changed, so they
// are remembered across queries; relations and rollups depend on other databases and last one query.
const storedTexts = new WeakMap(); // parsed database → one Map per record, by position
const propertyIndexes = new WeakMap();

function propertyIndex(data) {
  let index = propertyIndexes.get(data);
  if (!index) {
    index = new Map([[NAME.id, NAME], ...(data?.properties ?? []).map((p) => [p.id, p])]);
    propertyIndexes.set(data, index);
  }
  return index;
}

// A row of a query: its database entry, its record, and values and texts computed once on demand.
class QueryRow {
  constructor(entry, record, query, stored) {
    this.database = entry;
    this.record = record;
    this.query = query;
    this.stored = stored;
    this.computed = null;
  }

  slot(id) {
    const found = this.stored.get(id) ?? this.computed?.get(id);
    if (found) return found;
    const { columns, catalog } = this.query;
    const property = columns.has(id) ? propertyIndex(this.database.data).get(id) : null;
    let value;
    if (id === '$source') value = this.database.data?.name ?? '';
    else value = property ? fieldValue(this.database, this.record, property, catalog) : undefined;
    const made = { value, text: null, folded: null };
    if (property && property.type !== 'relation' && property.type !== 'rollup') this.stored.set(id, made);
    else (this.computed ??= new Map()).set(id, made);
    return made;
  }

  value(id) {
    return this.slot(id).value;
  }

  text(id) {
    const found = this.slot(id);
    if (found.text === null) found.text = propertyText(found.value);
    return found.text;
  }

  folded(id) {
    const found = this.slot(id);
    if (found.folded === null) found.folded = normalized(this.text(id));
    return found.folded;
  }
}

// The visible records of the databases `entries` through `view`: search, filters, then a stable sort.
export function queryRecords(entries, fields, view, catalog, search = '') {
  const columns = new Set((fields ?? []).map((f) => f.id));
  const ids = [...columns];
  const filters = (view?.filters ?? []).filter((f) => columns.has(f.field)).map(prepareFilter);
  const sorts = (view?.sort ?? []).filter((s) => columns.has(s.field));
  const term = normalized(String(search ?? '').trim());
  const rows = [];
  const query = { columns, catalog };
  // One scratch row tests every record; only the records kept get a row of their own.
  const row = new QueryRow(null, null, query, null);
  for (const entry of entries ?? []) {
    const list = entry?.data?.records ?? [];
    let slots = storedTexts.get(entry?.data);
    if (!slots && entry?.data) storedTexts.set(entry.data, slots = new Array(list.length));
    for (let i = 0; i < list.length; i += 1) {
      const record = list[i];
      row.database = entry;
      row.record = record;
      row.stored = slots[i] ??= new Map();
      row.computed = null;
      if (filters.length) {
        let kept = view.match !== 'any';
        for (const f of filters) {
          if (filterMatches(row.value(f.field), f) !== kept) {
            kept = !kept;
            break;
          }
        }
        if (!kept) continue;
      }
      if (term && !normalized(typeof record.content === 'string' ? record.content : '').includes(term) &&
        !ids.some((id) => row.folded(id).includes(term))) continue;
      const kept = new QueryRow(entry, record, query, row.stored);
      kept.computed = row.computed;
      rows.push(kept);
    }
  }
  if (!sorts.length) return rows;
  // Keys side by side in two flat lists, an index list sorted over them: no allocation per comparison.
  const width = sorts.length;
  const values = new Array(rows.length * width);
  const texts = new Array(rows.length * width);
  rows.forEach((row, i) => {
    for (let k = 0; k < width; k += 1) {
      values[i * width + k] = row.value(sorts[k].field);
      texts[i * width + k] = row.text(sorts[k].field);
    }
  });
  const order = rows.map((_, i) => i);
  order.sort((x, y) => {
    for (let k = 0; k < width; k += 1) {
      const a = values[x * width + k];
      const b = values[y * width + k];
      const result = compareValues(a, b, texts[x * width + k], texts[y * width + k]);
      if (result === null) return isEmpty(a) ? 1 : -1;
      if (result !== 0) return sorts[k].direction === 'desc' ? -result : result;
    }
    return 0;
  });
  return order.map((i) => rows[i]);
}

// Every record of the catalogue that points at `recordId` of `databaseId`, with the relation that does.
export function incomingRelations(catalog, databaseId, recordId) {
  const found = [];
  for (const entry of catalog?.values?.() ?? []) {
    for (const property of entry.data?.properties ?? []) {
      if (property.type !== 'relation' || property.target !== databaseId) continue;
      for (const record of entry.data.records) {
        if (rawValue(record, property).includes(recordId)) found.push({ database: entry, record, property });
      }
    }
  }
  return found;
}

export function setRecordValue(record, property, value) {
  const id = isString(property) ? property : property?.id;
  if (!isObject(record.values)) record.values = {};
  if (isEmpty(value) || (property?.type === 'checkbox' && value === false)) {
    if (Object.hasOwn(record.values, id)) delete record.values[id];
  } else {
    setOwn(record.values, id, value);
  }
}

// The width saved for a column, when it is one.
export function columnWidth(view, id) {
  const width = own(view?.columnWidths, id);
  return Number.isFinite(width) ? width : undefined;
}
