// The selection bar's, the clipboard's and the bookmark cards' entries served by the workspace objects
// service: moves and copies between pages, the trash, synced groups, stored previews and site icons.
import { provideBookmarkStore } from '../cards/bookmark.js';
import {
  canTrash, createSyncedGroup, detachSyncedGroup, folderAlias, loadButtonMarkIcon, pasteSyncedGroup,
  readBookmarkPreview, saveBookmarkPreview, transferObjects,
} from '../core/objects.js';
import { canSyncCards } from '../core/synced-blocks.js';
import { ws } from '../core/workspace.js';
import { clipboardHooks } from './block-clipboard.js';
import { selBarHooks } from './selection-bar.js';

const here = () => [...(ws.path || [])];
const source = () => ({ path: here(), root: ws.root, boardId: ws.board?.id ?? '' });

// A frame becomes a group of the cards inside it; the caller copies the instance's reference.
async function makeSyncedReference(frame) {
  const ids = await createSyncedGroup(here(), [frame.id]);
  const instance = ids.map((id) => ws.board?.cards.find((c) => c.id === id)).find(Boolean);
  return { ids, syncId: instance?.props?.syncId ?? '' };
}

export function installObjectActions() {
  Object.assign(selBarHooks, {
    // The move dialog loads on first use: the first page never shows it.
    openMoveDialog: (cards) => import('../dialogs/object-dialogs.js').then((m) => m.openMoveDialog(here(), cards)),
    canTrash,
    canSyncCards,
    createSyncedGroup: (cards) => createSyncedGroup(here(), cards.map((c) => c.id)),
    detachSynced: (card) => detachSyncedGroup(here(), card.id),
    makeSyncedReference,
    loadSiteIcon: (card, { replace = false } = {}) =>
      loadButtonMarkIcon({ ...source(), id: card.id }, card.props?.url ?? '', { replace }),
  });
  Object.assign(clipboardHooks, {
    transferObjects,
    folderAlias,
    pasteSyncedGroup: (syncId, path, point) => pasteSyncedGroup(path, syncId, point ?? null),
  });
  provideBookmarkStore({ readBookmarkPreview, saveBookmarkPreview });
}
