// Reading and rewriting the inline formats of card text: links, style spans, aligned lines, emphasis.

const HEX6 = /^#[0-9a-fA-F]{6}$/;
// Optional bullet (with an optional task box), heading hashes or a quote marker, kept outside formats.
export const LINE_PREFIX = /^(?:[ \t]*(?:[-*+]|\d+\.) (?:\[[ xX]\] )?|#{1,6} |>[ \t]?)?/;
const ALIGN_SPAN = /^<span style="([^"]*)">([\s\S]*)<\/span>$/;
const STYLE_SPAN = /^<span style="([^"]*)">([\s\S]*)<\/span>$/;
const LINK = /^\[([\s\S]*)\]\(([^)\s]*)\)$/;
const DOTTED_HOST = /^(?:localhost|[^\s/?#:]+\.[^\s/?#:]+)(?:[/?#:]|$)/i;

// The normalised address of an http, https or mailto link, or '' when the value is no such address.
export function inlineUrl(value, addProtocol = false) {
  let v = String(value ?? '').trim();
  if (addProtocol && !/^(?:https?:\/\/|mailto:)/i.test(v) && DOTTED_HOST.test(v)) v = `https://${v}`;
  if (!/^(?:https?:\/\/|mailto:)\S+$/i.test(v)) return '';
  try {
    return new URL(v).href.replace(/\(/g, '%28').replace(/\)/g, '%29');
  } catch {
    return '';
  }
}

// {color, background, bold, italic} of the declarations this editor understands.
export function inlineStyles(style) {
  const out = { color: '', background: '', bold: false, italic: false };
  for (const part of String(style ?? '').split(';')) {
    const at = part.indexOf(':');
    if (at < 0) continue;
    const prop = part.slice(0, at).trim().toLowerCase();
    const value = part.slice(at + 1).trim();
    if (prop === 'color' && HEX6.test(value)) out.color = value;
    else if (prop === 'background-color' && HEX6.test(value)) out.background = value;
    else if (prop === 'font-weight' && value === '700') out.bold = true;
    else if (prop === 'font-style' && value === 'italic') out.italic = true;
  }
  return out;
}

// The canonical declaration list: color, background-color, font-weight, font-style, in this order.
export function inlineStyleText(styles = {}) {
  const parts = [];
  if (styles.color && HEX6.test(styles.color)) parts.push(`color:${styles.color}`);
  if (styles.background && HEX6.test(styles.background)) parts.push(`background-color:${styles.background}`);
  if (styles.bold) parts.push('font-weight:700');
  if (styles.italic) parts.push('font-style:italic');
  return parts.join(';');
}

const CANONICAL_PARTS = [
  /^color:#[0-9a-fA-F]{6}$/,
  /^background-color:#[0-9a-fA-F]{6}$/,
  /^font-weight:700$/,
  /^font-style:italic$/,
];

// True when the style text is exactly a canonical declaration list.
export function isCanonicalStyle(style) {
  if (!style) return false;
  let next = 0;
  for (const part of String(style).split(';')) {
    while (next < CANONICAL_PARTS.length && !CANONICAL_PARTS[next].test(part)) next++;
    if (next === CANONICAL_PARTS.length) return false;
    next++;
  }
  return true;
}

// left, center or right when the style is exactly one text-align declaration; else ''.
export function alignmentStyle(style) {
  const m = /^text-align:(left|center|right);?$/.exec(String(style ?? ''));
  return m ? m[1] : '';
}

function splitPrefix(line) {
  const prefix = LINE_PREFIX.exec(line)[0];
  return [prefix, line.slice(prefix.length)];
}

// {text, align}: an aligned line's prefix and content, or the line itself without alignment.
export function readAlignedLine(line) {
  const text = String(line ?? '');
  const [prefix, rest] = splitPrefix(text);
  const m = ALIGN_SPAN.exec(rest);
  if (m && m[2] !== '' && !/<\/?span[\s>]/.test(m[2]) && !m[2].includes('\n')) {
    const align = alignmentStyle(m[1]);
    if (align) return { text: prefix + m[2], align };
  }
  return { text, align: '' };
}

// Wraps the part after the line prefix in an aligned span.
export function alignLine(line, align) {
  const text = String(line ?? '');
  if (!['left', 'center', 'right'].includes(align)) return text;
  const [prefix, rest] = splitPrefix(text);
  if (!rest.trim()) return text;
  return `${prefix}<span style="text-align:${align}">${rest}</span>`;
}

// [first, last]: the offsets of the whole lines the selection touches.
export function selectedLines(text, start, end) {
  const s = String(text ?? '');
  const first = s.lastIndexOf('\n', Math.max(0, start) - 1) + 1;
  let e = end;
  if (end > start && s[end - 1] === '\n') e = end - 1;
  const next = s.indexOf('\n', Math.max(e, first));
  return [start === 0 ? 0 : first, next < 0 ? s.length : next];
}

// Widens a selection of exactly a link's label to the link, then of exactly a style span's content to the span.
export function inlineSelectionRange(text, start, end) {
  const s = String(text ?? '');
  if (!(end > start) || s.slice(start, end).includes('\n')) return [start, end];
  let a = start;
  let b = end;
  if (s[a - 1] === '[') {
    const m = /^\]\(([^)\s]*)\)/.exec(s.slice(b));
    if (m && inlineUrl(m[1])) {
      a -= 1;
      b += m[0].length;
    }
  }
  const before = /<span style="([^"]*)">$/.exec(s.slice(0, a));
  if (before && isCanonicalStyle(before[1]) && s.startsWith('</span>', b)) {
    a -= before[0].length;
    b += '</span>'.length;
  }
  return [a, b];
}

function unescapeLabel(label) {
  return label.replace(/\\([\\[\]])/g, '$1');
}

function escapeLabel(label) {
  return label.replace(/[\\[\]]/g, (c) => `\\${c}`);
}

function hasUnescapedBracket(label) {
  return /(?:^|[^\\])(?:\\\\)*[[\]]/.test(label);
}

// {text, bold, italic, color, background, url} of a text wrapped whole in a style span, a link, emphasis.
export function readInlineSelection(text) {
  let t = String(text ?? '');
  const out = { text: t, bold: false, italic: false, color: '', background: '', url: '' };
  const span = STYLE_SPAN.exec(t);
  if (span && isCanonicalStyle(span[1]) && !/<\/?span[\s>]/.test(span[2])) {
    Object.assign(out, inlineStyles(span[1]));
    t = span[2];
  }
  const link = LINK.exec(t);
  if (link && !hasUnescapedBracket(link[1])) {
    const url = inlineUrl(link[2]);
    if (url) {
      out.url = url;
      t = unescapeLabel(link[1]);
    }
  }
  for (const wrap of ['***', '**', '*']) {
    if (t.length > wrap.length * 2 && t.startsWith(wrap) && t.endsWith(wrap)) {
      const inner = t.slice(wrap.length, -wrap.length);
      if (!inner.includes('*')) {
        if (wrap.length !== 1) out.bold = true;
        if (wrap.length !== 2) out.italic = true;
        t = inner;
      }
      break;
    }
  }
  out.text = t;
  return out;
}

function lineContent(line) {
  const { text } = readAlignedLine(line);
  return splitPrefix(text)[1];
}

// For each format, the value every non-blank line shares, or null where the lines differ.
export function selectionInlineStyles(text) {
  const keys = ['bold', 'italic', 'color', 'background', 'url'];
  const out = { bold: null, italic: null, color: null, background: null, url: null };
  let first = true;
  for (const line of String(text ?? '').split('\n')) {
    const content = lineContent(line);
    if (!content.trim()) continue;
    const read = readInlineSelection(content);
    for (const k of keys) {
      if (first) out[k] = read[k];
      else if (out[k] !== read[k]) out[k] = null;
    }
    first = false;
  }
  if (first) return { bold: false, italic: false, color: '', background: '', url: '' };
  return out;
}

// Rewrites each non-blank line with the patch ({bold, italic, color, background, url}, each possibly cleared).
export function formatInlineSelection(text, patch = {}) {
  return String(text ?? '')
    .split('\n')
    .map((line) => {
      const { text: unaligned, align } = readAlignedLine(line);
      const [prefix, content] = splitPrefix(unaligned);
      if (!content.trim()) return line;
      const current = readInlineSelection(content);
      const merged = { ...current };
      for (const k of ['bold', 'italic', 'color', 'background', 'url']) if (k in patch) merged[k] = patch[k];
      const url = merged.url ? inlineUrl(merged.url, true) : '';
      const label = url ? `[${escapeLabel(merged.text)}](${url})` : merged.text;
      const styles = inlineStyleText(merged);
      const body = styles ? `<span style="${styles}">${label}</span>` : label;
      return align ? alignLine(prefix + body, align) : prefix + body;
    })
    .join('\n');
}
