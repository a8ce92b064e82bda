// Links inside cards: outside addresses open through the shell opener, page links are followed from the open
// page. A page-link service registered with provideLinkFollower (the one with the page chooser) takes over
// from the plain resolution here.
import { api } from '../core/api.js';
import { bus } from '../core/bus.js';
import { toast } from '../core/util.js';
import { menu } from '../dialogs/modal.js';
import * as workspace from '../core/workspace.js';
import { createPageResolver } from '../core/page-references.js';

const { ws } = workspace;
let follower = null;

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

export function provideLinkFollower(follow) {
  follower = typeof follow === 'function' ? follow : null;
}

function openExisting(path) {
  bus.emit('graph:close');
  return workspace.openBoard(path, { existingOnly: true });
}

// Resolves the reference among all pages: one match opens it, several offer a choice, none says so.
export async function followPageLink(target, { source = ws.path, sourceId = ws.board?.id ?? '', anchor = null } = {}) {
  if (follower) return follower(target, source, { anchor, sourceId });
  const matches = createPageResolver(await workspace.listBoards())(target, source, sourceId);
  if (matches.length === 1) return openExisting(matches[0].path);
  if (!matches.length) {
    toast(`Página “${target}” não encontrada.`, 'info');
    return undefined;
  }
  menu(anchor ?? document.body, [{ header: 'Abrir página' }, ...matches.map((page) => ({
    label: page.title || page.path.at(-1) || '/',
    hint: page.path.length ? `/${page.path.join('/')}` : '/',
    run: () => openExisting(page.path).catch((error) => toast(errorText(error), 'error')),
  }))]);
  return undefined;
}

export function onCanvasLinkClick(event) {
  const link = event.target instanceof Element ? event.target.closest('a[data-ext], a[data-wiki]') : null;
  if (!link || event.button !== 0 || event.defaultPrevented) return;
  event.preventDefault();
  event.stopPropagation();
  if (link.hasAttribute('data-ext')) {
    api.openUrl(link.getAttribute('href')).catch((error) => toast(errorText(error), 'error'));
    return;
  }
  // A link shown inside another page's blocks (a synced group's preview) is followed from that page.
  const shown = link.closest('[data-link-source]');
  const from = shown ? { source: shown.dataset.linkSource.split('/').filter(Boolean),
    sourceId: shown.dataset.linkSourceId ?? '' } : {};
  followPageLink(link.dataset.wiki ?? '', { ...from, anchor: link }).catch((error) => toast(errorText(error), 'error'));
}
