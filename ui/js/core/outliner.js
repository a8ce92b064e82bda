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

// Reading works on the text itself, line by line as ranges [at, end) of it, with charCode scans: no array of
// lines and no string per line, only the slices the rows keep. This runs on every line of large documents.

// The blanks of String#trim and /\s/.
function isSpace(c) {
  if (c === 32 || (c >= 9 && c <= 13) || c === 160) return true;
  if (c < 5760) return false;
  return c === 5760 || (c >= 8192 && c <= 8202) || c === 8232 || c === 8233 || c === 8239 || c === 8287 ||
    c === 12288 || c === 65279;
}

function isBlank(s, at, end) {
  for (let i = at; i < end; i += 1) if (!isSpace(s.charCodeAt(i))) return false;
  return true;
}

// Indentation width, a tab counting 4 columns.
function leadingColumns(s, at, end) {
  let n = 0;
  for (let i = at; i < end; i += 1) {
    const c = s.charCodeAt(i);
    if (c === 32) n += 1;
    else if (c === 9) n += 4;
    else break;
  }
  return n;
}

// A bullet line: blanks and tabs, a marker ('-', '+', '*' or digits and '.' or ')'), at least one blank or
// tab, then the content. Answers where the content starts, or -1, and leaves the rest in `scanned`.
const scanned = { columns: 0, markerStart: 0, markerEnd: 0, spacing: 0 };
function scanBullet(s, at, end) {
  let i = at;
  let columns = 0;
  for (; i < end; i += 1) {
    const c = s.charCodeAt(i);
    if (c === 32) columns += 1;
    else if (c === 9) columns += 4;
    else break;
  }
  const start = i;
  const c = i < end ? s.charCodeAt(i) : -1;
  if (c === 45 || c === 43 || c === 42) i += 1;
  else if (c >= 48 && c <= 57) {
    while (i < end && s.charCodeAt(i) >= 48 && s.charCodeAt(i) <= 57) i += 1;
    const after = i < end ? s.charCodeAt(i) : -1;
    if (after !== 46 && after !== 41) return -1;
    i += 1;
  } else return -1;
  const markerEnd = i;
  let spacing = 0;
  for (; i < end; i += 1) {
    const b = s.charCodeAt(i);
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

// The one-character markers are shared strings; numbers are sliced.
function markerOf(s, from, to) {
  if (to - from === 1) {
    const c = s.charCodeAt(from);
    if (c === 45) return '-';
    if (c === 43) return '+';
    if (c === 42) return '*';
  }
  return s.slice(from, to);
}

// A fence opening (up to 3 blanks, then 3 or more '`' or '~'): its length, its character in `fenceChar`; or 0.
let fenceChar = 0;
function fenceAt(s, at, end) {
  let i = at;
  while (i < at + 3 && i < end && s.charCodeAt(i) === 32) i += 1;
  const c = i < end ? s.charCodeAt(i) : -1;
  if (c !== 96 && c !== 126) return 0;
  let j = i;
  while (j < end && s.charCodeAt(j) === c) j += 1;
  if (j - i < 3) return 0;
  fenceChar = c;
  return j - i;
}

// A line whose trimmed text is at least as long as the fence and made only of its character.
function closesFence(s, at, end, char, length) {
  while (at < end && isSpace(s.charCodeAt(at))) at += 1;
  while (end > at && isSpace(s.charCodeAt(end - 1))) end -= 1;
  if (end - at < length) return false;
  for (let i = at; i < end; i += 1) if (s.charCodeAt(i) !== char) return false;
  return true;
}

// Tabs made 4 spaces, then up to `count` leading spaces removed.
function dedent(line, count) {
  const spaced = line.replace(/\t/g, '    ');
  let i = 0;
  while (i < count && spaced[i] === ' ') i += 1;
  return spaced.slice(i);
}

// `source` and `from`: where the row's lines (`raw`) stand in the text read, so unchanged rows side by side are
// written back as one piece of it. One shape for every row read.
function makeRow(marker, depth, text, highlight, line, columns, raw, source, from) {
  return { marker, depth, text, highlight, line, columns, raw, originalText: text, originalDepth: depth,
    originalMarker: marker, originalHighlight: highlight, source, from };
}

// Where the next tab stands, looked for again only once passed: lines without tabs are de-indented by a slice.
let tabAt = -1;

// A line taken into a topic, de-indented by up to `count` columns; null for the highlight line.
function takenLine(s, at, end, count) {
  if (tabAt < at) {
    tabAt = s.indexOf('\t', at);
    if (tabAt < 0) tabAt = s.length;
  }
  if (tabAt < end) {
    const piece = dedent(s.slice(at, end), count);
    return piece === HIGHLIGHT_LINE ? null : piece;
  }
  let from = at;
  while (from < end && from - at < count && s.charCodeAt(from) === 32) from += 1;
  if (end - from === HIGHLIGHT_LINE.length && s.startsWith(HIGHLIGHT_LINE, from)) return null;
  return s.slice(from, end);
}

const lineEnd = (s, at) => {
  const end = s.indexOf('\n', at);
  return end < 0 ? s.length : end;
};

export function parseOutline(source) {
  const input = String(source ?? '');
  if (!input) return [];
  const s = input.includes('\r') ? input.replace(/\r\n?/g, '\n') : input;
  const n = s.length;
  const rows = [];
  const levels = [];
  // The current line is [at, end), number `index`; past the last line `at` is n + 1.
  let at = 0;
  let end = lineEnd(s, 0);
  let index = 0;
  tabAt = -1;
  const next = () => {
    at = end + 1;
    index += 1;
    if (at <= n) end = lineEnd(s, at);
  };
  while (at <= n) {
    const content = scanBullet(s, at, end);
    if (content >= 0) {
      const width = scanned.columns;
      const marker = markerOf(s, scanned.markerStart, scanned.markerEnd);
      const spacing = scanned.spacing;
      while (levels.length && levels[levels.length - 1] > width) levels.pop();
      if (!levels.length || levels[levels.length - 1] < width) levels.push(width);
      const depth = levels.length - 1;
      const first = at;
      const firstIndex = index;
      const firstEnd = end;
      let last = end;
      // The first line stays a range until a second joins it, then it is sliced with its line break. The
      // last line taken, when it is the highlight line, is held back until another follows.
      let text = null;
      let highlight = false;
      const fence = fenceAt(s, content, end);
      const char = fenceChar;
      const offset = width + marker.length + spacing;
      const count = width + marker.length + 1;
      let fenced = fence > 0;
      next();
      while (at <= n) {
        if (fenced && leadingColumns(s, at, end) < offset) fenced = false;
        const continues = fenced ||
          (!isBlank(s, at, end) && leadingColumns(s, at, end) > width && scanBullet(s, at, end) < 0);
        if (!continues) break;
        const piece = takenLine(s, at, end, fenced ? offset : count);
        if (text === null) {
          text = piece === null ? s.slice(content, firstEnd) : s.slice(content, firstEnd + 1) + piece;
        } else {
          if (highlight) text += HIGHLIGHT_TAIL;
          if (piece !== null) text += `\n${piece}`;
        }
        highlight = piece === null;
        last = end;
        if (fenced && closesFence(s, at, end, char, fence)) fenced = false;
        next();
      }
      if (text === null) text = s.slice(content, firstEnd);
      const raw = s.slice(first, last);
      rows.push(makeRow(marker, depth, text, highlight, firstIndex, width, raw, s, first));
      continue;
    }
    if (isBlank(s, at, end)) {
      const line = s.slice(at, end);
      rows.push(makeRow(null, 0, line, false, index, 0, line, s, at));
      next();
      continue;
    }
    levels.length = 0;
    const start = at;
    const startIndex = index;
    let last = end;
    const fence = fenceAt(s, at, end);
    const char = fenceChar;
    next();
    if (fence) {
      while (at <= n) {
        last = end;
        const closed = closesFence(s, at, end, char, fence);
        next();
        if (closed) break;
      }
    } else {
      while (at <= n && !isBlank(s, at, end) && scanBullet(s, at, end) < 0 && !fenceAt(s, at, end)) {
        last = end;
        next();
      }
    }
    const block = s.slice(start, last);
    rows.push(makeRow(null, 0, block, false, startIndex, 0, block, s, start));
  }
  return rows;
}

// Runs of blanks for prefixes, made once per width.
const blanks = [];
const blanksOf = (count) => blanks[count] ?? (blanks[count] = ' '.repeat(count));

export function outlineText(row) {
  if (typeof row.raw === 'string' && row.text === row.originalText && row.depth === row.originalDepth &&
    row.marker === row.originalMarker && row.highlight === row.originalHighlight) return row.raw;
  if (row.marker === null) return row.text;
  const keepsWidth = typeof row.raw === 'string' && row.depth === row.originalDepth && Number.isInteger(row.columns);
  const prefix = `${blanksOf(keepsWidth ? row.columns : row.depth * 2)}${row.marker} `;
  const body = row.highlight ? `${row.text}\n${HIGHLIGHT_LINE}` : row.text;
  if (!body.includes('\n')) return prefix + body;
  return prefix + body.replaceAll('\n', `\n${blanksOf(prefix.length)}`);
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
        to = row.from + text.length;
        continue;
      }
      if (source !== null) parts.push(source.slice(from, to));
      ({ source, from } = row);
      to = from + text.length;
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
  while (start < end && isBlank(lines[start], 0, lines[start].length)) start += 1;
  while (end > start && isBlank(lines[end - 1], 0, lines[end - 1].length)) end -= 1;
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
