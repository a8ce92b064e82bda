// The window's block clipboard: copy and cut write a marker text to the system clipboard while the blocks stay
// in the workspace; paste turns the clipboard into blocks, images, colours, bookmarks or notes; duplication,
// the task below a task, and images from drops, pastes and the image tools.
import { api } from '../core/api.js';
import { bus } from '../core/bus.js';
import { normalizeHex } from '../core/colors.js';
import { serializeBoard, uid } from '../core/format.js';
import { remapGroup } from '../core/groups.js';
import { declareHooks } from '../core/hooks.js';
import { clipboardImagePng } from '../core/image-crop.js';
import { planTaskInsertion } from '../core/layout.js';
import { cardType } from '../core/registry.js';
import { toast, writeClipboardText } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { menu, isModalOpen } from '../dialogs/modal.js';
import * as camera from './camera.js';
import { createCard, gestureHooks, snapToGrid } from './gestures.js';
import { selection, state } from './canvas-state.js';

const { ws } = workspace;

export const OBJECTS_MARKER = 'vusk:objetos:';
export const SYNC_MARKER = 'vusk:sync:';
export const DUPLICATE_OFFSET = 24;
export const IMAGE_KINDS = new Set(['image', 'image-frame', 'banner']);
// Text writes of a page are capped at 64 MiB; a paste that would pass it could never be saved.
export const PAGE_WRITE_CAP = 64 * 1024 * 1024;
const SYNC_ID = /^sync_[a-z0-9]{8}$/;
const UNMEASURED = { w: 288, h: 192 };
const TEXT_FIELD = 'input:not([type=checkbox]):not([type=radio]):not([type=button]), textarea, select, ' +
  '[contenteditable="true"], [contenteditable=""]';

// Work served by other modules: the objects service (moves and copies between pages, folder aliases,
// synced groups) and the image gallery. An empty entry leaves its feature out.
export const clipboardHooks = declareHooks('clipboardHooks', {
  transferObjects: null, // (sourcePath, ids, targetPath, {copy, at}) → ids of the placed cards
  folderAlias: null, // (card, pagePath) → card
  pasteSyncedGroup: null, // (syncId, pagePath, point) → ids
  openImageGallery: null, // ({framed}) → {files} | {card: {src, assetName, natural}} | null
});

// The renderer's entry points, handed over by the canvas.
let view = null;

// The one remembered copy or cut of this window, or null.
export let clipboard = null;

function forget(entry) {
  if (!entry || clipboard === entry) {
    clipboard = null;
    view?.markSelection();
  }
}

const cards = () => ws.board?.cards || [];
const findCard = (id) => workspace.findCard(id);
const isLocked = (card) => card?.props?.locked === 'true';
const errorText = (error) => error?.message ?? String(error);
const gridStep = () => Number(ws.settings?.grid) || 24;
const gridSnap = (v) => (ws.settings?.snap !== false ? snapToGrid(v, gridStep()) : v);

// The ids of a pending cut taken from the open page, faded on the canvas.
export function pendingCutIds() {
  if (!clipboard?.cut || !ws.board) return new Set();
  if (clipboard.boardId !== (ws.board.id ?? '') || !workspace.samePath(clipboard.path, ws.path || [])) return new Set();
  return new Set(clipboard.ids);
}

export function pastePoint() {
  const c = camera.viewportCenterWorld();
  return { x: gridSnap(c.x), y: gridSnap(c.y) };
}

function inTextField(target) {
  return typeof Element !== 'undefined' && target instanceof Element && Boolean(target.closest(TEXT_FIELD));
}

function hasTextSelection() {
  const s = document.getSelection?.();
  return Boolean(s && s.rangeCount > 0 && !s.isCollapsed && String(s).length > 0);
}

const inGraphView = () => document.getElementById('app')?.dataset.view === 'graph';
const dialogOpen = () => isModalOpen() || Boolean(document.querySelector('.modal-back'));

// ---- copy and cut ----

// Writes the marker to the event's clipboard data (or the system clipboard); false when it did not get there.
async function writeMarker(marker, event) {
  if (event?.clipboardData) {
    event.preventDefault();
    try {
      event.clipboardData.setData('text/plain', marker);
      return event.clipboardData.getData('text/plain') === marker;
    } catch {
      return false;
    }
  }
  try {
    await writeClipboardText(marker);
    return true;
  } catch {
    return false;
  }
}

// What stood on the system clipboard when the marker could not be written, when the page may read it.
async function systemText() {
  try {
    return (await navigator.clipboard?.readText?.())?.trim() ?? null;
  } catch {
    return null;
  }
}

async function announceCopy(entry, written, success) {
  if (written) {
    toast(success);
    return;
  }
  // The blocks stay remembered: the next paste of the text that stood there still gives them.
  entry.unwritten = true;
  entry.standing = await systemText();
  toast('Copiado nesta janela; a área de transferência do sistema recusou o texto.', 'error');
}

export async function setClipboard(cut = false, event = null) {
  if (!selection.size || !ws.board || ws.objectBusy || ws.syncedDraft) return;
  const chosen = [...selection].map(findCard).filter(Boolean);
  if (!chosen.length) return;
  if (cut && chosen.some(isLocked)) {
    event?.preventDefault();
    toast('Destrave os objetos antes de recortá-los.', 'error');
    return;
  }
  if (!cut && chosen.length === 1 && chosen[0].type === 'synced') {
    await copySyncedReference(chosen[0], event);
    return;
  }
  const marker = OBJECTS_MARKER + uid('clip');
  const entry = { cut, marker, boardId: ws.board.id ?? '', path: [...(ws.path || [])], ids: chosen.map((c) => c.id) };
  clipboard = entry;
  const pending = writeMarker(marker, event);
  view?.markSelection();
  await announceCopy(entry, await pending, cut ? 'Recortado. Cole na página de destino.' : 'Copiado.');
}

export async function copySyncedReference(card, event = null) {
  const syncId = card?.props?.syncId;
  if (!SYNC_ID.test(syncId ?? '')) return;
  const marker = SYNC_MARKER + syncId;
  const entry = { syncId, marker };
  clipboard = entry;
  const pending = writeMarker(marker, event);
  view?.markSelection();
  await announceCopy(entry, await pending, 'Referência copiada.');
}

const hasImageSource = (card) => IMAGE_KINDS.has(card?.type) && Boolean(card.props?.src);

const browserImageCopy = () => typeof ClipboardItem === 'function' && typeof navigator.clipboard?.write === 'function';
const nativeImageCopy = () => typeof api.copyImage === 'function';

// Copying an image needs a way to put an image on the system clipboard.
export function canCopyImage() {
  return nativeImageCopy() || browserImageCopy();
}

export async function copyCardImage(card) {
  if (!card?.props?.src || ws.objectBusy) return;
  if (!canCopyImage()) {
    toast('A área de transferência não aceita imagens neste ambiente.', 'error');
    return;
  }
  const before = clipboard;
  try {
    const source = await workspace.readAssetImage(card.props.src);
    const png = await clipboardImagePng(source, card.props.crop);
    if (nativeImageCopy()) await api.copyImage(png);
    else await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
    if (clipboard === before) forget(before);
    toast('Imagem copiada.');
  } catch (error) {
    toast(`Não foi possível copiar a imagem. ${errorText(error)}`, 'error');
  }
}

function onCopyOrCut(event, cut) {
  if (inGraphView() || inTextField(event.target) || dialogOpen() || hasTextSelection()) return;
  if (!cut && selection.size === 1 && !ws.objectBusy && canCopyImage()) {
    const card = findCard([...selection][0]);
    if (hasImageSource(card)) {
      event.preventDefault();
      copyCardImage(card);
      return;
    }
  }
  setClipboard(cut, event);
}

// ---- paste ----

// What a pasted text becomes: {kind: 'hex-color' | 'bookmark' | 'note' | 'marker' | 'none', ...}.
export function classifyPastedText(raw) {
  const text = String(raw ?? '').trim();
  if (!text) return { kind: 'none' };
  if (text.startsWith(OBJECTS_MARKER) || text.startsWith(SYNC_MARKER)) return { kind: 'marker' };
  const hex = normalizeHex(text);
  if (hex) return { kind: 'hex-color', body: hex };
  if (/^https?:\/\/\S+$/i.test(text)) {
    let url = null;
    try {
      url = new URL(text);
    } catch {
      url = null;
    }
    if (url && url.hostname && !url.username && !url.password) return { kind: 'bookmark', body: url.hostname, url: text };
  }
  return { kind: 'note', body: text };
}

function utf8Length(text) {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c < 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

export function exceedsPageCap(pageBytes, text) {
  return pageBytes + utf8Length(text) > PAGE_WRITE_CAP;
}

async function pasteText(text) {
  const found = classifyPastedText(text);
  if (found.kind === 'none' || found.kind === 'marker') return;
  if (found.kind === 'note' && exceedsPageCap(utf8Length(serializeBoard(ws.board)), found.body)) {
    toast('O texto colado é grande demais para esta página.', 'error');
    return;
  }
  const at = pastePoint();
  try {
    if (found.kind === 'hex-color') {
      await createCard('hex-color', at, { body: found.body, edit: false });
    } else if (found.kind === 'bookmark') {
      const props = { url: found.url, bookmarkPending: '1', previewRevision: uid('pv') };
      const card = await createCard('bookmark', at, { body: found.body, props, edit: false });
      if (card) workspace.flush();
    } else {
      await createCard('note', at, { body: found.body, edit: false });
    }
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

// The remembered blocks answer a paste of their own marker, of an empty clipboard, of a blocks marker over a
// synced reference, and of the text that stood on the system clipboard when the marker could not be written.
export function pasteTakesClipboard(entry, text, hasImages) {
  if (!entry) return false;
  if (text === entry.marker || (!text && !hasImages)) return true;
  if (entry.syncId && text.startsWith(OBJECTS_MARKER)) return true;
  return Boolean(entry.unwritten && entry.standing !== null && entry.standing !== undefined && text === entry.standing);
}

function onPaste(event) {
  if (event.defaultPrevented || inTextField(event.target) || !ws.board || ws.objectBusy) return;
  if (inGraphView() || dialogOpen()) return;
  const data = event.clipboardData;
  const fromShell = workspace.shellClipboardImages(data);
  if (fromShell) {
    event.preventDefault();
    fromShell.then((files) => {
      if (ws.board && !ws.objectBusy) takePaste(null, files, '');
    }, (error) => toast(errorText(error), 'error'));
    return;
  }
  takePaste(event, workspace.clipboardImages(data), String(data?.getData?.('text/plain') ?? '').trim());
}

// What a paste brings, once its images and text are known. `event` is null when the paste was already
// taken while the shell read the clipboard.
function takePaste(event, files, text) {
  if (files.length && selection.size === 1 && state.tool === 'select') {
    const card = findCard([...selection][0]);
    if (card?.type === 'doc' && view?.cardNode(card.id)?.ctrl.pasteImages?.(files)) {
      event?.preventDefault();
      return;
    }
  }
  if (!ws.syncedDraft && text.startsWith(SYNC_MARKER)) {
    event?.preventDefault();
    const syncId = text.slice(SYNC_MARKER.length);
    if (SYNC_ID.test(syncId)) pasteObjects(ws.path, pastePoint(), { syncId, marker: text });
    else toast('Referência de grupo sincronizado inválida.', 'error');
    return;
  }
  if (!ws.syncedDraft && pasteTakesClipboard(clipboard, text, files.length > 0)) {
    event?.preventDefault();
    pasteObjects(ws.path, pastePoint());
    return;
  }
  if (files.length) {
    event?.preventDefault();
    addImageFiles(files, pastePoint());
    return;
  }
  if (!text || text.startsWith(OBJECTS_MARKER) || text.startsWith(SYNC_MARKER)) return;
  event?.preventDefault();
  pasteText(text);
}

// The remembered page when it is still there (with no id or the same id), else the page holding that id.
async function sourcePageOf(entry) {
  if (ws.board && workspace.samePath(entry.path, ws.path || []) && (ws.board.id ?? '') === entry.boardId) {
    return entry.path;
  }
  try {
    const info = await workspace.readBoardInfo(entry.path);
    if (!info.id || info.id === entry.boardId) return entry.path;
  } catch {
    // Gone or unreadable: look for the id below.
  }
  if (entry.boardId) {
    const found = (await workspace.listBoards()).find((page) => page.id === entry.boardId);
    if (found) return found.path;
  }
  throw new Error('A página de origem não está disponível.');
}

export async function pasteObjects(path = ws.path, point = pastePoint(), entry = clipboard) {
  if (!entry || ws.objectBusy || ws.syncedDraft) return;
  const target = [...(path || [])];
  try {
    let ids;
    if (entry.syncId) {
      if (!clipboardHooks.pasteSyncedGroup) throw new Error('Referência de grupo sincronizado inválida.');
      ids = await clipboardHooks.pasteSyncedGroup(entry.syncId, target, point);
    } else {
      const source = await sourcePageOf(entry);
      ids = await transfer(source, entry, target, point);
      if (entry.cut && clipboard === entry) clipboard = null;
    }
    if (ws.board && workspace.samePath(target, ws.path || [])) {
      view?.renderBoard();
      view?.select(ids || [], { includeGroup: false });
    } else {
      view?.markSelection();
      toast('Colado na página.');
    }
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

// Copies or moves the remembered blocks through the objects service; while it is not there, the blocks can
// be pasted on the page they came from when it is the open page.
async function transfer(source, entry, target, point) {
  if (clipboardHooks.transferObjects) {
    return clipboardHooks.transferObjects(source, entry.ids, target, { copy: !entry.cut, at: point });
  }
  const here = ws.path || [];
  if (!workspace.samePath(source, here) || !workspace.samePath(target, here)) {
    throw new Error('Mover cartões para outra página ainda não está disponível.');
  }
  const chosen = entry.ids.map(findCard).filter(Boolean);
  if (!chosen.length) throw new Error('Selecione ao menos um objeto do canvas.');
  const placed = chosen.filter((c) => c.type !== 'arrow');
  const dx = point ? point.x - Math.min(...placed.map((c) => c.x)) : 0;
  const dy = point ? point.y - Math.min(...placed.map((c) => c.y)) : 0;
  if (entry.cut) {
    if (chosen.some(isLocked)) throw new Error('Destrave os objetos antes de movê-los para outra posição.');
    for (const c of placed) {
      c.x += dx;
      c.y += dy;
    }
    workspace.commit('mover');
    return chosen.map((c) => c.id);
  }
  const copies = copyCards(chosen, (c) => ({ x: c.x + dx, y: c.y + dy }));
  workspace.commit('colar');
  return copies.map((c) => c.id);
}

// ---- duplication ----

// Deep copies of `sources` at `placeOf(card)`, with group and contact ids renumbered consistently, added at the
// end of the page; arrows of the page whose two ends were copied are copied between the copies. Returns the
// copies, then the copied arrows.
export function copyCards(sources, placeOf, { list = cards(), add = (card) => workspace.addCard(card, { preservePageBorder: true }) } = {}) {
  const idMap = new Map();
  const drafts = sources.filter((c) => c.type !== 'arrow').map((card) => {
    const { id, ...rest } = structuredClone(card);
    const at = placeOf(card);
    const copy = { ...rest, x: at.x, y: at.y };
    copy.props = { ...(copy.props || {}) };
    delete copy.props.createdAt;
    return { id, copy };
  });
  const groups = new Map();
  const remapped = drafts.map((d) => remapGroup(d.copy, groups));
  const copies = remapped.map((copy, i) => {
    const added = add(copy);
    idMap.set(drafts[i].id, added.id);
    return added;
  });
  const arrows = [];
  for (const arrow of list.filter((c) => c.type === 'arrow')) {
    const from = idMap.get(arrow.props?.from);
    const to = idMap.get(arrow.props?.to);
    if (!from || !to) continue;
    const { id: _id, ...rest } = structuredClone(arrow);
    rest.props = { ...(rest.props || {}), from, to };
    delete rest.props.createdAt;
    arrows.push(add(rest));
  }
  return [...copies, ...arrows];
}

// The order and places of a duplication: tasks first by height, each without a group going right below itself
// (pushing its column down, earlier copies included); every other card 24 right and 24 down.
export function planDuplication(selected, list) {
  const tasks = selected.filter((c) => c.type === 'todo').sort((a, b) => a.y - b.y);
  const others = selected.filter((c) => c.type !== 'todo' && c.type !== 'arrow');
  const board = list.map((c) => ({ ...c }));
  const byId = new Map(board.map((c) => [c.id, c]));
  const places = new Map();
  const moves = new Map();
  for (const task of tasks) {
    const live = byId.get(task.id) ?? task;
    if (task.props?.groupId) {
      places.set(task.id, { x: live.x + DUPLICATE_OFFSET, y: live.y + DUPLICATE_OFFSET });
      continue;
    }
    const plan = planTaskInsertion(live, board);
    for (const m of plan.moves) {
      m.card.y = m.y;
      moves.set(m.card.id, m.y);
    }
    places.set(task.id, { x: plan.x, y: plan.y });
    board.push({ ...live, id: `\u0001copy-${task.id}`, x: plan.x, y: plan.y });
  }
  for (const card of others) {
    const live = byId.get(card.id) ?? card;
    places.set(card.id, { x: live.x + DUPLICATE_OFFSET, y: live.y + DUPLICATE_OFFSET });
  }
  return { order: [...tasks, ...others], places, moves };
}

// Owned sub-page cards become shortcuts before they are copied; the copy happens only if nothing changed
// meanwhile. Without the alias step they are left out, so no two cards own one folder.
async function prepareAliases(order) {
  const owned = (c) => c.type === 'board' && c.props?.ref && !c.props?.target;
  if (!order.some(owned)) return order;
  if (!clipboardHooks.folderAlias) return order.filter((c) => !owned(c));
  const page = ws.board?.id;
  const path = [...(ws.path || [])];
  const prepared = await Promise.all(order.map((c) => clipboardHooks.folderAlias(c, path)));
  if (ws.board?.id !== page || !workspace.samePath(path, ws.path || []) || ws.objectBusy) return null;
  if (!order.every((c) => findCard(c.id) === c)) return null;
  return prepared.map((copy, i) => ({ ...copy, id: order[i].id }));
}

// Runs duplication steps 3 to 6 for `sources` placed by `placeOf`; `beforeCommit` applies column moves.
export async function duplicateCards(sources, placeOf, { beforeCommit } = {}) {
  let prepared;
  try {
    prepared = await prepareAliases(sources);
  } catch (error) {
    toast(errorText(error), 'error');
    return [];
  }
  if (!prepared || !prepared.length) return [];
  const originals = new Map(sources.map((c) => [c.id, c]));
  const copies = copyCards(prepared, (c) => placeOf(originals.get(c.id) ?? c));
  beforeCommit?.();
  // The commit redraws the page; the copies are selected right after it, so the selection bar is not
  // measured and placed once more for the originals in between.
  selection.clear();
  workspace.commit('duplicar');
  view?.select(copies.map((c) => c.id), { includeGroup: false });
  return copies;
}

export async function duplicateSelection() {
  if (!ws.board || ws.objectBusy || !selection.size) return [];
  const byId = new Map(cards().map((c) => [c.id, c]));
  const selected = [...selection].map((id) => byId.get(id)).filter(Boolean);
  const { order, places, moves } = planDuplication(selected, cards());
  if (!order.length) return [];
  const page = ws.board.id;
  return duplicateCards(order, (c) => places.get(c.id), {
    beforeCommit: () => {
      if (ws.board?.id !== page) return;
      for (const [id, y] of moves) {
        const card = findCard(id);
        if (card) card.y = y;
      }
    },
  });
}

// ---- a task below a task ----

export function insertTaskAfter(cardId) {
  const id = cardId ?? (selection.size === 1 ? [...selection][0] : null);
  const source = id ? findCard(id) : null;
  if (!source || source.type !== 'todo' || !ws.board || ws.objectBusy) return null;
  const plan = planTaskInsertion(source, cards());
  const props = source.props?.color ? { color: source.props.color } : {};
  const task = workspace.addCard({ type: 'todo', x: plan.x, y: plan.y, w: source.w, h: source.h, props, body: '' });
  for (const m of plan.moves) m.card.y = m.y;
  workspace.commit('inserir tarefa abaixo');
  view?.renderBoard();
  view?.select([task.id], { includeGroup: false });
  const r = document.getElementById('viewport')?.getBoundingClientRect?.();
  if (r) {
    const top = task.y * camera.view.zoom + camera.view.y;
    const bottom = (task.y + task.h) * camera.view.zoom + camera.view.y;
    if (top < 0 || bottom > r.height) camera.revealRect(task, { position: 'center' });
  }
  setTimeout(() => view?.cardNode(task.id)?.ctrl.edit?.(), 30);
  return task;
}

// ---- images ----

// The card box of an image of natural size `natural` placed at `point`.
export function placeImage(natural, point, { type = 'image', center = false, snap = (v) => v, minSize } = {}) {
  const allowance = type === 'image-frame' ? 18 : 0;
  const min = minSize ?? cardType(type)?.minSize ?? { w: 48, h: 48 };
  const iw = Math.min(360, natural.w);
  const w = type === 'image-frame' ? Math.max(min.w, iw + allowance) : iw;
  const height = Math.max(min.h, Math.round((iw / natural.w) * natural.h) + allowance);
  const x = center ? point.x - w / 2 : point.x;
  const y = center ? point.y - height / 2 : point.y;
  return { x: snap(x), y: snap(y), w, h: height };
}

function imageSize(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => (img.naturalWidth > 0 ? resolve({ w: img.naturalWidth, h: img.naturalHeight }) : reject(new Error('imagem vazia')));
    img.onerror = () => reject(new Error('imagem ilegível'));
    img.src = url;
  });
}

async function measureImage(file, reference) {
  if (workspace.isJpegXL(file)) {
    const asset = await workspace.acquireBannerAsset(reference);
    try {
      return await imageSize(asset.url);
    } finally {
      asset.release();
    }
  }
  const url = URL.createObjectURL(file);
  try {
    return await imageSize(url);
  } catch {
    return UNMEASURED;
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function addImageFiles(files, point, { center = false, type = 'image' } = {}) {
  const images = [...(files || [])].filter(workspace.isImageFile);
  if (!images.length || !ws.board) return Promise.resolve(null);
  const page = ws.board.id;
  const path = [...(ws.path || [])];
  const still = () => ws.board?.id === page && workspace.samePath(path, ws.path || []);
  return workspace.trackBoardTask((async () => {
    let offset = 0;
    let last = null;
    for (const file of images) {
      try {
        const src = await workspace.saveAsset(file);
        const natural = await measureImage(file, src);
        if (!still()) return null;
        const at = { x: point.x + offset, y: point.y + offset };
        offset += gridStep();
        const box = placeImage(natural, at, { type, center, snap: gridSnap });
        const props = { src };
        if (file.name) props.assetName = String(file.name);
        last = workspace.addCard({ type, ...box, props, body: '' });
      } catch (error) {
        toast(`Falha ao salvar imagem: ${errorText(error)}`, 'error');
        workspace.log('error', `imagem: ${errorText(error)}`);
      }
    }
    if (last && still()) {
      workspace.commit('imagem');
      view?.renderBoard();
      view?.select([last.id], { includeGroup: false });
    }
    return last;
  })());
}

// Until the image gallery is there, the tools offer the system's file chooser.
function chooseImageFiles() {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'image/*,.jxl';
    input.multiple = true;
    input.addEventListener('change', () => resolve({ files: [...(input.files || [])] }), { once: true });
    input.addEventListener('cancel', () => resolve(null), { once: true });
    input.click();
  });
}

async function runImageTool(framed) {
  if (!ws.board || ws.objectBusy) return;
  view?.setTool('select');
  const page = ws.board.id;
  const type = framed ? 'image-frame' : 'image';
  try {
    const chosen = clipboardHooks.openImageGallery
      ? await clipboardHooks.openImageGallery({ framed })
      : await chooseImageFiles();
    if (!chosen || ws.board?.id !== page) return;
    const center = camera.viewportCenterWorld();
    if (chosen.files?.length) {
      await addImageFiles(chosen.files, center, { center: true, type });
      return;
    }
    if (chosen.card?.src) {
      await workspace.trackBoardTask((async () => {
        if (ws.board?.id !== page) return;
        const box = placeImage(chosen.card.natural ?? UNMEASURED, center, { type, center: true, snap: gridSnap });
        const props = { src: chosen.card.src };
        if (chosen.card.assetName) props.assetName = chosen.card.assetName;
        const card = workspace.addCard({ type, ...box, props, body: '' });
        workspace.commit('inserir imagem do acervo');
        view?.renderBoard();
        view?.select([card.id], { includeGroup: false });
      })());
    }
  } catch (error) {
    toast(`Não foi possível inserir a imagem: ${errorText(error)}`, 'error');
  }
}

export const imageTool = { run: () => runImageTool(false), runFramed: () => runImageTool(true) };

// ---- drops and the paste menu ----

const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');

function onViewportDragOver(event) {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = ws.board && !ws.objectBusy ? 'copy' : 'none';
}

function onViewportDrop(event) {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.stopPropagation();
  if (!ws.board || ws.objectBusy) return;
  const p = camera.screenToWorld(event.clientX, event.clientY);
  addImageFiles(event.dataTransfer.files, { x: gridSnap(p.x), y: gridSnap(p.y) });
}

// Elsewhere a file drop is swallowed, so the web view never navigates to the dropped file.
function onWindowDragOver(event) {
  if (!carriesFiles(event) || event.defaultPrevented) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'none';
}

function onWindowDrop(event) {
  if (carriesFiles(event)) event.preventDefault();
}

export function openPasteMenu(event) {
  if (!ws.board || ws.objectBusy || ws.syncedDraft || !clipboard) return;
  const p = camera.screenToWorld(event.clientX, event.clientY);
  const at = { x: gridSnap(p.x), y: gridSnap(p.y) };
  menu(null, [{ label: 'Colar aqui', hint: 'Ctrl+V', icon: 'copy', run: () => pasteObjects(ws.path, at) }],
    { point: { x: event.clientX, y: event.clientY } });
}

// WebKit fires copy, cut and paste on a page without a text field only when the "before" events are cancelled.
function allowClipboardEvent(event) {
  if (!inTextField(event.target) && !hasTextSelection()) event.preventDefault();
}

export function installBlockClipboard(canvasView, viewport) {
  view = canvasView;
  window.addEventListener('beforecopy', allowClipboardEvent);
  window.addEventListener('beforecut', allowClipboardEvent);
  window.addEventListener('beforepaste', allowClipboardEvent);
  window.addEventListener('copy', (event) => onCopyOrCut(event, false));
  window.addEventListener('cut', (event) => onCopyOrCut(event, true));
  window.addEventListener('paste', onPaste);
  viewport.addEventListener('dragover', onViewportDragOver);
  viewport.addEventListener('drop', onViewportDrop);
  window.addEventListener('dragover', onWindowDragOver);
  window.addEventListener('drop', onWindowDrop);
  gestureHooks.openPasteMenu = openPasteMenu;
  gestureHooks.duplicateCards = duplicateCards;
  bus.on('canvas:insert-task', (id) => insertTaskAfter(id));
}
