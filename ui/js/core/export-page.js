// The page package: every file a page needs (its sub-pages, documents, topics, legacy assets and stored
// media) as a list of archive entries, in the order the archive holds them. The ZIP export writes it as a
// small workspace opening on the page; page codes carry its portable form.
import { api } from './api.js';
import { readDatabase } from './database-model.js';
import { newBoard, parseBoard, serializeBoard, serializeWorkspace } from './format.js';
import { mediaPath, mediaReferences } from './media.js';
import { boardFile, join, ws } from './workspace.js';

export const PACKAGE_TOO_LARGE = 'O código é grande demais. Use a exportação em ZIP.';

const LEGACY_RESOURCE = /^(?:assets|docs)\/[^/\\:\0]+$/;
const TOPIC_ID = /^topic_[a-z0-9]{8}$/;
const SYNC_ID = /^sync_[a-z0-9]{8}$/;
const IMAGE_CARDS = new Set(['image', 'image-frame', 'banner']);
const PREVIEW_CARDS = new Set(['bookmark', 'button-mark']);

const isPlainFolderName = (name) => !name.startsWith('.') && !/[\\/:\0]/.test(name);

async function readIfPresent(path) {
  try {
    return await api.readText(path);
  } catch (error) {
    if ((await api.stat(path).catch(() => undefined)) === null) return null;
    throw error;
  }
}

export async function pagePackageEntries(path, options = {}) {
  const { portable = false, signal, maxEntries = Infinity, maxText = Infinity, settings = ws.settings } = options;
  const entries = new Map();
  const visited = new Set();
  const media = [];
  const mediaSeen = new Set();
  const topics = [];
  let total = 0;
  const activeFile = boardFile(path);
  let activeTitle = null;

  const checkSignal = () => signal?.throwIfAborted?.();
  const add = (name, entry) => {
    if (entries.has(name)) return;
    total += entry.text === undefined ? 0 : entry.text.length;
    if (entries.size >= maxEntries || total > maxText) throw new Error(PACKAGE_TOO_LARGE);
    entries.set(name, { name, ...entry });
  };
  const addFile = (name, text) => add(name, portable ? { text } : { source: name });
  const addMedia = (text) => {
    for (const reference of mediaReferences(text)) {
      if (mediaSeen.has(reference)) continue;
      mediaSeen.add(reference);
      media.push(reference);
    }
  };
  const addTopic = (id) => {
    if (typeof id === 'string' && TOPIC_ID.test(id) && !topics.includes(id)) topics.push(id);
  };

  async function addPage(folder) {
    const file = boardFile(folder);
    if (visited.has(file)) return;
    visited.add(file);
    checkSignal();
    const text = await api.readText(file);
    addFile(file, text);
    const board = parseBoard(text);
    if (file === activeFile) activeTitle = board.title;
    addMedia(text);
    const values = [];
    for (const card of board.cards) {
      const props = card.props ?? {};
      if (card.type === 'doc') {
        values.push({ value: props.ref, doc: true });
        addTopic(props.topicId);
      } else if (card.type === 'database') {
        for (const record of readDatabase(card)?.records ?? []) addTopic(record.topicId);
      } else if (IMAGE_CARDS.has(card.type)) {
        values.push({ value: props.src });
      } else if (PREVIEW_CARDS.has(card.type)) {
        values.push({ value: props.preview });
      }
    }
    values.push({ value: board.meta?.iconImage });
    for (const { value, doc } of values) {
      if (typeof value !== 'string' || !LEGACY_RESOURCE.test(value)) continue;
      checkSignal();
      const resource = join(folder, value);
      if (doc) {
        const docText = await readIfPresent(resource);
        if (docText === null) continue;
        addMedia(docText);
        addFile(resource, docText);
      } else {
        add(resource, { source: resource });
      }
    }
    for (const card of board.cards) {
      const syncId = card.props?.syncId;
      if (card.type === 'synced' && typeof syncId === 'string' && SYNC_ID.test(syncId)) await addPage(['.' + syncId]);
    }
  }

  async function addTree(folder) {
    const listing = await api.list(join(folder));
    if (!listing.some((entry) => !entry.is_dir && entry.name === 'board.md')) return;
    await addPage(folder);
    for (const entry of listing) {
      if (entry.is_dir && isPlainFolderName(entry.name)) await addTree([...folder, entry.name]);
    }
  }

  await addTree(path);
  if (!visited.has(activeFile)) await addPage(path);

  for (const id of topics) {
    checkSignal();
    const file = `topics/${id}.md`;
    const text = await readIfPresent(file);
    if (text === null) continue;
    addMedia(text);
    addFile(file, text);
  }

  for (let i = 0; i < media.length; i++) {
    checkSignal();
    const stored = mediaPath(media[i]);
    if (!stored) continue;
    if (stored.endsWith('.json')) addMedia(await api.readText(stored));
    add(stored, { source: stored });
  }

  if (!portable) {
    for (let depth = 0; depth < path.length; depth++) {
      const ancestor = path.slice(0, depth);
      const file = boardFile(ancestor);
      let title = 'Meu canvas';
      try {
        title = parseBoard(await api.readText(file)).title;
      } catch {
        // An unreadable ancestor still gets its empty page.
      }
      add(file, { text: serializeBoard(newBoard(title)) });
    }
    add('workspace.md', { text: serializeWorkspace({ ...settings, name: activeTitle ?? '' }) });
    add('.vusk-session.json', { text: JSON.stringify({ paths: [path], active: path }) + '\n' });
  }
  return [...entries.values()];
}
