// The save status in the top bar: the dot, its title and the legend that explains each colour.
import * as workspace from '../core/workspace.js';
import { $, h } from '../core/util.js';
import { closeMenu } from '../dialogs/modal.js';
import { t } from '../i18n/i18n.js';

const { ws } = workspace;

// A backup or cloud transfer in progress shows as syncing.
const status = { transfer: false };

export function saveStates() {
  return [
    { id: 'saved', colour: t('Verde'), label: t('Salvo'), help: t('Todas as alterações da página foram salvas.') },
    { id: 'saving', colour: t('Amarelo'), label: t('Salvando'), help: t('O app está gravando as alterações.') },
    { id: 'pending', colour: t('Cinza'), label: t('Pendente'), help: t('A página tem alterações ainda não salvas.') },
    { id: 'error', colour: t('Vermelho'), label: t('Erro ao salvar'),
      help: t('O app tentou gravar as alterações e encontrou um erro.') },
    { id: 'syncing', colour: t('Roxo'), label: t('Sincronizando'),
      help: t('O app está fazendo backup ou transferindo dados da nuvem.') },
  ];
}

// {state, detail} shown by the save status for the model's state.
export function shownSaveState({ saveState, saveError, syncedDraft, transfer }) {
  const labels = Object.fromEntries(saveStates().map((s) => [s.id, s.label]));
  if (syncedDraft) return { state: 'pending', detail: t('Rascunho do grupo sincronizado') };
  if (transfer && saveState !== 'error') return { state: 'syncing', detail: labels.syncing };
  if (saveState === 'error') return { state: 'error', detail: saveError || labels.error };
  const known = labels[saveState] ? saveState : 'saved';
  return { state: known, detail: labels[known] };
}

export function setTransfer(running) {
  status.transfer = Boolean(running);
  renderSaveState();
}

export function renderSaveState() {
  const el = $('#save-state');
  if (!el) return;
  const shown = shownSaveState({ saveState: ws.saveState, saveError: ws.saveError, syncedDraft: ws.syncedDraft,
    transfer: status.transfer });
  el.dataset.state = shown.state;
  el.title = shown.detail;
  el.setAttribute('aria-description', shown.detail);
  const legend = $('#save-status-popover');
  if (legend) fillLegend(legend, shown);
}

function fillLegend(legend, shown) {
  legend.replaceChildren(h('p', { class: 'save-detail' }, shown.detail),
    ...saveStates().map((s) => h('div', { class: `save-legend-row${s.id === shown.state ? ' current' : ''}`, 'data-state': s.id },
      h('span', { class: 'save-dot' }), h('b', {}, `${s.colour} · ${s.label}`), h('small', {}, s.help))));
}

export function toggleSaveLegend(anchor) {
  const open = $('#save-status-popover');
  if (open) {
    open.remove();
    return;
  }
  closeMenu();
  const legend = h('div', { id: 'save-status-popover', class: 'save-legend', role: 'dialog', 'aria-label': 'Legenda de status' });
  fillLegend(legend, shownSaveState({ saveState: ws.saveState, saveError: ws.saveError, syncedDraft: ws.syncedDraft,
    transfer: status.transfer }));
  const r = anchor.getBoundingClientRect();
  Object.assign(legend.style, { position: 'fixed', top: `${r.bottom + 7}px`,
    right: `${Math.max(8, window.innerWidth - r.right)}px` });
  ($('#overlay-root') ?? document.body).append(legend);
  const close = (e) => {
    if (e.type === 'keydown' && e.key !== 'Escape') return;
    if (e.type === 'pointerdown' && (legend.contains(e.target) || anchor.contains(e.target))) return;
    legend.remove();
    window.removeEventListener('keydown', close, true);
    window.removeEventListener('pointerdown', close, true);
    if (e.type === 'keydown') anchor.focus();
  };
  window.addEventListener('keydown', close, true);
  window.addEventListener('pointerdown', close, true);
}
