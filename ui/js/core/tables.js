// The table record of table cards: reading (with the older Markdown form), normalising and the row and column
// operations. Unknown keys are carried as own data, never merged into an object by assignment, so a
// "__proto__" key in a page file stays a plain key.
import { markdownTableAt } from './markdown.js';

export const tableColors = [
  ['', 'Sem cor'], ['red', 'Vermelho'], ['orange', 'Laranja'], ['yellow', 'Amarelo'], ['green', 'Verde'],
  ['teal', 'Turquesa'], ['blue', 'Azul'], ['purple', 'Roxo'], ['pink', 'Rosa'],
];
const COLORS = new Set(tableColors.map(([key]) => key));
const ALIGNS = new Set(['center', 'right']);

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const own = (value) => (isRecord(value) ? Object.fromEntries(Object.entries(value)) : {});
const color = (value) => (typeof value === 'string' && COLORS.has(value) ? value : '');
const align = (value) => (typeof value === 'string' && ALIGNS.has(value) ? value : '');

export function newTable() {
  const blank = () => ({ color: '', cells: ['', '', ''] });
  return {
    version: 1,
    columns: [{ color: '', align: '' }, { color: '', align: '' }, { color: '', align: '' }],
    rows: [blank(), blank(), blank()],
  };
}

function normalise(record) {
  const out = own(record);
  out.columns = record.columns.map((column) => ({ ...own(column), color: color(column?.color), align: align(column?.align) }));
  const width = out.columns.length;
  out.rows = record.rows.map((row) => {
    const cells = Array.isArray(row?.cells) ? row.cells : [];
    return {
      ...own(row),
      color: color(row?.color),
      cells: Array.from({ length: width }, (_, i) => (typeof cells[i] === 'string' ? cells[i] : '')),
    };
  });
  return out;
}

// The record of a card body: a version 1 record normalised, else a Markdown table, else null.
export function parseTable(body) {
  const text = String(body ?? '');
  let value = null;
  try {
    value = JSON.parse(text);
  } catch {
    value = null;
  }
  if (isRecord(value) && value.version === 1 && Array.isArray(value.columns) && value.columns.length &&
    Array.isArray(value.rows) && value.rows.length) {
    return normalise(value);
  }
  return tableFromMarkdown(text);
}

export function readTable(body) {
  return parseTable(body) ?? newTable();
}

// A body that is exactly one Markdown table, as a record; else null.
export function tableFromMarkdown(body) {
  const raw = String(body ?? '');
  if (!raw.includes('|')) return null;
  const lines = raw.replace(/\r\n?/g, '\n').trim().split('\n');
  const table = markdownTableAt(lines, 0);
  if (!table || table.end !== lines.length) return null;
  if (lines.slice(2).some((line) => !line.includes('|'))) return null;
  const width = table.head.length;
  if (table.rows.some((row) => row.length < 1 || row.length > width)) return null;
  const pad = (cells) => Array.from({ length: width }, (_, i) => cells[i] ?? '');
  return {
    version: 1,
    columns: table.align.map((a) => ({ color: '', align: align(a) })),
    rows: [table.head, ...table.rows].map((cells) => ({ color: '', cells: pad(cells) })),
  };
}

export function serializeTable(table) {
  return JSON.stringify(table);
}

const copyRow = (row) => ({ ...own(row), cells: [...row.cells] });
// A copy to change without touching the original.
export function cloneTable(table) {
  return { ...own(table), columns: table.columns.map(own), rows: table.rows.map(copyRow) };
}

// A blank row or column at index, or a copy of the one at copyIndex.
export function insertTableAxis(table, axis, index, copyIndex = null) {
  const next = cloneTable(table);
  const copying = copyIndex !== null && copyIndex !== undefined;
  if (axis === 'row') {
    const at = Math.max(0, Math.min(next.rows.length, index));
    const row = copying ? copyRow(next.rows[copyIndex]) : { color: '', cells: next.columns.map(() => '') };
    next.rows.splice(at, 0, row);
  } else {
    const at = Math.max(0, Math.min(next.columns.length, index));
    next.columns.splice(at, 0, copying ? own(next.columns[copyIndex]) : { color: '', align: '' });
    for (const row of next.rows) row.cells.splice(at, 0, copying ? row.cells[copyIndex] ?? '' : '');
  }
  return next;
}

// Without the row or column at index, unless it is the only one.
export function removeTableAxis(table, axis, index) {
  const next = cloneTable(table);
  if (axis === 'row') {
    if (next.rows.length > 1) next.rows.splice(index, 1);
  } else if (next.columns.length > 1) {
    next.columns.splice(index, 1);
    for (const row of next.rows) row.cells.splice(index, 1);
  }
  return next;
}

const move = (list, from, to) => {
  const [item] = list.splice(from, 1);
  list.splice(to, 0, item);
};

// A row moved, or a column moved together with its cells in every row.
export function moveTableAxis(table, axis, from, to) {
  const next = cloneTable(table);
  const count = axis === 'row' ? next.rows.length : next.columns.length;
  if (from === to || from < 0 || to < 0 || from >= count || to >= count) return next;
  if (axis === 'row') move(next.rows, from, to);
  else {
    move(next.columns, from, to);
    for (const row of next.rows) move(row.cells, from, to);
  }
  return next;
}
