// List editing of notes as pure steps over text: continuing an item on Enter, the "[]" task shortcut,
// renumbering ordered lists after a deletion and carrying a caret across that renumbering.
import { markdownCodeLines, markdownListItem } from '../core/markdown.js';

const lineBounds = (text, at) => {
  const start = text.lastIndexOf('\n', at - 1) + 1;
  const next = text.indexOf('\n', at);
  return [start, next < 0 ? text.length : next];
};

function inCode(text, lineStart) {
  if (!text.includes('```') && !text.includes('~~~')) return false;
  const lineEnd = text.indexOf('\n', lineStart);
  const lines = text.slice(0, lineEnd < 0 ? text.length : lineEnd).split('\n');
  return markdownCodeLines(lines).at(-1) ?? false;
}

const nextNumber = (digits) => (BigInt(digits) + 1n).toString();

// Enter on a list item: {from, to, text} to apply, or null when Enter should do what it always does.
export function listContinuation(text, start, end) {
  const s = String(text ?? '');
  const [lineStart, lineEnd] = lineBounds(s, start);
  if (end > lineEnd) return null;
  const line = s.slice(lineStart, lineEnd);
  const item = markdownListItem(line);
  if (!item || start < lineStart + item.prefix.length || inCode(s, lineStart)) return null;
  if (!item.text.trim()) return { from: lineStart, to: lineEnd, text: '' };
  const marker = item.number !== null ? `${nextNumber(item.number)}.` : item.bullet;
  return { from: start, to: end, text: `\n${item.indent}${marker} ${item.task ? '[ ] ' : ''}` };
}

const TASK_START = /^([ \t]*)(?:([-*+])[ \t]+)?\[$/;

// "]" typed after "[" at the start of a line (after an optional indent and bullet) makes an empty task item.
export function taskShortcut(text, caret) {
  const s = String(text ?? '');
  const [lineStart] = lineBounds(s, caret);
  const m = TASK_START.exec(s.slice(lineStart, caret));
  if (!m || inCode(s, lineStart)) return null;
  return { from: lineStart, to: caret, text: `${m[1]}${m[2] ?? '-'} [ ] ` };
}

const depthOf = (indent) => [...indent].reduce((n, c) => n + (c === '\t' ? 4 : 1), 0);
const isBlank = (line) => !line.trim();

function orderedItems(lines, code, from, to) {
  const items = [];
  for (let i = from; i < to; i++) {
    const item = code[i] ? null : markdownListItem(lines[i]);
    if (item && item.number !== null) items.push(item);
  }
  return items;
}

// The text after a deletion with the ordered list it touched numbered again; unchanged when no item went.
export function renumberAfterListDeletion(before, after) {
  const old = String(before ?? '').split('\n');
  const lines = String(after ?? '').split('\n');
  let head = 0;
  while (head < old.length && head < lines.length && old[head] === lines[head]) head++;
  let tail = 0;
  while (tail < old.length - head && tail < lines.length - head &&
    old[old.length - 1 - tail] === lines[lines.length - 1 - tail]) tail++;
  const oldCode = markdownCodeLines(old);
  let code = markdownCodeLines(lines);
  const removed = orderedItems(old, oldCode, head, old.length - tail);
  const added = orderedItems(lines, code, head, lines.length - tail);
  if (removed.length <= added.length) return String(after ?? '');

  // Joining an empty item with the next one keeps one number.
  const first = oldCode[head] ? null : markdownListItem(old[head] ?? '');
  const next = oldCode[head + 1] ? null : markdownListItem(old[head + 1] ?? '');
  if (first?.number != null && !first.text.trim() && next?.number != null && lines[head] === first.prefix + old[head + 1]) {
    lines[head] = first.prefix + next.text;
    code = markdownCodeLines(lines);
  }

  const changedEnd = lines.length - tail;
  const ordered = (i) => {
    const item = code[i] ? null : markdownListItem(lines[i]);
    return item && item.number !== null ? item : null;
  };
  let start = Math.min(head, lines.length - 1);
  while (start > 0 && ordered(start - 1)) start--;
  const counters = new Map();
  const removedByIndent = new Map();
  for (const item of removed) if (!removedByIndent.has(item.indent)) removedByIndent.set(item.indent, item.number);
  for (let i = start; i < lines.length; i++) {
    const item = ordered(i);
    if (!item) {
      if (i >= head && i < changedEnd && isBlank(lines[i])) continue;
      break;
    }
    const depth = depthOf(item.indent);
    for (const d of [...counters.keys()]) if (d > depth) counters.delete(d);
    let number = item.number;
    if (i >= head) {
      if (counters.has(depth)) number = (BigInt(counters.get(depth)) + 1n).toString();
      else if (removedByIndent.has(item.indent)) number = removedByIndent.get(item.indent);
      if (number !== item.number) lines[i] = `${item.indent}${number}.${lines[i].slice(item.indent.length + item.number.length + 1)}`;
    }
    counters.set(depth, number);
  }
  return lines.join('\n');
}

// An offset in `before` carried to the same place in `after`, where only some lines changed in place.
export function listSelectionOffset(before, after, offset) {
  const a = String(before ?? '');
  const b = String(after ?? '');
  const at = Math.max(0, Math.min(a.length, offset));
  const oldLines = a.split('\n');
  const newLines = b.split('\n');
  if (oldLines.length !== newLines.length) return Math.max(0, Math.min(b.length, at + b.length - a.length));
  let lineStart = 0;
  let index = 0;
  while (index < oldLines.length - 1 && lineStart + oldLines[index].length < at) lineStart += oldLines[index++].length + 1;
  const col = at - lineStart;
  const newStart = newLines.slice(0, index).reduce((n, l) => n + l.length + 1, 0);
  const oldLine = oldLines[index];
  const newLine = newLines[index];
  let same = 0;
  while (same < oldLine.length && same < newLine.length && oldLine[same] === newLine[same]) same++;
  const moved = col <= same ? col : Math.max(same, Math.min(newLine.length, col + newLine.length - oldLine.length));
  return newStart + moved;
}
