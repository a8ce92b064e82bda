// Synced groups: a group page in a dot folder at the workspace root, shown on other pages by instance cards
// that refer to it by sync id. The rules of members, references and instance geometry.
import { api } from './api.js';
import { parseBoard, uid } from './format.js';
import { blockBounds, validSyncId } from './groups.js';

export const SYNC_REFERENCE = 'vusk:sync:';
export const INVALID_REFERENCE = 'Referência de grupo sincronizado inválida.';
export const SYNCED_MEMBER_KINDS = new Set(['note', 'text', 'title', 'todo', 'quote', 'hex-color', 'code', 'board',
  'doc', 'image', 'image-frame', 'banner', 'frame', 'link', 'bookmark', 'button-mark', 'rectangle', 'divider', 'draw',
  'line']);
// Room around the members: the sides and bottom, and the card's header at the top.
export const syncedInsets = Object.freeze({ left: 12, right: 12, top: 42, bottom: 12 });

export function canSyncCards(cards) {
  return Array.isArray(cards) && cards.length > 0 && cards.every((c) => SYNCED_MEMBER_KINDS.has(c?.type));
}

export function syncedPath(syncId) {
  if (!validSyncId(syncId)) throw new Error(INVALID_REFERENCE);
  return [`.${syncId}`];
}

export async function readSyncedBoard(syncId) {
  const [folder] = syncedPath(syncId);
  return parseBoard(await api.readText(`${folder}/board.md`));
}

export function syncedMinimum(size) {
  const { left, right, top, bottom } = syncedInsets;
  return { w: Math.max(224, size.w + left + right + 2), h: Math.max(112, size.h + top + bottom + 2) };
}

// A new instance card of the group: at the point, or by default where its members would sit inside it.
export function syncedInstance(syncId, board, point) {
  const bounds = blockBounds((board?.cards || []).filter((c) => c.type !== 'arrow'));
  const at = point ?? { x: bounds.x - syncedInsets.left, y: bounds.y - syncedInsets.top };
  const size = syncedMinimum(bounds);
  return { id: uid('c'), type: 'synced', x: at.x, y: at.y, w: size.w, h: size.h,
    props: { syncId }, body: String(board?.title ?? '') };
}

// The sync id a pasted reference names, or null when it is no reference; an invalid id throws.
export function referencedSyncId(text) {
  const value = String(text ?? '').trim();
  if (!value.startsWith(SYNC_REFERENCE)) return null;
  const id = value.slice(SYNC_REFERENCE.length);
  if (!validSyncId(id)) throw new Error(INVALID_REFERENCE);
  return id;
}
