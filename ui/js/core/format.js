// Formato dos arquivos de página: front matter, intro, cartões em blocos cercados, documentos,
// workspace.md e o log do dia. Page file format, both directions; pure, no DOM and no shell access.

export const FORMAT_VERSION = 1;

const CORE_KEYS = ['id', 'type', 'x', 'y', 'w', 'h'];
const DECIMAL = /^-?\d+(\.\d+)?$/;
const ATTR = /([A-Za-z_][A-Za-z0-9_-]*)=("(?:[^"\\]|\\[\s\S])*"|\S*)/g;
const FIELD_KEY = /^[A-Za-z0-9_.-]+$/;
const ATTR_NAME = /^[A-Za-z_][A-Za-z0-9_-]*$/;
const isSpace = (ch) => ch !== undefined && /\s/.test(ch);

export function uid(prefix = 'c') {
  return `${prefix}_${Math.random().toString(36).slice(2, 10).padEnd(8, '0')}`;
}

export function slugify(value) {
  const slug = String(value ?? '')
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .toLowerCase();
  return slug || 'sem-nome';
}

export function isCardLocked(card) {
  const locked = card?.props?.locked;
  return locked === true || locked === 'true';
}

export function isBookmarkCard(card) {
  return card?.type === 'bookmark' || card?.type === 'button-mark';
}

// JSON string notation, with U+2028 and U+2029 escaped so that a quoted value never holds a raw line
// separator (an opening line holding one is not read as an opening).
function quote(text) {
  return JSON.stringify(text).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

function setOwn(map, key, value) {
  if (key === '__proto__') Object.defineProperty(map, key, { value, writable: true, enumerable: true, configurable: true });
  else map[key] = value;
}

// Drops a leading byte order mark; CR LF and lone CR become LF.
export function normalizePageText(text) {
  let s = String(text ?? '');
  if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
  return s.includes('\r') ? s.replace(/\r\n?/g, '\n') : s;
}

// Splits normalised text into front matter and body; `bodyLine` is the line number of the body's
// first line.
function splitFrontmatter(text) {
  if (text.startsWith('---\n')) {
    const close = text.indexOf('\n---', 4);
    if (close >= 0) {
      let bodyStart = close + 4;
      if (text[bodyStart] === '\n') bodyStart += 1;
      let bodyLine = 1;
      for (let i = text.indexOf('\n'); i >= 0 && i < bodyStart; i = text.indexOf('\n', i + 1)) bodyLine += 1;
      return { frontmatter: text.slice(4, close), body: text.slice(bodyStart), bodyLine };
    }
  }
  return { frontmatter: '', body: text, bodyLine: 1 };
}

function readScalar(raw) {
  const value = raw.trim();
  if (value.startsWith('"')) {
    try {
      const parsed = JSON.parse(value);
      if (typeof parsed === 'string') return parsed;
    } catch {
      /* não é JSON: fica o texto como está */
    }
    return value;
  }
  if (value === 'true') return true;
  if (value === 'false') return false;
  if (DECIMAL.test(value)) return Number(value);
  return value;
}

function readFields(frontmatter) {
  const meta = {};
  for (const line of frontmatter.split('\n')) {
    const m = /^([A-Za-z0-9_.-]+):/.exec(line);
    if (!m) continue;
    let rest = line.slice(m[0].length);
    if (isSpace(rest[0])) rest = rest.slice(1);
    setOwn(meta, m[1], readScalar(rest));
  }
  return meta;
}

export function parseFrontmatter(text) {
  const { frontmatter, body } = splitFrontmatter(normalizePageText(text));
  return { meta: readFields(frontmatter), body };
}

function needsQuotes(text) {
  if (text === '') return true;
  if (isSpace(text[0]) || '>!&*%@`#|\'"[]{},-'.includes(text[0])) return true;
  if (/[:#]\s/.test(text)) return true;
  if (isSpace(text[text.length - 1])) return true;
  if (/[\n\r\u2028\u2029]/.test(text)) return true;
  const lower = text.toLowerCase();
  return lower === 'true' || lower === 'false' || lower === 'null' || lower === '~' || DECIMAL.test(text);
}

function writeScalar(value) {
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  const text = String(value);
  return needsQuotes(text) ? quote(text) : text;
}

// A key that the reader could not read back is written with every other character made `_`, so the
// value survives and no key can smuggle in a line of its own.
function fieldKey(key) {
  return FIELD_KEY.test(key) ? key : String(key).replace(/[^A-Za-z0-9_.-]/g, '_');
}

export function stringifyFrontmatter(fields) {
  const lines = [];
  for (const [key, value] of Object.entries(fields ?? {})) {
    if (value === undefined || value === null || key === '') continue;
    lines.push(`${fieldKey(key)}: ${writeScalar(value)}`);
  }
  return `---\n${lines.length ? lines.join('\n') : ''}\n---\n`;
}

export function parseAttrs(text) {
  const attrs = {};
  for (const m of String(text ?? '').matchAll(ATTR)) {
    let value = m[2];
    if (value.startsWith('"')) {
      try {
        value = JSON.parse(value);
        if (typeof value !== 'string') value = m[2].slice(1, -1);
      } catch {
        value = m[2].slice(1, -1);
      }
    }
    setOwn(attrs, m[1], value);
  }
  return attrs;
}

function attrName(name) {
  if (ATTR_NAME.test(name)) return name;
  const safe = String(name).replace(/[^A-Za-z0-9_-]/g, '_');
  return /^[A-Za-z_]/.test(safe) ? safe : `_${safe}`;
}

function attrValue(value) {
  const text = String(value);
  return text !== '' && !/[\s"=]/.test(text) ? text : quote(text);
}

export function formatAttrs(card) {
  const parts = [];
  for (const key of CORE_KEYS) {
    let value = card?.[key];
    if (value === undefined || value === null) continue;
    if (key !== 'id' && key !== 'type') value = Math.round(Number(value));
    parts.push(`${key}=${attrValue(value)}`);
  }
  for (const [name, value] of Object.entries(card?.props ?? {})) {
    if (value === undefined || value === null || value === '' || value === false) continue;
    parts.push(`${attrName(name)}=${attrValue(value === true ? 'true' : value)}`);
  }
  return parts.join(' ');
}

// Attribute text of a card opening line, or null when the line opens no card.
function cardOpening(line) {
  let colons = 0;
  while (line.charCodeAt(colons) === 58) colons += 1;
  if (colons < 3) return null;
  let i = colons;
  if (!isSpace(line[i])) return null;
  while (isSpace(line[i])) i += 1;
  if (!line.startsWith('card', i)) return null;
  i += 4;
  while (isSpace(line[i])) i += 1;
  const attrs = line.slice(i);
  if (attrs.includes('\u2028') || attrs.includes('\u2029')) return null;
  return { fence: line.slice(0, colons), attrs };
}

function readIntro(region) {
  let start = 0;
  while (start < region.length) {
    let end = region.indexOf('\n', start);
    if (end < 0) end = region.length;
    if (region[start] === '#' && start + 1 < end && isSpace(region[start + 1])) {
      return (region.slice(0, start) + region.slice(end + 1)).trim();
    }
    start = end + 1;
  }
  return region.trim();
}

// The reader's scan: front matter, intro and the card blocks, before any field or attribute is read.
export function parseBoardSource(text) {
  const normalized = normalizePageText(text);
  const { frontmatter, body, bodyLine } = splitFrontmatter(normalized);
  const cards = [];
  let open = null;
  let introEnd = -1;
  // One pass over the lines by their offsets: a line becomes a string only when it may open a card, and a
  // card's body is one slice of the text.
  let start = 0;
  let index = 0;
  for (;;) {
    let end = body.indexOf('\n', start);
    if (end < 0) end = body.length;
    if (open) {
      if (end - start === open.fence.length && body.startsWith(open.fence, start)) {
        cards.push({
          attrs: open.attrs,
          body: body.slice(open.bodyStart, start - 1),
          firstLine: open.firstLine,
          lastLine: bodyLine + index,
          unclosedEmpty: false,
        });
        open = null;
      }
    } else if (body.charCodeAt(start) === 58) {
      const opening = cardOpening(body.slice(start, end));
      if (opening) {
        if (introEnd < 0) introEnd = start;
        open = { ...opening, index, firstLine: bodyLine + index, bodyStart: end + 1 };
      }
    }
    if (end === body.length) break;
    start = end + 1;
    index += 1;
  }
  if (open) {
    const unclosedEmpty = open.index === index;
    if (!unclosedEmpty || open.attrs !== '') {
      cards.push({
        attrs: open.attrs,
        body: body.slice(open.bodyStart),
        firstLine: open.firstLine,
        lastLine: bodyLine + index,
        unclosedEmpty,
      });
    }
  }
  const region = introEnd < 0 ? body : body.slice(0, introEnd);
  return { frontmatter, intro: readIntro(region), cards };
}

function toNumber(value) {
  if (value === undefined || value === '') return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

export function newBoard(title = 'Sem título') {
  return { id: uid('b'), title, created: new Date().toISOString(), intro: '', meta: {}, cards: [] };
}

export function parseBoard(text, onCard) {
  const source = parseBoardSource(text);
  const fields = readFields(source.frontmatter);
  const meta = {};
  for (const [key, value] of Object.entries(fields)) {
    if (!['vusk', 'kind', 'id', 'title', 'created'].includes(key)) setOwn(meta, key, value);
  }
  const board = {
    id: fields.id === undefined || fields.id === '' ? uid('b') : fields.id,
    title: fields.title === undefined ? 'Sem título' : String(fields.title),
    created: fields.created === undefined || fields.created === '' ? new Date().toISOString() : fields.created,
    intro: source.intro,
    meta,
    cards: [],
  };
  for (const block of source.cards) {
    const attrs = parseAttrs(block.attrs);
    if (block.unclosedEmpty && !attrs.type) continue;
    const props = {};
    for (const [name, value] of Object.entries(attrs)) {
      if (!CORE_KEYS.includes(name)) setOwn(props, name, value);
    }
    const card = {
      id: attrs.id || uid('c'),
      type: attrs.type || 'note',
      x: toNumber(attrs.x),
      y: toNumber(attrs.y),
      w: toNumber(attrs.w),
      h: toNumber(attrs.h),
      props,
      body: block.body,
    };
    board.cards.push(card);
    if (onCard) onCard(card, block.firstLine, block.lastLine, board.cards.length - 1);
  }
  return board;
}

function cardFence(body) {
  let longest = 0;
  for (const m of body.matchAll(/^:{3,}/gm)) longest = Math.max(longest, m[0].length);
  return ':'.repeat(Math.max(3, longest + 1));
}

function withoutReserved(fields, reserved) {
  const out = {};
  for (const [key, value] of Object.entries(fields ?? {})) if (!reserved.includes(key)) setOwn(out, key, value);
  return out;
}

export function serializeBoard(board) {
  const head = stringifyFrontmatter({
    vusk: FORMAT_VERSION,
    kind: 'board',
    id: board.id,
    title: board.title,
    created: board.created,
    ...withoutReserved(board.meta, ['vusk', 'kind', 'id', 'title', 'created']),
  });
  let out = `${head}\n# ${String(board.title ?? '').replace(/\r\n|\r|\n/g, ' ')}\n\n`;
  const intro = String(board.intro ?? '').trim();
  if (intro) out += `${intro}\n\n`;
  for (const card of board.cards ?? []) {
    const body = String(card.body ?? '').replace(/\r\n?/g, '\n').replace(/\n+$/, '');
    const fence = cardFence(body);
    out += `${fence} card ${formatAttrs(card)}\n`;
    if (body) out += `${body}\n`;
    out += `${fence}\n\n`;
  }
  return out.replace(/\n+$/, '\n');
}

export function serializeDoc(doc) {
  const head = stringifyFrontmatter({
    vusk: FORMAT_VERSION,
    kind: 'doc',
    title: doc.title ?? '',
    ...withoutReserved(doc.meta, ['vusk', 'kind', 'title']),
  });
  return `${head}\n${String(doc.text ?? '').replace(/\n+$/, '')}\n`;
}

export function parseDoc(text) {
  const { meta: fields, body } = parseFrontmatter(text);
  const meta = withoutReserved(fields, ['vusk', 'kind', 'title']);
  return {
    title: fields.title === undefined ? '' : String(fields.title),
    meta,
    text: body.replace(/^\n/, '').replace(/\n+$/, ''),
  };
}

export function serializeWorkspace(settings) {
  const head = stringifyFrontmatter({
    vusk: FORMAT_VERSION,
    kind: 'workspace',
    ...withoutReserved(settings, ['vusk', 'kind']),
  });
  const name = String(settings?.name ?? '').replace(/\r\n|\r|\n/g, ' ');
  return `${head}\n# ${name}\n\nConfigurações do workspace. Pode editar à mão; o Brask Loft relê ao abrir.\n`;
}

export function parseWorkspace(text) {
  return withoutReserved(parseFrontmatter(text).meta, ['vusk', 'kind']);
}

const pad2 = (n) => String(n).padStart(2, '0');

export function logDate(date = new Date()) {
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export function logHeader(date = new Date()) {
  const day = typeof date === 'string' ? date : logDate(date);
  return `${stringifyFrontmatter({ vusk: FORMAT_VERSION, kind: 'log', date: day })}\n# Log ${day}\n\n`;
}

export function logLine(time, level, message) {
  const at = time instanceof Date ? time : new Date(time ?? Date.now());
  const clock = `${pad2(at.getHours())}:${pad2(at.getMinutes())}:${pad2(at.getSeconds())}`;
  const text = String(message ?? '').replace(/\s*(?:\r\n|\r|\n)\s*/g, ' ⏎ ');
  return `- ${clock} \`${level}\` ${text}\n`;
}
