// The code card: source shown with syntax colouring and edited as plain text, with a searchable language
// picker, size presets and copy actions. The highlighter is loaded on the first coloured paint only.
import { t } from '../i18n/i18n.js';
import { bus } from '../core/bus.js';
import { toast, writeClipboardText } from '../core/util.js';
import { menu } from '../dialogs/modal.js';
import { editRange, fieldUndoKey } from '../editor/visual-editor.js';
import { responsiveCardSize } from '../core/card-size.js';
import { createScrollDots } from './scroll-dots.js';

export const CODE_LANGUAGES = [
  ['', 'Texto simples'], ['bash', 'Bash'], ['c', 'C'], ['cpp', 'C++'], ['csharp', 'C#'], ['css', 'CSS'], ['go', 'Go'],
  ['html', 'HTML'], ['java', 'Java'], ['javascript', 'JavaScript'], ['json', 'JSON'], ['kotlin', 'Kotlin'],
  ['markdown', 'Markdown'], ['php', 'PHP'], ['powershell', 'PowerShell'], ['python', 'Python'], ['ruby', 'Ruby'],
  ['rust', 'Rust'], ['sql', 'SQL'], ['swift', 'Swift'], ['toml', 'TOML'], ['typescript', 'TypeScript'], ['xml', 'XML'],
  ['yaml', 'YAML'],
];
const ALIASES = { js: 'javascript', ts: 'typescript', py: 'python', sh: 'bash', ps1: 'powershell', rs: 'rust' };
const NAMES = new Map(CODE_LANGUAGES);
const GRAMMAR = { html: 'markup', xml: 'markup' };
export const CODE_PRESETS = [['Pequeno', 400, 220], ['Médio', 650, 400], ['Grande', 940, 650]];
const MINIMUM = { w: 200, h: 100 };
const COLOUR_LIMIT = 90000;
const MARGIN = 8;

export function codeLanguage(value) {
  const word = String(value ?? '').trim().split(/\s+/)[0].toLowerCase();
  return ALIASES[word] ?? word;
}

export const codeLanguageName = (key) => (NAMES.has(key) ? t(NAMES.get(key)) : key);

const fold = (s) => String(s).normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

// The picker's entries for a query: the table (plus an unknown current key), filtered, best match first.
export function filterCodeLanguages(query, current = '') {
  const entries = CODE_LANGUAGES.map(([key, name]) => ({ key, name }));
  if (current && !NAMES.has(current)) entries.push({ key: current, name: current });
  const q = fold(query.trim());
  if (!q) return entries;
  const resolved = codeLanguage(q);
  const found = entries.filter((e) => e.key === resolved || fold(`${e.key} ${e.name}`).includes(q));
  const best = found.findIndex((e) => e.key === resolved || fold(e.name) === q);
  if (best > 0) found.unshift(...found.splice(best, 1));
  return found;
}

// ---- colouring ----

// The highlighter loader; tests replace `load` with their own.
export const codeHighlighter = {
  prism: null,
  loading: null,
  load() {
    return new Promise((resolve, reject) => {
      globalThis.Prism = globalThis.Prism ?? { manual: true };
      globalThis.Prism.manual = true;
      const script = document.createElement('script');
      script.src = '/vendor/prism.js';
      script.onload = () => (globalThis.Prism?.tokenize ? resolve(globalThis.Prism) : reject(new Error('Prism')));
      script.onerror = () => reject(new Error('Prism'));
      document.head.append(script);
    });
  },
};

function ensureHighlighter() {
  if (codeHighlighter.prism) return Promise.resolve(codeHighlighter.prism);
  if (!codeHighlighter.loading) {
    codeHighlighter.loading = Promise.resolve().then(() => codeHighlighter.load()).then((prism) => {
      codeHighlighter.prism = prism;
      return prism;
    }, (error) => {
      codeHighlighter.loading = null;
      throw error;
    });
  }
  return codeHighlighter.loading;
}

function tokensInto(parent, tokens) {
  for (const token of tokens) {
    if (typeof token === 'string') {
      parent.append(token);
      continue;
    }
    const span = document.createElement('span');
    span.className = `token ${token.type}${token.alias ? ` ${[].concat(token.alias).join(' ')}` : ''}`;
    if (typeof token.content === 'string') span.textContent = token.content;
    else tokensInto(span, Array.isArray(token.content) ? token.content : [token.content]);
    parent.append(span);
  }
}

function colour(target, text, key, prism) {
  const grammar = prism?.languages?.[GRAMMAR[key] ?? key];
  if (!grammar) return;
  try {
    const fragment = document.createDocumentFragment();
    tokensInto(fragment, prism.tokenize(text, grammar));
    target.replaceChildren(fragment);
  } catch {
    target.textContent = text;
  }
}

const painted = new WeakMap();

export function paintCode(target, text, language) {
  const key = codeLanguage(language);
  const value = String(text ?? '');
  const last = painted.get(target);
  if (last && last.text === value && last.key === key) return;
  const mark = { text: value, key };
  painted.set(target, mark);
  target.dataset.language = key;
  target.textContent = value;
  if (!key || value.length > COLOUR_LIMIT) return;
  if (codeHighlighter.prism) {
    colour(target, value, key, codeHighlighter.prism);
    return;
  }
  ensureHighlighter().then((prism) => {
    if (painted.get(target) === mark) colour(target, value, key, prism);
  }, () => {});
}

// ---- language pickers ----

export function searchableCodeLanguage(onChange, { disabled = false } = {}) {
  let current = '';
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'code-language-trigger';
  button.title = t('Linguagem do código');
  button.setAttribute('aria-label', t('Linguagem do código'));
  button.setAttribute('aria-haspopup', 'dialog');
  button.dataset.noDrag = '';
  button.disabled = disabled;
  const name = document.createElement('span');
  const caret = document.createElement('span');
  caret.className = 'code-language-caret';
  caret.textContent = '▾';
  button.append(name, caret);
  let popup = null;

  const setLanguage = (key) => {
    current = key ?? '';
    name.textContent = codeLanguageName(current);
  };

  function close(refocus = false) {
    if (!popup) return;
    popup.cleanup();
    popup.el.remove();
    popup = null;
    button.setAttribute('aria-expanded', 'false');
    if (refocus) button.focus();
  }

  function open() {
    const el = document.createElement('div');
    el.className = 'code-language-popup';
    el.setAttribute('role', 'dialog');
    el.setAttribute('aria-label', t('Selecionar linguagem'));
    const field = document.createElement('input');
    field.type = 'text';
    field.placeholder = t('Buscar linguagem…');
    const list = document.createElement('div');
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', t('Linguagens'));
    const status = document.createElement('div');
    status.className = 'code-language-status';
    el.append(field, list, status);
    let entries = [];
    let highlighted = 0;
    const choose = (key) => {
      close(true);
      if (key !== current) onChange(key);
    };
    const draw = () => {
      entries = filterCodeLanguages(field.value, current);
      const q = field.value.trim();
      highlighted = q ? 0 : Math.max(0, entries.findIndex((e) => e.key === current));
      status.textContent = entries.length ? '' : t('Nenhuma linguagem encontrada.');
      paintList();
    };
    const paintList = () => {
      list.replaceChildren(...entries.map((entry, i) => {
        const option = document.createElement('div');
        option.setAttribute('role', 'option');
        option.className = 'code-language-option';
        option.textContent = codeLanguageName(entry.key) || entry.name;
        option.setAttribute('aria-selected', String(i === highlighted));
        option.dataset.key = entry.key;
        option.addEventListener('pointerdown', (e) => e.preventDefault());
        option.addEventListener('click', () => choose(entry.key));
        return option;
      }));
    };
    field.addEventListener('input', draw);
    field.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (!entries.length) return;
        highlighted = (highlighted + (event.key === 'ArrowDown' ? 1 : -1) + entries.length) % entries.length;
        paintList();
      } else if (event.key === 'Enter') {
        event.preventDefault();
        if (entries[highlighted]) choose(entries[highlighted].key);
      } else if (event.key === 'Escape' || event.key === 'Tab') {
        event.preventDefault();
        close(true);
      }
    });
    field.addEventListener('blur', () => setTimeout(() => {
      if (popup?.el === el && !el.contains(document.activeElement)) close(false);
    }, 0));
    const root = document.getElementById('overlay-root') ?? document.body;
    root.append(el);
    draw();
    const r = button.getBoundingClientRect();
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    el.style.position = 'fixed';
    el.style.left = `${Math.max(MARGIN, Math.min(r.left, innerWidth - w - MARGIN))}px`;
    const below = r.bottom + 4;
    const top = below + h + 12 <= innerHeight ? below : r.top - 4 - h;
    el.style.top = `${Math.max(MARGIN, Math.min(top, innerHeight - h - MARGIN))}px`;
    popup = { el, cleanup: bus.on('board:opened', () => close(false)) };
    button.setAttribute('aria-expanded', 'true');
    field.focus();
  }

  button.addEventListener('click', (event) => {
    event.stopPropagation();
    if (popup) close(true);
    else open();
  });
  setLanguage('');
  return {
    el: button,
    setLanguage,
    open: () => !popup && !button.disabled && open(),
    destroy: () => close(false),
  };
}

export function codeLanguagePicker(onChange, { disabled = false } = {}) {
  const select = document.createElement('select');
  select.className = 'code-language';
  select.title = t('Linguagem do código');
  select.setAttribute('aria-label', t('Linguagem do código'));
  select.disabled = disabled;
  for (const [key, name] of CODE_LANGUAGES) select.append(new Option(t(name), key));
  let extra = null;
  select.addEventListener('change', () => onChange(select.value));
  return {
    el: select,
    setLanguage(key) {
      const value = key ?? '';
      if (extra && extra.value !== value) {
        extra.remove();
        extra = null;
      }
      if (!NAMES.has(value) && !extra) {
        extra = new Option(value, value);
        select.append(extra);
      }
      select.value = value;
    },
  };
}

// ---- the card ----

function headButton(className, label, title) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = label;
  button.title = title;
  button.setAttribute('aria-label', title);
  button.dataset.noDrag = '';
  return button;
}

export function codeBlock(el, card, ctx) {
  const readOnly = Boolean(ctx?.readOnly);
  const current = () => ctx?.card ?? card;
  let editor = null;

  const head = document.createElement('div');
  head.className = 'code-card-head';
  const glyph = document.createElement('span');
  glyph.className = 'code-card-icon';
  glyph.setAttribute('aria-hidden', 'true');
  if (ctx?.icon) glyph.innerHTML = ctx.icon('code', 16); // the page's own icon markup
  const picker = searchableCodeLanguage((key) => {
    ctx?.setProp('language', key);
    ctx?.commit('linguagem do código');
    paint();
  }, { disabled: readOnly });
  const sizeButton = headButton('code-card-size', t('Tamanho'), t('Tamanho do bloco de código'));
  const copyButton = headButton('code-card-copy', t('Copiar'), t('Copiar todo o código'));
  head.append(glyph, picker.el, sizeButton, copyButton);

  const area = document.createElement('div');
  area.className = 'code-card-scroll';
  const preview = document.createElement('pre');
  preview.className = 'code-card-preview';
  preview.tabIndex = 0;
  const code = document.createElement('code');
  preview.append(code);
  const field = document.createElement('textarea');
  field.className = 'code-card-editor';
  field.setAttribute('aria-label', t('Editar código'));
  field.spellcheck = false;
  field.autocomplete = 'off';
  field.setAttribute('autocorrect', 'off');
  field.setAttribute('autocapitalize', 'off');
  field.wrap = 'off';
  field.hidden = true;
  area.append(preview, field);
  el.append(head, area);
  if (!readOnly) ctx?.mountDragGrips?.(el, t('bloco de código'));
  const dots = createScrollDots(area, [preview, field], {
    current: () => (editor ? field : preview), label: t('do código'), railClass: 'code-scroll-rail',
    dotClass: 'code-scroll-dot',
  });

  function paint() {
    const now = current();
    picker.setLanguage(codeLanguage(now?.props?.language ?? ''));
    sizeButton.disabled = readOnly || now?.props?.locked === 'true';
    const body = String(now?.body ?? '');
    if (body) {
      code.classList.remove('code-empty');
      paintCode(code, body, now?.props?.language ?? '');
    } else {
      paintCode(code, '', '');
      code.textContent = t('Clique para escrever código…');
      code.classList.add('code-empty');
    }
    dots.refresh();
  }

  function edit() {
    if (editor || readOnly || !current()) return;
    const body = String(current().body ?? '');
    editor = { body };
    const top = preview.scrollTop;
    const left = preview.scrollLeft;
    field.value = body;
    preview.hidden = true;
    field.hidden = false;
    field.focus({ preventScroll: true });
    field.setSelectionRange(body.length, body.length);
    field.scrollTop = top;
    field.scrollLeft = left;
    dots.refresh();
  }

  function finish() {
    if (!editor) return;
    const { body } = editor;
    editor = null;
    const text = field.value;
    const top = field.scrollTop;
    const left = field.scrollLeft;
    field.hidden = true;
    preview.hidden = false;
    if (text !== body) {
      ctx?.setBody(text);
      ctx?.commit('editar código');
    }
    paint();
    preview.scrollTop = top;
    preview.scrollLeft = left;
  }

  field.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.isComposing) return;
    if (event.key === 'Escape' || (event.key === 'Enter' && (event.ctrlKey || event.metaKey))) {
      event.preventDefault();
      field.blur();
      finish();
    } else if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      editRange(field, field.selectionStart, field.selectionEnd, '  ');
    } else {
      fieldUndoKey(event);
    }
  });
  field.addEventListener('keyup', (event) => event.stopPropagation());
  field.addEventListener('blur', finish);
  preview.addEventListener('click', (event) => {
    if (event.shiftKey || event.ctrlKey || event.metaKey) return;
    if (String(globalThis.getSelection?.() ?? '')) return;
    edit();
  });

  const copy = async (text) => {
    try {
      await writeClipboardText(text);
      toast(t('Código copiado.'));
    } catch {
      toast(t('Não foi possível copiar o código.'), 'error');
    }
  };
  const selectionInPreview = () => {
    const selection = globalThis.getSelection?.();
    if (!selection || selection.isCollapsed || !selection.rangeCount) return '';
    return preview.contains(selection.getRangeAt(0).commonAncestorContainer) ? String(selection) : '';
  };
  copyButton.addEventListener('click', (event) => {
    event.stopPropagation();
    copy(editor ? field.value : String(current()?.body ?? ''));
  });
  preview.addEventListener('contextmenu', (event) => {
    ctx?.itemContext?.(event, (point) => {
      const selected = selectionInPreview();
      menu(preview, [
        { label: t('Editar código'), disabled: readOnly, run: edit },
        { label: t('Linguagem do código…'), disabled: readOnly, run: () => picker.open() },
        selected ? { label: t('Copiar seleção'), run: () => copy(selected) } : null,
        { label: t('Copiar todo o código'), run: () => copy(String(current()?.body ?? '')) },
      ], { point: point ?? undefined, keyboard: true });
    });
  });
  sizeButton.addEventListener('click', (event) => {
    event.stopPropagation();
    const now = current();
    if (readOnly || now?.props?.locked === 'true' || !(ctx?.isActive?.() ?? true)) return;
    const viewport = { width: innerWidth, height: innerHeight };
    menu(sizeButton, CODE_PRESETS.map(([label, w, h]) => {
      const size = responsiveCardSize({ w, h }, viewport, MINIMUM);
      return {
        label: t(label), hint: `${size.w} × ${size.h}`, active: now.w === size.w && now.h === size.h,
        run: () => {
          if (!ctx?.resizeToFit?.(size)) toast(t('Mova o bloco de código para abrir espaço para esse tamanho.'), 'error');
          else ctx.commit('tamanho do bloco de código');
          sizeButton.focus();
        },
      };
    }), { keyboard: true });
  });

  paint();
  return {
    get editing() {
      return Boolean(editor);
    },
    update() {
      if (!editor) paint();
    },
    edit,
    destroy() {
      picker.destroy();
      dots.destroy();
    },
  };
}
