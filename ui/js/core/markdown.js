// The one renderer of card Markdown into restricted HTML. Everything it emits is escaped text inside a fixed
// set of tags and attributes; no HTML written by the user passes through. Every pattern is linear on hostile
// input (no nested quantifiers), since page text can come from page codes and the agent program.
import { alignmentStyle, inlineUrl, isCanonicalStyle, readAlignedLine } from './inline-format.js';

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

// Named entities only, so that no numeric entity can ever be read as a colour chip.
export function esc(text) {
  return String(text ?? '').replace(/[&<>"]/g, (c) => ENTITIES[c]);
}

const HEX_CHIP = /(^|[^A-Za-z0-9_#])#([0-9a-fA-F]{8}|[0-9a-fA-F]{6}|[0-9a-fA-F]{3,4})(?![A-Za-z0-9_-])/g;

// Colour chips in already escaped text.
export function hexColors(escaped) {
  return String(escaped ?? '').replace(
    HEX_CHIP,
    (_, before, hex) => `${before}<span class="hex-color" style="color:#${hex}">#${hex}</span>`,
  );
}

function emphasis(text) {
  return hexColors(esc(text))
    .replace(/\*\*\*([^*]+)\*\*\*/g, '<strong><em>$1</em></strong>')
    .replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
    .replace(/(?<!\*)\*([^\s*][^*]*)\*/g, '<em>$1</em>')
    .replace(/~~([^~]+)~~/g, '<s>$1</s>');
}

function externalLink(href, labelHtml) {
  return `<a href="${esc(href)}" data-ext="1" data-no-drag>${labelHtml}</a>`;
}

const MARKER = /\0(\d+)\0/g;
const CODE_OR_ESCAPE = /`([^`\n]+)`|\\([\\*[\]])/g;
const LINKS = /\[\[([^[\]\r\n]+)\]\]|\[([^[\]\n]*)\]\(([^)\s]*)\)/g;
const BARE_URL = /(^|[\s(>])(https?:\/\/[^\s<>)"]+)/g;
const SPAN = /<span style="([^"\n]*)">((?:(?!<\/?span[\s>])[^\n])*)<\/span>/g;

// Inline formats of one or more raw lines to HTML.
export function renderInline(raw) {
  const parked = [];
  const park = (html) => `\0${parked.push(html) - 1}\0`;
  let s = String(raw ?? '').replace(/\0/g, '\uFFFD');

  s = s.replace(CODE_OR_ESCAPE, (_, code, ch) =>
    code !== undefined ? park(`<code>${hexColors(esc(code))}</code>`) : park(esc(ch)),
  );
  s = s.replace(LINKS, (whole, wiki, label, address) => {
    if (wiki !== undefined) {
      return park(`<a href="#pasta" data-wiki="${esc(wiki.trim())}" data-no-drag>${esc(wiki)}</a>`);
    }
    const href = inlineUrl(address);
    return href ? park(externalLink(href, emphasis(label))) : whole;
  });
  s = s.replace(BARE_URL, (whole, before, address) => {
    const href = inlineUrl(address);
    return href ? before + park(externalLink(href, esc(address))) : whole;
  });
  for (let pass = 0; pass < 12; pass++) {
    let changed = false;
    s = s.replace(SPAN, (whole, style, content) => {
      const align = alignmentStyle(style);
      if (align) {
        changed = true;
        return park(`<span class="text-aligned-line" data-text-align="${align}">${emphasis(content)}</span>`);
      }
      if (isCanonicalStyle(style)) {
        changed = true;
        return park(`<span style="${esc(style)}">${emphasis(content)}</span>`);
      }
      return whole;
    });
    if (!changed) break;
  }
  return expand(emphasis(s), parked);
}

function expand(html, parked) {
  // Parked fragments may hold markers of earlier fragments (a code span inside a link label).
  let out = html;
  for (let depth = 0; depth < 16 && out.includes('\0'); depth++) out = out.replace(MARKER, (_, n) => parked[+n]);
  return out;
}

// Inline text with its line breaks replaced by the separator; aligned lines are blocks and need none.
export function renderTextLines(raw, separator = '\n') {
  const text = String(raw ?? '');
  const lines = text.split('\n');
  const aligned = lines.map((l) => Boolean(readAlignedLine(l).align));
  if (!aligned.includes(true)) return renderInline(text).replace(/\n/g, separator);
  let out = '';
  lines.forEach((line, i) => {
    if (i > 0 && !aligned[i] && !aligned[i - 1]) out += separator;
    out += renderInline(line);
  });
  return out;
}

// ---- line classifiers ----

const LIST_ITEM = /^([ \t]*)([-*+]|\d+\.)([ \t]+)(.*)$/;
const BARE_TASK = /^([ \t]*)(\[[ xX]\])(?:([ \t]+)(.*))?$/;
const TASK_START = /^\[([ xX])\](?:[ \t]+|$)/;

// {indent, bullet, number, task, prefix, text} of a list line, or null. task is null or {done}.
export function markdownListItem(line) {
  const s = String(line ?? '');
  const m = LIST_ITEM.exec(s);
  if (m) {
    const [, indent, bullet, gap, rest] = m;
    const number = /^\d/.test(bullet) ? bullet.slice(0, -1) : null;
    const task = number === null ? TASK_START.exec(rest) : null;
    if (task) {
      const box = task[0];
      return {
        indent, bullet, number, task: { done: task[1] !== ' ' },
        prefix: indent + bullet + gap + box, text: rest.slice(box.length),
      };
    }
    return { indent, bullet, number, task: null, prefix: indent + bullet + gap, text: rest };
  }
  const t = BARE_TASK.exec(s);
  if (t) {
    const [, indent, box, gap = '', rest = ''] = t;
    return {
      indent, bullet: '-', number: null, task: { done: box[1] !== ' ' },
      prefix: indent + box + gap, text: rest,
    };
  }
  return null;
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;

function fenceCloses(line, run) {
  const t = line.trim();
  return t.startsWith(run) && t.split('').every((c) => c === run[0]);
}

// For each line, whether it opens, lies inside or closes fenced code.
export function markdownCodeLines(lines) {
  const out = new Array(lines.length).fill(false);
  for (let i = 0; i < lines.length; i++) {
    const open = FENCE_OPEN.exec(lines[i]);
    if (!open) continue;
    out[i] = true;
    let j = i + 1;
    while (j < lines.length && !fenceCloses(lines[j], open[1])) out[j++] = true;
    if (j < lines.length) out[j] = true;
    i = j;
  }
  return out;
}

const HEADING = /^(#{1,6})[ \t]+(.*)$/;
const HEADING_LINE = /^#{1,6}(?:[ \t]|$)/;
const THEMATIC = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const BLANK = /^[ \t]*$/;

function splitRow(line) {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  const cells = [];
  let cell = '';
  for (let i = 0; i < s.length; i++) {
    if (s[i] === '\\' && s[i + 1] === '|') {
      cell += '|';
      i++;
    } else if (s[i] === '|') {
      cells.push(cell);
      cell = '';
    } else {
      cell += s[i];
    }
  }
  if (cell !== '' || !s.endsWith('|')) cells.push(cell);
  return cells.map((c) => c.trim());
}

function endsTableRows(line) {
  return BLANK.test(line) || HEADING_LINE.test(line) || line.startsWith('>') || THEMATIC.test(line) ||
    FENCE_OPEN.test(line) || markdownListItem(line) !== null;
}

// {head, align, rows, end} of a table starting at lines[index], or null; end is the first line after it.
export function markdownTableAt(lines, index) {
  const line = lines[index];
  const delim = lines[index + 1];
  if (line === undefined || delim === undefined || !line.includes('|')) return null;
  if (/^(?: {4}|\t)/.test(line) || HEADING_LINE.test(line) || line.startsWith('>') || markdownListItem(line)) {
    return null;
  }
  if (!/^[ \t]*[:|-]/.test(delim)) return null;
  const head = splitRow(line);
  const marks = splitRow(delim);
  if (marks.length !== head.length || !marks.every((c) => /^:?-+:?$/.test(c))) return null;
  const align = marks.map((c) => (c.endsWith(':') ? (c.startsWith(':') ? 'center' : 'right') : ''));
  const rows = [];
  let end = index + 2;
  while (end < lines.length && !endsTableRows(lines[end])) rows.push(splitRow(lines[end++]));
  return { head, align, rows, end };
}

// ---- blocks ----

function renderTable(table) {
  const cell = (tag, text, i) => {
    const style = table.align[i] ? ` style="text-align:${table.align[i]}"` : '';
    return `<${tag}${style}>${renderInline(text ?? '')}</${tag}>`;
  };
  let html = `<table><thead><tr>${table.head.map((c, i) => cell('th', c, i)).join('')}</tr></thead>`;
  if (table.rows.length) {
    html += '<tbody>';
    for (const row of table.rows) html += `<tr>${table.head.map((_, i) => cell('td', row[i], i)).join('')}</tr>`;
    html += '</tbody>';
  }
  return `${html}</table>`;
}

function depthOf(indent) {
  const width = [...indent].reduce((n, c) => n + (c === '\t' ? 2 : 1), 0);
  return Math.min(3, Math.floor(width / 2));
}

function taskBox(item, line) {
  return `<input type="checkbox" aria-label="Marcar tarefa" data-line="${line}"${item.task.done ? ' checked' : ''}>`;
}

function renderListItem(item, line, layout) {
  const text = renderInline(item.text);
  if (layout && item.number !== null) {
    return `<li><span class="note-list-number" aria-hidden="true">${esc(item.prefix)}</span>${text}</li>`;
  }
  if (layout) {
    const marker = esc(item.prefix.slice(item.indent.length));
    const cls = item.task ? ` class="task${item.task.done ? ' done' : ''}"` : '';
    const mark = item.task
      ? `<label class="note-marker" data-marker="task" data-no-drag><span aria-hidden="true">${marker}</span>${taskBox(item, line)}</label>`
      : `<span class="note-marker" data-marker="bullet" aria-hidden="true">${marker}</span>`;
    return `<li${cls}>${esc(item.indent)}${mark}<span>${text}</span></li>`;
  }
  const depth = depthOf(item.indent);
  const margin = depth ? ` style="margin-left:${depth * 16}px"` : '';
  if (item.task) {
    return `<li class="task${item.task.done ? ' done' : ''}"${margin}>${taskBox(item, line)} <span>${text}</span></li>`;
  }
  return `<li${margin}>${text}</li>`;
}

// The list made of the item at lines[index] and the following items of the same kind.
function renderList(lines, index, layout, code) {
  const first = markdownListItem(lines[index]);
  const ordered = first.number !== null;
  let end = index;
  const items = [];
  while (end < lines.length && !(code && code[end])) {
    const item = markdownListItem(lines[end]);
    if (!item || (item.number !== null) !== ordered) break;
    items.push(renderListItem(item, end, layout));
    end++;
  }
  const tag = ordered ? 'ol' : 'ul';
  const start = ordered && first.number !== '1' ? ` start="${esc(first.number)}"` : '';
  const cls = layout ? ` class="${ordered ? 'note-ordered-list' : 'note-bullet-list'}"` : '';
  return { html: `<${tag}${cls}${start}>${items.join('')}</${tag}>`, end };
}

function splitLines(source) {
  return String(source ?? '').replace(/\r\n?/g, '\n').split('\n');
}

// Whole Markdown to HTML.
export function renderMarkdown(source, { alignOrderedLists = false } = {}) {
  const lines = splitLines(source);
  const code = markdownCodeLines(lines);
  const layout = alignOrderedLists && lines.some((l, i) => !code[i] && markdownListItem(l));
  const out = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const fence = FENCE_OPEN.exec(line);
    if (fence) {
      const inner = [];
      let j = i + 1;
      while (j < lines.length && !fenceCloses(lines[j], fence[1])) inner.push(lines[j++]);
      out.push(`<pre><code>${esc(inner.join('\n'))}</code></pre>`);
      i = j + 1;
      continue;
    }
    if (BLANK.test(line)) {
      if (layout) out.push('<div class="note-blank-line" aria-hidden="true"><br></div>');
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1].length;
      out.push(`<h${level}>${renderInline(heading[2])}</h${level}>`);
      i++;
      continue;
    }
    if (THEMATIC.test(line)) {
      out.push('<hr>');
      i++;
      continue;
    }
    if (line.startsWith('>')) {
      const quoted = [];
      while (i < lines.length && lines[i].startsWith('>')) quoted.push(lines[i++].replace(/^> ?/, ''));
      out.push(`<blockquote>${renderTextLines(quoted.join('\n'), '<br>')}</blockquote>`);
      continue;
    }
    const table = markdownTableAt(lines, i);
    if (table) {
      out.push(renderTable(table));
      i = table.end;
      continue;
    }
    if (markdownListItem(line)) {
      const list = renderList(lines, i, layout, null);
      out.push(list.html);
      i = list.end;
      continue;
    }
    const para = [line];
    i++;
    while (i < lines.length) {
      const l = lines[i];
      if (BLANK.test(l) || HEADING.test(l) || l.startsWith('>') || FENCE_OPEN.test(l) || markdownListItem(l) ||
        markdownTableAt(lines, i)) break;
      para.push(l);
      i++;
    }
    out.push(`<p>${renderTextLines(para.join('\n'), '<br>')}</p>`);
  }
  return out.join('');
}

// The text card: inline text in which tables and lists become blocks.
export function renderTextWithTables(raw, { alignOrderedLists = false } = {}) {
  const lines = splitLines(raw);
  const code = markdownCodeLines(lines);
  const blocks = lines.some((l, i) => !code[i] && (markdownListItem(l) || markdownTableAt(lines, i)));
  if (!blocks) return renderTextLines(lines.join('\n'));
  const out = [];
  let text = [];
  const flush = () => {
    if (!text.length) return;
    const last = text[text.length - 1];
    out.push(`<div>${renderTextLines(text.join('\n'))}${last === '' ? '<br>' : ''}</div>`);
    text = [];
  };
  let i = 0;
  while (i < lines.length) {
    if (!code[i]) {
      const table = markdownTableAt(lines, i);
      if (table) {
        flush();
        out.push(renderTable(table));
        i = table.end;
        continue;
      }
      if (markdownListItem(lines[i])) {
        flush();
        const list = renderList(lines, i, alignOrderedLists, code);
        out.push(list.html);
        i = list.end;
        continue;
      }
    }
    text.push(lines[i++]);
  }
  flush();
  return out.join('');
}

const DECODE = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"' };
let template = null;

// The text content of the inline rendering, formats removed.
export function inlinePlainText(raw) {
  const html = renderInline(raw);
  if (typeof document !== 'undefined') {
    template ??= document.createElement('template');
    template.innerHTML = html;
    return template.content.textContent;
  }
  return html.replace(/<[^>]*>/g, '').replace(/&(?:amp|lt|gt|quot);/g, (e) => DECODE[e]);
}

// Flips the task box of one line; every other line, and a line that is no task, stays as it is.
export function toggleTask(source, lineIndex) {
  const lines = String(source ?? '').split('\n');
  const raw = lines[lineIndex];
  if (raw === undefined) return String(source ?? '');
  const cr = raw.endsWith('\r') ? '\r' : '';
  const line = cr ? raw.slice(0, -1) : raw;
  const item = markdownListItem(line);
  if (!item?.task) return String(source ?? '');
  const prefix = item.prefix.replace(/\[[ xX]\]/, item.task.done ? '[ ]' : '[x]');
  lines[lineIndex] = prefix + item.text + cr;
  return lines.join('\n');
}
