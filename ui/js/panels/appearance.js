// The style gallery and the style editor of the settings' appearance section.
import { normalizeHex, shownColor } from '../core/colors.js';
import {
  applyStyle, blockColors, customStyles, maxCustomStyles, selectedStyle, styleCatalog, surfaceColors,
  systemPrefersLight,
} from '../core/themes.js';
import { h, icon, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { modal } from '../dialogs/modal.js';
import { t } from '../i18n/i18n.js';

const { ws } = workspace;

export const styleName = (style) => (style.translate ? t(style.name) : style.name);

// One save at a time: the section is inert meanwhile and a failed save puts the old values back in memory.
const saving = { busy: false, section: null };

async function saveStyleSettings(patch) {
  if (saving.busy) return false;
  saving.busy = true;
  saving.section?.setAttribute('inert', '');
  const before = Object.fromEntries(Object.keys(patch).map((key) => [key, ws.settings[key]]));
  try {
    await workspace.saveSettings(patch);
    return true;
  } catch (error) {
    for (const [key, value] of Object.entries(before)) {
      if (value === undefined) delete ws.settings[key];
      else ws.settings[key] = value;
    }
    toast(`Não foi possível salvar o estilo. ${error?.message ?? String(error)}`, 'error');
    return false;
  } finally {
    saving.busy = false;
    saving.section?.removeAttribute('inert');
  }
}

// A small picture of the page drawn in the style.
export function styleThumbnail(style, preferLight = systemPrefersLight()) {
  const lines = () => [h('span', { class: 'thumb-line' }), h('span', { class: 'thumb-line short' })];
  const el = h('div', { class: 'style-thumb', 'aria-hidden': 'true' },
    h('div', { class: 'thumb-top' }, h('span', { class: 'thumb-tab selected' }), h('span', { class: 'thumb-tab' })),
    h('div', { class: 'thumb-tools' }, h('span', { class: 'thumb-dot first' }), h('span', { class: 'thumb-dot' }),
      h('span', { class: 'thumb-dot' })),
    h('div', { class: 'thumb-card' }, lines()),
    h('div', { class: 'thumb-note' }, lines()),
    style.id === 'auto' ? h('span', { class: 'thumb-disc' }) : null);
  applyStyle(el, style, preferLight);
  return el;
}

export function appearanceStyles() {
  const section = h('div', { class: 'appearance-styles' });
  saving.section = section;
  draw(section);
  return section;
}

function draw(section, focusId = null) {
  const catalog = styleCatalog(ws.settings);
  const active = selectedStyle(ws.settings);
  const full = customStyles(ws.settings.customThemes).length >= maxCustomStyles;
  const newButton = h('button', {
    type: 'button', class: 'btn appearance-new', disabled: full, title: full ? t('Exclua um estilo para criar outro') : null,
    onClick: () => editStyle(active, { isNew: true, section }),
  });
  newButton.innerHTML = icon('plus', 16);
  newButton.append(t('Novo estilo'));
  const editButton = active.id.startsWith('style-')
    ? h('button', { type: 'button', class: 'btn appearance-edit', onClick: () => editStyle(active, { section }) },
      t('Editar estilo'))
    : null;
  const tiles = catalog.map((style) => h('button', {
    type: 'button', class: 'style-tile', 'aria-pressed': String(style.id === active.id), dataset: { styleId: style.id },
    onClick: async () => {
      if (style.id === selectedStyle(ws.settings).id) return;
      if (await saveStyleSettings({ theme: style.id })) draw(section, style.id);
    },
  }, styleThumbnail(style), h('span', { class: 'style-tile-name' }, styleName(style))));
  section.replaceChildren(
    h('div', { class: 'appearance-head' }, h('h4', {}, t('Estilos')),
      h('div', { class: 'appearance-actions' }, newButton, editButton)),
    h('div', { class: 'style-grid', role: 'group', 'aria-label': t('Tema') }, tiles));
  if (focusId) tiles.find((tile) => tile.dataset.styleId === focusId)?.focus();
}

const randomId = () => {
  const digits = '0123456789abcdefghijklmnopqrstuvwxyz';
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return `style-${[...bytes].map((b) => digits[b % digits.length]).join('')}`;
};

const BLOCK_ROLES = new Set(blockColors.map(([role]) => role));
const cssVariable = (role) => (BLOCK_ROLES.has(role) ? `--c-${role}` : `--${role}`);

// The style editor: a new style started from `source`, or `source` itself when it is a custom one.
export function editStyle(source, { isNew = false, section = saving.section } = {}) {
  const preferLight = systemPrefersLight();
  const working = {
    id: isNew ? randomId() : source.id,
    name: isNew ? '' : source.name,
    base: source.base ?? (preferLight ? 'light' : 'dark'),
  };
  const sourcePalette = { ...(source.palette ?? {}) };
  const dialog = modal({
    title: isNew ? t('Novo estilo') : t('Editar estilo'), wide: true, trapFocus: true, className: 'style-editor',
    canClose: () => !saving.busy,
    onClose: () => section?.querySelector('.style-tile[aria-pressed="true"]')?.focus(),
  });
  const thumb = styleThumbnail({ ...source, id: working.id, base: working.base }, preferLight);
  // The thumbnail is in the document so its colours can be read; each field starts from what it shows.
  dialog.body.append(thumb);
  const start = {};
  const values = {};
  for (const [role] of [...surfaceColors, ...blockColors]) {
    start[role] = values[role] = shownColor(thumb, cssVariable(role)) || '#000000';
  }

  const palette = () => {
    const out = { ...sourcePalette };
    for (const role of Object.keys(values)) {
      if (role in sourcePalette || values[role] !== start[role]) out[role] = values[role];
      else delete out[role];
    }
    return out;
  };
  const repaint = () => applyStyle(thumb, { id: working.id, base: working.base, palette: palette() }, preferLight);

  const nameField = h('input', {
    type: 'text', class: 'ask-field', required: true, maxlength: '48', placeholder: t('Nome do estilo'),
    'aria-label': t('Nome'), value: working.name,
  });
  nameField.value = working.name;
  const nameError = h('p', { class: 'settings-error', role: 'alert' });
  nameField.addEventListener('input', () => {
    nameField.setCustomValidity('');
    nameError.textContent = '';
  });

  const colorField = ([role, label]) => {
    const picker = h('input', { type: 'color', 'aria-label': t(label), value: values[role] });
    picker.value = values[role];
    const text = h('input', {
      type: 'text', class: 'field style-hex', required: true, maxlength: '7', pattern: '#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})',
      'aria-label': `${t(label)} (hex)`, value: values[role], spellcheck: 'false',
    });
    text.value = values[role];
    picker.addEventListener('input', () => {
      values[role] = picker.value.toLowerCase();
      text.value = values[role];
      repaint();
    });
    text.addEventListener('input', () => {
      const hex = normalizeHex(text.value);
      if (!hex) return;
      values[role] = hex;
      picker.value = hex;
      repaint();
    });
    return h('label', { class: 'style-color-field', dataset: { role } }, h('span', {}, t(label)), picker, text);
  };

  const submit = h('button', { type: 'submit', class: 'primary' }, t('Salvar e aplicar'));
  const cancel = h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'));
  let confirmDelete = false;
  const remove = isNew ? null : h('button', {
    type: 'button', class: 'danger style-delete',
    onClick: async () => {
      if (!confirmDelete) {
        confirmDelete = true;
        remove.textContent = t('Confirmar exclusão');
        return;
      }
      const list = customStyles(ws.settings.customThemes).filter((style) => style.id !== working.id);
      if (await saveStyleSettings({ theme: 'auto', customThemes: JSON.stringify(list) })) {
        if (section) draw(section);
        dialog.close();
      }
    },
  }, t('Excluir estilo'));

  const form = h('form', { class: 'style-editor-form', novalidate: true },
    h('label', { class: 'style-name' }, h('span', {}, t('Nome')), nameField), nameError,
    h('div', { class: 'style-editor-main' }, thumb,
      h('div', { class: 'style-colors' }, surfaceColors.map(colorField))),
    h('details', { class: 'style-block-colors' }, h('summary', {}, t('Cores dos blocos')),
      h('div', { class: 'style-colors' }, blockColors.map(colorField))),
    h('div', { class: 'modal-actions' }, remove, cancel, submit));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (saving.busy) return;
    for (const field of form.querySelectorAll('.style-hex')) {
      if (!normalizeHex(field.value)) {
        field.reportValidity?.();
        return;
      }
    }
    const name = nameField.value.trim();
    const refuse = (message) => {
      nameField.setCustomValidity(message);
      nameError.textContent = message;
      nameField.focus();
    };
    if (!name) return refuse(t('Digite um nome.'));
    const folded = name.toLocaleLowerCase();
    const taken = styleCatalog(ws.settings).some((style) => style.id !== working.id &&
      [style.name, styleName(style)].some((other) => other.toLocaleLowerCase() === folded));
    if (taken) return refuse(t('Escolha um nome que ainda não esteja em uso.'));
    const record = { id: working.id, name, base: working.base, palette: palette() };
    const list = customStyles(ws.settings.customThemes);
    const at = list.findIndex((style) => style.id === record.id);
    if (at >= 0) list[at] = record;
    else list.push(record);
    if (await saveStyleSettings({ theme: record.id, customThemes: JSON.stringify(list) })) {
      if (section) draw(section, record.id);
      dialog.close();
    }
  });
  dialog.body.replaceChildren(form);
  repaint();
  nameField.focus();
  return dialog;
}
