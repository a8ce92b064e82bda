// Page codes: one line of text carrying a page with its sub-pages, documents, topics, synced groups and
// media, to share by copying and to import as a new sub-page elsewhere. Encoding and reading run in a
// module worker per call (page-code-worker.js) and stream both ways against running limits, so a large
// code never stops the page and the bundle is never held twice; the import is one journaled operation.
import { api, isDesktopShell } from './api.js';
import { databaseBody, readDatabase, readQuery } from './database-model.js';
import { pagePackageEntries } from './export-page.js';
import { parseBoard, parseFrontmatter, serializeBoard, slugify, uid } from './format.js';
import { markdownCodeLines } from './markdown.js';
import { mediaPath } from './media.js';
import { randomPageBorderColor } from './page-border.js';
import { runObjectOperation } from './page-operations.js';
import { storageTransaction } from './storage-journal.js';
import { readTable, serializeTable } from './tables.js';
import { boardFile, join, log, splitPath, ws } from './workspace.js';

export const codePrefix = 'vusk:pagina:1:';
const MIB = 1024 * 1024;
export const maxContent = 48 * MIB;
export const maxPacked = 32 * MIB;
export const maxCodeLength = Math.ceil(maxPacked / 3) * 4;
export const maxInputLength = 45 * MIB;
export const maxFiles = 1500;

const SLICE = 65536;
const NAME_LIMIT = 400;
const FOLDER_LIMIT = 74;
const COORDINATE_LIMIT = 10_000_000;
const YIELD_EVERY = 128;
const YIELD_AFTER_MS = 12;

export const codeErrors = Object.freeze({
  unsafeOrigin: 'O caminho da página contém um nome incompatível com o compartilhamento.',
  tooLarge: 'O código é grande demais. Use a exportação em ZIP.',
  packedTooLarge: 'A página é grande demais para compartilhar por código.',
  inputTooLarge: 'O arquivo de código é grande demais.',
  notACode: 'Cole um código de página válido do Brask Loft.',
  invalid: 'O código está incompleto ou inválido.',
  bundle: 'Pacote de página inválido.',
  file: 'O código contém um arquivo inválido.',
  duplicates: 'O código contém arquivos duplicados.',
  page: 'O código contém uma página incompatível.',
  card: 'O código contém um card inválido.',
  topic: 'O código contém um tópico incompatível.',
  media: 'Arquivo inválido no código.',
  asset: 'O código contém uma mídia inválida.',
  noPage: 'Nenhuma página encontrada no código.',
  orphan: 'O código contém um arquivo sem página.',
  noParent: 'O código contém uma subpágina sem página-pai.',
  workerStart: 'Não foi possível iniciar o processamento do código da página.',
  workerAnswer: 'Não foi possível ler o resultado do código da página.',
  workspaceChanged: 'O workspace mudou durante a importação.',
  destination: 'O destino da página já existe. Tente importar novamente.',
  corrupted: 'Uma mídia do código chegou corrompida.',
});
export const WRITING_PAGE = 'Gravando página…';

const fail = (message) => {
  throw new Error(message);
};

// ---- Names ----

const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\.|$)/i;
// eslint-disable-next-line no-control-regex
const UNPORTABLE = /[\u0000-\u001f\u007f<>:/\\|?*"]/;

// A name every file system takes: no device name, no character some system refuses, no dot or blank at an end.
export function isSafe(name) {
  return typeof name === 'string' && name.length >= 1 && name.length <= 120 && !UNPORTABLE.test(name) &&
    !/^[\s.]|[\s.]$/.test(name) && !RESERVED.test(name);
}

const TOPIC_NAME = /^topics\/(topic_[a-z0-9]{8})\.md$/;
const SYNCED_ROOT = /^\.sync_[a-z0-9]{8}$/;
const ASSET_FILE = /\.(png|jpe?g|webp|gif|avif|jxl|svg|bmp|ico|json)$/i;

// What a bundle file is, from its name alone: {kind, root, dir, leaf} for pages, documents and assets,
// {kind, id} for a topic, {kind, reference} for a medium; null for any other name.
export function entryKind(name) {
  if (typeof name !== 'string' || name.length > NAME_LIMIT) return null;
  const parts = name.split('/');
  const last = parts[parts.length - 1];
  if (mediaPath(`media:${last}`) === name) return { kind: 'media', reference: `media:${last}` };
  const topic = TOPIC_NAME.exec(name);
  if (topic) return { kind: 'topic', id: topic[1] };
  const root = parts[0];
  const synced = SYNCED_ROOT.test(root);
  if (root !== 'pages' && !synced) return null;
  const rest = parts.slice(1);
  if (!rest.length || !rest.every(isSafe)) return null;
  if (last === 'board.md') {
    if (synced && rest.length !== 1) return null;
    return { kind: 'board', root, dir: rest.slice(0, -1) };
  }
  if (rest.length < 2 || (synced && rest.length !== 2)) return null;
  const leaf = rest[rest.length - 2];
  const dir = rest.slice(0, -2);
  if (leaf === 'docs' && /\.md$/i.test(last)) return { kind: 'document', root, dir, leaf: `docs/${last}` };
  if (leaf === 'assets' && ASSET_FILE.test(last)) return { kind: 'asset', root, dir, leaf: `assets/${last}` };
  return null;
}

const folderOf = (entry) => [entry.root, ...entry.dir].join('/');

// ---- Streams ----

// Feeds a transform stream from `produce` while `consume` takes its output; the first failure of
// either side stops both and is the answer.
async function through(stream, produce, consume) {
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  let failure = null;
  const stop = (error) => {
    if (failure) return;
    failure = error;
    writer.abort(error).catch(() => {});
    reader.cancel(error).catch(() => {});
  };
  const writing = (async () => {
    try {
      for await (const chunk of produce()) {
        if (failure) return;
        await writer.ready;
        writer.write(chunk).catch(() => {});
      }
      if (!failure) await writer.close();
    } catch (error) {
      stop(error);
    }
  })();
  const reading = (async () => {
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done || failure) return;
        consume(value);
      }
    } catch (error) {
      stop(error);
    }
  })();
  await Promise.all([writing, reading]);
  if (failure) throw failure;
}

// Base64 by table, both ways: the built-in atob and btoa go through strings of one character per byte,
// which costs several times the whole code in a worker's memory and time.
const LETTERS = new TextEncoder().encode('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/');
const CODES = new Uint8Array(65536).fill(255);
LETTERS.forEach((letter, i) => {
  CODES[letter] = i;
});
const PAD = 61;

function encodeBase64(bytes) {
  const n = bytes.length;
  const whole = n - (n % 3);
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let o = 0;
  for (let i = 0; i < whole; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o] = LETTERS[v >> 18];
    out[o + 1] = LETTERS[(v >> 12) & 63];
    out[o + 2] = LETTERS[(v >> 6) & 63];
    out[o + 3] = LETTERS[v & 63];
    o += 4;
  }
  if (n > whole) {
    const v = (bytes[whole] << 16) | ((n - whole === 2 ? bytes[whole + 1] : 0) << 8);
    out[o] = LETTERS[v >> 18];
    out[o + 1] = LETTERS[(v >> 12) & 63];
    out[o + 2] = n - whole === 2 ? LETTERS[(v >> 6) & 63] : PAD;
    out[o + 3] = PAD;
  }
  return out;
}

// The bytes of well-formed Base64 (a multiple of four, at most two "=" at the end), else null.
function decodeBase64(text) {
  const n = text.length;
  if (n % 4) return null;
  const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const out = new Uint8Array((n / 4) * 3 - pad);
  const end = pad ? n - 4 : n;
  let o = 0;
  for (let i = 0; i < end; i += 4) {
    const a = CODES[text.charCodeAt(i)];
    const b = CODES[text.charCodeAt(i + 1)];
    const c = CODES[text.charCodeAt(i + 2)];
    const d = CODES[text.charCodeAt(i + 3)];
    if ((a | b | c | d) > 63) return null;
    const v = (a << 18) | (b << 12) | (c << 6) | d;
    out[o] = v >> 16;
    out[o + 1] = (v >> 8) & 255;
    out[o + 2] = v & 255;
    o += 3;
  }
  if (pad) {
    const a = CODES[text.charCodeAt(end)];
    const b = CODES[text.charCodeAt(end + 1)];
    const c = pad === 1 ? CODES[text.charCodeAt(end + 2)] : 0;
    if ((a | b | c) > 63) return null;
    const v = (a << 18) | (b << 12) | (c << 6);
    out[o] = v >> 16;
    if (pad === 1) out[o + 1] = (v >> 8) & 255;
  }
  return out;
}

function isWellFormedBase64(text) {
  const n = text.length;
  if (n % 4) return false;
  const end = text.endsWith('==') ? n - 2 : text.endsWith('=') ? n - 1 : n;
  for (let i = 0; i < end; i += 1) if (CODES[text.charCodeAt(i)] > 63) return false;
  return true;
}

// Base64 of a byte stream, in pieces: whole groups of three bytes go out, the rest waits for more.
function base64Pieces() {
  const pieces = [];
  let carry = new Uint8Array(0);
  return {
    push(bytes) {
      let data = bytes;
      if (carry.length) {
        data = new Uint8Array(carry.length + bytes.length);
        data.set(carry);
        data.set(bytes, carry.length);
      }
      const whole = data.length - (data.length % 3);
      if (whole) pieces.push(encodeBase64(data.subarray(0, whole)));
      carry = data.slice(whole);
    },
    end() {
      if (carry.length) pieces.push(encodeBase64(carry));
      carry = new Uint8Array(0);
      return pieces;
    },
  };
}

// ---- Encoding ----

// The bundle JSON in parts, without blanks; long values go out in slices, each escaped on its own.
function* bundleParts(origin, files) {
  yield `{"origin":${JSON.stringify(origin)},"files":[`;
  for (let i = 0; i < files.length; i += 1) {
    const { name, value } = files[i];
    yield `${i ? ',' : ''}{"name":${JSON.stringify(name)},"value":"`;
    for (let at = 0; at < value.length; at += SLICE) yield JSON.stringify(value.slice(at, at + SLICE)).slice(1, -1);
    yield '"}';
  }
  yield ']}';
}

// Small parts travel together, so the compressor gets chunks of useful size.
async function* bundleBytes(origin, files) {
  const encoder = new TextEncoder();
  let total = 0;
  let batch = '';
  const bytes = () => {
    const out = encoder.encode(batch);
    batch = '';
    total += out.length;
    if (total > maxContent) fail(codeErrors.tooLarge);
    return out;
  };
  for (const part of bundleParts(origin, files)) {
    batch += part;
    if (batch.length >= SLICE) yield bytes();
  }
  if (batch) yield bytes();
}

// The code of a bundle {origin, files: [{name, value}]}, as a text Blob.
export async function encodeBundle(origin, files) {
  const output = base64Pieces();
  let packed = 0;
  await through(new CompressionStream('gzip'), () => bundleBytes(origin, files), (chunk) => {
    packed += chunk.length;
    if (packed > maxPacked) fail(codeErrors.packedTooLarge);
    output.push(chunk);
  });
  return new Blob([codePrefix, ...output.end()], { type: 'text/plain;charset=utf-8' });
}

// ---- Reading ----

const READ_CHUNK = MIB;

async function* textChunks(code) {
  if (typeof code === 'string') {
    for (let at = 0; at < code.length; at += READ_CHUNK) yield code.slice(at, at + READ_CHUNK);
    return;
  }
  const decoder = new TextDecoder();
  const reader = code.stream().getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const text = decoder.decode(value, { stream: true });
      if (text) yield text;
    }
    const rest = decoder.decode();
    if (rest) yield rest;
  } finally {
    reader.releaseLock();
  }
}

// The code's Base64 part, prefix checked and blanks dropped, as compressed bytes in chunks.
async function* codeBytes(code) {
  let head = '';
  let started = false;
  let pending = '';
  let length = 0;
  let padded = false;
  for await (const chunk of textChunks(code)) {
    let text = chunk;
    if (!started) {
      head = (head + text).trimStart();
      if (head.length < codePrefix.length && codePrefix.startsWith(head)) continue;
      if (!head.startsWith(codePrefix)) fail(codeErrors.notACode);
      started = true;
      text = head.slice(codePrefix.length);
      head = '';
    }
    const clean = /\s/.test(text) ? text.replace(/\s+/g, '') : text;
    if (!clean) continue;
    length += clean.length;
    if (length > maxCodeLength || (padded && /[^=]/.test(clean))) fail(codeErrors.invalid);
    pending += clean;
    // From the first "=" on, only padding may follow: the rest waits for the end.
    padded = padded || clean.includes('=');
    const whole = padded ? 0 : pending.length - (pending.length % 4);
    if (whole) {
      const bytes = decodeBase64(pending.slice(0, whole));
      if (!bytes) fail(codeErrors.invalid);
      pending = pending.slice(whole);
      yield bytes;
    }
  }
  if (!started) fail(codeErrors.notACode);
  if (pending) {
    const bytes = decodeBase64(pending);
    if (!bytes) fail(codeErrors.invalid);
    yield bytes;
  }
}

function setOwn(target, key, value) {
  if (key === '__proto__') Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
  else target[key] = value;
}

// A bundle nests three levels and holds no long literal: a deeper value or a longer number is refused as it
// arrives, before a few bytes of code inflate into millions of open levels or digits.
const MAX_DEPTH = 16;
const MAX_LITERAL = 64;

// A JSON reader fed in pieces: strings are gathered by slices between quotes, so a long value costs one
// copy, and the text as a whole is never kept.
export function jsonFeed() {
  const stack = [];
  let expect = 'value';
  let result;
  let done = false;
  let string = null;
  let literal = null;

  const place = (value) => {
    const top = stack[stack.length - 1];
    if (!top) {
      result = value;
      done = true;
      expect = 'end';
    } else if (Array.isArray(top.value)) {
      top.value.push(value);
      expect = 'comma';
    } else {
      setOwn(top.value, top.key, value);
      expect = 'comma';
    }
  };
  const open = (value) => {
    if (stack.length >= MAX_DEPTH) fail('json');
    stack.push({ value, key: null });
    expect = Array.isArray(value) ? 'first-value' : 'first-key';
  };
  const close = (char) => {
    const top = stack.pop();
    if (!top || Array.isArray(top.value) !== (char === ']')) fail('json');
    place(top.value);
  };
  const endLiteral = () => {
    const value = JSON.parse(literal);
    literal = null;
    place(value);
  };
  const endString = () => {
    const raw = string.pieces.join('');
    const value = string.escapes ? JSON.parse(`"${raw}"`) : raw;
    const forKey = string.key;
    string = null;
    if (forKey) {
      stack[stack.length - 1].key = value;
      expect = 'colon';
    } else {
      place(value);
    }
  };

  function feed(text) {
    let i = 0;
    const n = text.length;
    while (i < n) {
      if (string) {
        let at = i;
        if (string.escaped) {
          string.escaped = false;
          at += 1;
        }
        let end = -1;
        let quote = text.indexOf('"', at);
        let slash = text.indexOf('\\', at);
        while (quote >= 0 || slash >= 0) {
          if (slash < 0 || (quote >= 0 && quote < slash)) {
            end = quote;
            break;
          }
          if (slash + 1 >= n) {
            string.escaped = string.escapes = true;
            break;
          }
          string.escapes = true;
          at = slash + 2;
          if (quote >= 0 && quote < at) quote = text.indexOf('"', at);
          slash = text.indexOf('\\', at);
        }
        if (end < 0) {
          string.pieces.push(text.slice(i));
          return;
        }
        string.pieces.push(text.slice(i, end));
        i = end + 1;
        endString();
        continue;
      }
      const char = text[i];
      if (literal !== null) {
        if (/[-+.0-9a-zA-Z]/.test(char)) {
          if (literal.length >= MAX_LITERAL) fail('json');
          literal += char;
          i += 1;
          continue;
        }
        endLiteral();
        continue;
      }
      i += 1;
      if (char === ' ' || char === '\n' || char === '\r' || char === '\t') continue;
      if (expect === 'value' || expect === 'first-value') {
        if (char === ']' && expect === 'first-value') close(char);
        else if (char === '{') open({});
        else if (char === '[') open([]);
        else if (char === '"') string = { pieces: [], key: false, escaped: false, escapes: false };
        else if (/[-0-9tfn]/.test(char)) literal = char;
        else fail('json');
      } else if (expect === 'first-key' || expect === 'key') {
        if (char === '}' && expect === 'first-key') close(char);
        else if (char === '"') string = { pieces: [], key: true, escaped: false, escapes: false };
        else fail('json');
      } else if (expect === 'colon') {
        if (char !== ':') fail('json');
        expect = 'value';
      } else if (expect === 'comma') {
        if (char === ',') expect = Array.isArray(stack[stack.length - 1].value) ? 'value' : 'key';
        else if (char === ']' || char === '}') close(char);
        else fail('json');
      } else {
        fail('json');
      }
    }
  }
  function end() {
    if (literal !== null) endLiteral();
    if (!done || string) fail('json');
    return result;
  }
  return { feed, end };
}

async function decompressBundle(code) {
  const parser = jsonFeed();
  const decoder = new TextDecoder();
  let packed = 0;
  let total = 0;
  async function* counted() {
    for await (const bytes of codeBytes(code)) {
      packed += bytes.length;
      if (packed > maxPacked) fail(codeErrors.invalid);
      yield bytes;
    }
  }
  try {
    await through(new DecompressionStream('gzip'), counted, (chunk) => {
      total += chunk.length;
      if (total > maxContent) fail(codeErrors.invalid);
      parser.feed(decoder.decode(chunk, { stream: true }));
    });
    parser.feed(decoder.decode());
    return parser.end();
  } catch (error) {
    if (error?.message === codeErrors.notACode) throw error;
    throw new Error(codeErrors.invalid);
  }
}

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function readBoardEntry(entry, value) {
  const { meta } = parseFrontmatter(value);
  if (meta.vusk !== 1 || meta.kind !== 'board') fail(codeErrors.page);
  const page = parseBoard(value);
  const ids = new Set();
  for (const card of page.cards) {
    if (ids.has(card.id)) fail(codeErrors.card);
    ids.add(card.id);
    for (const v of [card.x, card.y, card.w, card.h]) {
      if (!Number.isFinite(v) || Math.abs(v) > COORDINATE_LIMIT) fail(codeErrors.card);
    }
  }
  return { ...entry, page };
}

// The read bundle of a code: {origin, files: Map name → entry}, every rule of the format checked.
export async function readBundle(code) {
  const size = typeof code === 'string' ? code.length : code?.size;
  if (typeof size !== 'number') fail(codeErrors.notACode);
  if (size > maxInputLength) fail(codeErrors.inputTooLarge);
  const bundle = await decompressBundle(code);
  if (!isRecord(bundle) || !Array.isArray(bundle.origin) || !bundle.origin.every(isSafe) ||
      !Array.isArray(bundle.files) || bundle.files.length < 1 || bundle.files.length > maxFiles) {
    fail(codeErrors.bundle);
  }
  const files = new Map();
  const seen = new Set();
  const list = bundle.files;
  for (let i = 0; i < list.length; i += 1) {
    const item = list[i];
    list[i] = null;
    const kind = isRecord(item) ? entryKind(item.name) : null;
    if (!kind || typeof item.value !== 'string') fail(codeErrors.file);
    const lower = item.name.toLowerCase();
    if (seen.has(lower)) fail(codeErrors.duplicates);
    seen.add(lower);
    const { value } = item;
    let entry;
    if (kind.kind === 'board') {
      entry = readBoardEntry(kind, value);
    } else if (kind.kind === 'topic') {
      const { meta } = parseFrontmatter(value);
      if (meta.vusk !== 1 || meta.kind !== 'doc') fail(codeErrors.topic);
      entry = { ...kind, value };
    } else if (kind.kind === 'media') {
      const bytes = decodeBase64(value);
      if (!bytes) fail(codeErrors.media);
      entry = { ...kind, bytes };
    } else {
      if (kind.kind === 'asset' && !isWellFormedBase64(value)) fail(codeErrors.asset);
      entry = { ...kind, value };
    }
    files.set(item.name, entry);
  }
  if (!files.has('pages/board.md')) fail(codeErrors.noPage);
  for (const entry of files.values()) {
    if (!('root' in entry)) continue;
    if (!files.has(`${folderOf(entry)}/board.md`)) fail(codeErrors.orphan);
    if (entry.kind === 'board' && entry.root === 'pages' && entry.dir.length > 1 &&
        !files.has(`pages/${entry.dir.slice(0, -1).join('/')}/board.md`)) {
      fail(codeErrors.noParent);
    }
  }
  return { origin: bundle.origin, files };
}

// ---- The worker ----

function codeWorker(request, transfer, signal) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(signal.reason);
      return;
    }
    let worker;
    try {
      worker = new Worker(new URL('/js/core/page-code-worker.js', import.meta.url), { type: 'module' });
    } catch {
      reject(new Error(codeErrors.workerStart));
      return;
    }
    const finish = () => {
      worker.terminate();
      signal?.removeEventListener('abort', onAbort);
    };
    const onAbort = () => {
      finish();
      reject(signal.reason);
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    worker.onmessage = ({ data }) => {
      finish();
      if (isRecord(data) && typeof data.error === 'string') reject(new Error(data.error));
      else if (isRecord(data) && 'result' in data) resolve(data.result);
      else reject(new Error(codeErrors.workerAnswer));
    };
    worker.onmessageerror = () => {
      finish();
      reject(new Error(codeErrors.workerAnswer));
    };
    worker.onerror = (event) => {
      event?.preventDefault?.();
      finish();
      reject(new Error(codeErrors.workerStart));
    };
    try {
      worker.postMessage(request, transfer);
    } catch {
      finish();
      reject(new Error(codeErrors.workerStart));
    }
  });
}

// ---- Export ----

const SYNCED_NAME = /^\.sync_[a-z0-9]{8}\//;

function bundleName(name, origin) {
  if (SYNCED_NAME.test(name) || TOPIC_NAME.test(name) || name.startsWith('.vusk/media/')) return name;
  const prefix = origin.length ? `${join(origin)}/` : '';
  if (!name.startsWith(prefix)) return null;
  return `pages/${name.slice(prefix.length)}`;
}

// The code of the page at `origin`, as text or, with `asBlob`, as a text Blob.
export async function exportPageCode(origin, options = {}) {
  const { asBlob = false, signal } = options;
  if (!origin.every(isSafe)) fail(codeErrors.unsafeOrigin);
  const entries = await pagePackageEntries(origin, { portable: true, signal, maxEntries: maxFiles, maxText: maxContent });
  const files = [];
  let total = 0;
  for (const entry of entries) {
    signal?.throwIfAborted();
    const name = bundleName(entry.name, origin);
    if (!name || !entryKind(name)) continue;
    let { text: value } = entry;
    if (value === undefined) {
      const stat = await api.stat(entry.source);
      if (!stat || stat.is_dir) continue;
      const carried = isDesktopShell ? Math.ceil(stat.size / 3) * 4 : stat.size;
      if (total + carried > maxContent) fail(codeErrors.tooLarge);
      value = await api.readB64(entry.source);
    }
    total += value.length;
    if (total > maxContent || files.length >= maxFiles) fail(codeErrors.tooLarge);
    files.push({ name, value });
  }
  const blob = await codeWorker({ origin: [...origin], files }, [], signal);
  if (!(blob instanceof Blob)) fail(codeErrors.workerAnswer);
  return asBlob ? blob : blob.text();
}

// ---- Import ----

const LINK_OR_CODE = /(`+)[^`\n]+\1|\[\[\/([^[\]\r\n]*)\]\]/g;

// Absolute page links to imported pages follow them; inline code and fenced blocks keep what they say.
export function rebaseLinks(text, pages) {
  const value = String(text ?? '');
  if (!value.includes('[[/')) return value;
  const lines = value.split('\n');
  const code = markdownCodeLines(lines);
  return lines.map((line, i) => (code[i] || !line.includes('[[/') ? line : line.replace(LINK_OR_CODE, (match, ticks, path) => {
    if (ticks) return match;
    const moved = pages.get(path);
    return moved === undefined ? match : `[[/${moved}]]`;
  }))).join('\n');
}

const REBASED_BODIES = new Set(['text', 'title', 'note', 'todo', 'frame', 'quote']);

async function sha256Hex(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// Every medium must hash to its name before anything is stored, so a damaged code changes nothing.
async function checkMedia(media) {
  for (const entry of media) {
    const hex = /^media:([a-f0-9]{64})\./.exec(entry.reference)[1];
    if (await sha256Hex(entry.bytes) !== hex) fail(codeErrors.corrupted);
  }
}

function pauser() {
  let last = Date.now();
  let count = 0;
  return async () => {
    count += 1;
    if (count % YIELD_EVERY || Date.now() - last <= YIELD_AFTER_MS) return;
    await new Promise((resolve) => setTimeout(resolve, 0));
    last = Date.now();
  };
}

async function freeTopicId(reserved) {
  for (;;) {
    const id = uid('topic');
    if (!reserved.has(id) && !await api.stat(`topics/${id}.md`)) {
      reserved.add(id);
      return id;
    }
  }
}

async function freeSyncId(reserved) {
  for (;;) {
    const id = uid('sync');
    if (!reserved.has(id) && !await api.stat(`.${id}`)) {
      reserved.add(id);
      return id;
    }
  }
}

async function folderName(parent, title) {
  let base = slugify(title).slice(0, FOLDER_LIMIT);
  if (!isSafe(base)) base = 'pagina';
  const taken = new Set((await api.list(join(parent))).map((entry) => entry.name.toLowerCase()));
  let name = base;
  for (let n = 2; taken.has(name.toLowerCase()); n += 1) name = `${base}-${n}`;
  if (await api.stat(join(parent, name))) fail(codeErrors.destination);
  return name;
}

function rewriteConnections(text, arrows, members) {
  let record;
  try {
    record = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!isRecord(record)) return undefined;
  const out = {};
  for (const [arrow, ends] of Object.entries(record)) {
    if (!arrows.has(arrow)) continue;
    const kept = {};
    for (const end of ['from', 'to']) {
      if (isRecord(ends) && members?.has(ends[end])) kept[end] = members.get(ends[end]);
    }
    setOwn(out, arrows.get(arrow), kept);
  }
  return JSON.stringify(out);
}

// The new identities of every page, card, topic and group of a read bundle under the new folder.
async function newIdentities(bundle, parent, folder, pause) {
  const boards = [...bundle.files.values()].filter((entry) => entry.kind === 'board');
  const topics = new Map();
  const reservedTopics = new Set();
  for (const entry of bundle.files.values()) {
    if (entry.kind === 'topic') topics.set(entry.id, await freeTopicId(reservedTopics));
  }
  const groups = new Map();
  const groupEntries = new Map();
  const reservedGroups = new Set();
  for (const entry of boards) {
    if (entry.root === 'pages') continue;
    groups.set(entry.root.slice(1), await freeSyncId(reservedGroups));
    groupEntries.set(entry.root.slice(1), entry);
  }
  const pageIds = new Map();
  const pagePaths = new Map();
  const databases = new Map();
  const cardsOfPage = new Map();
  for (const entry of boards) {
    const { page } = entry;
    entry.newId = uid('b');
    if (page.id !== undefined) pageIds.set(String(page.id), entry.newId);
    if (entry.root === 'pages') {
      entry.newPath = [...parent, folder, ...entry.dir];
      pagePaths.set(join(bundle.origin, entry.dir), { path: entry.newPath, id: entry.newId });
    } else {
      entry.newPath = [`.${groups.get(entry.root.slice(1))}`];
    }
    const map = new Map();
    for (const card of page.cards) {
      const id = uid('c');
      map.set(card.id, id);
      if (card.type === 'database' && !databases.has(card.id)) databases.set(card.id, id);
      await pause();
    }
    cardsOfPage.set(entry, map);
  }
  const links = new Map([...pagePaths].map(([old, { path }]) => [old, join(path)]));
  return { topics, groups, groupEntries, pageIds, pagePaths, databases, cardsOfPage, links };
}

function rewriteBoard(entry, ids, pause) {
  const { page } = entry;
  const own = ids.cardsOfPage.get(entry);
  page.id = entry.newId;
  if (page.meta && 'syncSourceId' in page.meta) {
    const mapped = ids.pageIds.get(String(page.meta.syncSourceId));
    if (mapped) page.meta.syncSourceId = mapped;
    else delete page.meta.syncSourceId;
  }
  page.intro = rebaseLinks(page.intro, ids.links);
  const arrows = new Map(page.cards.filter((card) => card.type === 'arrow').map((card) => [card.id, own.get(card.id)]));
  return (async () => {
    for (const card of page.cards) {
      const props = card.props ?? {};
      card.id = own.get(card.id);
      if (card.type === 'arrow') {
        for (const end of ['from', 'to']) if (own.has(props[end])) props[end] = own.get(props[end]);
      } else if (card.type === 'board' && typeof props.target === 'string' && props.target) {
        const old = props.target === '/' ? '' : join(splitPath(props.target));
        const moved = ids.pagePaths.get(old);
        if (moved) {
          props.target = join(moved.path);
          props.targetId = moved.id;
        }
      } else if (card.type === 'synced' && ids.groups.has(props.syncId)) {
        const groupEntry = ids.groupEntries.get(props.syncId);
        props.syncId = ids.groups.get(props.syncId);
        if ('syncConnections' in props) {
          const members = groupEntry ? ids.cardsOfPage.get(groupEntry) : null;
          const connections = rewriteConnections(String(props.syncConnections), arrows, members);
          if (connections === undefined) delete props.syncConnections;
          else props.syncConnections = connections;
        }
      } else if (card.type === 'doc' && ids.topics.has(props.topicId)) {
        props.topicId = ids.topics.get(props.topicId);
      } else if (card.type === 'database') {
        const data = readDatabase(card);
        if (data) {
          for (const record of data.records) if (ids.topics.has(record.topicId)) record.topicId = ids.topics.get(record.topicId);
          card.body = databaseBody(data);
        }
      } else if (card.type === 'database-query') {
        const query = readQuery(card);
        if (query) {
          if (ids.databases.has(query.source)) query.source = ids.databases.get(query.source);
          card.body = databaseBody(query);
        }
      } else if (card.type === 'table' && String(card.body ?? '').includes('[[')) {
        const table = readTable(card.body);
        for (const row of table.rows) row.cells = row.cells.map((cell) => rebaseLinks(cell, ids.links));
        card.body = serializeTable(table);
      }
      if (REBASED_BODIES.has(card.type)) card.body = rebaseLinks(card.body, ids.links);
      await pause();
    }
    return serializeBoard(page);
  })();
}

// The parent's folder card for the new page, moved below every card it would cover.
function placeFolderCard(parentBoard, folder, title, point) {
  const card = {
    id: uid('c'), type: 'board', x: Math.round(Number(point?.x) || 0), y: Math.round(Number(point?.y) || 0),
    w: 240, h: 96, props: { ref: folder, borderColor: randomPageBorderColor() },
    body: title,
  };
  const across = parentBoard.cards
    .filter((c) => c.type !== 'frame' && c.type !== 'arrow' && c.x < card.x + card.w && c.x + c.w > card.x)
    .sort((a, b) => a.y - b.y);
  for (const other of across) {
    if (other.y < card.y + card.h && other.y + other.h > card.y) card.y = other.y + other.h + 24;
  }
  parentBoard.cards.push(card);
  return card;
}

async function storeMedia(media) {
  for (const entry of media) {
    const extension = entry.reference.slice(entry.reference.lastIndexOf('.') + 1);
    let stored;
    try {
      stored = await api.putMedia(new Blob([entry.bytes]), extension, entry.reference);
    } catch (error) {
      if (String(error?.message ?? error).includes(codeErrors.corrupted)) fail(codeErrors.corrupted);
      throw error;
    }
    if (stored !== entry.reference) fail(codeErrors.corrupted);
  }
}

// Imports a code as a new sub-page of `parent`, its folder card at `point`; answers the new page's path.
export async function importPageCode(code, parent, point, options = {}) {
  const { signal, onProgress } = options;
  const root = ws.root;
  const bundle = await codeWorker({ code }, [], signal);
  if (!isRecord(bundle) || !(bundle.files instanceof Map)) fail(codeErrors.workerAnswer);
  const title = bundle.files.get('pages/board.md').page.title;
  const media = [...bundle.files.values()].filter((entry) => entry.kind === 'media');
  await checkMedia(media);
  let created = null;
  await runObjectOperation(() => storageTransaction(async (tx) => {
    signal?.throwIfAborted();
    onProgress?.(WRITING_PAGE);
    if (ws.root !== root) fail(codeErrors.workspaceChanged);
    const parentFile = boardFile(parent);
    const parentBoard = parseBoard(await api.readText(parentFile));
    const folder = await folderName(parent, title);
    const pause = pauser();
    const ids = await newIdentities(bundle, parent, folder, pause);
    await storeMedia(media);
    const writes = [];
    for (const [, entry] of bundle.files) {
      if (entry.kind === 'board') {
        writes.push({ path: boardFile(entry.newPath), text: await rewriteBoard(entry, ids, pause) });
      } else if (entry.kind === 'topic') {
        writes.push({ path: `topics/${ids.topics.get(entry.id)}.md`, text: rebaseLinks(entry.value, ids.links) });
      }
    }
    const folders = new Map([...bundle.files.values()].filter((entry) => entry.kind === 'board')
      .map((entry) => [folderOf(entry), entry.newPath]));
    for (const [, entry] of bundle.files) {
      if (entry.kind !== 'document' && entry.kind !== 'asset') continue;
      const path = join(folders.get(folderOf(entry)), entry.leaf);
      writes.push(entry.kind === 'asset' ? { path, data: entry.value } : { path, text: rebaseLinks(entry.value, ids.links) });
    }
    await tx.createAll(writes);
    placeFolderCard(parentBoard, folder, title, point);
    await tx.write(parentFile, serializeBoard(parentBoard));
    created = [...parent, folder];
    return null;
  }, { log: (error) => log('error', `diário de arquivos: ${error?.message ?? String(error)}`) })
    .then(() => ({ changes: [parent], history: true })));
  return created;
}
