// The visual Markdown editor: the field shows the visible text of the source while a mirror behind it paints
// the same characters formatted; every input is mapped back into the Markdown. Also the list-aware note
// behaviour and the native-undo-friendly range edit.
import { bus } from '../core/bus.js';
import { esc, markdownListItem, toggleTask } from '../core/markdown.js';
import { editorLineHtml, editorSource } from './editor-source.js';
import { editorHistory } from './history.js';
import { listContinuation, listSelectionOffset, renumberAfterListDeletion, taskShortcut } from './lists.js';
import { observeSpellMirror, spellCheckingOn } from './spell-checker.js';

const HIGHLIGHT = 'selecao-editor';
const COPIED = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'lineHeight', 'letterSpacing', 'tabSize',
  'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft', 'borderTopWidth', 'borderRightWidth',
  'borderBottomWidth', 'borderLeftWidth', 'textAlign', 'wordSpacing', 'textIndent'];

// Replaces a range through the field's own editing command, so the field's native undo keeps the change;
// when the command is refused, the range is replaced directly and an input event is sent.
export function editRange(field, from, to, text) {
  const value = String(text ?? '');
  if (from === to && !value) return;
  field.focus({ preventScroll: true });
  field.setSelectionRange(from, to);
  let done = false;
  try {
    done = document.execCommand(value ? 'insertText' : 'delete', false, value);
  } catch {
    done = false;
  }
  if (done && field.value.slice(from, from + value.length) === value) return;
  if (!done) {
    field.setRangeText(value, from, to, 'end');
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y as a plain field's undo and redo. WebKitGTK binds no key to them, though
// its editing commands keep the field's steps; the commands work the same in every engine. True when taken.
export function fieldUndoKey(event) {
  if (event.defaultPrevented || event.isComposing || event.altKey || !(event.ctrlKey || event.metaKey)) return false;
  const key = String(event.key).toLowerCase();
  const command = key === 'z' ? (event.shiftKey ? 'redo' : 'undo') : key === 'y' && !event.shiftKey ? 'redo' : '';
  if (!command) return false;
  event.preventDefault();
  document.execCommand(command);
  return true;
}

const plainEnter = (e) => e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey;

// List continuation on Enter and the "[]" task shortcut.
export function enhanceNoteEditor(field) {
  const onKey = (event) => {
    if (!plainEnter(event) || event.isComposing || event.defaultPrevented) return;
    const step = listContinuation(field.value, field.selectionStart, field.selectionEnd);
    if (!step) return;
    event.preventDefault();
    if (step.from === step.to && !step.text) return;
    editRange(field, step.from, step.to, step.text);
  };
  const onBeforeInput = (event) => {
    if (event.inputType !== 'insertText' || event.data !== ']' || field.selectionStart !== field.selectionEnd) return;
    const step = taskShortcut(field.value, field.selectionStart);
    if (!step) return;
    event.preventDefault();
    editRange(field, step.from, step.to, step.text);
  };
  field.addEventListener('keydown', onKey);
  field.addEventListener('beforeinput', onBeforeInput);
  return {
    dispose() {
      field.removeEventListener('keydown', onKey);
      field.removeEventListener('beforeinput', onBeforeInput);
    },
  };
}

// The range an input changed, from the selection noted before it.
export function changedRange(old, value, noted, inputType = '') {
  if (noted) {
    const { start, end } = noted;
    const before = old.slice(0, start);
    const after = old.slice(end);
    if (value.length >= before.length + after.length && value.startsWith(before) && value.endsWith(after)) {
      return { from: start, to: end, text: value.slice(start, value.length - after.length) };
    }
    const gone = old.length - value.length;
    if (start === end && gone > 0) {
      const back = start - gone;
      if (!inputType.endsWith('Forward') && back >= 0 && old.slice(0, back) + old.slice(start) === value) {
        return { from: back, to: start, text: '' };
      }
      if (old.slice(0, start) + old.slice(start + gone) === value) return { from: start, to: start + gone, text: '' };
    }
  }
  let head = 0;
  while (head < old.length && head < value.length && old[head] === value[head]) head++;
  let tail = 0;
  while (tail < old.length - head && tail < value.length - head &&
    old[old.length - 1 - tail] === value[value.length - 1 - tail]) tail++;
  return { from: head, to: old.length - tail, text: value.slice(head, value.length - tail) };
}

let sharedHighlight = null;

function highlight() {
  if (typeof CSS === 'undefined' || !CSS.highlights || typeof Highlight === 'undefined') return null;
  if (!sharedHighlight) {
    sharedHighlight = new Highlight();
    CSS.highlights.set(HIGHLIGHT, sharedHighlight);
  }
  return sharedHighlight;
}

// Mirror lines: one element per source line, replaced only where its HTML changed.
function paintLines(mirror, htmls, previous) {
  const children = mirror.children;
  let head = 0;
  while (head < htmls.length && head < previous.length && htmls[head] === previous[head] && children[head]) head++;
  let tail = 0;
  while (tail < htmls.length - head && tail < previous.length - head &&
    htmls[htmls.length - 1 - tail] === previous[previous.length - 1 - tail]) tail++;
  const removeCount = previous.length - head - tail;
  for (let i = 0; i < removeCount; i++) children[head]?.remove();
  const anchor = children[head] ?? null;
  const fragment = document.createDocumentFragment();
  for (let i = head; i < htmls.length - tail; i++) {
    const line = document.createElement('div');
    line.className = 'visual-editor-line';
    line.innerHTML = htmls[i] || '<br>'; // built from escaped parts by editorLineHtml
    fragment.append(line);
  }
  mirror.insertBefore(fragment, anchor);
}

export function enhanceVisualEditor(field, { note = false, ownHistory = true, raw = false } = {}) {
  const surface = document.createElement('div');
  surface.className = 'visual-editor';
  const mirror = document.createElement('div');
  mirror.className = 'visual-editor-mirror';
  mirror.setAttribute('aria-hidden', 'true');
  field.before(surface);
  surface.append(mirror, field);

  let source = String(field.value ?? '').replace(/\r\n?/g, '\n');
  let model = raw ? null : editorSource(source);
  const visible = () => (raw ? source : model.text);
  const history = ownHistory ? editorHistory() : null;
  let noted = null;
  let quiet = false;
  let painted = [];
  let frame = 0;
  const spell = observeSpellMirror(mirror, field);
  const noteEditor = note ? enhanceNoteEditor(field) : null;

  const setValue = (text, start, end) => {
    if (field.value !== text) field.value = text;
    const clamp = (p) => Math.max(0, Math.min(text.length, p));
    field.setSelectionRange(clamp(start), clamp(end ?? start));
  };
  {
    const start = field.selectionStart;
    const end = field.selectionEnd;
    setValue(visible(), Math.min(start, visible().length), Math.min(end, visible().length));
  }

  const announce = () => {
    quiet = true;
    try {
      field.dispatchEvent(new Event('input', { bubbles: true }));
    } finally {
      quiet = false;
    }
  };

  const lineInfo = () => {
    if (raw) {
      const lines = source.split('\n');
      return lines.map((text) => ({ text, nodes: null, code: false, align: '' }));
    }
    return model.lines;
  };

  // The model keeps a line's object while its text stays, so a keystroke builds the markup of its own line
  // only; a task line's markup also holds its index.
  const built = new WeakMap();
  const lineHtml = (line, codeLines, i) => {
    const kept = built.get(line);
    if (kept && (kept.at === -1 || kept.at === i)) return kept.html;
    const html = buildLineHtml(line, codeLines, i);
    if (!raw) built.set(line, { at: html.includes('data-line=') ? i : -1, html });
    return html;
  };
  const buildLineHtml = (line, codeLines, i) => {
    const html = (skip) => (raw ? esc(line.text.slice(skip)) : editorLineHtml(line.nodes, skip));
    const item = note && !raw && !codeLines[i] ? markdownListItem(line.text) : null;
    if (!item) {
      const body = html(0);
      return line.align ? `<div data-text-align="${line.align}" style="text-align:${line.align}">${body || '<br>'}</div>` : body;
    }
    const kind = item.task ? 'task' : item.number !== null ? 'ordered' : 'bullet';
    const box = item.task
      ? `<input type="checkbox" tabindex="-1" data-line="${i}" aria-hidden="true"${item.task.done ? ' checked' : ''}>`
      : '';
    const marker = `<span class="note-marker" data-marker="${kind}">${box}<span class="note-marker-text">${esc(item.prefix.slice(item.indent.length))}</span></span>`;
    const rest = html(item.prefix.length);
    const text = item.task?.done ? `<span class="note-task-done">${rest}</span>` : rest;
    return `${esc(item.indent)}${marker}${text}`;
  };

  const copyMetrics = () => {
    const style = getComputedStyle(field);
    for (const key of COPIED) mirror.style[key] = style[key];
    const scrollBar = field.scrollHeight > field.clientHeight + 1;
    const borders = parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth);
    mirror.style.width = `${scrollBar ? field.clientWidth + borders : field.offsetWidth}px`;
    mirror.style.height = `${field.offsetHeight}px`;
    mirror.scrollTop = field.scrollTop;
    mirror.scrollLeft = field.scrollLeft;
  };

  const paint = () => {
    const lines = lineInfo();
    const common = raw ? '' : model.alignment(0, model.text.length);
    field.style.textAlign = common || '';
    const codeLines = raw ? [] : lines.map((l) => l.code);
    const listed = note && !raw && lines.some((l, i) => !codeLines[i] && markdownListItem(l.text));
    const shown = (!raw && model.decorated) || listed || spellCheckingOn() || (raw && spellCheckingOn());
    surface.classList.toggle('visual-editor-decorated', shown);
    if (!shown) {
      if (painted.length) mirror.replaceChildren();
      painted = [];
      mirror.hidden = true;
      updateHighlight();
      return;
    }
    mirror.hidden = false;
    const htmls = lines.map((line, i) => lineHtml(line, codeLines, i));
    paintLines(mirror, htmls, painted);
    painted = htmls;
    copyMetrics();
    updateHighlight();
  };

  // Text node and offset of a visible position inside the mirror.
  const mirrorPoint = (pos) => {
    const text = visible();
    const lineIndex = text.slice(0, pos).split('\n').length - 1;
    const lineStart = text.lastIndexOf('\n', pos - 1) + 1;
    let left = pos - lineStart;
    const lineEl = mirror.children[lineIndex];
    if (!lineEl) return null;
    const walker = document.createTreeWalker(lineEl, NodeFilter.SHOW_TEXT);
    let last = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      last = node;
      if (left <= node.data.length) return [node, left];
      left -= node.data.length;
    }
    return last ? [last, last.data.length] : [lineEl, 0];
  };

  let highlighted = null;
  function updateHighlight() {
    const shared = highlight();
    if (highlighted && shared) shared.delete(highlighted);
    highlighted = null;
    const start = field.selectionStart;
    const end = field.selectionEnd;
    const on = Boolean(shared) && !mirror.hidden && end > start && document.activeElement === field;
    if (on) {
      const a = mirrorPoint(start);
      const b = mirrorPoint(end);
      if (a && b) {
        const range = document.createRange();
        range.setStart(a[0], a[1]);
        range.setEnd(b[0], b[1]);
        shared.add(range);
        highlighted = range;
      }
    }
    surface.toggleAttribute('data-mirror-selection', Boolean(highlighted));
  }

  const setSource = (next, start, end) => {
    source = next;
    if (!raw) model = editorSource(source, { previous: model });
    setValue(visible(), start, end);
    paint();
    announce();
  };

  const state = () => ({ source, start: field.selectionStart, end: field.selectionEnd });

  const restore = (step) => {
    if (!step) return;
    setSource(step.source, step.start, step.end);
  };
  const undo = () => restore(history.undo(state()));
  const redo = () => restore(history.redo(state()));

  const onBeforeInput = (event) => {
    if (quiet) return;
    if (history && (event.inputType === 'historyUndo' || event.inputType === 'historyRedo')) {
      event.preventDefault();
      if (event.inputType === 'historyUndo') undo();
      else redo();
      return;
    }
    noted = { start: field.selectionStart, end: field.selectionEnd, value: field.value, time: Date.now() };
  };

  const onInput = (event) => {
    if (quiet) return;
    const value = field.value;
    const oldVisible = visible();
    const before = noted && noted.value === oldVisible ? noted : null;
    noted = null;
    if (value === oldVisible) return;
    const oldSource = source;
    const inputType = event.inputType ?? '';
    const change = changedRange(oldVisible, value, before, inputType);
    let next = raw ? value : model.replace(change.from, change.to, change.text);
    const deleting = inputType.startsWith('delete') || (change.text === '' && change.to > change.from);
    let renumbered = false;
    if (note && deleting) {
      const renumbering = renumberAfterListDeletion(oldSource, next);
      renumbered = renumbering !== next;
      next = renumbering;
    }
    if (history) {
      // Only the user's own typing merges; range edits (completion, list steps) send no beforeinput.
      const typed = before && inputType === 'insertText' && change.from === change.to && !change.text.includes('\n')
        ? { at: change.from, end: change.from + change.text.length } : null;
      history.record({ source: oldSource, start: before?.start ?? change.from, end: before?.end ?? change.to }, typed);
    }
    source = next;
    if (!raw) model = editorSource(source, { previous: model });
    const shown = visible();
    if (shown !== value) {
      const caret = field.selectionEnd;
      const moved = renumbered && raw === false
        ? listSelectionOffset(value, shown, caret)
        : caret + (shown.length - value.length);
      const at = Math.max(0, Math.min(shown.length, moved));
      field.value = shown;
      field.setSelectionRange(at, at);
    }
    paint();
  };

  const onKeyDown = (event) => {
    if (!history || event.altKey || !(event.ctrlKey || event.metaKey)) return;
    const key = event.key.toLowerCase();
    if (key === 'z') {
      event.preventDefault();
      if (event.shiftKey) redo();
      else undo();
    } else if (key === 'y') {
      event.preventDefault();
      redo();
    }
  };

  const onMirrorDown = (event) => {
    const box = event.target instanceof Element ? event.target.closest('input[type=checkbox][data-line]') : null;
    if (!box) return;
    event.preventDefault();
    event.stopPropagation();
    const index = Number(box.dataset.line);
    const text = visible();
    const lines = text.split('\n');
    const line = lines[index];
    const item = line === undefined ? null : markdownListItem(line);
    if (!item?.task) return;
    const toggled = markdownListItem(toggleTask(line, 0));
    const start = lines.slice(0, index).reduce((n, l) => n + l.length + 1, 0);
    const selection = [field.selectionStart, field.selectionEnd];
    editRange(field, start + item.indent.length, start + item.prefix.length, toggled.prefix.slice(item.indent.length));
    field.setSelectionRange(...selection);
  };

  // The canvas must not start a drag under a check box of the mirror.
  const onMirrorPress = (e) => {
    if (e.target instanceof Element && e.target.closest('input[type=checkbox]')) e.stopPropagation();
  };
  const onSelection = () => updateHighlight();
  const onScroll = () => {
    mirror.scrollTop = field.scrollTop;
    mirror.scrollLeft = field.scrollLeft;
  };
  const resized = typeof ResizeObserver === 'function'
    ? new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        if (!mirror.hidden) copyMetrics();
      });
    })
    : null;
  resized?.observe(field);
  const offSpell = bus.on('spell:state', paint);

  const listeners = [[field, 'beforeinput', onBeforeInput], [field, 'input', onInput], [field, 'keydown', onKeyDown],
    [field, 'scroll', onScroll], [field, 'select', onSelection], [field, 'focus', onSelection],
    [field, 'blur', onSelection], [document, 'selectionchange', onSelection], [mirror, 'mousedown', onMirrorDown],
    [mirror, 'pointerdown', onMirrorPress]];
  for (const [target, name, handler] of listeners) target.addEventListener(name, handler);
  paint();

  const selection = () => [field.selectionStart, field.selectionEnd];
  const record = () => history?.record(state());

  return {
    raw,
    get source() {
      return source;
    },
    get mirror() {
      return mirror;
    },
    get surface() {
      return surface;
    },
    sourceRange(from, to) {
      return raw ? [from, to] : model.sourceRange(from, to);
    },
    get selectedSource() {
      const [a, b] = selection();
      return raw ? source.slice(a, b) : model.slice(a, b);
    },
    get selectedAlignment() {
      const [a, b] = selection();
      return raw ? '' : model.alignment(a, b);
    },
    toggleCase() {
      const [a, b] = selection();
      if (b <= a) return;
      const m = raw ? editorSource(source.slice(a, b)) : model;
      const result = raw ? m.toggleCase(0, b - a) : m.toggleCase(a, b);
      record();
      const next = raw ? source.slice(0, a) + result.source + source.slice(b) : result.source;
      setSource(next, a, raw ? a + result.source.length : result.end);
    },
    format(patch = {}) {
      const [a, b] = selection();
      if (raw) return;
      const next = 'align' in patch ? model.align(a, b, patch.align) : model.format(a, b, patch);
      if (next === source) return;
      record();
      setSource(next, a, b);
    },
    repaint: paint,
    dispose() {
      cancelAnimationFrame(frame);
      resized?.disconnect();
      offSpell?.();
      spell?.dispose?.();
      noteEditor?.dispose();
      for (const [target, name, handler] of listeners) target.removeEventListener(name, handler);
      if (highlighted) sharedHighlight?.delete(highlighted);
      if (surface.isConnected) surface.replaceWith(field);
      else surface.remove();
    },
  };
}
