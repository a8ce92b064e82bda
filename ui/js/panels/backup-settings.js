// "Backup e restauração" in the settings: destination folders, a backup into all of them, the encrypted R2
// upload and restore, the local ZIP restore and the history. Pending writes are flushed before a backup, so the
// archive holds the workspace the user sees.
import { api as nativeApi, isDesktopShell } from '../core/api.js';
import { bus } from '../core/bus.js';
import { h } from '../core/util.js';
import { interfaceLanguage } from '../i18n/i18n.js';
import * as workspace from '../core/workspace.js';
import { t } from '../i18n/i18n.js';

const CLOUD_REFUSAL = 'Informe a URL assinada e uma senha com pelo menos 12 caracteres.';
const UNSAVED = 'Salve o workspace antes do backup.';
const MIN_PASSWORD = 12;

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

const defaultFlushes = () => ({
  flushNavigation: workspace.flushNavigation,
  flushBoardTasks: workspace.flushBoardTasks,
  flush: workspace.flush,
  flushTabSession: workspace.flushTabSession,
  flushLogs: workspace.flushLogs,
  flushActivity: null,
  ws: workspace.ws,
});

let times;  // built on first use, not at start-up
const timeFormat = () => (times ??= new Intl.DateTimeFormat(interfaceLanguage(), { dateStyle: 'short', timeStyle: 'short' }));

// A hand-edited history may hold any number of seconds; a date out of range shows nothing instead of failing.
export function historyTime(seconds) {
  try {
    return timeFormat().format(new Date(Number(seconds) * 1000));
  } catch {
    return '';
  }
}

export function resultLine(result) {
  return `${result?.destination ?? ''} — ${result?.error ?? result?.path ?? ''}`;
}

export function backupSummary(results) {
  const list = Array.isArray(results) ? results : [];
  const failed = list.filter((r) => r?.error);
  const line = `${list.length - failed.length} de ${list.length} destinos concluídos.`;
  return failed.length ? `${line} ${failed.map(resultLine).join(' · ')}` : line;
}

// The password is counted in code points: an emoji is one character, not two.
export function cloudRequest(urlField, passwordField) {
  const url = urlField.value.trim();
  const password = passwordField.value;
  if (!url || [...password].length < MIN_PASSWORD) throw new Error(CLOUD_REFUSAL);
  urlField.value = '';
  passwordField.value = '';
  return { url, password };
}

const button = (label, primary = false) => h('button', { type: 'button', class: primary ? 'btn primary' : 'btn' }, label);

export function backupSettings(openWorkspace, { api = nativeApi, flushes = defaultFlushes(), desktop = isDesktopShell } = {}) {
  // The heading names the category among the translated ones; the panel's own texts stay as written.
  const heading = h('h3', {}, t('Backup e restauração'));
  if (!desktop) {
    return { panel: h('section', { class: 'settings-section backup-settings' }, heading, h('p', { class: 'muted' }, 'Disponível no Brask Loft desktop.')),
      open() {} };
  }
  const state = { profile: null, loaded: false, busy: false };
  const dot = h('span', { class: 'dot', 'data-state': 'syncing', 'aria-hidden': 'true', hidden: true });
  const status = h('span', { role: 'status', class: 'muted' });
  const folders = h('ul', { class: 'backup-folders' });
  const history = h('ol', { class: 'backup-history' });
  const restored = h('div', {});
  const urlField = h('input', { type: 'password', class: 'field', autocomplete: 'off', spellcheck: 'false',
    placeholder: 'URL assinada HTTPS' });
  const passwordField = h('input', { type: 'password', class: 'field', autocomplete: 'new-password',
    placeholder: 'Pelo menos 12 caracteres' });
  const alsoLocal = h('input', { type: 'checkbox' });
  const add = button('Adicionar pasta');
  const backupNow = button('Fazer backup agora', true);
  const restoreZip = button('Restaurar backup ZIP');
  const sendCloud = button('Enviar para R2', true);
  const restoreCloud = button('Restaurar do R2');
  const panel = h('section', { class: 'settings-section backup-settings' }, heading,
    h('p', { class: 'muted' },
      'Adicione discos, pendrives ou pastas sincronizadas pelo Google Drive, OneDrive, Dropbox e outros serviços.'),
    folders,
    h('div', { class: 'backup-controls' }, add, backupNow, restoreZip),
    h('details', { class: 'backup-r2' }, h('summary', {}, 'Cloudflare R2 criptografado'),
      h('p', { class: 'muted' },
        'Use uma URL PUT para enviar ou uma URL GET para restaurar. Guarde a senha de cada backup fora do app.'),
      h('label', {}, 'URL assinada do objeto', urlField),
      h('label', {}, 'Senha do backup', passwordField),
      h('label', { class: 'backup-check' }, alsoLocal, 'Criar as cópias locais também'),
      h('div', { class: 'backup-controls' }, sendCloud, restoreCloud)),
    h('p', { class: 'backup-message' }, dot, status),
    restored,
    h('details', { class: 'backup-r2' }, h('summary', {}, 'Histórico de backups'), history));

  const say = (text) => { status.textContent = text; };
  const buttons = () => [...panel.querySelectorAll('button')];
  const hasDestinations = () => (state.profile?.destinations?.length ?? 0) > 0;

  async function run(action) {
    if (state.busy) return;
    state.busy = true;
    panel.setAttribute('aria-busy', 'true');
    for (const b of buttons()) b.disabled = true;
    try {
      await action();
    } catch (error) {
      say(errorText(error));
    } finally {
      state.busy = false;
      panel.setAttribute('aria-busy', 'false');
      for (const b of buttons()) b.disabled = false;
      backupNow.disabled = !hasDestinations();
    }
  }

  function render(profile) {
    state.profile = profile;
    const destinations = Array.isArray(profile?.destinations) ? profile.destinations : [];
    folders.replaceChildren(...(destinations.length ? destinations.map((path) => {
      const remove = button('Remover destino');
      remove.addEventListener('click', () => run(async () => {
        render(await api.backupRemoveDestination(path));
        say('Destino removido da lista.');
      }));
      return h('li', {}, h('code', {}, String(path)), remove);
    }) : [h('li', { class: 'muted' }, 'Nenhum destino configurado.')]));
    const records = Array.isArray(profile?.history) ? profile.history : [];
    history.replaceChildren(...(records.length ? records.map((record) => h('li', {},
      h('time', {}, historyTime(record?.time)),
      h('ul', {}, (Array.isArray(record?.results) ? record.results : []).map((r) => h('li', {}, resultLine(r))))))
      : [h('li', { class: 'muted' }, 'Nenhuma execução registrada.')]));
    backupNow.disabled = state.busy || !hasDestinations();
  }

  const transfer = (on) => {
    dot.hidden = !on;
    bus.emit('backup:transfer', on);
  };

  async function prepare() {
    await flushes.flushNavigation?.();
    await flushes.flushBoardTasks?.();
    await flushes.flush?.();
    await Promise.all([flushes.flushTabSession?.(), flushes.flushLogs?.(), flushes.flushActivity?.()]);
    if (flushes.ws?.saveState === 'error' || flushes.ws?.dirty) throw new Error(UNSAVED);
  }

  async function backup(local, cloud) {
    say('Preparando backup do workspace…');
    await prepare();
    say(cloud ? 'Enviando backup para a nuvem…' : 'Gravando as cópias do backup…');
    transfer(true);
    let results;
    try {
      results = await api.backupRun(local, cloud);
    } finally {
      transfer(false);
    }
    say(backupSummary(results));
    render(await api.backupSettings());
  }

  async function restore(cloud) {
    say('Restaurando em um novo workspace…');
    if (cloud) transfer(true);
    let path;
    try {
      path = await api.backupRestore(cloud);
    } finally {
      if (cloud) transfer(false);
    }
    if (!path) {
      say('Restauração cancelada.');
      return;
    }
    say('Workspace restaurado.');
    const openRestored = button('Abrir workspace restaurado');
    openRestored.addEventListener('click', () => run(() => openWorkspace(path)));
    restored.replaceChildren(h('p', {}, String(path)), openRestored);
  }

  add.addEventListener('click', () => run(async () => {
    render(await api.backupAddDestination());
    say('Destinos atualizados.');
  }));
  backupNow.addEventListener('click', () => run(() => backup(true, null)));
  restoreZip.addEventListener('click', () => run(() => restore(null)));
  sendCloud.addEventListener('click', () => run(() => {
    const cloud = cloudRequest(urlField, passwordField);
    return backup(alsoLocal.checked, cloud);
  }));
  restoreCloud.addEventListener('click', () => run(() => restore(cloudRequest(urlField, passwordField))));

  return {
    panel,
    open() {
      if (state.loaded || state.busy) return;
      run(async () => {
        render(await api.backupSettings());
        state.loaded = true;
      });
    },
    state,
  };
}
