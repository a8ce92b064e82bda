// The editor's model of card Markdown: each line parsed into nodes whose visible text the field shows, so that
// edits of the visible text map back into the source. Built by one left-to-right scan per line with every
// search bounded by the next marker character, so hostile text (long runs of "*", "[[" or span openings)
// parses in linear time.
import { esc, hexColors, markdownCodeLines } from '../core/markdown.js';
import {
  alignLine, formatInlineSelection, inlineUrl, isCanonicalStyle, readAlignedLine,
} from '../core/inline-format.js';

const MAX_DEPTH = 12;
const ESCAPABLE = new Set(['\\', '[', ']', '*']);
const EMPHASIS = [['***', 'strong-em'], ['**', 'strong'], ['*', 'em'], ['~~', 's']];
const SPAN_OPEN = /<span style="([^"\n]*)">/y;
const CLOSE_TAG = '</span>';
const encodeLabel = (text) => text.replace(/[\\[\]]/g, (c) => `\\${c}`);

class TooDeep extends Error {}

// Start and end positions of matching span tags in one line, paired with a stack: opening index → end index.
function spanPairs(s) {
  const pairs = new Map();
  if (!s.includes('<span') && !s.includes(CLOSE_TAG)) return pairs;
  const stack = [];
  const tag = /<\/span>|<span[\s>]/g;
  for (let m = tag.exec(s); m; m = tag.exec(s)) {
    if (m[0] === CLOSE_TAG) {
      const open = stack.pop();
      if (open !== undefined) pairs.set(open, m.index);
    } else {
      stack.push(m.index);
    }
  }
  return pairs;
}

function leaf(kind, source, text = source) {
  return { kind, source, text, open: '', close: '', children: null };
}

function container(kind, open, close, children, extra = {}) {
  const inner = children.map((c) => c.source).join('');
  return { kind, source: open + inner + close, text: children.map((c) => c.text).join(''), open, close, children, ...extra };
}

// Parses s[start, end) into nodes.
function parseRange(s, start, end, depth, line) {
  if (depth > MAX_DEPTH) throw new TooDeep();
  const nodes = [];
  let plainFrom = start;
  let i = start;
  const flush = (to) => {
    if (to > plainFrom) nodes.push(leaf('plain', s.slice(plainFrom, to)));
  };
  while (i < end) {
    const node = nodeAt(s, i, end, depth, line);
    if (!node) {
      i++;
      continue;
    }
    flush(i);
    nodes.push(node.node);
    i = node.end;
    plainFrom = i;
  }
  flush(end);
  return nodes;
}

function nodeAt(s, i, end, depth, line) {
  const c = s[i];
  if (c === '\\') {
    const next = s[i + 1];
    if (i + 1 < end && ESCAPABLE.has(next)) return { node: leaf('escape', c + next, next), end: i + 2 };
    return null;
  }
  if (c === '`') {
    const close = s.indexOf('`', i + 1);
    if (close > i + 1 && close < end) return { node: leaf('code', s.slice(i, close + 1)), end: close + 1 };
    return null;
  }
  if (c === '[') return s[i + 1] === '[' ? pageLinkAt(s, i, end) ?? linkAt(s, i, end, depth, line) : linkAt(s, i, end, depth, line);
  if (c === '<') return spanAt(s, i, end, depth, line);
  if (c === '*' || c === '~') return emphasisAt(s, i, end, depth, line);
  return null;
}

function pageLinkAt(s, i, end) {
  let j = i + 2;
  while (j < end && s[j] !== '[' && s[j] !== ']') j++;
  if (j > i + 2 && s[j] === ']' && s[j + 1] === ']' && j + 1 < end) {
    return { node: leaf('page-link', s.slice(i, j + 2)), end: j + 2 };
  }
  return null;
}

function linkAt(s, i, end, depth, line) {
  let j = i + 1;
  while (j < end && s[j] !== '[' && s[j] !== ']') j += s[j] === '\\' && ESCAPABLE.has(s[j + 1]) ? 2 : 1;
  if (j >= end || s[j] !== ']' || s[j + 1] !== '(') return null;
  const k = addressEnd(s, j + 2, line);
  if (k >= end || s[k] !== ')') return null;
  const address = s.slice(j + 2, k);
  const url = inlineUrl(address);
  if (!url) return null;
  const children = parseRange(s, i + 1, j, depth + 1, line);
  return { node: container('link', '[', `](${address})`, children, { url, encode: encodeLabel }), end: k + 1 };
}

// Where an address starting at k stops (a ")" or a blank). Remembered per line, since "[a](b[a](b…" would
// otherwise rescan the same run from every opening.
function addressEnd(s, k, memo) {
  if (memo.scan && k >= memo.scan.from && k <= memo.scan.stop) return memo.scan.stop;
  let p = k;
  while (p < s.length && s[p] !== ')' && !/\s/.test(s[p])) p++;
  memo.scan = { from: k, stop: p };
  return p;
}

function spanAt(s, i, end, depth, line) {
  SPAN_OPEN.lastIndex = i;
  const m = SPAN_OPEN.exec(s);
  if (!m || !isCanonicalStyle(m[1])) return null;
  const close = line.spans.get(i);
  const from = i + m[0].length;
  if (close === undefined || close + CLOSE_TAG.length > end || close < from) return null;
  const children = parseRange(s, from, close, depth + 1, line);
  return { node: container('span', m[0], CLOSE_TAG, children, { style: m[1] }), end: close + CLOSE_TAG.length };
}

function emphasisAt(s, i, end, depth, line) {
  for (const [marker, tag] of EMPHASIS) {
    if (!s.startsWith(marker, i)) continue;
    if (marker === '*' && s[i - 1] === '*') continue;
    const from = i + marker.length;
    let j = from;
    while (j < end && s[j] !== '*' && s[j] !== '~') j++;
    if (j >= end || j === from || !s.startsWith(marker, j) || j + marker.length > end) continue;
    const inner = s.slice(from, j);
    if (!inner.trim() || (marker === '*' && /\s/.test(inner[0]))) continue;
    const children = parseRange(s, from, j, depth + 1, line);
    return { node: container('emphasis', marker, marker, children, { tag }), end: j + marker.length };
  }
  return null;
}

function parseLine(source, code) {
  if (code) return { source, align: '', code: true, nodes: source ? [leaf('plain', source)] : [], text: source };
  const { text: unaligned, align } = readAlignedLine(source);
  let nodes;
  try {
    nodes = parseRange(unaligned, 0, unaligned.length, 0, { spans: spanPairs(unaligned), scan: null });
  } catch (error) {
    if (!(error instanceof TooDeep)) throw error;
    nodes = unaligned ? [leaf('plain', unaligned)] : [];
  }
  return { source, align, code: false, nodes, text: nodes.map((n) => n.text).join('') };
}

const HEX_CHIP = /(^|[^A-Za-z0-9_#])#(?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6}|[0-9a-fA-F]{3,4})(?![A-Za-z0-9_-])/;

function lineDecorated(line) {
  if (line.align) return true;
  return line.nodes.some((n) => n.kind !== 'plain' || HEX_CHIP.test(n.source));
}

// ---- visible ranges over nodes ----

// The source of the nodes' visible range [a, b); a node cut by it keeps its markers around its cut content.
// An empty node belongs to the range that starts at it (or to the range that ends the list).
function sliceNodes(nodes, a, b) {
  let out = '';
  let at = 0;
  const total = nodes.reduce((n, node) => n + node.text.length, 0);
  for (const node of nodes) {
    const ns = at;
    const ne = at + node.text.length;
    at = ne;
    if (ns === ne) {
      if ((a <= ns && ns < b) || (ns === b && b === total && a <= ns)) out += node.source;
      continue;
    }
    if (ne <= a || ns >= b) continue;
    if (a <= ns && ne <= b) out += node.source;
    else if (node.children) out += node.open + sliceNodes(node.children, Math.max(0, a - ns), Math.min(ne, b) - ns) + node.close;
    else out += node.source.slice(Math.max(0, a - ns), Math.min(ne, b) - ns);
  }
  return out;
}

// The source of the nodes with [a, b) replaced by typed text: inside the innermost formatted node holding the
// range (typed text keeps its format), else between the source before and after.
function replaceInNodes(nodes, a, b, text, encode) {
  if (!text.includes('\n')) {
    let at = 0;
    for (let index = 0; index < nodes.length; index++) {
      const node = nodes[index];
      const ns = at;
      const ne = at + node.text.length;
      at = ne;
      if (!node.children) continue;
      const inside = a < b ? ns <= a && b <= ne : ns < a && a < ne;
      if (!inside) continue;
      const enc = node.encode ?? encode;
      const content = replaceInNodes(node.children, a - ns, b - ns, text, enc);
      const visible = node.text.slice(0, a - ns) + text + node.text.slice(b - ns);
      const replaced = visible === '' ? '' : node.open + content + node.close;
      return nodes.slice(0, index).map((n) => n.source).join('') + replaced +
        nodes.slice(index + 1).map((n) => n.source).join('');
    }
  }
  const total = nodes.reduce((n, node) => n + node.text.length, 0);
  return sliceNodes(nodes, 0, a) + (encode ? encode(text) : text) + sliceNodes(nodes, b, total);
}

function mapLeaves(nodes, a, b, change) {
  let at = 0;
  let out = '';
  for (const node of nodes) {
    const ns = at;
    const ne = at + node.text.length;
    at = ne;
    if (ne <= a || ns >= b) out += node.source;
    else if (node.children) out += node.open + mapLeaves(node.children, a - ns, b - ns, change) + node.close;
    else if (node.kind === 'plain') {
      const x = Math.max(0, a - ns);
      const y = Math.min(ne, b) - ns;
      out += node.source.slice(0, x) + change(node.source.slice(x, y)) + node.source.slice(y);
    } else out += node.source;
  }
  return out;
}

const withAlign = (line, align) => (align ? alignLine(line, align) : line);

// ---- the model ----

// Lines whose source did not change keep their parsed nodes from the previous model.
export function editorSource(markdown, { previous = null } = {}) {
  const source = String(markdown ?? '').replace(/\r\n?/g, '\n');
  const rawLines = source.split('\n');
  const code = markdownCodeLines(rawLines);
  const cache = previous?.cache ?? null;
  const nextCache = new Map();
  const lines = rawLines.map((raw, i) => {
    const key = (code[i] ? '\u0001' : '\u0000') + raw;
    const line = cache?.get(key) ?? nextCache.get(key) ?? parseLine(raw, code[i]);
    nextCache.set(key, line);
    return line;
  });
  const starts = [];
  let offset = 0;
  for (const line of lines) {
    starts.push(offset);
    offset += line.text.length + 1;
  }
  const text = lines.map((l) => l.text).join('\n');

  // Index of the line holding visible position p (a position at a line's end belongs to that line).
  const lineAt = (p) => {
    let lo = 0;
    let hi = lines.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= p) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  const clampPos = (p) => Math.max(0, Math.min(text.length, Number.isFinite(p) ? p : 0));
  const unaligned = (line) => (line.align ? readAlignedLine(line.source).text : line.source);
  const lineSlice = (line, a, b) => (line.code ? line.source.slice(a, b) : sliceNodes(line.nodes, a, b));
  const touched = (from, to) => {
    const a = lineAt(from);
    let b = lineAt(to);
    if (to > from && b > a && to === starts[b]) b--;
    return [a, b];
  };
  const rebuild = (changed) => lines.map((line, i) => (changed.has(i) ? changed.get(i) : line.source)).join('\n');

  const model = {
    text,
    lines,
    cache: nextCache,
    decorated: lines.some((l) => !l.code && lineDecorated(l)),
    lineStart: (i) => starts[i],
    lineAt,

    slice(from, to) {
      const f = clampPos(Math.min(from, to));
      const t = clampPos(Math.max(from, to));
      const [a, b] = [lineAt(f), lineAt(t)];
      const parts = [];
      for (let i = a; i <= b; i++) {
        const line = lines[i];
        const x = i === a ? f - starts[i] : 0;
        const y = i === b ? t - starts[i] : line.text.length;
        const part = lineSlice(line, x, y);
        parts.push(line.align && x === 0 && y === line.text.length ? withAlign(part, line.align) : part);
      }
      return parts.join('\n');
    },

    replace(from, to, typed) {
      const f = clampPos(Math.min(from, to));
      const t = clampPos(Math.max(from, to));
      const value = String(typed ?? '');
      const [a, b] = [lineAt(f), lineAt(t)];
      const first = lines[a];
      const last = lines[b];
      const x = f - starts[a];
      const y = t - starts[b];
      let joined;
      if (a === b && !first.code) joined = replaceInNodes(first.nodes, x, y, value, null);
      else {
        const before = first.code ? first.source.slice(0, x) : sliceNodes(first.nodes, 0, x);
        const after = last.code ? last.source.slice(y) : sliceNodes(last.nodes, y, last.text.length);
        joined = before + value + after;
      }
      const out = joined.split('\n').map((l) => withAlign(l, first.align)).join('\n');
      return [...lines.slice(0, a).map((l) => l.source), out, ...lines.slice(b + 1).map((l) => l.source)].join('\n');
    },

    toggleCase(from, to) {
      const f = clampPos(Math.min(from, to));
      const t = clampPos(Math.max(from, to));
      const selected = text.slice(f, t);
      const change = selected === selected.toLowerCase() ? (s) => s.toUpperCase() : (s) => s.toLowerCase();
      const [a, b] = [lineAt(f), lineAt(t)];
      const changed = new Map();
      let delta = 0;
      for (let i = a; i <= b; i++) {
        const line = lines[i];
        if (line.code) continue;
        const x = i === a ? f - starts[i] : 0;
        const y = i === b ? t - starts[i] : line.text.length;
        const content = mapLeaves(line.nodes, x, y, change);
        const next = withAlign(content, line.align);
        delta += content.length - unaligned(line).length;
        changed.set(i, next);
      }
      return { source: rebuild(changed), end: t + delta };
    },

    format(from, to, patch) {
      const f = clampPos(Math.min(from, to));
      const t = clampPos(Math.max(from, to));
      const [a, b] = touched(f, t);
      const changed = new Map();
      for (let i = a; i <= b; i++) {
        const line = lines[i];
        if (line.code) continue;
        const x = i === a ? f - starts[i] : 0;
        const y = i === b ? Math.min(t - starts[i], line.text.length) : line.text.length;
        const len = line.text.length;
        const body = sliceNodes(line.nodes, 0, x) + formatInlineSelection(sliceNodes(line.nodes, x, y), patch) +
          sliceNodes(line.nodes, y, len);
        changed.set(i, withAlign(body, line.align));
      }
      return rebuild(changed);
    },

    alignment(from, to) {
      const [a, b] = touched(clampPos(Math.min(from, to)), clampPos(Math.max(from, to)));
      let common = null;
      for (let i = a; i <= b; i++) {
        const line = lines[i];
        if (line.code || !line.text.trim()) continue;
        if (common === null) common = line.align;
        else if (common !== line.align) return null;
      }
      return common ?? '';
    },

    align(from, to, alignment) {
      const [a, b] = touched(clampPos(Math.min(from, to)), clampPos(Math.max(from, to)));
      const changed = new Map();
      for (let i = a; i <= b; i++) {
        const line = lines[i];
        if (line.code || !line.text.trim()) continue;
        changed.set(i, withAlign(unaligned(line), alignment));
      }
      return rebuild(changed);
    },

    // The source offsets of a visible range.
    sourceRange(from, to) {
      const map = (p) => {
        const i = lineAt(clampPos(p));
        const before = lines.slice(0, i).reduce((n, l) => n + l.source.length + 1, 0);
        const line = lines[i];
        const local = clampPos(p) - starts[i];
        if (line.code) return before + local;
        const lead = line.align ? line.source.indexOf('<span') : -1;
        const prefix = lead > 0 ? line.source.slice(0, lead) : '';
        const at = sliceNodes(line.nodes, 0, local).length;
        if (!line.align) return before + at;
        const open = line.source.indexOf('>', lead) + 1;
        return before + (at <= prefix.length ? at : open + at - prefix.length);
      };
      return [map(from), map(to)];
    },
  };
  return model;
}

// ---- mirror ----

function nodeHtml(node, skip) {
  if (node.kind === 'plain') return hexColors(esc(node.text.slice(skip)));
  if (node.kind === 'code') return esc(node.text.slice(skip));
  if (node.kind === 'page-link') return hexColors(esc(node.text.slice(skip)));
  if (node.kind === 'escape') return skip ? '' : esc(node.text);
  const inner = nodesHtml(node.children, skip);
  if (node.kind === 'link') return `<span class="editor-link">${inner}</span>`;
  if (node.kind === 'span') return `<span style="${esc(node.style)}">${inner}</span>`;
  if (node.tag === 'strong-em') return `<strong><em>${inner}</em></strong>`;
  return `<${node.tag}>${inner}</${node.tag}>`;
}

function nodesHtml(nodes, skip = 0) {
  let out = '';
  let left = skip;
  for (const node of nodes) {
    const len = node.text.length;
    if (left >= len && len > 0) {
      left -= len;
      continue;
    }
    out += nodeHtml(node, left);
    left = 0;
  }
  return out;
}

// The mirror HTML of a line's nodes, without its first `skip` visible characters; built from escaped parts only.
export function editorLineHtml(nodes, skip = 0) {
  return nodesHtml(nodes ?? [], Math.max(0, skip));
}
