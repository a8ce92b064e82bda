// The storage figures of the Workspace settings: one walk of the workspace folder, measured when the category
// first shows and again on "Atualizar".
import { api } from '../core/api.js';
import { h } from '../core/util.js';
import { ws } from '../core/workspace.js';
import { interfaceLanguage, t } from '../i18n/i18n.js';

const UNITS = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];

// The unit is the whole part of log1024(bytes), found by comparison so powers of 1024 land exactly on theirs.
export function formatSize(bytes, locale = interfaceLanguage()) {
  const b = Number(bytes) || 0;
  let index = 0;
  while (index < UNITS.length - 1 && b >= 1024 ** (index + 1)) index += 1;
  const value = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(b / 1024 ** index);
  return `${value} ${UNITS[index]}`;
}

export function formatCount(count, locale = interfaceLanguage()) {
  return new Intl.NumberFormat(locale).format(Number(count) || 0);
}

const FIGURES = [
  ['bytes', 'Tamanho da pasta', formatSize],
  ['files', 'Arquivos', formatCount],
  ['folders', 'Pastas', formatCount],
  ['spaces', 'Spaces', formatCount],
  ['media_bytes', 'Mídias', formatSize],
  ['trash_bytes', 'Lixeira', formatSize],
];

export function workspaceStorageSettings(bridge = api) {
  if (typeof bridge.workspaceStorage !== 'function') return { panel: null, open() {} };
  const refresh = h('button', { type: 'button', class: 'btn' }, t('Atualizar'));
  const values = new Map();
  const grid = h('dl', { class: 'workspace-storage-grid' }, FIGURES.map(([key, label]) => {
    const value = h('dd', {}, '—');
    values.set(key, value);
    return h('div', { class: 'workspace-storage-figure' }, h('dt', {}, t(label)), value);
  }));
  const status = h('p', { class: 'muted small', role: 'status', hidden: true });
  const panel = h('div', { class: 'workspace-storage' },
    h('div', { class: 'workspace-storage-head' }, h('h4', {}, t('Armazenamento do workspace')), refresh), grid, status);
  const say = (text) => {
    status.textContent = text;
    status.hidden = !text;
  };
  let opened = false;

  async function load() {
    if (refresh.disabled) return;
    const root = ws.root;
    refresh.disabled = true;
    say(t('Calculando o tamanho da pasta…'));
    const current = () => panel.isConnected && ws.root === root;
    try {
      const stats = await bridge.workspaceStorage();
      if (current()) {
        for (const [key, , format] of FIGURES) values.get(key).textContent = format(stats?.[key]);
        say(Number(stats?.skipped) ? t('Totais parciais. Há links ou itens inacessíveis.') : '');
      }
    } catch {
      if (current()) say(t('Não foi possível medir o workspace.'));
    } finally {
      refresh.disabled = false;
    }
  }

  refresh.addEventListener('click', load);
  return {
    panel,
    open() {
      if (opened) return;
      opened = true;
      load();
    },
  };
}
