// The canvas's colour dialogs: a custom block colour, a page card's border, and a block border.
import { normalizeHex, shownColor } from '../core/colors.js';
import { cardBorderColor, PAGE_BORDER_STYLES, pageBorderStyle, supportsBlockBorder } from '../core/page-border.js';
import { h, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { colorEditor } from '../dialogs/color-picker.js';
import { modal } from '../dialogs/modal.js';
import { t } from '../i18n/i18n.js';
import { borderColorOptions, rememberBorderColor } from './colors.js';

const { ws } = workspace;

// The page and the card objects a dialog was opened for are still the ones shown, and nothing else is busy.
function stillCurrent(board, cards) {
  return ws.board === board && !ws.objectBusy && cards.every((card) => ws.board.cards.includes(card));
}

// What the theme shows for a variable on the canvas.
const themeColor = (variable) => shownColor(document.querySelector('#viewport') ?? document.body, variable);

async function savedPage() {
  await workspace.flush();
  return ws.saveState !== 'error';
}

const actions = (...buttons) => h('div', { class: 'modal-actions' }, ...buttons);

export function editObjectColor(cards) {
  if (!cards?.length) return null;
  const board = ws.board;
  const first = cards[0].props?.color ?? '';
  const start = normalizeHex(first.startsWith('#') ? first : '')
    || (/^[a-z]+$/.test(first) ? themeColor(`--c-${first}`) : '') || '#5b8def';
  const dialog = modal({ title: 'Cor personalizada', className: 'color-dialog' });
  const apply = (color) => {
    if (!stillCurrent(board, cards)) return dialog.close();
    for (const card of cards) {
      card.props ??= {};
      if (color) card.props.color = color;
      else delete card.props.color;
    }
    workspace.commit('cor do bloco');
    dialog.close();
  };
  const editor = colorEditor({ label: 'Cor do bloco', value: start, onApply: apply });
  dialog.body.append(editor.el, actions(
    h('button', { type: 'button', onClick: () => apply('') }, 'Usar cor padrão'),
    h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'))));
  editor.focus();
  return dialog;
}

export function editFolderBorder(card) {
  if (!card) return null;
  const board = ws.board;
  const fallback = themeColor('--folder-border') || '#a69a77';
  let chosen = cardBorderColor(card) ? normalizeHex(cardBorderColor(card)) : '';
  let saving = false;
  const dialog = modal({ title: 'Borda da página', className: 'color-dialog', canClose: () => !saving });
  const { presets, recent } = borderColorOptions();
  const useDefault = h('button', { type: 'button', class: 'border-default', disabled: !chosen, onClick: () => {
    chosen = '';
    useDefault.disabled = true;
    editor.reset(fallback);
  } }, 'Usar cor padrão');
  const editor = colorEditor({
    label: t('Cor da borda'), value: chosen || fallback, presets, recent,
    onInput: (color) => {
      chosen = color;
      useDefault.disabled = false;
    },
  });
  const styleBox = h('select', { class: 'settings-select border-style', 'aria-label': 'Estilo' },
    PAGE_BORDER_STYLES.map(([id, label]) => h('option', { value: id }, label)));
  styleBox.value = pageBorderStyle(card);
  const error = h('p', { class: 'settings-error', role: 'alert' });
  const applyButton = h('button', { type: 'button', class: 'primary', onClick: async () => {
    if (!stillCurrent(board, [card])) return dialog.close();
    applyButton.disabled = true;
    saving = true;
    error.textContent = '';
    card.props ??= {};
    if (chosen) card.props.borderColor = chosen;
    else delete card.props.borderColor;
    if (styleBox.value === 'solid') delete card.props.borderStyle;
    else card.props.borderStyle = styleBox.value;
    workspace.commit('borda da página');
    const ok = await savedPage();
    saving = false;
    if (!ok) {
      applyButton.disabled = false;
      error.textContent = 'Não foi possível salvar a borda da página.';
      return;
    }
    if (chosen) rememberBorderColor(chosen);
    dialog.close();
  } }, 'Aplicar');
  dialog.body.append(editor.el, h('div', { class: 'border-row' }, useDefault,
    h('label', { class: 'border-style-field' }, h('span', {}, 'Estilo'), styleBox)), error,
  actions(h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar')), applyButton));
  editor.focus();
  return dialog;
}

export function editBlockBorder(cards, anchor = null) {
  if (!cards?.length) return null;
  const board = ws.board;
  let saving = false;
  const colors = cards.map((card) => normalizeHex(cardBorderColor(card)));
  const common = colors.every((c) => c === colors[0]) ? colors[0] : '';
  const { presets, recent } = borderColorOptions();
  const dialog = modal({
    title: cards.length === 1 ? t('Borda do bloco') : 'Borda dos blocos', className: 'color-dialog',
    anchor, trapFocus: true, canClose: () => !saving, onClose: () => anchor?.focus?.(),
  });
  const error = h('p', { class: 'settings-error', role: 'alert' });
  const anyBorder = () => cards.some((card) => cardBorderColor(card));
  const save = async (color) => {
    if (saving) return;
    if (!stillCurrent(board, cards) || !cards.every(supportsBlockBorder)) return dialog.close();
    saving = true;
    remove.disabled = true;
    error.textContent = '';
    for (const card of cards) {
      card.props ??= {};
      if (color) card.props.borderColor = color;
      else delete card.props.borderColor;
    }
    workspace.commit(color ? 'colorir borda' : 'remover cor da borda');
    const ok = await savedPage();
    saving = false;
    if (!ok) {
      remove.disabled = !anyBorder();
      error.textContent = 'Não foi possível salvar a borda.';
      return;
    }
    if (color) rememberBorderColor(color);
    dialog.close();
  };
  const editor = colorEditor({
    label: t('Cor da borda'), value: common || presets[0]?.color, presets, recent, onApply: (color) => save(color),
  });
  const remove = h('button', { type: 'button', class: 'border-remove', disabled: !anyBorder(), onClick: () => save('') },
    t('Remover borda'));
  dialog.body.append(editor.el, error,
    actions(remove, h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'))));
  editor.focus();
  return dialog;
}
