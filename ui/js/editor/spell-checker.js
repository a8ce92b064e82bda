// Spell checking of the text the user can see: visible text cards and open dialog editors are scanned 300 ms
// after the last change, distinct words are asked of the native side once per dictionary state, and misspelt
// ones are painted as highlight ranges. A correction is typed into the card's own field as an ordinary edit.
import { api, isDesktopShell } from '../core/api.js';
import { bus } from '../core/bus.js';
import { toast } from '../core/util.js';
import { menu } from '../dialogs/modal.js';
import { t } from '../i18n/i18n.js';
import { highlightSupported, showSpellRanges, textRuns, wordRange, wordTokens } from './spell-highlight.js';
import { provideSpellingApply, saveSpellingPreference, spellingPreference } from './spell-preference.js';

export { saveSpellingPreference, spellingPreference };

const BATCH = 4096;
const CACHE_LIMIT = 16000;
const SCAN_DELAY_MS = 300;
const SUGGESTIONS = 5;
// A topics card's rows show their Markdown in `.outliner-view`.
const ROOTS = '.md, .txt, .title-text, .visual-editor-mirror, .outliner-view';
const KINDS = ['note', 'text', 'title', 'todo', 'quote', 'doc'];
// Below half size a card's text is drawn at 7 px or less and a wavy line under it at a fraction of a pixel.
// The engine's paint of marks grows with the marks times the text it paints, so a far-out view of many cards
// took seconds a frame; there only the card being edited is checked.
export const MARK_MIN_ZOOM = 0.5;

const spell = {
  on: false, views: new WeakMap(), mirrors: new WeakMap(), cache: new Map(), ignored: new Set(), state: null,
  active: false, revision: 0, epoch: 0, issues: [], painted: [], timer: null, zoom: 1, paintedZoom: 1,
};

// Registrations by the text cards and the visual editor; outside the desktop shell they do nothing.
export function observeSpellView(element, edit) {
  if (isDesktopShell && element) spell.views.set(element, edit);
  return { dispose() { spell.views.delete(element); } };
}

export function observeSpellMirror(mirror, field) {
  if (isDesktopShell && mirror) spell.mirrors.set(mirror, field);
  return { dispose() { spell.mirrors.delete(mirror); } };
}

export function spellingEnabled() {
  return spell.active;
}

export const spellCheckingOn = spellingEnabled;

export function update(status) {
  spell.state = status ?? null;
  spell.active = spellingPreference() && Boolean(status) && !status.loading && !status.error &&
    Array.isArray(status.active) && status.active.length > 0;
  spell.epoch += 1;
  spell.revision += 1;
  spell.cache.clear();
  spell.issues = [];
  spell.painted = [];
  showSpellRanges([]);
  bus.emit('spell:state', status);
  if (spell.active) schedule();
}

// Cards are marked at the view's zoom and the zoom the board is painted at (a zoom out paints it below the view's
// until it rests) both at least half size.
const legible = () => Math.min(spell.zoom, spell.paintedZoom) >= MARK_MIN_ZOOM;

// The zoom the canvas paints the board at.
export function followPaintedZoom(zoom) {
  const before = legible();
  spell.paintedZoom = Number(zoom) || 1;
  if (before && !legible() && spell.painted.length) scan();
  else if (!before && legible()) schedule();
}

function schedule() {
  spell.revision += 1;
  if (!spell.active) return;
  clearTimeout(spell.timer);
  spell.timer = setTimeout(() => { spell.timer = null; scan(); }, SCAN_DELAY_MS);
}

const locale = () => spell.state?.active?.[0] ?? 'pt-BR';

function visible(el) {
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

function candidates() {
  const viewport = document.getElementById('viewport');
  const found = new Set();
  if (viewport) {
    const box = viewport.getBoundingClientRect();
    const selector = KINDS.map((kind) => `.card[data-type="${kind}"]`).join(', ');
    const shown = legible();
    for (const card of viewport.querySelectorAll(selector)) {
      if (card.contains(document.activeElement)) {
        for (const root of card.querySelectorAll(ROOTS)) found.add(root);
        continue;
      }
      if (!shown) continue;
      const r = card.getBoundingClientRect();
      const inView = r.right > box.left && r.left < box.right && r.bottom > box.top && r.top < box.bottom;
      if (!inView) continue;
      for (const root of card.querySelectorAll(ROOTS)) found.add(root);
    }
  }
  for (const mirror of document.querySelectorAll('.modal-box .visual-editor-mirror')) found.add(mirror);
  // A topics card being read has moved its rows into its reading window.
  for (const root of document.querySelectorAll(`.modal-box.outline-reading :is(${ROOTS})`)) found.add(root);
  return [...found].filter(visible);
}

function occurrences(root) {
  const runs = textRuns(root);
  const field = spell.mirrors.get(root);
  if (field) {
    if (root.textContent !== field.value) return [];
    return wordTokens(field.value, locale()).map((token) => {
      const range = wordRange(runs, token.start, token.end);
      return range && { word: token.word, root, range, field, start: token.start, end: token.end };
    }).filter(Boolean);
  }
  const hits = [];
  for (const run of runs) {
    if (run.skipped) continue;
    for (const token of wordTokens(run.node.data, locale())) {
      const range = document.createRange();
      range.setStart(run.node, token.start);
      range.setEnd(run.node, token.end);
      hits.push({ word: token.word, root, range, caret: { node: run.node, offset: token.start,
        approx: run.start + token.start } });
    }
  }
  return hits;
}

export async function scan() {
  if (!spell.active) return;
  const { revision, epoch } = spell;
  const found = candidates().flatMap(occurrences);
  const pending = [...new Set(found.map((o) => o.word))].filter((w) => !spell.cache.has(w) && !spell.ignored.has(w));
  if (pending.length) {
    const batches = [];
    for (let i = 0; i < pending.length; i += BATCH) batches.push(pending.slice(i, i + BATCH));
    let answers;
    try {
      answers = await Promise.all(batches.map((batch) => api.spellCheckWords(batch)));
    } catch {
      return;
    }
    if (epoch !== spell.epoch) return;
    if (spell.cache.size + pending.length > CACHE_LIMIT && pending.length < CACHE_LIMIT) spell.cache.clear();
    const wrong = new Set(answers.flatMap((a) => (Array.isArray(a) ? a : [])));
    for (const word of pending) spell.cache.set(word, wrong.has(word));
  }
  if (revision !== spell.revision) return;
  spell.issues = found.filter((o) => o.root.isConnected && !spell.ignored.has(o.word) && spell.cache.get(o.word));
  paint();
}

const samePlace = (a, b) => a.startContainer === b.startContainer && a.startOffset === b.startOffset &&
  a.endContainer === b.endContainer && a.endOffset === b.endOffset;

// A scan after a pan or zoom mostly finds the marks already painted; registering them again repaints them all.
function paint() {
  const ranges = spell.issues.map((issue) => issue.range);
  if (ranges.length === spell.painted.length && ranges.every((range, i) => samePlace(range, spell.painted[i]))) return;
  spell.painted = ranges;
  showSpellRanges(ranges);
}

const readsWord = (issue) => issue.range.toString() === issue.word;

function hitAt(root, x, y) {
  return spell.issues.find((issue) => issue.root === root && readsWord(issue) &&
    [...issue.range.getClientRects()].some((r) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom));
}

function rootOf(target) {
  if (!(target instanceof Element)) return null;
  if (target.matches('textarea, input')) {
    for (const issue of spell.issues) if (issue.field === target) return issue.root;
    return null;
  }
  return target.closest(ROOTS);
}

function replaceInField(field, start, end, word, replacement) {
  if (field.value.slice(start, end) !== word) return;
  field.focus({ preventScroll: true });
  field.setSelectionRange(start, end);
  // The editing command keeps the field's own undo history.
  if (!document.execCommand('insertText', false, replacement)) {
    field.setRangeText(replacement, start, end, 'end');
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

function correct(hit, edit, point, replacement) {
  if (hit.field) {
    replaceInField(hit.field, hit.start, hit.end, hit.word, replacement);
    return;
  }
  const field = edit?.(hit.caret, point);
  if (!field) return;
  const same = wordTokens(field.value, locale()).filter((token) => token.word === hit.word);
  const caret = field.selectionStart;
  const token = same.find((tk) => caret >= tk.start && caret <= tk.end) ?? (same.length === 1 ? same[0] : null);
  if (token) replaceInField(field, token.start, token.end, hit.word, replacement);
  // The editor was opened for this correction alone: leaving it commits the card, so the change is saved and
  // is one step of the page's undo.
  field.blur();
}

async function context(event) {
  if (!spell.active) return;
  const root = rootOf(event.target);
  if (!root) return;
  const hit = hitAt(root, event.clientX, event.clientY);
  if (!hit) return;
  event.preventDefault();
  event.stopPropagation();
  const { epoch } = spell;
  const edit = spell.views.get(root) ?? spell.views.get(root.closest('.title-content'));
  let suggestions = [];
  try {
    const answer = await api.spellSuggest(hit.word, SUGGESTIONS);
    suggestions = Array.isArray(answer) ? answer.map(String) : [];
  } catch {
    suggestions = [];
  }
  if (epoch !== spell.epoch || !root.isConnected || !readsWord(hit)) return;
  const point = { x: event.clientX, y: event.clientY };
  const items = (hit.field || edit) ? suggestions.map((s) => ({ label: s, run: () => correct(hit, edit, point, s) })) : [];
  items.push({ label: t('Adicionar ao dicionário'), run: async () => {
    try {
      await api.spellAddPersonal(hit.word);
      if (epoch === spell.epoch) update(spell.state);
    } catch (error) {
      toast(`${t('Não foi possível adicionar a palavra.')} ${error?.message ?? String(error)}`, 'error');
    }
  } });
  items.push({ label: t('Ignorar nesta sessão'), run: () => {
    spell.ignored.add(hit.word);
    spell.issues = spell.issues.filter((issue) => issue.word !== hit.word);
    paint();
  } });
  menu(hit.field ?? root, items, { point, className: 'spell-menu', preserveFocus: Boolean(hit.field) });
}

export function initSpell() {
  if (spell.on || !isDesktopShell || !highlightSupported() || typeof Intl.Segmenter !== 'function') return;
  spell.on = true;
  provideSpellingApply(() => update(spell.state));
  // An event is newer than a status asked for before it: a "loading" answer that arrives after "spell-ready"
  // would otherwise leave checking off until the next reload.
  let events = 0;
  for (const name of ['spell-loading', 'spell-ready']) {
    api.listen?.(name, (payload) => { events += 1; update(payload); })?.catch?.(() => {});
  }
  const asked = events;
  Promise.resolve().then(() => api.spellStatus()).then((status) => { if (events === asked) update(status); }, () => {});
  bus.on('view:changed', (camera) => {
    spell.zoom = Number(camera?.zoom) || 1;
    // Zoomed out past legible text, the marks go at once rather than after the scan's delay.
    if (!legible() && spell.painted.length) scan();
    schedule();
  });
  bus.on('board:opened', schedule);
  document.addEventListener('input', schedule, true);
  document.addEventListener('scroll', schedule, true);
  const observer = new MutationObserver(schedule);
  for (const id of ['viewport', 'overlay-root']) {
    const el = document.getElementById(id);
    if (el) observer.observe(el, { childList: true, subtree: true });
  }
  document.addEventListener('contextmenu', (event) => { context(event); }, true);
}
