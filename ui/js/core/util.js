// Small building blocks shared by every page module: elements, icons, toasts, keys, clipboard.
export const $ = (selector, root = document) => root.querySelector(selector);
export const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];

export const clamp = (v, min, max) => Math.min(max, Math.max(min, v));
export const pad2 = (n) => String(n).padStart(2, '0');

export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') el.className = value;
    else if (key === 'style' && typeof value === 'object') assignStyle(el.style, value);
    else if (key === 'html') el.innerHTML = value;
    else if (key === 'dataset') Object.assign(el.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function') {
      el.addEventListener(key.slice(2).toLowerCase(), value);
    } else el.setAttribute(key, value === true ? '' : value);
  }
  appendChildren(el, children);
  return el;
}

// Custom properties ("--swatch") cannot be assigned as fields of the style object.
function assignStyle(style, values) {
  for (const [name, value] of Object.entries(values)) {
    if (name.startsWith('--')) style.setProperty(name, value);
    else style[name] = value;
  }
}

function appendChildren(el, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) appendChildren(el, child);
    else if (typeof child === 'object' && 'nodeType' in child) el.appendChild(child);
    else el.appendChild(document.createTextNode(String(child)));
  }
}

// Runs `fn` in a task after the next frame has been painted: two frames on, then out of the frame's work.
export function afterPaint(fn) {
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(fn)));
}

// The page's stylesheets for what the first page does not show, added once they are wanted. The promise settles
// when the sheet has loaded or failed: a part shown without its styles beats one that never opens.
const stylesheets = new Map();
export function loadStylesheet(name) {
  if (typeof document === 'undefined' || !document.head) return Promise.resolve();
  if (!stylesheets.has(name)) {
    stylesheets.set(name, new Promise((settle) => {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = new URL(`/css/${name}`, import.meta.url).href;
      link.addEventListener('load', () => settle(), { once: true });
      link.addEventListener('error', () => settle(), { once: true });
      document.head.append(link);
    }));
  }
  return stylesheets.get(name);
}

export function debounce(fn, ms) {
  let timer = null;
  const call = (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      fn(...args);
    }, ms);
  };
  call.cancel = () => {
    clearTimeout(timer);
    timer = null;
  };
  return call;
}

export function nowParts(date = new Date()) {
  return {
    date: `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`,
    time: `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`,
  };
}

// Line drawings on a 24 x 24 grid, stroked in the current text colour.
const BOARD = '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>';
const ICONS = {
  code: '<path d="M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16"/>',
  select: '<path d="M5 3l14 8-6 2-3 6z"/>',
  note: '<path d="M5 4h10l4 4v12H5z"/><path d="M15 4v4h4M8 12h8M8 16h5"/>',
  outline: '<path d="M4 6h2M9 6h11M6 12h2M11 12h9M8 18h2M13 18h7"/>',
  'back-to-top': '<path d="M5 4h14M12 20V8M7 13l5-5 5 5"/>',
  'go-to-bottom': '<path d="M5 20h14M12 4v12M7 11l5 5 5-5"/>',
  pin: '<path d="M9 3h6l-1 6 4 4H6l4-4zM12 13v8"/>',
  group: '<rect x="3" y="3" width="8" height="8" rx="1"/><rect x="13" y="13" width="8" height="8" rx="1"/><path d="M7 11v4a2 2 0 0 0 2 2h4M17 13V9a2 2 0 0 0-2-2h-4"/>',
  sync: '<path d="M4 12a8 8 0 0 1 14-5l2 2M20 12a8 8 0 0 1-14 5l-2-2M20 4v5h-5M4 20v-5h5"/>',
  text: '<path d="M5 6V4h14v2M12 4v16M9 20h6"/>',
  title: '<path d="M6 4v16M18 4v16M6 12h12"/>',
  'align-left': '<path d="M4 6h16M4 10h10M4 14h16M4 18h10"/>',
  'align-center': '<path d="M4 6h16M7 10h10M4 14h16M7 18h10"/>',
  'align-right': '<path d="M4 6h16M10 10h10M4 14h16M10 18h10"/>',
  board: BOARD,
  image: '<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="10" r="2"/><path d="M21 16l-5-5-9 9"/>',
  banner: '<rect x="3" y="5" width="18" height="8" rx="1"/><path d="M3 17h18M3 20h12"/>',
  crop: '<path d="M6 2v16h16M2 6h16v16"/>',
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>',
  unlock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 7.5-2"/>',
  doc: '<path d="M6 3h8l5 5v13H6z"/><path d="M14 3v5h5M9 13h7M9 17h7"/>',
  frame: '<path d="M3 7h18M3 17h18M7 3v18M17 3v18"/>',
  rectangle: '<rect x="3" y="6" width="18" height="12" rx="1"/>',
  divider: '<path d="M3 12h18M8 7h8M8 17h8"/>',
  infinity: '<path d="M12 12c-2-3-4-4-6-4a4 4 0 0 0 0 8c2 0 4-1 6-4zm0 0c2 3 4 4 6 4a4 4 0 0 0 0-8c-2 0-4 1-6 4z"/>',
  todo: '<rect x="4" y="4" width="16" height="16" rx="3"/><path d="M8 12l3 3 5-6"/>',
  draw: '<path d="M4 20l4-1 11-11-3-3L5 16zM14 7l3 3"/>',
  arrow: '<path d="M5 19L19 5M10 5h9v9"/>',
  link: '<path d="M10 14a4 4 0 0 0 6 0l3-3a4 4 0 0 0-6-6l-1 1M14 10a4 4 0 0 0-6 0l-3 3a4 4 0 0 0 6 6l1-1"/>',
  star: '<path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2-5.5-2.9-5.5 2.9 1-6.2L3 9.6l6.2-.9z"/>',
  hash: '<path d="M5 9h15M4 15h15M10 3L8 21M16 3l-2 18"/>',
  bookmark: '<path d="M6 3h12v18l-6-4-6 4z"/>',
  quote: '<path d="M9 7H5v5h4v1a3 3 0 0 1-3 3M19 7h-4v5h4v1a3 3 0 0 1-3 3"/>',
  external: '<path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>',
  reframe: '<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/><rect x="8" y="8" width="8" height="8"/>',
  table: '<rect x="3" y="4" width="18" height="16" rx="1"/><path d="M3 10h18M3 15h18M9 4v16M15 4v16"/>',
  more: '<circle cx="5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/>',
  undo: '<path d="M9 14L4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3"/>',
  redo: '<path d="M15 14l5-5-5-5M20 9H10a6 6 0 0 0 0 12h3"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="M20 20l-4-4"/>',
  line: '<path d="M4 20L20 4"/>',
  'line-curve': '<path d="M4 20C4 10 20 14 20 4"/>',
  download: '<path d="M12 4v12M7 11l5 5 5-5M4 20h16"/>',
  share: '<circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="6" r="2.5"/><circle cx="18" cy="18" r="2.5"/><path d="M8.2 10.8l7.6-3.6M8.2 13.2l7.6 3.6"/>',
  gear: '<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9L7 7M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>',
  down: '<path d="M6 9l6 6 6-6"/>',
  left: '<path d="M15 6l-6 6 6 6"/>',
  right: '<path d="M9 6l6 6-6 6"/>',
  minus: '<path d="M5 12h14"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  grow: '<path d="M14 4h6v6M10 20H4v-6M20 4l-7 7M4 20l7-7"/>',
  fit: '<path d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"/>',
  trash: '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"/>',
  size: '<rect x="4" y="4" width="16" height="16" rx="1"/><path d="M9 15l6-6M11 9h4v4"/>',
  eyedropper: '<path d="M14 4l6 6M17 7l-9 9-4 4 4-4M8 16l-2 2M11 7l6 6"/>',
  play: '<path d="M7 4l13 8-13 8z"/>',
  audio: '<path d="M9 18V5l11-2v13"/><circle cx="6" cy="18" r="3"/><circle cx="17" cy="16" r="3"/>',
  floppy: '<path d="M5 3h11l4 4v13a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z"/><path d="M8 3v5h7V3M8 21v-7h8v7"/>',
  'format-copy': '<rect x="4" y="3" width="14" height="6" rx="1"/><path d="M18 6h2v5h-8v3M10 14h4v7h-4z"/>',
  copy: '<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"/>',
  front: '<rect x="3" y="3" width="11" height="11" rx="1"/><path d="M17 10h4v11H10v-4"/>',
  check: '<path d="M5 12l5 5 9-10"/>',
  x: '<path d="M6 6l12 12M18 6L6 18"/>',
  folder: BOARD,
  reload: '<path d="M20 12a8 8 0 1 1-3-6.2M20 4v5h-5"/>',
  plugin: '<path d="M9 3v4M15 3v4M6 7h12v4a6 6 0 0 1-12 0zM12 17v4"/>',
  graph: '<circle cx="6" cy="6" r="2.5"/><circle cx="18" cy="8" r="2.5"/><circle cx="10" cy="18" r="2.5"/><path d="M8.3 7l7.4.8M7 8.3l2.2 7.4M16.4 10l-4.8 6"/>',
  bell: '<path d="M6 16V11a6 6 0 0 1 12 0v5l2 2H4zM10 21h4"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
};

export function hasIcon(name) {
  return Object.hasOwn(ICONS, name);
}

export function icon(name, size = 20) {
  const drawing = hasIcon(name) ? ICONS[name] : ICONS.note;
  return `<svg class="ico" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" ` +
    `stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" ` +
    `aria-hidden="true">${drawing}</svg>`;
}

export function toast(message, kind = 'info', ms = 3200) {
  let host = document.getElementById('toasts');
  if (!host) host = h('div', { id: 'toasts' });
  if (!host.isConnected) document.body.appendChild(host);
  const el = h('div', { class: `toast ${kind}`, role: kind === 'error' ? 'alert' : 'status' }, String(message));
  host.appendChild(el);
  setTimeout(() => {
    el.classList.add('out');
    setTimeout(() => el.remove(), 250);
  }, ms);
  return el;
}

// `text` may be a promise of the text: the clipboard is then claimed at once, while the click that asked for
// it still counts as the user's (WebKit refuses a write after an await), and filled when the text arrives.
export async function writeClipboardText(text) {
  if (typeof text?.then === 'function') {
    if (typeof globalThis.ClipboardItem === 'function' && typeof navigator.clipboard?.write === 'function') {
      const blob = Promise.resolve(text).then((value) => new Blob([value], { type: 'text/plain' }));
      try {
        await navigator.clipboard.write([new globalThis.ClipboardItem({ 'text/plain': blob })]);
        return;
      } catch {
        // The text's own failure is the one to report; otherwise fall back to the ways below.
        await blob;
      }
    }
    text = await text;
  }
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // Fall back to the copy command below.
    }
  }
  const previous = document.activeElement;
  const area = h('textarea', {
    readonly: true,
    style: { position: 'fixed', top: '0', left: '0', opacity: '0', pointerEvents: 'none' },
  });
  area.value = text;
  document.body.appendChild(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } finally {
    area.remove();
    previous?.focus?.();
  }
  if (!copied) throw new Error('Área de transferência indisponível.');
}

// The Base64 payload of the file's bytes: what follows the comma of its data address.
export async function fileToBase64(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return bytesToBase64(bytes);
}

export function bytesToBase64(bytes) {
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

export function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The key an event names. WebKitGTK names Shift+Tab's key (the toolkit's left tab) "Unidentified"; its code
// still says Tab.
export function keyOf(event) {
  return event.key === 'Unidentified' && event.code === 'Tab' ? 'Tab' : event.key;
}

export function matchKeys(event, chord) {
  const parts = chord.split('+').map((part) => part.trim());
  let key = parts.pop();
  // "Ctrl++" splits into a trailing empty part: the key itself is the plus sign.
  if (key === '' && parts.length) {
    parts.pop();
    key = '+';
  }
  let ctrl = false;
  let shift = false;
  let alt = false;
  for (const part of parts) {
    const name = part.toLowerCase();
    if (name === 'ctrl' || name === 'cmd' || name === 'mod') ctrl = true;
    else if (name === 'shift') shift = true;
    else if (name === 'alt') alt = true;
  }
  const eventCtrl = Boolean(event.ctrlKey || event.metaKey);
  return eventCtrl === ctrl && Boolean(event.shiftKey) === shift && Boolean(event.altKey) === alt &&
    String(keyOf(event)).toLowerCase() === key.toLowerCase();
}
