// Block groups, contacts and synced-group ids: pure geometry and id rules over card records.
// Nothing here changes a card in place; the remap functions return copies with fresh ids.
import { uid } from './format.js';
import { cardsTouch } from './layout.js';

const EPS = 0.000001;
const SYNC_ID = /^sync_[a-z0-9]{8}$/;
const NO_CONTACT = new Set(['arrow', 'line', 'frame', 'banner', 'divider']);

export const validSyncId = (text) => typeof text === 'string' && SYNC_ID.test(text);

// A group page is the dot folder of a sync id at the workspace root.
export function isSyncedPath(path) {
  const first = Array.isArray(path) ? path[0] : undefined;
  return typeof first === 'string' && first.startsWith('.') && validSyncId(first.slice(1));
}

export function blockBounds(cards) {
  if (!cards?.length) return { x: 0, y: 0, w: 0, h: 0 };
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const c of cards) {
    x0 = Math.min(x0, c.x);
    y0 = Math.min(y0, c.y);
    x1 = Math.max(x1, c.x + c.w);
    y1 = Math.max(y1, c.y + c.h);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

export function insideFrame(card, frame) {
  const cx = card.x + card.w / 2;
  const cy = card.y + card.h / 2;
  return cx >= frame.x && cx <= frame.x + frame.w && cy >= frame.y && cy <= frame.y + frame.h;
}

// The chosen ids plus every card sharing a block group with one of them.
export function expandGroups(cards, ids) {
  const out = new Set(ids);
  const groups = new Set();
  for (const c of cards) if (out.has(c.id) && c.props?.groupId) groups.add(c.props.groupId);
  if (groups.size) for (const c of cards) if (groups.has(c.props?.groupId)) out.add(c.id);
  return out;
}

export const canContact = (card) => card.w > 0 && card.h > 0 && !NO_CONTACT.has(card.type);

// A sweep along the longer side of the cards' box: only cards whose starts lie within reach are compared.
export function contactPairs(cards) {
  if (!cards || cards.length < 2) return [];
  const box = blockBounds(cards);
  const [p, s] = box.w >= box.h ? ['x', 'w'] : ['y', 'h'];
  const sorted = [...cards].sort((a, b) => a[p] - b[p]);
  const pairs = [];
  for (let i = 0; i < sorted.length; i++) {
    const a = sorted[i];
    const end = a[p] + a[s] + EPS;
    for (let j = i + 1; j < sorted.length && sorted[j][p] < end; j++) {
      if (cardsTouch(a, sorted[j])) pairs.push([a, sorted[j]]);
    }
  }
  return pairs;
}

export function connectedByContact(cards) {
  if (!cards || cards.length < 2 || !cards.every(canContact)) return false;
  const links = new Map(cards.map((c) => [c, []]));
  for (const [a, b] of contactPairs(cards)) {
    links.get(a).push(b);
    links.get(b).push(a);
  }
  const seen = new Set([cards[0]]);
  const stack = [cards[0]];
  while (stack.length) for (const next of links.get(stack.pop())) if (!seen.has(next)) seen.add(next), stack.push(next);
  return seen.size === cards.length;
}

// The touching pairs within each contact, one contact after the other.
export function contactsInBoard(cards) {
  const byContact = new Map();
  for (const c of cards || []) {
    const id = c.props?.contactId;
    if (!id || !canContact(c)) continue;
    if (!byContact.has(id)) byContact.set(id, []);
    byContact.get(id).push(c);
  }
  return [...byContact.values()].flatMap(contactPairs);
}

// One map serves a whole copy, so a copied group or contact stays one, apart from its original.
function remapProp(card, map, prop, prefix) {
  const old = card.props?.[prop];
  if (!old) return card;
  const key = `${prop}\u0000${old}`;
  if (!map.has(key)) map.set(key, uid(prefix));
  return { ...card, props: { ...card.props, [prop]: map.get(key) } };
}

export const remapContact = (card, map) => remapProp(card, map, 'contactId', 'contato');
export const remapGroup = (card, map) => remapProp(remapContact(card, map), map, 'groupId', 'grupo');
