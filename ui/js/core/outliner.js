// The text form of topics documents: an outline of bulleted or numbered topics mixed with plain Markdown
// blocks, read into rows and written back. Rows read from the text keep their lines (`raw`) so an unchanged
// row is written back byte for byte; edited rows are written with 2 blanks per level.
import { responsiveCardSize } from './card-size.js';

const BULLET = /^([ \t]*)([-+*]|\d+[.)])([ \t]+)(.*)$/;
const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const NUMBERED = /^\d+[.)]$/;
const HIGHLIGHT_LINE = '<!-- vusk:highlight -->';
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

function columnsOf(blanks) {
  let n = 0;
  for (const c of blanks) n += c === '\t' ? 4 : 1;
  return n;
}

const leadingColumns = (line) => columnsOf(/^[ \t]*/.exec(line)[0]);

// Tabs made 4 spaces, then up to `count` leading spaces removed.
function dedent(line, count) {
  const spaced = line.replace(/\t/g, '    ');
  let i = 0;
  while (i < count && spaced[i] === ' ') i += 1;
  return spaced.slice(i);
}

const isBlank = (line) => !line.trim();

function closesFence(line, fence) {
  const trimmed = line.trim();
  if (trimmed.length < fence.length) return false;
  for (const c of trimmed) if (c !== fence[0]) return false;
  return true;
}

function plainRow(lines, start, end) {
  const text = lines.slice(start, end).join('\n');
  return { marker: null, depth: 0, text, highlight: false, line: start, columns: 0, raw: text,
    originalText: text, originalDepth: 0, originalMarker: null, originalHighlight: false };
}

export function parseOutline(source) {
  const input = String(source ?? '');
  if (!input) return [];
  const lines = input.replace(/\r\n?/g, '\n').split('\n');
  const rows = [];
  const levels = [];
  let topic = null;
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const bullet = BULLET.exec(line);
    if (bullet) {
      const [, indent, marker, spacing, content] = bullet;
      const width = columnsOf(indent);
      while (levels.length && levels.at(-1) > width) levels.pop();
      if (!levels.length || levels.at(-1) < width) levels.push(width);
      const start = i;
      const raw = [line];
      const text = [content];
      i += 1;
      const fence = FENCE_OPEN.exec(content);
      if (fence) {
        const offset = width + marker.length + columnsOf(spacing);
        while (i < lines.length && leadingColumns(lines[i]) >= offset) {
          raw.push(lines[i]);
          text.push(dedent(lines[i], offset));
          i += 1;
          if (closesFence(lines[i - 1], fence[1])) break;
        }
      }
      topic = { marker, depth: levels.length - 1, text: '', highlight: false, line: start, columns: width, raw: '',
        lines: raw, texts: text };
      rows.push(topic);
      continue;
    }
    if (topic && !isBlank(line) && leadingColumns(line) > topic.columns) {
      topic.lines.push(line);
      topic.texts.push(dedent(line, topic.columns + topic.marker.length + 1));
      i += 1;
      continue;
    }
    topic = null;
    if (isBlank(line)) {
      rows.push(plainRow(lines, i, i + 1));
      i += 1;
      continue;
    }
    levels.length = 0;
    const start = i;
    const fence = FENCE_OPEN.exec(line);
    i += 1;
    if (fence) {
      while (i < lines.length) {
        i += 1;
        if (closesFence(lines[i - 1], fence[1])) break;
      }
    } else {
      while (i < lines.length && !isBlank(lines[i]) && !BULLET.test(lines[i]) && !FENCE_OPEN.test(lines[i])) i += 1;
    }
    rows.push(plainRow(lines, start, i));
  }
  for (const row of rows) {
    if (row.marker === null) continue;
    let text = row.texts.join('\n');
    if (text.endsWith(`\n${HIGHLIGHT_LINE}`)) {
      text = text.slice(0, -(HIGHLIGHT_LINE.length + 1));
      row.highlight = true;
    }
    row.text = text;
    row.raw = row.lines.join('\n');
    delete row.lines;
    delete row.texts;
    Object.assign(row, { originalText: text, originalDepth: row.depth, originalMarker: row.marker,
      originalHighlight: row.highlight });
  }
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

export function serializeOutline(rows) {
  return rows.map(outlineText).join('\n');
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
