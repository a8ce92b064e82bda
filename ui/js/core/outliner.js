// The text form of topics documents: an outline of bulleted or numbered topics mixed with plain Markdown
// blocks, read into rows and written back. Rows read from the text keep their lines (`raw`) so an unchanged
// row is written back byte for byte; edited rows are written with 2 blanks per level.
import { responsiveCardSize } from './card-size.js';

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const NUMBERED = /^\d+[.)]$/;
const HIGHLIGHT_LINE = '<!-- vusk:highlight -->';
const HIGHLIGHT_TAIL = `\n${HIGHLIGHT_LINE}`;
const LAYOUT_LINE = /\n<!-- vusk:layout align=(left|center|right) width=(auto|25|50|75|100) -->$/;
const CODE_BLOCK = /^(`{3,}|~{3,})([^\n]*)\n([\s\S]*)\n\1[ \t]*$/;
const TABLE_RULE = /\n[ \t]*\|?[ \t:|-]*---/;
const MINIMUM = { w: 188, h: 108 };

export const documentSizes = Object.freeze({
  compact: Object.freeze({ label: 'Pequeno', w: 520, h: 384 }),
  standard: Object.freeze({ label: 'Médio', w: 790, h: 920 }),
  wide: Object.freeze({ label: 'Grande', w: 1080, h: 1160 }),
});

export function documentPreset(key, viewport) {
  const preset = documentSizes[key] ?? documentSizes.standard;
  return responsiveCardSize(preset, viewport, MINIMUM);
}

export const isNumberedTopic = (row) => typeof row?.marker === 'string' && NUMBERED.test(row.marker);
export const isTopic = (row) => typeof row?.marker === 'string';
export const isBlankRow = (row) => row?.marker === null && !String(row.text ?? '').trim();

export function newTopic(depth = 0, text = '', marker = '-') {
  return { marker, depth, text: String(text), highlight: false, columns: depth * 2 };
}

function leadingColumns(line) {
  let n = 0;
  for (let i = 0; i < line.length; i += 1) {
    const c = line.charCodeAt(i);
    if (c === 32) n += 1;
    else if (c === 9) n += 4;
    else break;
  }
  return n;
}

// A bullet line: blanks and tabs, a marker ('-', '+', '*' or digits and '.' or ')'), at least one blank or
// tab, then the content. Scanned by hand into `scanned`, with no allocation: this runs on every line of large
// documents. Answers where the content starts, or -1.
const scanned = { columns: 0, markerStart: 0, markerEnd: 0, spacing: 0 };
function scanBullet(line) {
  let i = 0;
  let columns = 0;
  for (; i < line.length; i += 1) {
    const c = line.charCodeAt(i);
    if (c === 32) columns += 1;
    else if (c === 9) columns += 4;
    else break;
  }
  const start = i;
  const c = line.charCodeAt(i);
  if (c === 45 || c === 43 || c === 42) i += 1;
  else if (c >= 48 && c <= 57) {
    while (i < line.length && line.charCodeAt(i) >= 48 && line.charCodeAt(i) <= 57) i += 1;
    const end = line.charCodeAt(i);
    if (end !== 46 && end !== 41) return -1;
    i += 1;
  } else return -1;
  const markerEnd = i;
  let spacing = 0;
  for (; i < line.length; i += 1) {
    const b = line.charCodeAt(i);
    if (b === 32) spacing += 1;
    else if (b === 9) spacing += 4;
    else break;
  }
  if (!spacing) return -1;
  scanned.columns = columns;
  scanned.markerStart = start;
  scanned.markerEnd = markerEnd;
  scanned.spacing = spacing;
  return i;
}

const isBullet = (line) => scanBullet(line) >= 0;

// Whether a line can open a fence at all (up to 3 blanks, then ` or ~), before the expression is tried.
function mayOpenFence(line) {
  let i = 0;
  while (i < 3 && line.charCodeAt(i) === 32) i += 1;
  const c = line.charCodeAt(i);
  return c === 96 || c === 126;
}
const fenceOf = (line) => (mayOpenFence(line) ? FENCE_OPEN.exec(line) : null);

// Tabs made 4 spaces, then up to `count` leading spaces removed.
function dedent(line, count) {
  const spaced = line.replace(/\t/g, '    ');
  let i = 0;
  while (i < count && spaced[i] === ' ') i += 1;
  return spaced.slice(i);
}

// Blanks only (no trimmed copy: this runs on every line of large documents).
function isBlank(line) {
  for (let i = 0; i < line.length; i += 1) {
    const c = line.charCodeAt(i);
    const blank = c === 32 || (c >= 9 && c <= 13) || c === 160 || (c > 255 && /\s/.test(line[i]));
    if (!blank) return false;
  }
  return true;
}

function closesFence(line, fence) {
  const trimmed = line.trim();
  if (trimmed.length < fence.length) return false;
  for (const c of trimmed) if (c !== fence[0]) return false;
  return true;
}

// `source`, `from` and `to`: where the row's lines stand in the text read, so unchanged rows side by side are
// written back as one piece of it.
function makeRow(marker, depth, text, highlight, line, columns, raw, source, from) {
  return { marker, depth, text, highlight, line, columns, raw, originalText: text, originalDepth: depth,
    originalMarker: marker, originalHighlight: highlight, source, from, to: from + raw.length };
}

export function parseOutline(source) {
  const input = String(source ?? '');
  if (!input) return [];
  const text0 = input.includes('\r') ? input.replace(/\r\n?/g, '\n') : input;
  const lines = text0.split('\n');
  const starts = new Array(lines.length);
  for (let i = 0, at = 0; i < lines.length; i += 1) {
    starts[i] = at;
    at += lines[i].length + 1;
  }
  const rows = [];
  const levels = [];
  // The open topic, kept in locals: most topics are one line and need no arrays.
  let open = -1;
  let marker = '';
  let depth = 0;
  let first = 0;
  let last = 0;
  let width = 0;
  let text = '';
  const close = () => {
    if (open < 0) return;
    const raw = last === first ? lines[first] : text0.slice(starts[first], starts[last] + lines[last].length);
    let highlight = false;
    if (text.endsWith(HIGHLIGHT_TAIL)) {
      text = text.slice(0, -HIGHLIGHT_TAIL.length);
      highlight = true;
    }
    rows[open] = makeRow(marker, depth, text, highlight, first, width, raw, text0, starts[first]);
    open = -1;
  };
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const content = scanBullet(line);
    if (content >= 0) {
      close();
      width = scanned.columns;
      marker = line.slice(scanned.markerStart, scanned.markerEnd);
      const spacing = scanned.spacing;
      while (levels.length && levels[levels.length - 1] > width) levels.pop();
      if (!levels.length || levels[levels.length - 1] < width) levels.push(width);
      depth = levels.length - 1;
      open = rows.length;
      first = i;
      last = i;
      text = line.slice(content);
      rows.push(null);
      i += 1;
      const fence = fenceOf(text);
      if (fence) {
        const offset = width + marker.length + spacing;
        while (i < lines.length && leadingColumns(lines[i]) >= offset) {
          last = i;
          text += `\n${dedent(lines[i], offset)}`;
          i += 1;
          if (closesFence(lines[i - 1], fence[1])) break;
        }
      }
      continue;
    }
    if (open >= 0 && !isBlank(line) && leadingColumns(line) > width) {
      last = i;
      text += `\n${dedent(line, width + marker.length + 1)}`;
      i += 1;
      continue;
    }
    close();
    if (isBlank(line)) {
      rows.push(makeRow(null, 0, line, false, i, 0, line, text0, starts[i]));
      i += 1;
      continue;
    }
    levels.length = 0;
    const start = i;
    const fence = fenceOf(line);
    i += 1;
    if (fence) {
      while (i < lines.length) {
        i += 1;
        if (closesFence(lines[i - 1], fence[1])) break;
      }
    } else {
      while (i < lines.length && !isBlank(lines[i]) && !isBullet(lines[i]) && !fenceOf(lines[i])) i += 1;
    }
    const block = i - start === 1 ? line : text0.slice(starts[start], starts[i - 1] + lines[i - 1].length);
    rows.push(makeRow(null, 0, block, false, start, 0, block, text0, starts[start]));
  }
  close();
  return rows;
}

export function outlineText(row) {
  if (typeof row.raw === 'string' && row.text === row.originalText && row.depth === row.originalDepth &&
    row.marker === row.originalMarker && row.highlight === row.originalHighlight) return row.raw;
  if (row.marker === null) return row.text;
  const keepsWidth = typeof row.raw === 'string' && row.depth === row.originalDepth && Number.isInteger(row.columns);
  const prefix = `${' '.repeat(keepsWidth ? row.columns : row.depth * 2)}${row.marker} `;
  const body = row.highlight ? `${row.text}\n${HIGHLIGHT_LINE}` : row.text;
  return prefix + body.replace(/\n/g, `\n${' '.repeat(prefix.length)}`);
}

// `write` gives a row's lines (the card passes a memo of `outlineText`).
export function serializeOutline(rows, write = outlineText) {
  const parts = [];
  let source = null;
  let from = 0;
  let to = 0;
  for (const row of rows) {
    const text = write(row);
    if (typeof row.source === 'string' && text === row.raw) {
      if (row.source === source && row.from === to + 1) {
        to = row.to;
        continue;
      }
      if (source !== null) parts.push(source.slice(from, to));
      ({ source, from, to } = row);
      continue;
    }
    if (source !== null) parts.push(source.slice(from, to));
    source = null;
    parts.push(text);
  }
  if (source !== null) parts.push(source.slice(from, to));
  return parts.join('\n');
}

// ---- layout and code lines inside a row's text ----

export function outlineLayout(text) {
  const value = String(text ?? '');
  const m = LAYOUT_LINE.exec(value);
  if (!m) return { text: value, align: 'left', width: 'auto' };
  return { text: value.slice(0, m.index), align: m[1], width: m[2] };
}

export function withOutlineLayout(text, { align = 'left', width = 'auto' } = {}) {
  const bare = outlineLayout(text).text;
  const a = ['left', 'center', 'right'].includes(align) ? align : 'left';
  const w = ['auto', '25', '50', '75', '100'].includes(String(width)) ? String(width) : 'auto';
  if (a === 'left' && w === 'auto') return bare;
  return `${bare}\n<!-- vusk:layout align=${a} width=${w} -->`;
}

export function outlineCode(text) {
  const m = CODE_BLOCK.exec(String(text ?? ''));
  return m ? { marker: m[1], language: m[2], text: m[3] } : null;
}

export function formatOutlineCode(code, value) {
  const body = String(value ?? '');
  const char = code.marker[0];
  let length = code.marker.length;
  for (const line of body.split('\n')) {
    const trimmed = line.trim();
    if (trimmed && [...trimmed].every((c) => c === char)) length = Math.max(length, trimmed.length + 1);
  }
  const fence = char.repeat(length);
  return `${fence}${code.language}\n${body}\n${fence}`;
}

// ---- pasted text ----

export function pastedOutline(text) {
  const lines = String(text ?? '').replace(/\r\n?/g, '\n').split('\n');
  let start = 0;
  let end = lines.length;
  while (start < end && isBlank(lines[start])) start += 1;
  while (end > start && isBlank(lines[end - 1])) end -= 1;
  const rows = parseOutline(lines.slice(start, end).join('\n'));
  const byBlocks = rows.some(isBlankRow);
  const out = [];
  for (const row of rows) {
    if (isTopic(row)) {
      const topic = newTopic(row.depth, row.text, isNumberedTopic(row) ? '1.' : '-');
      topic.highlight = row.highlight;
      out.push(topic);
    } else if (!isBlankRow(row)) {
      const whole = byBlocks || FENCE_OPEN.test(row.text) || TABLE_RULE.test(row.text) || row.text.startsWith('>');
      if (whole) out.push(newTopic(0, row.text));
      else for (const line of row.text.split('\n')) out.push(newTopic(0, line.trimStart()));
    }
  }
  return out;
}

// ---- branches ----

export function branchEnd(rows, index) {
  const row = rows[index];
  if (!isTopic(row)) return index + 1;
  let end = index + 1;
  for (let j = index + 1; j < rows.length; j += 1) {
    const next = rows[j];
    if (isBlankRow(next)) continue;
    if (!isTopic(next) || next.depth <= row.depth) break;
    end = j + 1;
  }
  return end;
}

export function outlineParent(rows, index) {
  const row = rows[index];
  if (!row || !(row.depth > 0)) return -1;
  for (let j = index - 1; j >= 0; j -= 1) {
    const prior = rows[j];
    if (isBlankRow(prior)) continue;
    if (!isTopic(prior)) return -1;
    if (prior.depth < row.depth) return j;
  }
  return -1;
}

export function relocateOutlineBranch(rows, from, to, position) {
  if (!(from >= 0) || !(to >= 0) || !isTopic(rows[from]) || !isTopic(rows[to])) return false;
  if (!['before', 'after', 'child'].includes(position)) return false;
  const end = branchEnd(rows, from);
  if (to >= from && to < end) return false;
  const at = position === 'before' ? to : branchEnd(rows, to);
  const delta = rows[to].depth + (position === 'child' ? 1 : 0) - rows[from].depth;
  // Only blank rows between the branch and the insertion point: the branch would stay where it is.
  const between = at <= from ? rows.slice(at, from) : rows.slice(end, at);
  if (delta === 0 && between.every(isBlankRow)) return false;
  const branch = rows.splice(from, end - from);
  for (const row of branch) if (isTopic(row)) row.depth += delta;
  rows.splice(at > from ? at - branch.length : at, 0, ...branch);
  return true;
}
