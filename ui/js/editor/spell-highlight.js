// Words of a text and the marks of misspelt ones: the page never changes the text it checks, it paints
// custom highlight ranges over the rendered text.
import { markdownCodeLines } from '../core/markdown.js';

export const HIGHLIGHT_NAME = 'erro-ortografico';

// Wiki links, inline code, web addresses, e-mail-like tokens, link targets and HTML tags are never words.
export const exclusions = /\[\[[^\]\n]*\]\]|(`+)[^`\n]+\1|(?:[a-z][\w+.-]*:\/\/|www\.)[^\s<>()]+|[^\s<>@]+@[^\s<>@]+|\]\([^\s)]+\)|<\/?[a-z][^>\n]*>/gi;

const segmenters = new Map();

function segmenterFor(locale) {
  if (segmenters.has(locale)) return segmenters.get(locale);
  let segmenter;
  try {
    segmenter = new Intl.Segmenter(locale, { granularity: 'word' });
  } catch {
    segmenter = new Intl.Segmenter('pt-BR', { granularity: 'word' });
  }
  segmenters.set(locale, segmenter);
  return segmenter;
}

// [{ word, start, end }] with offsets in the whole text; fenced code, fences included, is skipped.
export function wordTokens(text, locale = 'pt-BR') {
  const segmenter = segmenterFor(locale);
  const lines = String(text ?? '').split('\n');
  const code = markdownCodeLines(lines);
  const tokens = [];
  let offset = 0;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (!code[i] && line) {
      const spans = [];
      exclusions.lastIndex = 0;
      for (const match of line.matchAll(exclusions)) spans.push([match.index, match.index + match[0].length]);
      for (const segment of segmenter.segment(line)) {
        if (!segment.isWordLike) continue;
        const start = segment.index;
        const end = start + segment.segment.length;
        if (spans.some(([a, b]) => start < b && end > a)) continue;
        tokens.push({ word: segment.segment, start: offset + start, end: offset + end });
      }
    }
    offset += line.length + 1;
  }
  return tokens;
}

const SKIPPED = 'code, pre, a, [data-wiki], .note-marker, .placeholder, [hidden]';

export function highlightSupported() {
  return typeof globalThis.Highlight === 'function' && Boolean(globalThis.CSS?.highlights);
}

let marks = null;

// One highlight stays registered and its ranges change: WebKit repaints a change of a registered highlight's
// ranges, but leaves the old marks painted when the highlight is replaced or taken out of the registry.
// The marks go in as static ranges: WebKit places every live range of a highlight again at each rendering
// update, tens of milliseconds a frame with a view of marked cards. A change of the text rescans anyway.
export function showSpellRanges(ranges) {
  if (!highlightSupported()) return;
  marks ??= new globalThis.Highlight();
  if (globalThis.CSS.highlights.get(HIGHLIGHT_NAME) !== marks) globalThis.CSS.highlights.set(HIGHLIGHT_NAME, marks);
  marks.clear();
  for (const { startContainer, startOffset, endContainer, endOffset } of ranges) {
    marks.add(new globalThis.StaticRange({ startContainer, startOffset, endContainer, endOffset }));
  }
}

// The element's non-empty text nodes with their offsets in its text; runs inside code, links and the like
// are marked skipped.
export function textRuns(element) {
  const runs = [];
  let offset = 0;
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.data.length;
    if (!length) continue;
    const skipped = Boolean(node.parentElement?.closest(SKIPPED));
    runs.push({ node, start: offset, end: offset + length, skipped });
    offset += length;
  }
  return runs;
}

// A word may span several runs; one in a skipped run gets no range.
export function wordRange(runs, start, end, makeRange = () => document.createRange()) {
  const first = runs.find((run) => run.end > start);
  const last = runs.find((run) => run.end >= end);
  if (!first || !last || first.skipped || last.skipped) return null;
  const range = makeRange();
  range.setStart(first.node, start - first.start);
  range.setEnd(last.node, end - last.start);
  return range;
}
