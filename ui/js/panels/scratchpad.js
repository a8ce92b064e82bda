// The scratchpad: saved format models of the workspace. Saves the canvas selection as a model, inserts a
// model by a click or by dragging it onto the canvas, renames models and moves them to the trash.
import { api } from '../core/api.js';
import { bus } from '../core/bus.js';
import { parseBoard, serializeBoard } from '../core/format.js';
import { modelFolder, saveFormatModel, scratchpadDir, transferObjects } from '../core/objects.js';
import { runObjectOperation } from '../core/page-operations.js';
import { applyObjectColor } from '../core/colors.js';
import { cardType } from '../core/registry.js';
import { h, icon, toast } from '../core/util.js';
import { boardFile, samePath, splitPath, ws } from '../core/workspace.js';
import { screenToWorld, viewportCenterWorld } from '../canvas/camera.js';
import { select, selection } from '../canvas/canvas.js';
import { t } from '../i18n/i18n.js';

export const SCRATCHPAD_TYPE = 'application/x-brask-scratchpad';
export const MODELS_PER_PAGE = 18;
const SAMPLE_BOX = { w: 52, h: 38, fitW: 45, fitH: 32 };
const SAMPLE_LIMIT = 32;

let panel = null;
let dragged = null;

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));
const isArrow = (card) => card.type === 'arrow';
const modelPath = (name) => [...splitPath(scratchpadDir), name];

// The title a new model gets from the selection: "{count} blocos" for several cards.
export function defaultModelTitle(cards) {
  const objects = cards.filter((c) => !isArrow(c));
  if (!objects.length) return '';
  if (objects.length > 1) return t('{count} blocos', { count: objects.length });
  const [card] = objects;
  const source = String(card.props?.assetName || card.body || '');
  const line = source.split('\n')[0].trim().slice(0, 60);
  return line || cardType(card.type)?.label || t('Modelo do canvas');
}

export function blockCountLabel(cards) {
  const count = cards.filter((c) => !isArrow(c)).length;
  return count === 1 ? t('1 bloco') : t('{count} blocos', { count });
}

// Small tiles of the first 32 cards, scaled into a 52 × 38 box.
export function miniatureTiles(cards) {
  const objects = cards.filter((c) => !isArrow(c));
  if (!objects.length) return [];
  const x0 = Math.min(...objects.map((c) => c.x));
  const y0 = Math.min(...objects.map((c) => c.y));
  const w = Math.max(1, Math.max(...objects.map((c) => c.x + c.w)) - x0);
  const hgt = Math.max(1, Math.max(...objects.map((c) => c.y + c.h)) - y0);
  const scale = Math.min(SAMPLE_BOX.fitW / w, SAMPLE_BOX.fitH / hgt);
  const left = (SAMPLE_BOX.w - w * scale) / 2;
  const top = (SAMPLE_BOX.h - hgt * scale) / 2;
  return objects.slice(0, SAMPLE_LIMIT).map((c) => ({
    x: left + (c.x - x0) * scale, y: top + (c.y - y0) * scale,
    w: Math.max(2, c.w * scale), h: Math.max(2, c.h * scale), color: c.props?.color ?? '',
  }));
}

export async function listModels() {
  if (!await api.stat(scratchpadDir)) return [];
  const entries = (await api.list(scratchpadDir)).filter((e) => e.is_dir && modelFolder(e.name));
  return entries.sort((a, b) => (b.mtime || 0) - (a.mtime || 0) || a.name.localeCompare(b.name));
}

async function readModel(name) {
  const text = await api.readText(boardFile(modelPath(name)));
  return { name, text, board: parseBoard(text) };
}

// Copies every card of a model onto the open page; without a point, centred in the view.
export async function insertModel(name, model, point = null) {
  if (!modelFolder(name) || ws.syncedDraft || ws.objectBusy) return;
  const root = ws.root;
  const path = [...ws.path];
  try {
    const board = model ?? (await readModel(name)).board;
    const objects = board.cards.filter((c) => !isArrow(c));
    let at = point;
    if (!at) {
      const centre = viewportCenterWorld();
      const w = objects.length ? Math.max(...objects.map((c) => c.x + c.w)) - Math.min(...objects.map((c) => c.x)) : 0;
      const hgt = objects.length ? Math.max(...objects.map((c) => c.y + c.h)) - Math.min(...objects.map((c) => c.y)) : 0;
      at = { x: centre.x - w / 2, y: centre.y - hgt / 2 };
    }
    const ids = await transferObjects(modelPath(name), board.cards.map((c) => c.id), path, { copy: true, at });
    if (ws.root === root && samePath(ws.path, path)) select(ids, { includeGroup: false });
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

function renameModel(name, title) {
  return runObjectOperation(async () => {
    const file = boardFile(modelPath(name));
    const text = await api.readText(file);
    const board = parseBoard(text);
    board.title = title;
    await api.writeText(file, serializeBoard(board), text);
    return {};
  });
}

function trashModel(name) {
  return runObjectOperation(async () => {
    await api.trash(`${scratchpadDir}/${name}`);
    return {};
  });
}

export function toggleScratchpad(anchor) {
  if (panel?.alive()) {
    panel.close();
    return;
  }
  panel?.close();
  panel = openPanel(anchor);
}

export function closeScratchpad() {
  panel?.close();
}

function openPanel(anchor) {
  const root = ws.root;
  const state = { busy: false, page: 0, render: 0, closed: false };
  const title = t('Modelos salvos');
  const save = h('button', { type: 'button', class: 'primary' }, t('Salvar seleção'));
  const list = h('div', { class: 'scratchpad-list' });
  const status = h('p', { class: 'scratchpad-status muted small', role: 'status' });
  const pager = h('div', { class: 'scratchpad-pager' });
  const el = h('div', { class: 'scratchpad', role: 'dialog', 'aria-label': title, popover: 'manual' },
    h('div', { class: 'scratchpad-head' }, h('h2', {}, title), save), list, status, pager);
  document.body.append(el);
  el.showPopover?.();
  anchor?.setAttribute('aria-expanded', 'true');

  const alive = () => !state.closed && el.isConnected && ws.root === root;
  const place = () => {
    const rect = anchor?.getBoundingClientRect?.() ?? { right: 0, top: 8 };
    const left = Math.min(rect.right + 10, Math.max(8, innerWidth - el.offsetWidth - 8));
    const top = Math.max(8, Math.min(rect.top, innerHeight - el.offsetHeight - 8));
    Object.assign(el.style, { position: 'fixed', left: `${left}px`, top: `${top}px`, margin: '0' });
  };
  const selectedObjects = () => (ws.board?.cards ?? []).filter((c) => selection.has(c.id) && !isArrow(c));
  const updateSave = () => {
    save.disabled = state.busy || !selectedObjects().length;
  };

  async function action(run) {
    if (state.busy) return;
    state.busy = true;
    list.inert = true;
    updateSave();
    try {
      await run();
      state.busy = false;
      await render();
    } catch (error) {
      state.busy = false;
      await render();
      if (alive()) status.textContent = errorText(error);
    } finally {
      state.busy = false;
      list.inert = false;
      updateSave();
    }
  }

  async function render() {
    const ticket = ++state.render;
    status.textContent = t('Carregando…');
    let models;
    try {
      const entries = await listModels();
      const pages = Math.max(1, Math.ceil(entries.length / MODELS_PER_PAGE));
      state.page = Math.min(state.page, pages - 1);
      const shown = entries.slice(state.page * MODELS_PER_PAGE, (state.page + 1) * MODELS_PER_PAGE);
      models = { pages, rows: (await Promise.all(shown.map((e) => readModel(e.name).catch(() => null)))).filter(Boolean) };
    } catch (error) {
      if (ticket === state.render && alive()) status.textContent = errorText(error);
      return;
    }
    if (ticket !== state.render || !alive()) return;
    list.replaceChildren(...models.rows.map(modelRow));
    status.textContent = models.rows.length ? '' : t('Selecione blocos no canvas e salve um modelo.');
    pager.replaceChildren();
    if (models.pages > 1) {
      const go = (delta) => {
        state.page += delta;
        render();
      };
      pager.append(
        h('button', { type: 'button', disabled: state.page === 0, onClick: () => go(-1) }, t('Anterior')),
        h('span', {}, `${state.page + 1} / ${models.pages}`),
        h('button', { type: 'button', disabled: state.page >= models.pages - 1, onClick: () => go(1) }, t('Próxima')));
    }
    place();
  }

  function modelRow({ name, board }) {
    const preview = h('span', { class: 'scratchpad-preview', 'aria-hidden': 'true' },
      ...miniatureTiles(board.cards).map((tile) => {
        const sample = h('span', { class: 'card scratchpad-sample',
          style: { position: 'absolute', left: `${tile.x}px`, top: `${tile.y}px`, width: `${tile.w}px`, height: `${tile.h}px` } });
        applyObjectColor(sample, tile.color);
        return sample;
      }));
    const insert = h('button', { type: 'button', class: 'scratchpad-model', draggable: 'true',
      'aria-label': t('Inserir {name}', { name: board.title }) }, preview,
    h('span', { class: 'scratchpad-model-text' }, h('b', {}, board.title), h('small', {}, blockCountLabel(board.cards))));
    insert.addEventListener('click', () => insertModel(name, board));
    insert.addEventListener('dragstart', (event) => {
      dragged = { name, root: ws.root, board };
      event.dataTransfer.setData(SCRATCHPAD_TYPE, name);
      event.dataTransfer.effectAllowed = 'copy';
    });
    insert.addEventListener('dragend', () => {
      dragged = null;
    });
    const row = h('div', { class: 'scratchpad-row', dataset: { model: name } }, insert,
      h('button', { type: 'button', class: 'icon-btn', title: t('Renomear modelo'), 'aria-label': t('Renomear modelo'),
        html: icon('text', 16), onClick: () => startRename(row, name, board, insert) }),
      h('button', { type: 'button', class: 'icon-btn', title: t('Mover modelo para a lixeira'),
        'aria-label': t('Mover modelo para a lixeira'), html: icon('trash', 16),
        onClick: () => action(() => trashModel(name)) }));
    return row;
  }

  function startRename(row, name, board, insert) {
    if (state.busy) return;
    const field = h('input', { type: 'text', maxlength: '80', 'aria-label': t('Nome do modelo'), 'data-escape-local': '' });
    field.value = board.title;
    const form = h('form', { class: 'scratchpad-rename' }, field, h('button', { type: 'submit' }, t('Salvar')));
    const children = [...row.childNodes];
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const value = field.value.trim();
      if (!value) {
        field.focus();
        return;
      }
      action(() => renameModel(name, value));
    });
    field.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      row.replaceChildren(...children);
      insert.focus();
    });
    row.replaceChildren(form);
    field.focus();
    field.select();
  }

  save.addEventListener('click', () => {
    const cards = selectedObjects();
    const name = defaultModelTitle(cards);
    if (!name) return;
    const ids = [...selection];
    action(async () => {
      await saveFormatModel(ids, name);
      state.page = 0;
    });
  });

  const onKey = (event) => {
    if (event.key !== 'Escape' || event.target?.closest?.('.scratchpad-rename')) return;
    event.preventDefault();
    event.stopPropagation();
    close();
    anchor?.focus?.();
  };
  const onPointer = (event) => {
    if (el.contains(event.target) || anchor?.contains?.(event.target)) return;
    close();
  };
  const offSelection = bus.on('selection:changed', updateSave);
  const offOpened = bus.on('workspace:opened', () => close());
  document.addEventListener('keydown', onKey, true);
  document.addEventListener('pointerdown', onPointer, true);
  window.addEventListener('resize', place);

  function close() {
    if (state.closed) return;
    state.closed = true;
    offSelection();
    offOpened();
    document.removeEventListener('keydown', onKey, true);
    document.removeEventListener('pointerdown', onPointer, true);
    window.removeEventListener('resize', place);
    anchor?.setAttribute('aria-expanded', 'false');
    el.remove();
    if (panel?.el === el) panel = null;
  }

  updateSave();
  place();
  if (!save.disabled) save.focus();
  render();
  return { el, alive, close };
}

// The canvas accepts a model dragged from this workspace's panel and inserts it at the drop point.
export function initScratchpadDrop(viewport) {
  if (!viewport) return;
  const carries = (event) => [...(event.dataTransfer?.types ?? [])].includes(SCRATCHPAD_TYPE);
  viewport.addEventListener('dragover', (event) => {
    if (!dragged || dragged.root !== ws.root || !carries(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  viewport.addEventListener('drop', (event) => {
    if (!dragged || dragged.root !== ws.root || !carries(event)) return;
    const name = event.dataTransfer.getData(SCRATCHPAD_TYPE);
    if (name !== dragged.name) return;
    event.preventDefault();
    const { board } = dragged;
    dragged = null;
    insertModel(name, board, screenToWorld(event.clientX, event.clientY));
  });
}
