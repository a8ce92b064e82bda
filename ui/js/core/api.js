// The page's only way to the native side: one method per command in the desktop shell, or the same
// methods over a virtual disk in local storage when the page runs in a plain browser.
import { blockSearch } from './block-search.js';
import { mediaPath, mediaReferences } from './media.js';
import { base64ToBytes, bytesToBase64, fileToBase64 } from './util.js';

const shell = globalThis.__VUSK_SHELL__;
const shellInvoke = typeof shell?.core?.invoke === 'function' ? shell.core.invoke.bind(shell.core)
  : typeof shell?.invoke === 'function' ? shell.invoke.bind(shell) : null;

export const isDesktopShell = Boolean(shellInvoke);

// Schemes the shell's opener accepts; any other address is never opened, not even by the fallback.
const OPENABLE = /^(https?:|mailto:|tel:)/i;

function openInBrowser(url) {
  if (!OPENABLE.test(String(url))) return;
  try {
    globalThis.open?.(String(url), '_blank', 'noopener');
  } catch {
    // Nothing else to try: opening an address never fails the caller.
  }
}

async function blobBytes(blob) {
  if (blob instanceof Uint8Array) return blob;
  return new Uint8Array(await blob.arrayBuffer());
}

function answerBlob(answer, type) {
  const bytes = answer instanceof Uint8Array ? answer : Uint8Array.from(answer || []);
  return new Blob([bytes], { type });
}

// `previous`-style arguments are left out of the JSON when the caller gives none.
function withOptional(args, key, value) {
  if (value !== undefined) args[key] = value;
  return args;
}

export function desktopApi(invoke, opener = shell) {
  const call = (command, args) => invoke(command, args);
  return {
    kind: 'desktop',
    defaultWorkspace: () => call('default_workspace'),
    wsOpen: (path) => call('ws_open', { path }),
    workspaceStorage: () => call('workspace_storage'),
    readText: (path) => call('fs_read_text', { path }),
    writeText: (path, content, previous) =>
      call('fs_write_text', withOptional({ path, content }, 'previous', previous)),
    mcpActivity: (previous) => call('mcp_activity', withOptional({}, 'previous', previous)),
    writeTabSession: (content) => call('write_tab_session', { content }),
    appendText: (path, content) => call('fs_append_text', { path, content }),
    readB64: (path) => call('fs_read_b64', { path }),
    readAudio: async (reference, type) => answerBlob(await call('read_audio', { reference }), type),
    readImage: async (path, type) => {
      const answer = await call('fs_read_image', { path });
      // The native side answers JPEG XL images already converted to PNG.
      return answerBlob(answer, type === 'image/jxl' ? 'image/png' : type);
    },
    writeB64: (path, data) => call('fs_write_b64', { path, data }),
    copyFile: (from, to) => call('fs_copy_file', { from, to }),
    removeFile: (path) => call('fs_remove_file', { path }),
    putMedia: async (blob, extension, expected) => {
      const headers = { 'x-vusk-extension': extension };
      if (expected) headers['x-vusk-media-ref'] = expected;
      return invoke('put_media', await blobBytes(blob), headers);
    },
    readPoster: async (path) => {
      const answer = await call('media_poster', { path });
      return answer && answer.length ? answerBlob(answer, 'image/png') : null;
    },
    collectMedia: (candidates, retained) => call('collect_media', { candidates, retained }),
    listMedia: () => call('list_media'),
    savePageZip: (name, entries) => call('save_page_zip', { name, entries }),
    // Offered wherever the desktop shell serves the command, whatever the user agent says.
    copyImage: async (blob) => invoke('copy_image_to_clipboard', await blobBytes(blob), {}),
    // The shell's own renderer of a page picture, where it serves one (markup, options → bytes).
    renderPageImage: typeof opener?.pageImage === 'function' ? (markup, options) => opener.pageImage(markup, options) : null,
    // The image on the system clipboard as a PNG file (null when it holds none), where the shell reads one.
    readClipboardImage: typeof opener?.clipboardImage === 'function' ? async () => {
      const bytes = await opener.clipboardImage();
      return bytes?.length ? new File([bytes], 'image.png', { type: 'image/png' }) : null;
    } : null,
    savePageImage: async (name, blob, options = {}) => {
      const headers = { 'x-vusk-filename': name };
      if (options.graph) headers['x-vusk-image-kind'] = 'graph';
      return invoke('save_page_image', await blobBytes(blob), headers);
    },
    list: (path) => call('fs_list', { path }),
    stat: (path) => call('fs_stat', { path }),
    mkdir: (path) => call('fs_mkdir', { path }),
    trash: (path) => call('fs_trash', { path }),
    purgeTrash: (path) => call('fs_purge_trash', { path }),
    rename: (from, to) => call('fs_rename', { from, to }),
    search: (query, limit, options) => call('fs_search', { query, limit: limit ?? 100, options }),
    linkSources: () => call('fs_link_sources'),
    graph: (current, options) => call('workspace_graph', { current, options }),
    fetchBookmark: (url, options) => call('bookmark_fetch', { url, iconOnly: options?.iconOnly ?? false }),
    waitActivity: (delay) => call('wait_activity', { delay }),
    signalActivity: (audible) => call('signal_activity', { audible }),
    sampleCanvasColor: () => call('sample_canvas_color'),
    spellStatus: () => call('spell_status'),
    spellCatalog: () => call('spell_catalog'),
    spellInstalled: () => call('spell_installed'),
    spellInstall: (id) => call('spell_install', { id }),
    spellRemove: (id) => call('spell_remove', { id }),
    spellSetActive: (ids) => call('spell_set_active', { ids }),
    spellCheckWords: (words) => call('spell_check_words', { words }),
    spellSuggest: (word, limit) => call('spell_suggest', { word, limit: limit ?? 5 }),
    spellAddPersonal: (word) => call('spell_add_personal', { word }),
    configRead: () => call('config_read'),
    rememberWorkspace: (path) => call('remember_workspace', { path }),
    pickFolder: (name) => call('choose_workspace', { name: name ?? null }),
    mcpConfiguration: () => call('mcp_configuration'),
    mcpWorkspaceAccess: () => call('mcp_workspace_access'),
    setMcpWorkspaceAccess: (allowed) => call('set_mcp_workspace_access', { allowed }),
    backupSettings: () => call('backup_settings'),
    backupAddDestination: () => call('backup_add_destination'),
    backupRemoveDestination: (path) => call('backup_remove_destination', { path }),
    backupRun: (local, cloud) => call('backup_run', { local, cloud }),
    backupRestore: (cloud) => call('backup_restore', { cloud }),
    openUrl: async (url) => {
      try {
        await opener.openUrl(url);
      } catch {
        openInBrowser(url);
      }
    },
    appVersion: async () => (typeof opener?.appVersion === 'function' ? opener.appVersion() : ''),
    // Native events (spell loading and downloads): the handler gets the event's payload; resolves to the
    // function that stops listening.
    listen: async (event, handler) => (typeof opener?.listen === 'function'
      ? opener.listen(event, (message) => handler(message?.payload)) : () => {}),
    reveal: async (path) => {
      try {
        await opener.reveal(path);
      } catch {
        // Revealing is a convenience: a refusal changes nothing for the caller.
      }
    },
  };
}

// Where a workspace file sits in the page structure.
export function searchLocation(path) {
  const board = String(path).split('/');
  const name = board.pop();
  if (board[0] === 'logs') return { kind: 'log', board, name };
  if (name === 'board.md') return { kind: 'page', board, name };
  if (board.length === 1 && board[0] === 'topics' && /^topic_[a-z0-9]{8}\.md$/.test(name)) {
    return { kind: 'document', board, name, topicId: name.slice(0, -3) };
  }
  if (board[board.length - 1] === 'docs') return { kind: 'document', board: board.slice(0, -1), name };
  return { kind: 'other', board, name };
}

const VFS_KEY = 'vusk:vfs:v1';
const CONFIG_KEY = 'vusk:config';
const BROWSER_ROOT = 'Vusk (navegador)';
const PERSIST_DELAY_MS = 60;
const TRASH_NAME = /^\.trash\/(?!\.{1,2}$)[^/\\:\0]+$/;
const SYNCED_FOLDER = /^\.sync_[a-z0-9]{8}$/;

const fail = (message) => {
  throw new Error(message);
};

function normalizePath(path) {
  const text = String(path ?? '').replace(/\\/g, '/');
  const segments = text.split('/').filter((s) => s !== '' && s !== '.');
  if (text.startsWith('/') || segments.some((s) => s === '..' || s.includes(':'))) {
    fail(`caminho inválido: ${path}`);
  }
  return segments.join('/');
}

function storedSize(entry) {
  const c = entry.c ?? '';
  if (!entry.b) return c.length;
  return Math.floor((c.length * 3) / 4) - (c.endsWith('==') ? 2 : c.endsWith('=') ? 1 : 0);
}

function parentOf(path) {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

function isBelow(path, folder) {
  return folder === '' || path.startsWith(`${folder}/`);
}

// A dot folder is searched only as the first segment and only when it is a synced group's page folder.
function hiddenSegmentsAllowed(segments, allowFirst) {
  const dotted = segments.map((s, i) => [s, i]).filter(([s]) => s.startsWith('.'));
  if (!dotted.length) return true;
  return dotted.every(([s, i]) => i === 0 && SYNCED_FOLDER.test(s) && allowFirst(s));
}

export function browserApi(storage = globalThis.localStorage) {
  const disk = loadDisk(storage);
  let timer = null;

  function store() {
    timer = null;
    try {
      storage.setItem(VFS_KEY, JSON.stringify(Object.fromEntries(disk)));
    } catch (error) {
      console.warn('[vusk] localStorage cheio', error);
    }
  }
  function changed() {
    clearTimeout(timer);
    timer = setTimeout(store, PERSIST_DELAY_MS);
  }
  globalThis.addEventListener?.('beforeunload', () => {
    clearTimeout(timer);
    try {
      storage.setItem(VFS_KEY, JSON.stringify(Object.fromEntries(disk)));
    } catch {
      // Unloading: nothing left to tell.
    }
  });

  function makeParents(folder) {
    if (!folder) return;
    const segments = folder.split('/');
    for (let i = 1; i <= segments.length; i += 1) {
      const prefix = segments.slice(0, i).join('/');
      if (!disk.has(prefix)) disk.set(prefix, { t: 'dir', m: Date.now() });
    }
  }
  function statOf(p) {
    if (p === '') return { is_dir: true, size: 0, mtime: 0 };
    const entry = disk.get(p);
    if (entry) return { is_dir: entry.t === 'dir', size: storedSize(entry), mtime: entry.m };
    for (const key of disk.keys()) if (isBelow(key, p)) return { is_dir: true, size: 0, mtime: 0 };
    return null;
  }
  function fileEntry(path) {
    const entry = disk.get(normalizePath(path));
    if (!entry || entry.t !== 'file') fail(`não encontrado: ${path}`);
    return entry;
  }
  function readB64(path) {
    const entry = disk.get(normalizePath(path));
    if (!entry) fail(`não encontrado: ${path}`);
    return entry.c ?? '';
  }
  function writeB64(path, data) {
    const p = normalizePath(path);
    makeParents(parentOf(p));
    disk.set(p, { t: 'file', c: data, b: true, m: Date.now() });
    changed();
  }
  function writeText(path, content) {
    const p = normalizePath(path);
    if (!p) fail('caminho inválido');
    makeParents(parentOf(p));
    disk.set(p, { t: 'file', c: String(content), m: Date.now() });
    changed();
  }
  function readText(path) {
    const entry = fileEntry(path);
    if (entry.b) return new TextDecoder().decode(base64ToBytes(entry.c ?? ''));
    return entry.c ?? '';
  }
  function removeFile(path) {
    const p = normalizePath(path);
    if (disk.get(p)?.t === 'dir') fail('O caminho é um diretório.');
    if (disk.delete(p)) changed();
  }
  function rename(from, to) {
    const source = normalizePath(from);
    const target = normalizePath(to);
    if (!source || !target || isBelow(target, source)) fail('caminho inválido');
    if (!statOf(source)) fail(`não encontrado: ${from}`);
    if (statOf(target)) fail(`já existe: ${to}`);
    makeParents(parentOf(target));
    for (const [key, entry] of [...disk]) {
      if (key !== source && !isBelow(key, source)) continue;
      disk.delete(key);
      disk.set(target + key.slice(source.length), entry);
    }
    changed();
  }
  function liveFileText(reference) {
    const path = mediaPath(reference);
    const entry = path && disk.get(path);
    return entry && entry.t === 'file' ? entry : null;
  }
  function entryText(entry) {
    return entry.b ? new TextDecoder().decode(base64ToBytes(entry.c ?? '')) : entry.c ?? '';
  }
  async function putMedia(blob, extension, expected) {
    const data = blob instanceof Uint8Array ? new Blob([blob]) : blob;
    if (!/^[a-z0-9]{1,8}$/.test(String(extension))) fail('Extensão inválida.');
    const base64 = await fileToBase64(data);
    let digest;
    if (globalThis.crypto?.subtle) {
      digest = new Uint8Array(await crypto.subtle.digest('SHA-256', base64ToBytes(base64)));
    } else {
      for (const [key, entry] of disk) {
        if (entry.t === 'file' && key.startsWith('.vusk/media/') && key.endsWith(`.${extension}`) &&
            entry.c === base64) {
          return `media:${key.slice(key.lastIndexOf('/') + 1)}`;
        }
      }
      digest = crypto.getRandomValues(new Uint8Array(32));
    }
    const hex = [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('');
    const reference = `media:${hex}.${extension}`;
    if (expected && expected !== reference) fail('Uma mídia do código chegou corrompida.');
    const path = mediaPath(reference);
    if (!disk.has(path)) writeB64(path, base64);
    return reference;
  }
  function collectMedia(candidates = [], retained = []) {
    const candidateSet = new Set(candidates);
    for (const candidate of candidateSet) {
      const entry = candidate.endsWith('.json') && liveFileText(candidate);
      if (entry) for (const ref of mediaReferences(entryText(entry))) candidateSet.add(ref);
    }
    const pending = [...retained];
    for (const [key, entry] of disk) {
      if (entry.t === 'file' && key.endsWith('.md')) pending.push(...mediaReferences(entryText(entry)));
    }
    const live = new Set();
    while (pending.length) {
      const ref = pending.pop();
      if (live.has(ref)) continue;
      live.add(ref);
      const entry = ref.endsWith('.json') && liveFileText(ref);
      if (entry) pending.push(...mediaReferences(entryText(entry)));
    }
    let removed = 0;
    for (const candidate of candidateSet) {
      if (!live.has(candidate) && liveFileText(candidate)) {
        removeFile(mediaPath(candidate));
        removed += 1;
      }
    }
    return removed;
  }
  function search(query, limit = 100, options = {}) {
    const opts = options || {};
    const q = String(query ?? '').trim().toLowerCase();
    const hasBlock = opts.block !== undefined && opts.block !== null;
    const hits = [];
    if ((!q && !hasBlock) || limit <= 0) return hits;
    const seen = new Set();
    const paths = [...disk.keys()].sort((a, b) => a.localeCompare(b));
    for (const path of paths) {
      const entry = disk.get(path);
      if (entry.t !== 'file' || entry.b || !/\.md$/i.test(path)) continue;
      const segments = path.split('/');
      if (!hiddenSegmentsAllowed(segments, (s) => s === opts.page || opts.contextual || hasBlock)) continue;
      const location = searchLocation(path);
      const owner = location.board.join('/');
      if (hasBlock && location.kind !== 'page') continue;
      if (opts.kind && location.kind !== opts.kind) continue;
      if ('page' in opts && owner !== opts.page &&
          !(opts.descendants && (!opts.page || owner.startsWith(`${opts.page}/`)))) continue;
      const text = entry.c ?? '';
      const blockHits = location.kind === 'page'
        ? blockSearch(path, text, q, { block: opts.block, contextual: opts.contextual,
          suggestions: opts.suggestions }, limit - hits.length)
        : null;
      if (Array.isArray(blockHits)) {
        for (const hit of blockHits) {
          if (opts.suggestions) {
            const label = String(hit.text).toLowerCase();
            if (seen.has(label)) continue;
            seen.add(label);
          }
          hits.push(hit);
          if (hits.length >= limit) return hits;
        }
        continue;
      }
      const lines = text.split('\n');
      for (let i = 0; i < lines.length; i += 1) {
        if (!lines[i].toLowerCase().includes(q)) continue;
        hits.push({ path, line: i + 1, text: lines[i].trim().slice(0, 200) || '…' });
        if (hits.length >= limit) return hits;
      }
    }
    return hits;
  }
  function linkSources() {
    const sources = [];
    for (const [path, entry] of disk) {
      if (entry.t !== 'file' || entry.b || !/\.md$/i.test(path) || !(entry.c ?? '').includes('[[')) continue;
      if (!hiddenSegmentsAllowed(path.split('/'), () => true)) continue;
      const { kind } = searchLocation(path);
      if (kind === 'page' || kind === 'document') sources.push(path);
    }
    return sources;
  }

  const sync = (fn) => async (...args) => fn(...args);
  return {
    kind: 'browser',
    graph: async () => null,
    fetchBookmark: async () => fail('Use o app desktop do Brask Loft para carregar a prévia.'),
    defaultWorkspace: async () => BROWSER_ROOT,
    wsOpen: async () => ({ root: BROWSER_ROOT, name: 'Brask Loft' }),
    readText: sync(readText),
    writeText: sync((path, content) => writeText(path, content)),
    writeTabSession: sync((content) => writeText('.vusk-session.json', content)),
    appendText: sync((path, content) => {
      const p = normalizePath(path);
      makeParents(parentOf(p));
      disk.set(p, { t: 'file', c: (disk.get(p)?.c ?? '') + String(content), m: Date.now() });
      changed();
    }),
    readB64: sync(readB64),
    readAudio: sync((reference, type) => new Blob([base64ToBytes(readB64(mediaPath(reference)))], { type })),
    readImage: sync((path, type) => new Blob([base64ToBytes(readB64(path))], { type })),
    writeB64: sync(writeB64),
    copyFile: sync((from, to) => {
      const source = fileEntry(from);
      const target = normalizePath(to);
      makeParents(parentOf(target));
      disk.set(target, { ...source, m: Date.now() });
      changed();
    }),
    removeFile: sync(removeFile),
    putMedia,
    readPoster: async () => null,
    listMedia: sync(() => {
      const refs = [];
      for (const [key, entry] of disk) {
        if (entry.t !== 'file' || !key.startsWith('.vusk/media/')) continue;
        const reference = `media:${key.slice(key.lastIndexOf('/') + 1)}`;
        if (mediaPath(reference)) refs.push(reference);
      }
      return refs;
    }),
    collectMedia: sync(collectMedia),
    list: sync((path) => {
      const p = normalizePath(path);
      if (p && disk.get(p)?.t !== 'dir') fail(`não encontrado: ${path}`);
      const items = new Map();
      for (const [key, entry] of disk) {
        if (!isBelow(key, p) || key === p) continue;
        const rest = p ? key.slice(p.length + 1) : key;
        const name = rest.split('/')[0];
        if (name.startsWith('.') || items.has(name)) continue;
        const isDir = rest.includes('/') || entry.t === 'dir';
        items.set(name, { name, is_dir: isDir, size: isDir ? 0 : storedSize(entry), mtime: entry.m });
      }
      return [...items.values()].sort((a, b) =>
        (a.is_dir === b.is_dir ? a.name.localeCompare(b.name) : a.is_dir ? -1 : 1));
    }),
    stat: sync((path) => statOf(normalizePath(path))),
    mkdir: sync((path) => {
      makeParents(normalizePath(path));
      changed();
    }),
    trash: sync((path) => {
      const p = normalizePath(path);
      if (!p) fail('caminho inválido');
      let target = `.trash/${Date.now()}-${p.slice(p.lastIndexOf('/') + 1)}`;
      while (statOf(target)) target += '-2';
      rename(path, target);
      return target;
    }),
    purgeTrash: sync((path) => {
      if (!TRASH_NAME.test(String(path))) fail('caminho inválido');
      for (const key of [...disk.keys()]) if (key === path || isBelow(key, path)) disk.delete(key);
      changed();
    }),
    rename: sync(rename),
    search: sync(search),
    linkSources: sync(linkSources),
    configRead: async () => storage?.getItem(CONFIG_KEY) ?? '',
    rememberWorkspace: async () => {},
    pickFolder: async () => null,
    openUrl: async (url) => openInBrowser(url),
    reveal: async () => {},
  };
}

function loadDisk(storage) {
  try {
    const parsed = JSON.parse(storage?.getItem(VFS_KEY) ?? '');
    if (parsed && typeof parsed === 'object') return new Map(Object.entries(parsed));
  } catch {
    // Missing or unreadable disk: start empty.
  }
  return new Map();
}

export const api = shellInvoke ? desktopApi(shellInvoke) : browserApi();
