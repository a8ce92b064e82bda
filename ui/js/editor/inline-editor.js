// The in-place text editor of cards (`editText`) and the click on rendered text that opens it at the clicked
// glyph (`editFromText`).
import { isDesktopShell } from '../core/api.js';
import { ws } from '../core/workspace.js';

// The Markdown field's editors (visual editing, page-link completion, the format bar) load once the first page
// has been painted (`loadFieldEditors`): a plain field needs none of them, and an edit with page links asked
// for before then opens as soon as they are in.
let fieldEditors = null;
let fieldEditorsLoad = null;

export function loadFieldEditors() {
  fieldEditorsLoad ??= Promise.all([import('./visual-editor.js'), import('./page-links.js'), import('./text-format.js')])
    .then(([visual, links, format]) => {
      fieldEditors = {
        enhanceVisualEditor: visual.enhanceVisualEditor,
        fieldUndoKey: visual.fieldUndoKey,
        enhancePageLinks: links.enhancePageLinks,
        enhanceTextFormat: format.enhanceTextFormat,
      };
      return fieldEditors;
    }, (error) => {
      fieldEditorsLoad = null;
      throw error;
    });
  return fieldEditorsLoad;
}

// The editors once loaded, else null.
export const loadedFieldEditors = () => fieldEditors;

// Where the caret goes for a click position {text, offset, approximate}: the occurrence of the clicked node's
// text whose start plus offset lies closest to the approximate position (the first on ties).
export function chooseCaret(value, caret) {
  const s = String(value ?? '');
  if (!caret) return s.length;
  const needle = String(caret.text ?? '');
  const offset = Math.max(0, caret.offset ?? 0);
  const approximate = Math.max(0, caret.approximate ?? 0);
  let best = -1;
  let distance = Infinity;
  if (needle) {
    for (let at = s.indexOf(needle); at >= 0; at = s.indexOf(needle, at + 1)) {
      const d = Math.abs(at + offset - approximate);
      if (d < distance) {
        distance = d;
        best = at;
      }
    }
  }
  return best < 0 ? Math.min(s.length, approximate) : best + offset;
}

const INTERACTIVE = 'a, input, textarea, select, button, [data-no-drag], [contenteditable="true"]';

function applyStyle(field, style) {
  if (!style) return;
  if (typeof style === 'string') field.style.cssText = style;
  else Object.assign(field.style, style);
}

export function editText(host, initial, options = {}) {
  if (options.pageLinks && !fieldEditors) {
    // The edit ends unchanged if they cannot load, so the card shows its text again.
    loadFieldEditors().then(() => editText(host, initial, options), (error) => {
      console.error(error);
      options.onDone?.(String(initial ?? ''));
    });
    return null;
  }
  const { enhanceVisualEditor, fieldUndoKey, enhancePageLinks, enhanceTextFormat } = fieldEditors ?? {};
  const {
    multiline = false, placeholder = '', className = '', style = null, caret = null, selectAll = false,
    pageLinks = false, lists = false, onControlEnter = null, onDone, dock = null, anchorElement = null,
  } = options;
  const field = document.createElement('textarea');
  field.className = `card-editor${className ? ` ${className}` : ''}`;
  field.spellcheck = false;
  field.rows = 1;
  if (placeholder) field.placeholder = placeholder;
  applyStyle(field, style);
  field.value = String(initial ?? '');
  host.append(field);

  const scroller = () => field.closest('.card-body') ?? host;
  let visual = null;
  if (pageLinks) {
    const raw = Boolean(ws.settings?.showMarkdownSource);
    if (!raw) visual = enhanceVisualEditor(field, { note: lists });
    else if (isDesktopShell || lists) visual = enhanceVisualEditor(field, { raw: true, note: lists, ownHistory: lists });
    // The source editor without its own history keeps the field's, which needs its keys in WebKitGTK.
    if (raw && !lists) field.addEventListener('keydown', fieldUndoKey);
  }
  const completion = pageLinks ? enhancePageLinks(field) : null;

  let finished = false;
  let bar = null;

  const fit = () => {
    const box = scroller();
    const top = box.scrollTop;
    field.style.height = 'auto';
    field.style.height = `${field.scrollHeight + 1}px`;
    box.scrollTop = top;
    visual?.repaint();
  };
  let lastWidth = -1;
  let frame = 0;
  const sizeWatch = typeof ResizeObserver === 'function'
    ? new ResizeObserver(() => {
      if (field.offsetWidth === lastWidth) return;
      lastWidth = field.offsetWidth;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(fit);
    })
    : null;
  sizeWatch?.observe(field);

  function finish() {
    if (finished) return;
    finished = true;
    cancelAnimationFrame(frame);
    bar?.dispose();
    sizeWatch?.disconnect();
    completion?.dispose?.();
    const text = visual ? visual.source : field.value;
    const scroll = scroller().scrollTop;
    visual?.dispose();
    field.remove();
    if (lists) onDone?.(text, scroll);
    else onDone?.(text);
  }

  field.addEventListener('input', fit);
  field.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.isComposing || event.defaultPrevented) return;
    const ctrlOnly = event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey;
    if (event.key === 'Enter' && ctrlOnly && onControlEnter) {
      event.preventDefault();
      if (event.repeat) return;
      finish();
      onControlEnter();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      field.blur();
      finish();
    } else if (event.key === 'Enter' && (!multiline || event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      field.blur();
      finish();
    }
  });
  field.addEventListener('keyup', (event) => event.stopPropagation());
  field.addEventListener('blur', (event) => {
    if (bar?.ownsFocus(event.relatedTarget)) return;
    finish();
  });

  if (pageLinks) {
    bar = enhanceTextFormat(field, { onLeave: finish, visualEditor: visual, dock, anchorElement });
  }

  field.focus({ preventScroll: true });
  if (selectAll) field.select();
  else {
    const at = chooseCaret(field.value, caret);
    field.setSelectionRange(at, at);
  }
  fit();
  return field;
}

// Caret position from a point: the standard service, else the older range form.
export function caretAt(x, y) {
  if (typeof document.caretPositionFromPoint === 'function') {
    const p = document.caretPositionFromPoint(x, y);
    return p ? { node: p.offsetNode, offset: p.offset } : null;
  }
  if (typeof document.caretRangeFromPoint === 'function') {
    const r = document.caretRangeFromPoint(x, y);
    return r ? { node: r.startContainer, offset: r.startOffset } : null;
  }
  return null;
}

function withinGlyph(node, offset, x, y) {
  const range = document.createRange();
  for (const [a, b] of [[offset - 1, offset], [offset, offset + 1]]) {
    if (a < 0 || b > node.data.length) continue;
    range.setStart(node, a);
    range.setEnd(node, b);
    for (const r of range.getClientRects()) {
      if (x >= r.left - 3 && x <= r.right + 3 && y >= r.top && y <= r.bottom) return true;
    }
  }
  return false;
}

// Wires a rendered view: a click on its text opens the editor at that glyph, a double click at the end.
// `isSelectTool` tells whether the canvas's select tool is active (always true off the canvas).
export function editFromText(view, edit, dblTarget = view, { isSelectTool = () => true } = {}) {
  let press = null;
  const interactive = (target) => target instanceof Element && Boolean(target.closest(INTERACTIVE));
  const onDown = (event) => {
    press = null;
    if (!isSelectTool() || event.button !== 0 || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
    if (interactive(event.target)) return;
    press = { x: event.clientX, y: event.clientY };
  };
  const onClick = (event) => {
    const start = press;
    press = null;
    if (!start || event.detail === 0 || !isSelectTool() || interactive(event.target)) return;
    if (Math.hypot(event.clientX - start.x, event.clientY - start.y) >= 4) return;
    const at = caretAt(event.clientX, event.clientY);
    if (!at || at.node?.nodeType !== 3 || !at.node.data.trim() || !view.contains(at.node)) return;
    if (!withinGlyph(at.node, at.offset, event.clientX, event.clientY)) return;
    const before = document.createRange();
    before.setStart(view, 0);
    before.setEnd(at.node, at.offset);
    edit({ text: at.node.data, offset: at.offset, approximate: before.toString().length });
  };
  const onDouble = (event) => {
    if (!isSelectTool() || interactive(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    edit();
  };
  view.addEventListener('pointerdown', onDown);
  view.addEventListener('click', onClick);
  dblTarget.addEventListener('dblclick', onDouble);
  return {
    dispose() {
      view.removeEventListener('pointerdown', onDown);
      view.removeEventListener('click', onClick);
      dblTarget.removeEventListener('dblclick', onDouble);
    },
  };
}
