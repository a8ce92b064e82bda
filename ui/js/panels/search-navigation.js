// Following a chosen search hit or back-link to its page, card or document, and revealing a synced group's
// reference or a document of the open page. Used by the search and back-link windows.
import { api, searchLocation } from '../core/api.js';
import { bus } from '../core/bus.js';
import { parseBoard } from '../core/format.js';
import { toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { cardNode, centerOn, revealDocument, select } from '../canvas/canvas.js';
import { openDocModal } from '../dialogs/doc-editor.js';

const { ws } = workspace;
const SYNCED_FOLDER = /^\.(sync_[a-z0-9]{8})$/;

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

// What a hit's path is: 'topic', 'synced-page', 'synced-document', 'page', 'document' or 'other' (logs too).
export function classifyHit(path) {
  const location = searchLocation(path);
  const syncId = SYNCED_FOLDER.exec(String(path).split('/')[0] ?? '')?.[1] ?? null;
  if (location.kind === 'document' && location.topicId) return { ...location, kind: 'topic' };
  if (syncId && (location.kind === 'page' || location.kind === 'document')) {
    return { ...location, kind: `synced-${location.kind}`, syncId };
  }
  if (location.kind === 'page' || location.kind === 'document') return location;
  return { ...location, kind: 'other' };
}

// The card whose fenced block spans a line of the page text: { id, index } or null.
export function cardAtLine(text, line) {
  let found = null;
  parseBoard(text, (card, first, last, index) => {
    if (!found && line >= first && line <= last) found = { id: card.id, index };
  });
  return found;
}

async function openPageOf(path) {
  bus.emit('graph:close');
  if (!workspace.samePath(path, ws.path)) await workspace.openBoard(path, { existingOnly: true });
}

// Select and centre a card of the open page: by id, else by its position in the page.
function focusCard({ id, index } = {}) {
  const cards = (ws.board?.cards ?? []).filter((c) => c.type !== 'arrow');
  const card = cards.find((c) => c.id === id) ?? (Number.isInteger(index) ? ws.board?.cards?.[index] : null);
  if (!card) return false;
  select([card.id]);
  centerOn(card.id);
  return true;
}

export async function revealSyncedReference(syncId) {
  const holds = (cards) => (cards ?? []).find((c) => c.type === 'synced' && c.props?.syncId === syncId);
  let path = null;
  let card = holds(ws.board?.cards);
  if (card) path = [...ws.path];
  else {
    for (const page of await workspace.listBoards({ includeCards: true })) {
      card = holds(page.cards);
      if (card) {
        path = page.path;
        break;
      }
    }
  }
  if (!card) throw new Error('Nenhuma referência deste grupo está disponível nas páginas do workspace.');
  await openPageOf(path);
  focusCard({ id: card.id });
  return card;
}

// A document of the open page: its doc card shows it at the line or link when the card can; otherwise the editor.
export async function revealDocumentInPage({ topicId = null, path = '', line, linkIndex } = {}) {
  const folder = workspace.boardDir();
  const card = (ws.board?.cards ?? []).find((c) => c.type === 'doc' && (topicId ? c.props?.topicId === topicId
    : typeof c.props?.ref === 'string' && workspace.join(folder, c.props.ref) === path));
  const controller = card ? cardNode(card.id)?.ctrl : null;
  if (card) focusCard({ id: card.id });
  if (card && typeof controller?.reveal === 'function') {
    revealDocument(card.id, { line, linkIndex });
    return;
  }
  await openDocModal({ card, path: topicId ? `topics/${topicId}.md` : path, readonly: Boolean(ws.syncedDraft),
    linkIndex });
}

// The search hands every chosen hit here: { path, line, cardId? }.
export async function followSearchHit(hit) {
  const place = classifyHit(hit.path);
  try {
    if (place.kind === 'topic') {
      await revealDocumentInPage({ topicId: place.topicId, line: hit.line });
    } else if (place.kind === 'synced-page' || place.kind === 'synced-document') {
      await revealSyncedReference(place.syncId);
      if (place.kind === 'synced-document') await openDocModal({ path: hit.path, readonly: Boolean(ws.syncedDraft) });
    } else if (place.kind === 'page') {
      let target = hit.cardId ? { id: hit.cardId } : null;
      if (!target) target = cardAtLine(await api.readText(hit.path), hit.line);
      await openPageOf(place.board);
      if (target) focusCard(target);
    } else if (place.kind === 'document') {
      await openPageOf(place.board);
      await revealDocumentInPage({ path: hit.path, line: hit.line });
    } else {
      await openDocModal({ path: hit.path, readonly: true, title: place.name });
    }
  } catch (error) {
    toast(errorText(error), 'error');
  }
}

// A back-link record: a card ({ path: page path, cardId, cardIndex }) or a document ({ file, linkIndex });
// a plain { path: file path, … } is taken too.
export async function followBacklink(record) {
  const file = record.file ?? (Array.isArray(record.path) ? workspace.boardFile(record.path) : record.path);
  const link = { ...record, path: file };
  const place = classifyHit(link.path);
  try {
    if (place.kind === 'synced-page' || place.kind === 'synced-document') {
      await revealSyncedReference(place.syncId);
      if (place.kind === 'synced-document') {
        await openDocModal({ path: link.path, readonly: Boolean(ws.syncedDraft), linkIndex: link.linkIndex });
      }
      return;
    }
    if (place.kind === 'topic' || place.kind === 'document') {
      if (place.kind === 'document') await openPageOf(place.board);
      await revealDocumentInPage({ topicId: place.topicId ?? null, path: link.path, line: link.line,
        linkIndex: link.linkIndex });
      return;
    }
    await openPageOf(place.board);
    focusCard({ id: link.cardId, index: link.cardIndex });
  } catch (error) {
    toast(errorText(error), 'error');
  }
}
