// "Idiomas e ortografia" in the settings: the interface language, the spelling switch of this web view and
// the dictionary packs. The packs are managed by the native side; this panel runs one command at a time.
import { flushActivity } from '../core/activity.js';
import { api as nativeApi, isDesktopShell } from '../core/api.js';
import { h } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { saveSpellingPreference, spellingPreference } from '../editor/spell-preference.js';
import { interfaceLanguage, languages, saveInterfaceLanguage, t } from '../i18n/i18n.js';

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

export function packSize(bytes, locale = interfaceLanguage()) {
  const n = Number(bytes) || 0;
  if (!n) return '';
  return new Intl.NumberFormat(locale, { style: 'unit', unit: 'megabyte', maximumFractionDigits: 1 }).format(n / 1e6);
}

// One row per id: installed ones first, then those only in the catalogue.
export function packRows({ catalog = [], installed = [], desired = [] }, locale = interfaceLanguage()) {
  const byCatalog = new Map(catalog.map((entry) => [entry.id, entry]));
  const byInstalled = new Map(installed.map((entry) => [entry.id, entry]));
  const ids = [...new Set([...installed.map((e) => e.id), ...catalog.map((e) => e.id)])];
  const active = desired.filter((id) => byInstalled.has(id));
  return ids.map((id) => {
    const listed = byCatalog.get(id);
    const local = byInstalled.get(id);
    const manifest = local?.pacote ?? null;
    const isInstalled = Boolean(local);
    const update = isInstalled && Boolean(listed) &&
      (!manifest || manifest.versao !== listed.versao || manifest.sha256 !== listed.sha256);
    const language = languages.find(([known]) => known === id)?.[1];
    const name = listed?.nome || manifest?.nome || language || id;
    const isActive = desired.includes(id);
    const words = [
      update ? t('Atualização disponível') : isInstalled ? t('Instalado') : t('Disponível'),
      manifest?.versao ?? listed?.versao ?? '',
      packSize(listed?.tamanho ?? manifest?.tamanho, locale),
      listed?.licenca ?? manifest?.licenca ?? '',
      desired[0] === id ? t('Principal') : '',
    ].filter(Boolean);
    const buttons = [];
    if ((listed && !isInstalled) || update) buttons.push({ label: isInstalled ? t('Atualizar') : t('Baixar'), install: id });
    if (isInstalled && !isActive) buttons.push({ label: t('Ativar'), active: [...active, id] });
    if (isInstalled && isActive) buttons.push({ label: t('Desativar'), active: active.filter((a) => a !== id) });
    if (isInstalled && isActive && desired[0] !== id) {
      buttons.push({ label: t('Tornar principal'), active: [id, ...active.filter((a) => a !== id)] });
    }
    if (isInstalled) buttons.push({ label: t('Remover'), remove: id });
    return { id, name, status: words.join(' · '), buttons, size: Number(listed?.tamanho ?? manifest?.tamanho) || 0 };
  });
}

const defaultFlushes = () => ({
  flushNavigation: workspace.flushNavigation,
  flushBoardTasks: workspace.flushBoardTasks,
  flush: workspace.flush,
  flushTabSession: workspace.flushTabSession,
  flushActivity,
  flushLogs: workspace.flushLogs,
  ws: workspace.ws,
  log: workspace.log,
  reload: () => location.reload(),
});

export function spellingSettings({ api = nativeApi, flushes = defaultFlushes(), desktop = isDesktopShell } = {}) {
  const status = h('p', { class: 'settings-status muted', role: 'status' });
  const say = (text) => { status.textContent = text; };
  const select = h('select', { class: 'settings-select', 'aria-label': t('Idioma da interface') },
    languages.map(([id, name]) => h('option', { value: id }, name)));
  select.value = interfaceLanguage();
  select.addEventListener('change', async () => {
    const wanted = select.value;
    select.disabled = true;
    try {
      for (const wait of [flushes.flushNavigation, flushes.flushBoardTasks, flushes.flush, flushes.flushTabSession,
        flushes.flushActivity, flushes.flushLogs]) {
        if (wait) await wait();
      }
      if (flushes.ws?.saveState === 'error') throw new Error('Salve a página antes de trocar o idioma.');
      saveInterfaceLanguage(wanted);
      flushes.reload();
    } catch (error) {
      say(errorText(error));
      select.value = interfaceLanguage();
      select.disabled = false;
    }
  });
  const languageRow = h('div', { class: 'settings-row' },
    h('div', { class: 'settings-row-text' }, h('span', { class: 'settings-label' }, t('Idioma da interface')),
      h('p', { class: 'settings-desc' }, t('Muda o idioma dos menus e das configurações.'))),
    h('div', { class: 'settings-control' }, select));
  const section = h('section', { class: 'settings-section spell-settings' }, h('h3', {}, t('Idiomas e ortografia')),
    languageRow);
  if (!desktop) {
    section.append(h('p', { class: 'settings-note' }, t('A correção ortográfica está disponível no aplicativo desktop.')),
      status);
    return { panel: section, open() {} };
  }

  const state = { catalog: [], installed: [], desired: [], busy: false, opened: false };
  const toggle = h('button', { type: 'button', class: 'settings-switch', role: 'switch',
    'aria-label': t('Correção ortográfica') }, h('span', { class: 'settings-switch-knob' }));
  const showToggle = () => {
    const on = spellingPreference();
    toggle.setAttribute('aria-checked', on ? 'true' : 'false');
    toggle.setAttribute('aria-pressed', on ? 'true' : 'false');
    toggle.classList.toggle('on', on);
  };
  toggle.addEventListener('click', () => {
    try {
      saveSpellingPreference(!spellingPreference());
    } catch {
      say(t('Não foi possível salvar a preferência.'));
    }
    showToggle();
  });
  showToggle();
  const refresh = h('button', { type: 'button', class: 'btn' }, t('Atualizar catálogo'));
  const list = h('div', { class: 'spell-packs' });
  section.append(
    h('div', { class: 'settings-row' },
      h('div', { class: 'settings-row-text' }, h('span', { class: 'settings-label' }, t('Correção ortográfica')),
        h('p', { class: 'settings-desc' }, t('Verifica a ortografia durante a escrita usando os dicionários ativos.'))),
      h('div', { class: 'settings-control' }, toggle)),
    h('div', { class: 'spell-packs-head' }, h('h4', {}, t('Pacotes de ortografia')), refresh),
    h('p', { class: 'settings-note' }, t('As palavras são verificadas no dispositivo. Você pode ativar vários dicionários.')),
    status, list);

  function readInstalled(answer) {
    state.installed = Array.isArray(answer?.packages) ? answer.packages : [];
    state.desired = Array.isArray(answer?.active) ? answer.active : [];
  }

  function render() {
    if (!section.isConnected && state.opened) return;
    refresh.disabled = state.busy;
    const rows = packRows(state);
    list.replaceChildren(...(rows.length ? rows.map((row) => h('div', { class: 'spell-pack' },
      h('div', { class: 'spell-pack-text' }, h('b', {}, row.name), h('p', { class: 'settings-desc' }, row.status)),
      h('div', { class: 'settings-actions' }, row.buttons.map((b) => {
        const el = h('button', { type: 'button', class: 'btn', disabled: state.busy }, b.label);
        el.addEventListener('click', () => {
          if (b.install) perform(() => download(b.install, row.size), `instalação ${b.install}`);
          else if (b.remove) perform(() => api.spellRemove(b.remove), `remoção ${b.remove}`);
          else perform(() => api.spellSetActive(b.active));
        });
        return el;
      }))))
      : [h('p', { class: 'muted' }, t('Nenhum dicionário instalado.'))]));
  }

  async function perform(operation, label = 'catálogo') {
    if (state.busy) return;
    state.busy = true;
    say(t('Carregando…'));
    render();
    try {
      await operation();
      readInstalled(await api.spellInstalled());
      say(t('Operação concluída.'));
      flushes.log?.('info', `ortografia: ${label}`);
    } catch (error) {
      say(errorText(error));
      flushes.log?.('warn', `ortografia: ${label} — ${errorText(error)}`);
    } finally {
      state.busy = false;
      if (section.isConnected || !state.opened) render();
    }
  }

  async function download(id, size) {
    const unlisten = await Promise.resolve(api.listen?.('spell-progress', (event) => {
      if (event?.id !== id) return;
      const got = Number(event.downloaded) || 0;
      say(size && got >= size ? t('Verificando pacote…') : [t('Baixar'), packSize(got), packSize(size)].filter(Boolean).join(' · '));
    })).catch(() => null);
    try {
      await api.spellInstall(id);
    } finally {
      if (typeof unlisten === 'function') unlisten();
    }
  }

  refresh.addEventListener('click', () => perform(async () => {
    const answer = await api.spellCatalog();
    state.catalog = Array.isArray(answer?.pacotes) ? answer.pacotes : [];
  }));
  render();

  return {
    panel: section,
    open() {
      if (state.opened) return;
      state.opened = true;
      (async () => {
        try {
          readInstalled(await api.spellInstalled());
        } catch (error) {
          say(errorText(error));
        }
        render();
      })();
    },
    state,
  };
}
