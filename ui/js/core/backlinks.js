// Back-links: every card and document whose first resolvable wiki link names a page, with a short excerpt.
// Texts are rendered by the one Markdown renderer into an inert document the caller hands in, never into the
// live page, so workspace text loads nothing and costs no layout.
import { api, searchLocation } from './api.js';
import { bus } from './bus.js';
import { parseBoard, parseDoc } from './format.js';
import { isSyncedPath } from './groups.js';
import { renderMarkdown, renderTextLines, renderTextWithTables } from './markdown.js';
import { createPageResolver } from './page-references.js';
import { parseTable } from './tables.js';
import * as workspace from './workspace.js';

const { ws } = workspace;

const BATCH = 8;
const BEFORE = 55;
const SHOWN = 170;
const BLOCKS = 'p, li, blockquote, td, th, h1, h2, h3, h4, h5, h6';

const boardDir = (path) => (path || []).join('/');
let titles;
const collator = () => (titles ??= new Intl.Collator('pt-BR'));  // built on first use, not at start-up

const lineKinds = new Set(['title', 'todo', 'frame', 'quote']);

// The HTML a card's body shows, for the kinds whose text can hold a link; null for the others.
export function cardMarkup(card) {
  const body = String(card?.body ?? '');
  if (card?.type === 'note') return renderMarkdown(body);
  if (card?.type === 'text') return renderTextWithTables(body);
  if (lineKinds.has(card?.type)) return renderTextLines(body);
  if (card?.type === 'table') {
    const table = parseTable(body);
    if (!table) return null;
    return table.rows.map((row) => row.cells.map((cell) => `<p>${renderTextLines(cell)}</p>`).join('')).join('');
  }
  return null;
}

// Up to 170 characters around the name, counted in code points so that no emoji is ever cut in half.
export function backlinkExcerpt(blockText, name) {
  const text = String(blockText ?? '');
  const needle = String(name ?? '').replace(/\s+/g, ' ').trim();
  const at = needle ? text.indexOf(needle) : -1;
  const chars = [...text];
  const position = at < 0 ? -1 : [...text.slice(0, at)].length;
  const start = Math.max(0, position - BEFORE);
  const rest = chars.length - start;
  return `${start > 0 ? '…' : ''}${chars.slice(start, start + SHOWN).join('')}${rest > SHOWN ? '…' : ''}`;
}

// By page title as pt-BR sorts it, then by the page's folder.
export function sortBacklinks(records) {
  return records.sort((a, b) => collator().compare(String(a.pageTitle ?? ''), String(b.pageTitle ?? '')) ||
    collator().compare(boardDir(a.path), boardDir(b.path)));
}

// {linkIndex, name, excerpt} of the first link in the HTML that names exactly the target page, or null.
function matchLink(html, host, resolve, targetKey, source, sourceId) {
  host.innerHTML = html;
  const anchors = host.querySelectorAll('a[data-wiki]');
  for (let i = 0; i < anchors.length; i++) {
    const found = resolve(anchors[i].getAttribute('data-wiki'), source, sourceId);
    if (found.length !== 1 || boardDir(found[0].path) !== targetKey) continue;
    const name = anchors[i].textContent.trim();
    const block = anchors[i].closest(BLOCKS) ?? host;
    const text = block.textContent.replace(/\s+/g, ' ').trim();
    return { linkIndex: i, name, excerpt: backlinkExcerpt(text, name) };
  }
  return null;
}

const inertDocument = () => globalThis.document.implementation.createHTMLDocument('');

// The page list costs two calls per page, so it is kept per workspace between searches. It is dropped when
// this window moves, removes or retitles a page or reloads the open page from the disk, and it is walked
// again when the open page, a child page it leads to, or a page holding links is missing from it or carries
// another title there. Pages added, removed or retitled outside the window are caught by one native look at
// every page's title, made beside the reads; a list it contradicts is walked again and the search rerun.
let kept = null;
let watching = false;

function watchPages() {
  if (watching) return;
  watching = true;
  const drop = () => {
    kept = null;
  };
  for (const event of ['objects:changed', 'board:titled', 'board:background-edit']) bus.on(event, drop);
  bus.on('board:changed', (change) => {
    if (change?.reason === 'external') drop();
  });
}

function openPageListed(byDir) {
  const board = ws.board;
  if (!board || ws.syncedDraft || isSyncedPath(ws.path)) return true;
  const dir = boardDir(ws.path);
  if (byDir.get(dir)?.title !== workspace.infoFromText(ws.path, ws.diskSource ?? '').title) return false;
  return (board.cards ?? []).every((card) => {
    const ref = card?.type === 'board' && !card.props?.target ? card.props?.ref : null;
    return typeof ref !== 'string' || !ref || byDir.has(dir ? `${dir}/${ref}` : ref);
  });
}

// Page files the walk does not reach (below a folder that is no page) are never pages; any other page file
// missing from the list means the list is old.
const unlistedPages = (files, byDir) => new Set(files.map(searchLocation)
  .filter((at) => at.kind === 'page' && !isSyncedPath(at.board) && !byDir.has(boardDir(at.board)))
  .map((at) => boardDir(at.board)));

const PAGES_ONLY = { local: false, distance: 100, repulsion: 100, cluster: 100, pagesOnly: true };

// Every page's title by folder as the disk holds it now; null where nothing outside this window changes the
// pages (the browser's virtual disk).
async function titlesOnDisk() {
  if (api.kind === 'browser') return null;
  const graph = await api.graph([], PAGES_ONLY);
  return new Map((graph?.nodes ?? []).filter((n) => Array.isArray(n.path) && !isSyncedPath(n.path))
    .map((n) => [boardDir(n.path), String(n.label ?? '')]));
}

// Whether a kept list still names every page with its title; a failed look counts as no.
async function stillOnDisk(byDir, disk) {
  let titles;
  try {
    titles = await disk;
  } catch {
    return false;
  }
  if (!titles) return true;
  let listed = 0;
  for (const [dir, page] of byDir) {
    if (isSyncedPath(page.path)) continue;
    if (titles.get(dir) !== page.title) return false;
    listed += 1;
  }
  return listed === titles.size;
}

function walkPages(root) {
  const entry = { root, pages: workspace.listBoards(), byDir: null, unlisted: null };
  kept = entry;
  entry.pages.catch(() => {
    if (kept === entry) kept = null;
  });
  return entry;
}

async function settle(entry, files, reused) {
  const pages = await entry.pages;
  entry.byDir ??= new Map(pages.map((page) => [boardDir(page.path), page]));
  entry.unlisted ??= unlistedPages(files, entry.byDir);
  return { files, pages, byDir: entry.byDir, reused };
}

// The link sources and the page list, walked beside the sources unless the kept list still holds.
async function sourcesAndPages(fresh) {
  watchPages();
  const root = ws.root;
  if (fresh || kept?.root !== root) kept = null;
  const reusing = kept?.byDir ? kept : null;
  const entry = reusing ?? kept ?? walkPages(root);
  const disk = reusing ? titlesOnDisk() : null;
  disk?.catch(() => {});
  const [files] = await Promise.all([api.linkSources(), entry.pages]);
  const found = await settle(entry, files, Boolean(reusing));
  const holds = !reusing || (openPageListed(found.byDir) &&
    [...unlistedPages(files, found.byDir)].every((dir) => entry.unlisted.has(dir)));
  return holds ? { ...found, current: reusing ? stillOnDisk(found.byDir, disk) : Promise.resolve(true) }
    : { ...(await settle(walkPages(root), files, false)), current: Promise.resolve(true) };
}

// target: a page path. Resolves to the sorted back-link records; after an abort or a workspace switch no
// further files are read and what was gathered so far is returned.
export function findBacklinks(target, signal, { makeDocument = inertDocument } = {}) {
  return searchBacklinks(target, signal, makeDocument, false);
}

async function searchBacklinks(target, signal, makeDocument, fresh) {
  const root = ws.root;
  const active = () => !signal?.aborted && ws.root === root;
  await workspace.flushBoardTasks();
  await workspace.flush();
  if (!active()) return [];
  const { files, pages, byDir, reused, current } = await sourcesAndPages(fresh);
  const resolve = createPageResolver(pages);
  const targetKey = boardDir(target);
  const host = makeDocument().createElement('div');
  const groups = new Map();
  const records = [];
  let outdated = false;

  // A synced group's page: its title and source id stand for the page holding the link.
  const groupPage = async (dir, board) => {
    if (!groups.has(dir)) {
      groups.set(dir, (async () => {
        const group = board ?? parseBoard(await api.readText(`${dir}/board.md`));
        return { title: group.title, sourceId: String(group.meta?.syncSourceId ?? '') };
      })());
    }
    return groups.get(dir);
  };

  const scan = async (file) => {
    const location = searchLocation(file);
    const path = location.board;
    const dir = boardDir(path);
    const synced = isSyncedPath(path);
    if (!synced && !byDir.has(dir)) return [];
    const text = await api.readText(file);
    if (!text.includes('[[')) return [];
    const board = location.kind === 'document' ? null : parseBoard(text);
    if (location.kind === 'page' && !synced && workspace.infoFromText(path, text).title !== byDir.get(dir).title) {
      outdated = true;
    }
    const holder = synced
      ? await groupPage(dir, location.kind === 'page' ? board : null)
      : { title: byDir.get(dir).title, sourceId: '' };
    const pageTitle = String(holder.title ?? '');
    if (!board) {
      const doc = parseDoc(text);
      if (!doc.text.includes('[[')) return [];
      const link = matchLink(renderMarkdown(doc.text), host, resolve, targetKey, path, holder.sourceId);
      return link ? [{ kind: 'document', path, file, title: doc.title || location.name, pageTitle, ...link }] : [];
    }
    const found = [];
    board.cards.forEach((card, cardIndex) => {
      if (!String(card.body ?? '').includes('[[')) return;
      const html = cardMarkup(card);
      const link = html && matchLink(html, host, resolve, targetKey, path, holder.sourceId);
      if (link) found.push({ kind: 'card', path, cardId: card.id, cardIndex, cardType: card.type, pageTitle, ...link });
    });
    return found;
  };

  for (let i = 0; i < files.length && active(); i += BATCH) {
    // A file moved or removed since the listing simply yields nothing.
    const batch = await Promise.all(files.slice(i, i + BATCH).map((file) => scan(file).catch(() => [])));
    for (const found of batch) records.push(...found);
    // A kept list that names a page otherwise than its file does is walked again, and the search rerun.
    if (outdated && reused && active()) return searchBacklinks(target, signal, makeDocument, true);
  }
  if (reused && active() && !(await current)) return searchBacklinks(target, signal, makeDocument, true);
  return sortBacklinks(records);
}
