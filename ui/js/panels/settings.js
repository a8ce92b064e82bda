// The full-screen settings dialog: one section per category, navigated and searched by settings-navigation.js.
// Panels built by other modules (the colour styles, backup, spelling) plug in through provideSettingsPanel.
import { api, isDesktopShell } from '../core/api.js';
import { registry } from '../core/registry.js';
import { pluginState } from '../core/plugins.js';
import { $, h, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { modal } from '../dialogs/modal.js';
import { t } from '../i18n/i18n.js';
import { backupSettings } from './backup-settings.js';
import { mcpSettings } from './mcp-settings.js';
import { mountSettingsNavigation } from './settings-navigation.js';
import { shortcutSettings } from './shortcut-settings.js';
import { spellingSettings } from './spell-settings.js';
import { workspaceStorageSettings } from './workspace-storage.js';

const { ws } = workspace;

// Filled by the shell (tab widths, the workspace switch) and by the modules that own a hosted panel. A panel
// factory returns { panel, open }: `panel` is a category section, `open` runs whenever it shows.
const shell = {
  tabWidths: [],
  tabWidth: () => Number(ws.settings.tabWidth) || 160,
  switchWorkspace: null,
  flushActivity: null,
};
const hosted = {
  appearance: null,
  backup: () => backupSettings((path) => shell.switchWorkspace?.(path), {
    flushes: { ...backupFlushes(), flushActivity: shell.flushActivity } }),
  spelling: () => spellingSettings(),
};

function backupFlushes() {
  const { flushNavigation, flushBoardTasks, flush, flushTabSession, flushLogs } = workspace;
  return { flushNavigation, flushBoardTasks, flush, flushTabSession, flushLogs, ws };
}

export function provideSettingsShell({ tabWidths, tabWidth, switchWorkspace, flushActivity } = {}) {
  if (Array.isArray(tabWidths)) shell.tabWidths = tabWidths;
  if (typeof tabWidth === 'function') shell.tabWidth = tabWidth;
  if (typeof switchWorkspace === 'function') shell.switchWorkspace = switchWorkspace;
  if (flushActivity !== undefined) shell.flushActivity = typeof flushActivity === 'function' ? flushActivity : null;
}

export function provideSettingsPanel(name, factory) {
  if (name in hosted) hosted[name] = typeof factory === 'function' ? factory : null;
}

// The index of the category last chosen outside a search; it lives as long as the page.
const remembered = { index: 0 };

const errorText = (error) => error?.message ?? String(error);

function section(heading, ...items) {
  return h('section', { class: 'settings-section' }, h('h3', {}, heading), ...items);
}

function row(label, description, control) {
  return h('div', { class: 'settings-row' },
    h('div', { class: 'settings-row-text' }, h('span', { class: 'settings-label' }, label),
      description ? h('p', { class: 'settings-desc' }, description) : null),
    control ? h('div', { class: 'settings-control' }, control) : null);
}

async function store(patch) {
  try {
    await workspace.saveSettings(patch);
    return true;
  } catch (error) {
    toast(errorText(error), 'error');
    return false;
  }
}

export function settingSwitch(key, label) {
  const button = h('button', { type: 'button', class: 'settings-switch', role: 'switch', 'aria-label': label },
    h('span', { class: 'settings-switch-knob' }));
  const show = () => {
    const on = Boolean(ws.settings[key]);
    button.setAttribute('aria-checked', on ? 'true' : 'false');
    button.classList.toggle('on', on);
  };
  button.addEventListener('click', async () => {
    await store({ [key]: !ws.settings[key] });
    show();
  });
  show();
  return button;
}

function settingChoice(key, label, options, current) {
  const select = h('select', { class: 'settings-select', 'aria-label': label },
    options.map(([value, text]) => h('option', { value: String(value) }, text)));
  select.value = String(current);
  select.addEventListener('change', () => store({ [key]: Number(select.value) }));
  return select;
}

function versionLine() {
  const line = h('p', { class: 'settings-version muted' });
  if (typeof api.appVersion !== 'function') {
    line.textContent = t('Modo navegador');
    return line;
  }
  line.textContent = t('Versão…');
  api.appVersion().then((value) => {
    line.textContent = value ? t('Versão {value}', { value }) : t('Versão indisponível');
  }, () => { line.textContent = t('Versão indisponível'); });
  return line;
}

function workspaceSection(storage) {
  const items = [
    h('div', { class: 'settings-brand' }, h('img', { src: 'data/brask-loft.png', alt: '', width: 64, height: 64 }),
      h('div', {}, h('b', { class: 'settings-brand-name' }, 'Brask Loft'), versionLine())),
    row(t('Nome'), null, h('span', { class: 'settings-value' }, workspace.ws.settings.name || '')),
    row(t('Pasta'), t('Páginas, documentos, mídias, logs e plugins ficam nesta pasta.'),
      h('code', { class: 'settings-path' }, ws.root)),
  ];
  if (isDesktopShell) {
    const reveal = h('button', { type: 'button', class: 'btn' }, t('Mostrar pasta'));
    reveal.addEventListener('click', () => api.reveal(ws.root));
    items.push(row(t('Abrir no sistema'), null, reveal));
  }
  if (storage.panel) items.push(storage.panel);
  return section(t('Workspace'), ...items);
}

function canvasSection() {
  return section(t('Canvas'),
    row(t('Mostrar grade'), null, settingSwitch('showGrid', t('Mostrar grade'))),
    row(t('Alinhar à grade'), null, settingSwitch('snap', t('Alinhar à grade'))),
    row(t('Encaixar cards'),
      t('Alinha bordas e centros e move cards que se encostam. Segure Alt antes de arrastar para mover apenas a seleção.'),
      settingSwitch('snapCards', t('Encaixar cards'))),
    row(t('Tamanho da grade'), null, settingChoice('grid', t('Tamanho da grade'),
      [12, 24, 48].map((n) => [n, `${n} px`]), Number(ws.settings.grid) || 24)),
    row(t('Roda do mouse dá zoom'), t('Desligado: a roda move o canvas e Ctrl+roda dá zoom.'),
      settingSwitch('scrollZoom', t('Roda do mouse dá zoom'))));
}

function appearanceSection() {
  let styles = null;
  try {
    styles = hosted.appearance?.() ?? null;
  } catch (error) {
    workspace.log('error', `estilos: ${errorText(error)}`);
  }
  const widths = shell.tabWidths.length ? shell.tabWidths : [shell.tabWidth()];
  return section(t('Aparência'), ...(Array.isArray(styles) ? styles : [styles]),
    row(t('Largura das abas'), null, settingChoice('tabWidth', t('Largura das abas'),
      widths.map((n) => [n, `${n} px`]), shell.tabWidth())));
}

function editorSection() {
  return section(t('Editor'),
    row(t('Mostrar fonte Markdown'), t('Exibe a sintaxe de formatação durante a edição.'),
      settingSwitch('showMarkdownSource', t('Mostrar fonte Markdown'))),
    row('Seleção de texto em alto contraste', 'Mantém o trecho selecionado visível sobre fundos coloridos.',
      settingSwitch('contrastTextSelection', 'Seleção de texto em alto contraste')));
}

const BADGES = { ok: 'ativo', disabled: 'desligado', error: 'erro', legacy: 'formato antigo · requer migração' };

// Names, descriptions and errors come from workspace files: text only.
function pluginsSection() {
  const records = pluginState.list ?? [];
  const entries = records.length ? records.map((record) => h('div', { class: 'settings-plugin' },
    h('div', { class: 'settings-plugin-head' }, h('b', {}, String(record.name ?? record.id)),
      record.version !== undefined ? ` v${record.version}` : null,
      h('span', { class: `settings-badge ${record.status}` }, BADGES[record.status] ?? String(record.status))),
    record.description ? h('p', { class: 'settings-desc' }, String(record.description)) : null,
    record.error ? h('p', { class: 'settings-error' }, String(record.error)) : null))
    : [h('p', { class: 'muted' }, t('Nenhum plugin instalado.'))];
  const reload = h('button', { type: 'button', class: 'btn' }, t('Recarregar agora'));
  reload.addEventListener('click', () => registry.commands.get('reload')?.run());
  return section(t('Plugins'),
    h('p', { class: 'settings-note' }, 'Coloque o manifesto plugin.json em uma subpasta de ', h('code', {}, 'plugins/'),
      ' e recarregue (Ctrl+R).'),
    ...entries,
    h('div', { class: 'settings-actions' }, reload));
}

// A hosted panel is its own category.
function hostedPanel(name) {
  try {
    const made = hosted[name]?.();
    if (!made?.panel) return null;
    return { section: made.panel, open: typeof made.open === 'function' ? made.open : () => {} };
  } catch (error) {
    workspace.log('error', `configurações (${name}): ${errorText(error)}`);
    return null;
  }
}

export function openSettings() {
  if (ws.syncedDraft) return null;
  const dialog = modal({
    title: t('Configurações'), full: true, className: 'settings',
    onClose: () => $('#settings-button')?.focus(),
  });
  const storage = workspaceStorageSettings();
  const opens = new Map([[0, storage.open]]);
  const sections = [workspaceSection(storage), canvasSection(), appearanceSection(), editorSection(),
    pluginsSection(), shortcutSettings()];
  const backup = hostedPanel('backup');
  if (backup) {
    opens.set(sections.length, backup.open);
    sections.push(backup.section);
  }
  sections.push(mcpSettings());
  const spelling = hostedPanel('spelling');
  if (spelling) {
    opens.set(sections.length, spelling.open);
    sections.push(spelling.section);
  }
  const content = h('div', { class: 'settings-content' }, sections);
  const navigation = mountSettingsNavigation(dialog, content, remembered.index, (index, searching) => {
    if (!searching) remembered.index = index;
    opens.get(index)?.();
  });
  return { dialog, navigation };
}
