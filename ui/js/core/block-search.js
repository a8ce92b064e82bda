// Busca por blocos no modo navegador: a página lida como cartões, com o cartão de cada linha, os rótulos
// de cartões relacionados e as buscas por marcadores (tags, menções, notas). Browser-mode twin of the
// native block search, run per file by the virtual-disk search.
import { normalizePageText, parseBoard } from './format.js';

const MARKS = ['type=tag', 'type=rating', 'context=true', 'groupId=', 'contactId='];
const NO_GEOMETRY = new Set(['line', 'arrow', 'frame', 'banner', 'divider']);
const TOUCH = 1e-6;

const chars = (text, n) => Array.from(text).slice(0, n).join('');
const isSyncedFolderName = (name) => /^\.sync_[a-z0-9]{8}$/.test(name);
const isMarker = (card) => card.type === 'tag' || card.type === 'rating';

export function stripMarkerPrefix(query) {
  return String(query).replace(/^[#@\u2605\u2b50]+/u, '').trim();
}

function tagEntries(text) {
  return text.split('\n').map((l) => l.trim()).filter((l) => Array.from(l).length >= 2 && (l[0] === '#' || l[0] === '@'));
}

export function markerLabel(card) {
  let label;
  if (card.type === 'rating') label = `★ ${card.text}/5`;
  else if (card.type === 'tag') label = tagEntries(card.text).join(' · ');
  else label = card.text.replace(/\s+/g, ' ');
  return chars(label, 140);
}

function searchCard(card, firstLine, lastLine, suggestions) {
  const props = card.props ?? {};
  const body = String(card.body ?? '').trim();
  const out = {
    id: card.id, type: card.type, text: card.type === 'tag' ? body : chars(body, 240),
    from: props.from, to: props.to, groupId: props.groupId, contactId: props.contactId,
    context: props.context === 'true', firstLine, lastLine, box: null,
  };
  const { x, y, w, h } = card;
  if (out.contactId !== undefined && !suggestions && !NO_GEOMETRY.has(card.type)
    && [x, y, w, h].every(Number.isFinite) && w > 0 && h > 0 && Number.isFinite(x + w) && Number.isFinite(y + h)) {
    out.box = { left: x, top: y, right: x + w, bottom: y + h };
  }
  return out;
}

function touch(a, b) {
  const overlapX = Math.min(a.right, b.right) - Math.max(a.left, b.left);
  const overlapY = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  if (overlapX > TOUCH && (Math.abs(a.bottom - b.top) <= TOUCH || Math.abs(b.bottom - a.top) <= TOUCH)) return true;
  return overlapY > TOUCH && (Math.abs(a.right - b.left) <= TOUCH || Math.abs(b.right - a.left) <= TOUCH);
}

// Neighbour lists per card: group chains, touching cards of one contact group, then arrows.
function contextGraph(cards, synced) {
  const next = cards.map(() => []);
  const link = (a, b) => { next[a].push(b); next[b].push(a); };
  const lastInGroup = new Map();
  cards.forEach((card, i) => {
    if (card.type === 'arrow') return;
    const key = synced ? '' : card.groupId;
    if (key === undefined) return;
    if (lastInGroup.has(key)) link(i, lastInGroup.get(key));
    lastInGroup.set(key, i);
  });
  const contacts = new Map();
  cards.forEach((card, i) => {
    if (!card.box) return;
    if (!contacts.has(card.contactId)) contacts.set(card.contactId, []);
    contacts.get(card.contactId).push(i);
  });
  for (const group of contacts.values()) {
    if (group.length < 2) continue;
    const boxes = group.map((i) => cards[i].box);
    const width = Math.max(...boxes.map((b) => b.right)) - Math.min(...boxes.map((b) => b.left));
    const height = Math.max(...boxes.map((b) => b.bottom)) - Math.min(...boxes.map((b) => b.top));
    const vertical = height > width;
    const start = (i) => (vertical ? cards[i].box.top : cards[i].box.left);
    const end = (i) => (vertical ? cards[i].box.bottom : cards[i].box.right);
    const sorted = [...group].sort((a, b) => start(a) - start(b));
    for (let a = 0; a < sorted.length; a += 1) {
      for (let b = a + 1; b < sorted.length; b += 1) {
        if (start(sorted[b]) - end(sorted[a]) >= TOUCH) break;
        if (touch(cards[sorted[a]].box, cards[sorted[b]].box)) link(sorted[a], sorted[b]);
      }
    }
  }
  const byId = new Map(cards.map((card, i) => [card.id, i]));
  for (const card of cards) {
    if (card.type !== 'arrow' || card.from === undefined || card.to === undefined) continue;
    const from = byId.get(card.from);
    const to = byId.get(card.to);
    if (from === undefined || to === undefined || from === to) continue;
    if (card.context || isMarker(cards[from]) || isMarker(cards[to])) link(from, to);
  }
  return next;
}

function contextOf(cards, graph, index) {
  const labels = [];
  const visited = new Set([index]);
  const queue = [index];
  while (queue.length) {
    for (const n of graph[queue.shift()]) {
      if (visited.has(n)) continue;
      visited.add(n);
      const label = markerLabel(cards[n]);
      if (label && !labels.includes(label)) labels.push(label);
      if (labels.length >= 8 || visited.size >= 32) return labels;
      queue.push(n);
    }
  }
  return labels;
}

function isRating(text) {
  return /^[0-5]$/.test(text);
}

// Hits of one page, or null when the file is to be searched line by line.
export function blockSearch(path, text, query, options = {}, limit = Infinity) {
  const { block, contextual, suggestions } = options;
  const synced = isSyncedFolderName(String(path).split('/')[0]);
  if (!block && (!contextual || (!synced && !MARKS.some((m) => text.includes(m))))) return null;
  const cards = [];
  parseBoard(text, (card, firstLine, lastLine) => cards.push(searchCard(card, firstLine, lastLine, suggestions)));
  const graph = suggestions ? null : contextGraph(cards, synced);
  const hitFor = (index, line, hitText) => {
    const hit = { path, line, text: hitText, cardId: cards[index].id };
    if (graph && graph[index].length) hit.context = contextOf(cards, graph, index);
    return hit;
  };
  const hits = [];
  const full = () => hits.length >= limit && (!block || !suggestions);
  if (!block) {
    const lines = normalizePageText(text).split('\n');
    let cursor = 0;
    for (let i = 0; i < lines.length && !full(); i += 1) {
      const n = i + 1;
      if (!lines[i].toLowerCase().includes(query)) continue;
      while (cursor < cards.length && cards[cursor].lastLine < n) cursor += 1;
      const hitText = chars(lines[i].trim(), 200);
      if (cursor < cards.length && n >= cards[cursor].firstLine) hits.push(hitFor(cursor, n, hitText));
      else hits.push({ path, line: n, text: hitText });
    }
    return hits;
  }
  const term = stripMarkerPrefix(query);
  for (let i = 0; i < cards.length && !full(); i += 1) {
    const card = cards[i];
    if (block === 'rating') {
      if (card.type === 'rating' && isRating(card.text) && (!term || card.text === term)) {
        hits.push(hitFor(i, card.firstLine, markerLabel(card)));
      }
    } else if (card.type === 'tag') {
      const mark = block === 'tag' ? '#' : '@';
      for (const entry of tagEntries(card.text)) {
        if (full()) break;
        if (entry[0] === mark && (!term || entry.toLowerCase().includes(term))) hits.push(hitFor(i, card.firstLine, entry));
      }
    }
  }
  return hits;
}
