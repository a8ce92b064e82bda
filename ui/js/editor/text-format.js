// The text formatting bar: bold, italic, case, link, colours, alignment (and a heading toggle where the host
// asks for one) over the selection of an editing field, written into its Markdown.
import { t } from '../i18n/i18n.js';
import { bus } from '../core/bus.js';
import { markdownCodeLines } from '../core/markdown.js';
import {
  alignLine, formatInlineSelection, inlineSelectionRange, inlineUrl, readAlignedLine, selectedLines,
  selectionInlineStyles,
} from '../core/inline-format.js';
import { colorEditor } from '../dialogs/color-picker.js';
import { editorSource } from './editor-source.js';
import { editRange } from './visual-editor.js';

// name, text light, text dark, background light, background dark
export const FORMAT_COLORS = [
  ['Vermelho', '#aa3037', '#ff9292', '#f8c8c8', '#792e3a'],
  ['Laranja', '#97461b', '#ffac70', '#fad7b7', '#74411f'],
  ['Amarelo', '#795e00', '#f4d866', '#f6e89e', '#66561e'],
  ['Verde', '#236b3b', '#85d899', '#c4ebcf', '#285d3b'],
  ['Turquesa', '#166a65', '#65d9cd', '#b9eae3', '#225a55'],
  ['Azul', '#234fa9', '#92b7ff', '#cddfff', '#314b81'],
  ['Roxo', '#6941a4', '#c4a8ff', '#e5d9fb', '#523974'],
  ['Rosa', '#9a3271', '#ffa1d4', '#f5d0e7', '#733459'],
];

const ALIGNMENTS = [['left', 'Alinhar à esquerda'], ['center', 'Centralizar'], ['right', 'Alinhar à direita']];
const LINK_ERROR = 'Use um endereço http, https ou mailto válido.';
const MARGIN = 8;

// The presets of one theme: {name, color, background}.
export function formatPalette(dark) {
  return FORMAT_COLORS.map(([name, light, night, back, backNight]) => ({
    name, color: dark ? night : light, background: dark ? backNight : back,
  }));
}

// Where a floating bar goes: 8 px below the anchor, or above it when it fits there only, within the canvas
// viewport (when the field is inside it) and the window.
export function formatBarPlacement({ anchor, bar, view, viewport = null }) {
  const top = Math.max(MARGIN, viewport ? viewport.top : 0);
  const bottom = Math.min(view.height - MARGIN, viewport ? viewport.bottom : view.height);
  let y = anchor.bottom + MARGIN;
  const above = anchor.top - MARGIN - bar.height;
  if (y + bar.height > bottom && above >= top) y = above;
  y = Math.max(top, Math.min(y, bottom - bar.height));
  const x = Math.max(MARGIN, Math.min(anchor.left, view.width - MARGIN - bar.width));
  return { left: x, top: y };
}

// The common alignment of the selected non-blank lines of a raw field ('' for none, null when they differ).
function rawAlignment(value, start, end) {
  const [first, last] = selectedLines(value, start, end);
  let common = null;
  for (const line of value.slice(first, last).split('\n')) {
    if (!line.trim()) continue;
    const { align } = readAlignedLine(line);
    if (common === null) common = align;
    else if (common !== align) return null;
  }
  return common ?? '';
}

// Aligns the selected whole lines of a raw field; fenced code lines stay as they are.
export function alignRawLines(value, start, end, align) {
  const [first, last] = selectedLines(value, start, end);
  const before = value.slice(0, first);
  const firstIndex = before ? before.split('\n').length - 1 : 0;
  const code = markdownCodeLines(value.split('\n'));
  const lines = value.slice(first, last).split('\n').map((line, i) =>
    (code[firstIndex + i] ? line : alignLine(readAlignedLine(line).text, align)));
  return { from: first, to: last, text: lines.join('\n') };
}

function button(label, title, className, onPress) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.textContent = label;
  if (title) {
    b.title = title;
    b.setAttribute('aria-label', title);
  }
  b.addEventListener('click', onPress);
  return b;
}

function group(label, className) {
  const g = document.createElement('div');
  g.setAttribute('role', 'group');
  g.setAttribute('aria-label', label);
  g.className = className;
  return g;
}

export function enhanceTextFormat(field, options = {}) {
  const { onLeave = null, visualEditor = null, dock = null, heading = null, scrollArea = null } = options;
  const visual = visualEditor && !visualEditor.raw ? visualEditor : null;
  const anchor = options.anchorElement ?? field.closest('.card') ?? field.closest('[data-format-anchor]') ?? field;
  const dark = document.documentElement?.dataset?.theme === 'dark';
  const presets = formatPalette(dark);

  const bar = group(t('Formatação do texto'), 'text-format-bar');
  bar.dataset.escapeLocal = '';
  bar.hidden = true;
  const row = document.createElement('div');
  row.className = 'text-format-row';
  const bold = button('B', t('Negrito'), 'format-bold', () => toggle('bold'));
  const italic = button('I', t('Itálico'), 'format-italic', () => toggle('italic'));
  const caseButton = button('Aa', t('Alternar maiúsculas e minúsculas'), 'format-case', () => toggleCase());
  const linkButton = button('Link', t('Editar link (Ctrl+K)'), 'format-link', () => (form.hidden ? openLink() : closeLink(true)));
  row.append(bold, italic, caseButton, linkButton);
  let headingButton = null;
  if (heading) {
    headingButton = button('H3', t('Título H3'), 'format-heading', () => {
      heading.toggle();
      field.focus({ preventScroll: true });
      refresh();
    });
    row.append(headingButton);
  }
  const alignGroup = group(t('Alinhamento da seleção'), 'format-align');
  const alignButtons = ALIGNMENTS.map(([key, label]) => {
    const b = button('', t(label), `format-align-${key}`, () => apply({ align: key }));
    b.dataset.align = key;
    alignGroup.append(b);
    return b;
  });
  row.append(alignGroup);

  const palettes = [
    { key: 'color', name: t('Fonte'), label: t('Cor da fonte'), none: t('Cor padrão da fonte') },
    { key: 'background', name: t('Fundo'), label: t('Cor de fundo'), none: t('Sem cor de fundo') },
  ].map((p) => {
    const box = group(p.label, `format-palette format-palette-${p.key}`);
    const swatch = (value, title, extra = '') => {
      const b = button('', title, `format-swatch${extra}`, () => apply({ [p.key]: value }));
      b.dataset.color = value;
      if (value) b.style.setProperty('--swatch', value);
      box.append(b);
      return b;
    };
    const palette = { ...p, box, custom: presets[0][p.key], editor: null, swatches: [] };
    palette.swatches.push(swatch('', p.none, ' format-swatch-none'));
    for (const preset of presets) palette.swatches.push(swatch(preset[p.key], t(preset.name)));
    palette.customButton = button('', `${t('Escolher cor personalizada · ')}${p.name}`, 'format-swatch format-swatch-custom',
      () => openCustom(palette));
    box.append(palette.customButton);
    row.append(box);
    return palette;
  });

  const form = document.createElement('form');
  form.className = 'format-link-form';
  form.hidden = true;
  const address = document.createElement('input');
  address.type = 'text';
  address.placeholder = 'https://…';
  address.setAttribute('aria-label', t('Endereço do link'));
  const message = document.createElement('span');
  message.className = 'format-link-message';
  message.setAttribute('role', 'alert');
  const save = button(t('Salvar link'), '', 'format-link-save', () => {});
  save.type = 'submit';
  const remove = button(t('Remover link'), '', 'format-link-remove', () => {
    apply({ url: '' });
  });
  form.append(address, save, remove, message);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    saveLink();
  });
  address.addEventListener('input', () => {
    address.setCustomValidity('');
    message.textContent = '';
  });
  bar.append(row, form);

  let shown = false;
  let docked = false;
  let current = null;

  const selection = () => [field.selectionStart ?? 0, field.selectionEnd ?? 0];
  const selectedText = () => {
    const [a, b] = selection();
    return field.value.slice(a, b);
  };
  const focusInside = () => {
    const active = document.activeElement;
    return active === field || bar.contains(active);
  };
  const ownsFocus = (el) => Boolean(el) && (el === field || bar.contains(el));

  const intersects = (a, b) => a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
  const canvasViewport = () => field.closest('#viewport');

  function visible() {
    if (!field.isConnected || field.readOnly || !focusInside() || !selectedText().trim()) return false;
    const rect = anchor.getBoundingClientRect();
    const viewport = canvasViewport();
    if (viewport && !intersects(rect, viewport.getBoundingClientRect())) return false;
    if (scrollArea && !intersects(rect, scrollArea.getBoundingClientRect())) return false;
    return true;
  }

  function readFormats() {
    if (visual) return { styles: selectionInlineStyles(visual.selectedSource), align: visual.selectedAlignment };
    const [s, e] = selection();
    const [a, b] = inlineSelectionRange(field.value, s, e);
    return { styles: selectionInlineStyles(field.value.slice(a, b)), align: rawAlignment(field.value, s, e) };
  }

  function place() {
    if (docked) return;
    const host = field.closest('.modal-box') ?? document.body;
    if (bar.parentElement !== host) host.append(bar);
    const viewport = canvasViewport()?.getBoundingClientRect() ?? null;
    const spot = formatBarPlacement({
      anchor: anchor.getBoundingClientRect(),
      bar: { width: bar.offsetWidth, height: bar.offsetHeight },
      view: { width: window.innerWidth, height: window.innerHeight },
      viewport,
    });
    bar.style.left = `${spot.left}px`;
    bar.style.top = `${spot.top}px`;
  }

  function show() {
    if (!shown) {
      shown = true;
      bar.hidden = false;
      if (dock) {
        docked = true;
        dock(bar, true);
      }
    }
    if (!docked) bar.classList.add('floating');
    current = readFormats();
    const { styles, align } = current;
    bold.setAttribute('aria-pressed', String(styles.bold === true));
    italic.setAttribute('aria-pressed', String(styles.italic === true));
    if (headingButton) headingButton.setAttribute('aria-pressed', String(Boolean(heading.active?.())));
    for (const b of alignButtons) b.setAttribute('aria-pressed', String(align === b.dataset.align));
    linkButton.classList.toggle('linked', Boolean(styles.url));
    remove.hidden = !styles.url;
    for (const palette of palettes) {
      const value = styles[palette.key] || '';
      if (value) palette.custom = value;
      for (const s of palette.swatches) s.setAttribute('aria-pressed', String(s.dataset.color.toLowerCase() === value.toLowerCase()));
    }
    place();
  }

  function hide() {
    closeLink(false);
    closePalettes();
    if (!shown) return;
    shown = false;
    bar.hidden = true;
    if (docked) {
      docked = false;
      dock?.(bar, false);
    }
  }

  function refresh() {
    if (visible()) show();
    else hide();
  }

  function apply(patch) {
    if (!selectedText().trim()) return;
    field.focus({ preventScroll: true });
    if (visual) visual.format(patch);
    else {
      const [s, e] = selection();
      let step;
      if ('align' in patch) step = alignRawLines(field.value, s, e, patch.align);
      else {
        const [a, b] = inlineSelectionRange(field.value, s, e);
        step = { from: a, to: b, text: formatInlineSelection(field.value.slice(a, b), patch) };
      }
      if (field.value.slice(step.from, step.to) !== step.text) {
        editRange(field, step.from, step.to, step.text);
        field.setSelectionRange(step.from, step.from + step.text.length);
      }
    }
    closeLink(false);
    closePalettes();
    refresh();
  }

  const toggle = (key) => apply({ [key]: !(current?.styles?.[key] === true) });

  function toggleCase() {
    if (!selectedText().trim()) return;
    field.focus({ preventScroll: true });
    if (visual) visual.toggleCase();
    else {
      const [s, e] = selection();
      const [a, b] = inlineSelectionRange(field.value, s, e);
      const part = editorSource(field.value.slice(a, b));
      const result = part.toggleCase(0, part.text.length);
      editRange(field, a, b, result.source);
      field.setSelectionRange(a, a + result.source.length);
    }
    refresh();
  }

  function openLink() {
    if (!shown) return;
    closePalettes();
    address.value = current?.styles?.url || '';
    address.setCustomValidity('');
    message.textContent = '';
    form.hidden = false;
    address.focus();
    address.select();
    place();
  }

  function closeLink(returnFocus) {
    if (form.hidden) return;
    form.hidden = true;
    if (returnFocus) field.focus({ preventScroll: true });
  }

  function saveLink() {
    const value = address.value.trim();
    if (!value) return apply({ url: '' });
    const url = inlineUrl(value, true);
    if (!url) {
      const text = t(LINK_ERROR);
      address.setCustomValidity(text);
      message.textContent = text;
      address.reportValidity?.();
      return undefined;
    }
    return apply({ url });
  }

  function closePalettes() {
    for (const palette of palettes) {
      palette.editor?.close?.();
      palette.editor = null;
      palette.customButton.setAttribute('aria-expanded', 'false');
    }
  }

  function openCustom(palette) {
    if (palette.editor) {
      closePalettes();
      field.focus({ preventScroll: true });
      return;
    }
    closePalettes();
    closeLink(false);
    const onApply = (color) => {
      palette.custom = color;
      apply({ [palette.key]: color });
    };
    const label = `${t('Cor personalizada · ')}${palette.name}`;
    // A row of the bar itself, so choosing a colour keeps the focus within the bar and the edit open.
    const editor = colorEditor({ label, value: palette.custom, onApply });
    const row = document.createElement('div');
    row.className = 'format-color-editor';
    row.append(editor.el);
    bar.append(row);
    palette.editor = { close: () => row.remove() };
    palette.customButton.setAttribute('aria-expanded', 'true');
    place();
    editor.focus();
  }

  const onFieldKey = (event) => {
    const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
    if (mod && event.key.toLowerCase() === 'k') {
      event.preventDefault();
      event.stopImmediatePropagation();
      refresh();
      openLink();
    } else if (event.altKey && event.key === 'F10') {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (shown) bold.focus();
    }
  };
  const onBarKey = (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      closeLink(false);
      closePalettes();
      field.focus({ preventScroll: true });
    }
  };
  const onBarDown = (event) => {
    if (event.target instanceof Element && event.target.closest('button')) event.preventDefault();
    event.stopPropagation();
  };
  const onFieldOut = (event) => {
    if (ownsFocus(event.relatedTarget)) return;
    hide();
  };
  const onBarOut = (event) => {
    if (ownsFocus(event.relatedTarget)) return;
    hide();
    onLeave?.();
  };
  const onPaste = (event) => {
    if (field.readOnly || !selectedText().trim()) return;
    let text = (event.clipboardData?.getData('text/plain') ?? '').trim();
    if (/^www\./i.test(text)) text = `https://${text}`;
    const url = inlineUrl(text);
    if (!url) return;
    event.preventDefault();
    refresh();
    apply({ url });
  };

  const triggers = ['select', 'pointerup', 'keyup', 'input', 'focus'];
  for (const name of triggers) field.addEventListener(name, refresh);
  document.addEventListener('selectionchange', refresh);
  field.addEventListener('keydown', onFieldKey, true);
  field.addEventListener('focusout', onFieldOut);
  field.addEventListener('paste', onPaste);
  bar.addEventListener('keydown', onBarKey);
  bar.addEventListener('keyup', (event) => event.stopPropagation());
  bar.addEventListener('pointerdown', onBarDown);
  bar.addEventListener('mousedown', onBarDown);
  bar.addEventListener('focusout', onBarOut);
  const offView = bus.on('view:changed', refresh);
  window.addEventListener('resize', refresh);
  scrollArea?.addEventListener('scroll', refresh, { passive: true });

  return {
    ownsFocus,
    get element() {
      return bar;
    },
    refresh,
    dispose() {
      hide();
      for (const name of triggers) field.removeEventListener(name, refresh);
      document.removeEventListener('selectionchange', refresh);
      field.removeEventListener('keydown', onFieldKey, true);
      field.removeEventListener('focusout', onFieldOut);
      field.removeEventListener('paste', onPaste);
      offView();
      window.removeEventListener('resize', refresh);
      scrollArea?.removeEventListener('scroll', refresh);
      bar.remove();
    },
  };
}
