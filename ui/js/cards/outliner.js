// The topics card: a topics document shown as a tree of bulleted or numbered topics with fold buttons and
// threads, edited in place one row at a time, with its own undo history, a topic menu, moving of branches by
// menu, keys and dragging, pasted outlines and images, slash commands, a reading view and size presets.
// Also the topic chooser of a new card and the embedded editor of other windows (`mountTopicsEditor`).
import { t } from '../i18n/i18n.js';
import { api, isDesktopShell } from '../core/api.js';
import { bus } from '../core/bus.js';
import { renderMarkdown } from '../core/markdown.js';
import {
  branchEnd, documentPreset, documentSizes, formatOutlineCode, isBlankRow, isNumberedTopic, isTopic, newTopic,
  outlineCode, outlineLayout, outlineParent, outlineText, parseOutline, pastedOutline, relocateOutlineBranch,
  serializeOutline, withOutlineLayout,
} from '../core/outliner.js';
import {
  createTopic, isPageDocumentRef, listTopics, readDoc, readTopic, validTopicId, writeDoc, writeTopic,
} from '../core/page-operations.js';
import { h, icon, keyOf, toast } from '../core/util.js';
import * as workspaceModel from '../core/workspace.js';
import { closeMenu, menu, modal } from '../dialogs/modal.js';
import { caretAt } from '../editor/inline-editor.js';
import { enhancePageLinks } from '../editor/page-links.js';
import { enhanceTextFormat } from '../editor/text-format.js';
import { editRange, enhanceVisualEditor } from '../editor/visual-editor.js';
import { paintCode, searchableCodeLanguage } from './code.js';
import { createOutlineContent, isOutlineMedia, mountOutlineCommands, outlineImageFiles, renderOutlineMedia }
  from './outliner-content.js';
import { mountOutlineThreads } from './outline-threads.js';
import { createScrollDots } from './scroll-dots.js';
import { outlinerHooks } from './outliner-hooks.js';

const { ws } = workspaceModel;

export const TOPIC_DRAG_TYPE = 'application/x-vusk-topic';
export const OUTLINE_UNDO_LIMIT = 80;
export const OUTLINE_TYPING_MERGE_MS = 400;
const DEFAULT_TITLE = 'Novos tópicos';
const TASK = /^\[([ xX])\][ \t]+([\s\S]*)$/;
const HEADING = /^###[ \t]+/;
const GROWTH_LIMIT = 680;
const UNDO_RUN = 256;
// Longer documents build only the rows near the view (and a margin, in pixels); the others are spacers of
// their last measured height, or a one-line guess.
const WHOLE_ROWS = 1000;
const WINDOW_MARGIN = 600;
const ROW_GUESS = 24;
const BLANK_GUESS = 10;
const TYPING_PAUSE_MS = 250;
const TYPING_SAVE_MAX_MS = 2000;

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));
const reducedMotion = () => Boolean(globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches);

// ---- the topic chooser ----

export function chooseTopic() {
  return new Promise((resolve) => {
    let answer = { cancel: true };
    const root = ws.root;
    const offOpened = bus.on('board:opened', () => {
      if (ws.root !== root) dialog.close();
    });
    const dialog = modal({
      title: t('Adicionar bloco Tópicos'), trapFocus: true, className: 'topic-chooser',
      onClose: () => {
        offOpened();
        resolve(answer);
      },
    });
    const finish = (value) => {
      answer = value;
      dialog.close();
    };
    const create = h('button', { type: 'button', class: 'primary topic-chooser-create' }, t('Criar tópico novo'));
    const search = h('input', { type: 'search', class: 'ask-field topic-chooser-search', placeholder: t('Buscar tópicos'),
      'aria-label': t('Buscar tópicos') });
    const list = h('div', { class: 'topic-chooser-list', role: 'group', 'aria-label': t('Tópicos existentes') });
    const say = (text) => list.replaceChildren(h('p', { class: 'topic-chooser-status muted' }, text));
    dialog.body.append(create, search, list);
    say(t('Carregando tópicos…'));
    let topics = null;
    const draw = () => {
      if (!topics) return;
      const query = search.value.trim().toLocaleLowerCase();
      const shown = topics.filter((topic) => String(topic.title ?? '').toLocaleLowerCase().includes(query));
      if (!shown.length) {
        say(t('Nenhum tópico encontrado.'));
        return;
      }
      list.replaceChildren(...shown.map((topic) => h('button', {
        type: 'button', class: 'topic-chooser-item', 'data-topic-id': topic.id,
        onClick: () => finish({ body: topic.title || DEFAULT_TITLE, props: { topicId: topic.id }, edit: false }),
      }, topic.title || t('Tópico sem título'))));
    };
    create.addEventListener('click', async () => {
      create.disabled = true;
      try {
        const id = await createTopic(DEFAULT_TITLE);
        finish({ body: DEFAULT_TITLE, props: { topicId: id }, edit: true });
      } catch (error) {
        say(errorText(error));
        create.disabled = false;
      }
    });
    search.addEventListener('input', draw);
    listTopics().then((found) => {
      topics = found;
      draw();
    }, (error) => say(errorText(error)));
    setTimeout(() => create.focus(), 20);
  });
}

// ---- where the document lives ----

// {topicId} | {path} | {invalid} | null for a card.
function documentOf(card, boardPath) {
  const props = card?.props ?? {};
  if (props.topicId !== undefined && props.topicId !== '') {
    return validTopicId(props.topicId) ? { topicId: props.topicId, key: `topic:${props.topicId}` } : { invalid: true, key: 'invalid' };
  }
  if (props.ref !== undefined && props.ref !== '') {
    if (!isPageDocumentRef(props.ref)) return { invalid: true, key: 'invalid' };
    const path = workspaceModel.join(workspaceModel.boardDir(boardPath ?? ws.path), props.ref);
    return { path, key: `doc:${path}` };
  }
  return null;
}

const INTERACTIVE = 'a, input, select, textarea, button, [data-no-drag], .code-language-popup';

// A row's elements and the fold icons, built once and cloned: large documents make thousands of rows at once.
let rowTemplate = null;
function rowSkeleton() {
  const label = t('Opções do tópico');
  if (rowTemplate?.label !== label) {
    rowTemplate = { label, li: h('li', { class: 'outline-topic' }, h('div', { class: 'outliner-row' },
      h('button', { type: 'button', class: 'outliner-fold', 'data-no-drag': '', hidden: true }),
      h('button', { type: 'button', class: 'outliner-marker', 'data-no-drag': '', 'aria-haspopup': 'menu', 'aria-label': label }),
      h('div', { class: 'outliner-content' }, h('div', { class: 'outliner-view' })))) };
  }
  return rowTemplate.li.cloneNode(true);
}

const foldIcons = new Map();
function foldIcon(name) {
  let svg = foldIcons.get(name);
  if (!svg) {
    svg = h('span', { html: icon(name, 14) }).firstChild;
    foldIcons.set(name, svg);
  }
  return svg.cloneNode(true);
}

// ---- the card ----

export function mountOutliner(el, card, ctx = {}) {
  const current = () => ctx.card ?? card;
  const readOnly = Boolean(ctx.readOnly || ctx.readonly);
  const embedded = Boolean(ctx.embedded);
  const model = ctx.workspace ?? workspaceModel;
  const md = ctx.md ?? renderMarkdown;
  const say = ctx.toast ?? toast;

  let rows = [];
  const folded = new Set();
  const items = new Map();
  let doc = null;
  let file = null;
  let loadedKey = null;
  let loaded = false;
  let failed = false;
  let lastLoadedText = null;
  let lastSaved = { title: '', text: '' };
  let guard = null;
  let title = '';
  let saving = null;
  let saveAgain = false;
  let editor = null;
  let undo = [];
  let redo = [];
  let loads = 0;
  let loading = null;
  let dragged = null;
  let dropMark = null;
  let reading = null;
  let destroyed = false;
  let suspended = false;
  let measureFrame = 0;
  let entries = [];
  let info = [];
  let infoOf = null;
  let windowed = false;
  let built = { top: 0, bottom: 0, height: 0 };
  const heights = new WeakMap();
  const mediaOf = new WeakMap();
  const leases = new Map();
  const written = new WeakMap();

  // ---- DOM ----
  const root = h('div', { class: 'outliner' });
  const head = h('div', { class: 'outliner-head' });
  const titleField = h('input', { type: 'text', class: 'outliner-title', placeholder: t(DEFAULT_TITLE),
    'aria-label': t('Título do bloco Tópicos'), spellcheck: 'false' });
  const status = h('span', { class: 'outliner-status', role: 'status' });
  const sizeButton = h('button', { type: 'button', class: 'outliner-size', title: t('Tamanho do bloco Tópicos'),
    'aria-label': t('Tamanho do bloco Tópicos'), 'data-no-drag': '' }, t('Tamanho'));
  const expandButton = h('button', { type: 'button', class: 'outliner-expand', title: t('Expandir para leitura'),
    'aria-label': t('Expandir para leitura'), 'data-no-drag': '', html: icon('grow', 15) });
  if (!embedded) head.append(titleField);
  head.append(status);
  if (!embedded) head.append(sizeButton);
  head.append(expandButton);
  const body = h('div', { class: 'outliner-body' });
  // The tree handles its own pointer work; the card moves by its head and grips.
  const scroll = h('div', { class: 'outliner-scroll', tabindex: '0', 'aria-label': t('Conteúdo do bloco Tópicos'),
    'data-no-drag': '' });
  const tree = h('div', { class: 'outliner-tree' });
  const list = h('ul', { class: 'outliner-list', 'aria-label': t('Lista de tópicos') });
  const tail = h('button', { type: 'button', class: 'outliner-tail', 'aria-label': t('Escrever novo tópico') },
    t('Escreva aqui…'));
  tree.append(list);
  scroll.append(tree, tail);
  body.append(scroll);
  root.append(head, body);
  el.append(root);
  if (!readOnly && !embedded) ctx.mountDragGrips?.(el, t('bloco Tópicos'));
  const threads = mountOutlineThreads(tree);
  const dots = createScrollDots(body, [scroll], { label: t('dos tópicos'), railClass: 'outliner-scroll-rail' });

  // ---- state ----
  const readOnlyNow = () => readOnly || Boolean(ws.syncedDraft);
  const shown = () => (ctx.isActive?.() ?? true) && !destroyed;
  const editable = () => !readOnlyNow() && (ctx.isActive?.() ?? true) && loaded && !failed && !ws.objectBusy;
  const setStatus = (text) => {
    status.textContent = text;
    root.dataset.status = text;
  };
  const indexOf = (row) => rows.indexOf(row);

  const writtenOf = (row) => {
    const memo = written.get(row);
    if (memo && memo.text === row.text && memo.depth === row.depth && memo.marker === row.marker &&
      memo.highlight === row.highlight && memo.raw === row.raw) return memo.value;
    const value = outlineText(row);
    written.set(row, { text: row.text, depth: row.depth, marker: row.marker, highlight: row.highlight, raw: row.raw,
      value });
    return value;
  };
  const outlineSource = () => serializeOutline(rows, writtenOf);

  // After a change of structure every topic is written with 2 blanks per level.
  const forgetRaw = () => {
    for (const row of rows) if (isTopic(row)) delete row.raw;
  };

  // The written outline in runs of lines; a run equal to the one in the step before is shared with it, so the
  // 80 steps of a large document hold its lines about once.
  function outlineRuns(previous) {
    const runs = [];
    for (let start = 0; start < rows.length; start += UNDO_RUN) {
      const end = Math.min(rows.length, start + UNDO_RUN);
      const prior = previous?.[runs.length];
      let same = prior?.length === end - start;
      for (let i = start; same && i < end; i += 1) same = prior[i - start] === writtenOf(rows[i]);
      runs.push(same ? prior : rows.slice(start, end).map(writtenOf));
    }
    return runs;
  }

  function pushUndo(row) {
    undo.push({ runs: outlineRuns(undo.at(-1)?.runs), index: row ? indexOf(row) : -1 });
    if (undo.length > OUTLINE_UNDO_LIMIT) undo.shift();
    redo = [];
  }

  // ---- loading ----

  function load(force = false) {
    if (destroyed || suspended || !el.isConnected || saving || editor) return loading ?? Promise.resolve();
    const next = documentOf(current(), ctx.boardPath);
    const key = next?.key ?? 'none';
    if (key === loadedKey && loaded && !failed) {
      if (!force) return Promise.resolve();
      if (title !== lastSaved.title || outlineSource() !== lastSaved.text) return save();
    }
    const mine = ++loads;
    file = next;
    setStatus(t('Carregando…'));
    // Busy until its rows are in: a picture of the page waits for them.
    root.setAttribute('aria-busy', 'true');
    loading = (async () => {
      let record = null;
      try {
        if (next?.invalid) throw new Error(t('Tópicos indisponíveis'));
        if (next) record = next.topicId ? await readTopic(next.topicId) : await readDoc(next.path);
      } catch {
        if (mine !== loads) return;
        failed = true;
        loaded = false;
        loadedKey = key;
        doc = null;
        rows = [];
        lastLoadedText = null;
        setStatus(t('Tópicos indisponíveis'));
        render();
        return;
      }
      if (mine !== loads || destroyed) return;
      const body = String(current()?.body ?? '');
      const docTitle = String(record?.title ?? '');
      title = (next?.topicId ? docTitle || body : body || docTitle) || DEFAULT_TITLE;
      doc = record ?? { title: '', meta: {}, text: '', lineOffset: 0, diskSource: null };
      guard = record?.diskSource ?? null;
      failed = false;
      loaded = true;
      loadedKey = key;
      const text = doc.text;
      if (text !== lastLoadedText) {
        rows = parseOutline(text);
        undo = [];
        redo = [];
        folded.clear();
        lastLoadedText = text;
      }
      lastSaved = { title, text: outlineSource() };
      if (document.activeElement !== titleField) titleField.value = title;
      setStatus(readOnlyNow() ? t('Leitura') : '');
      render();
    })().finally(() => {
      if (mine !== loads) return;
      loading = null;
      root.removeAttribute('aria-busy');
    });
    return loading;
  }
  // ---- saving ----

  function save() {
    if (!loaded || failed) return Promise.resolve();
    if (saving) {
      saveAgain = true;
      return saving;
    }
    saving = model.trackBoardTask ? model.trackBoardTask(runSave()) : runSave();
    const done = () => {
      saving = null;
    };
    saving.then(done, done);
    return saving;
  }

  async function runSave() {
    try {
      do {
        saveAgain = false;
        // The outline is written out once per round: large documents join a megabyte of lines each time.
        let next = { title, text: outlineSource() };
        if (next.title === lastSaved.title && next.text === lastSaved.text) break;
        setStatus(t('Salvando…'));
        if (!file) {
          const { text } = next;
          const id = await createTopic(title, text);
          ctx.setProp?.('topicId', id);
          ctx.commit?.('criar tópico');
          file = { topicId: id, key: `topic:${id}` };
          loadedKey = file.key;
          doc = await readTopic(id);
          guard = doc.diskSource;
          lastLoadedText = doc.text;
          lastSaved = { title, text };
          continue;
        }
        for (; next.title !== lastSaved.title || next.text !== lastSaved.text; next = { title, text: outlineSource() }) {
          const record = { title: next.title, meta: doc?.meta ?? {}, text: next.text };
          guard = file.topicId ? await writeTopic(file.topicId, record, guard) : await writeDoc(file.path, record, guard);
          lastSaved = next;
          lastLoadedText = next.text;
        }
      } while (saveAgain);
      setStatus(readOnlyNow() ? t('Leitura') : '');
    } catch (error) {
      saveAgain = false;
      setStatus(t('Falha ao salvar'));
      say(`${t('Não foi possível salvar o documento.')} ${errorText(error)}`, 'error');
    }
  }

  // Typing saves once it pauses (at the latest a moment after its first unsaved key), after the frame is
  // painted: a save writes out the whole document, which a large one would feel on every key. Page flushes wait
  // for it all the same.
  let pendingSave = null;
  let saveNow = null;
  let typedAt = 0;
  function saveSoon() {
    typedAt = performance.now();
    if (pendingSave) return;
    const since = typedAt;
    const afterPause = new Promise((resolve) => {
      saveNow = resolve;
      const wait = () => {
        if (saveNow !== resolve) return;
        const now = performance.now();
        const left = Math.min(typedAt + TYPING_PAUSE_MS, since + TYPING_SAVE_MAX_MS) - now;
        if (left > 0) setTimeout(wait, left);
        else requestAnimationFrame(() => setTimeout(resolve, 0));
      };
      wait();
    });
    const run = afterPause.then(() => {
      pendingSave = null;
      saveNow = null;
      return save();
    });
    pendingSave = model.trackBoardTask ? model.trackBoardTask(run) : run;
  }
  // A window that closes or hides, or a card that goes, does not wait for the pause: the last keys are written
  // while the window still waits for its page's saves.
  const saveTypingNow = () => saveNow?.();
  const saveWhenHidden = () => {
    if (document.visibilityState === 'hidden') saveTypingNow();
  };

  function changed({ structure = false } = {}) {
    if (structure) forgetRaw();
    render();
    save();
  }

  // ---- title ----

  titleField.addEventListener('change', () => {
    const next = titleField.value.trim() || DEFAULT_TITLE;
    titleField.value = next;
    // Written before the file was in: taken once it is, over the title it read.
    if (!loaded && !failed) {
      Promise.resolve(loading ?? load()).then(() => {
        if (!loaded || destroyed) return;
        titleField.value = next;
        renameTo(next);
      });
      return;
    }
    renameTo(next);
  });
  function renameTo(next) {
    if (!editable() || next === title) return;
    title = next;
    ctx.setBody?.(next);
    ctx.commit?.('renomear documento');
    save();
  }
  titleField.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.isComposing) return;
    if (event.key === 'Enter' || event.key === 'Escape') {
      event.preventDefault();
      titleField.blur();
    }
  });

  // ---- rendering ----

  function acquire(reference) {
    let entry = leases.get(reference);
    if (!entry) {
      const take = ctx.acquireBannerAsset ?? ((src) => model.acquireBannerAsset?.(src));
      entry = { used: true, promise: Promise.resolve().then(() => take(reference)) };
      entry.promise.then((lease) => {
        if (leases.get(reference) !== entry || destroyed) lease?.release?.();
        else entry.lease = lease;
      }, () => {});
      leases.set(reference, entry);
    }
    entry.used = true;
    return entry.promise;
  }

  function releaseUnused(used) {
    for (const [reference, entry] of leases) {
      if (used.has(reference)) continue;
      leases.delete(reference);
      entry.lease?.release?.();
    }
  }

  function newItem(row) {
    if (isBlankRow(row)) {
      const spacer = h('li', { class: 'outliner-spacer', 'aria-hidden': 'true' });
      return { kind: 'blank', el: spacer };
    }
    const li = rowSkeleton();
    const line = li.firstChild;
    const fold = line.firstChild;
    const marker = fold.nextSibling;
    const content = marker.nextSibling;
    const view = content.firstChild;
    const item = { kind: 'row', row, el: li, line, fold, marker, content, view, painted: null, cleanup: null, state: null,
      index: -1, top: 0 };
    li.__outlineItem = item;
    return item;
  }

  function dropItem(row, item) {
    item.cleanup?.();
    item.el.remove();
    items.delete(row);
  }

  const HIDDEN = { shown: false, entry: -1 };
  const BLANK = { shown: true, entry: -1 };

  // Works out every row's place in the tree (numbers, folds, threads) without touching the DOM, then builds the
  // rows that are needed (`place`).
  function render() {
    if (destroyed) return;
    const present = new Set(rows);
    for (const [row, item] of items) {
      if (present.has(row) && (item.kind === 'blank') === isBlankRow(row)) continue;
      if (editor?.row === row && present.has(row)) continue;
      dropItem(row, item);
    }
    for (const row of folded) if (!present.has(row)) folded.delete(row);
    const can = editable();
    const counters = [];
    const stack = [];
    entries = [];
    info = new Array(rows.length);
    infoOf = rows;
    let hideDeeper = Infinity;
    let visibleRows = 0;
    let shownRows = 0;
    const used = new Set();
    for (let i = 0; i < rows.length; i += 1) {
      const row = rows[i];
      const topic = isTopic(row);
      const blank = isBlankRow(row);
      if (topic && row.depth > hideDeeper) {
        info[i] = HIDDEN;
        continue;
      }
      shownRows += 1;
      if (!blank) hideDeeper = Infinity;
      if (!topic && !blank) {
        counters.length = 0;
        stack.length = 0;
      }
      if (blank) {
        info[i] = BLANK;
        continue;
      }
      visibleRows += 1;
      let number = '';
      let entry = -1;
      if (topic) {
        counters.length = Math.min(counters.length, row.depth + 1);
        if (isNumberedTopic(row)) {
          counters[row.depth] = (counters[row.depth] ?? 0) + 1;
          number = `${counters[row.depth]}.`;
        }
        while (stack.length && stack.at(-1).depth >= row.depth) stack.pop();
        const parent = stack.length ? stack.at(-1).entry : -1;
        entries.push({ item: null, marker: null, parent, numbered: isNumberedTopic(row), kind: '', depth: row.depth, top: 0 });
        entry = entries.length - 1;
        stack.push({ depth: row.depth, entry });
      }
      let next = i + 1;
      while (next < rows.length && isBlankRow(rows[next])) next += 1;
      const children = topic && next < rows.length && isTopic(rows[next]) && rows[next].depth > row.depth;
      if (!children) folded.delete(row);
      const isFolded = children && folded.has(row);
      if (isFolded) hideDeeper = row.depth;
      if (topic) entries[entry].kind = `${row.depth}|${number ? 1 : 0}|${children ? 1 : 0}`;
      info[i] = { shown: true, number, children, isFolded, entry };
      if (!row.text.includes('media:')) continue;
      let media = mediaOf.get(row);
      if (media?.text !== row.text) {
        const bare = outlineLayout(row.text).text;
        media = { text: row.text, references: isOutlineMedia(bare)
          ? [...bare.matchAll(/media:[a-f0-9]{64}\.[a-z0-9]{1,8}/g)].map((m) => m[0]) : [] };
        mediaOf.set(row, media);
      }
      for (const reference of media.references) used.add(reference);
    }
    windowed = shownRows > WHOLE_ROWS;
    scroll.classList.toggle('empty', visibleRows === 0);
    tail.hidden = !can;
    titleField.readOnly = !can;
    sizeButton.disabled = !can || current()?.props?.locked === 'true';
    releaseUnused(used);
    place(null, can);
    requestMeasure();
  }

  // The part of the list the scroll area shows, in the list's own pixels.
  function viewRange() {
    const zoom = zoomOf();
    const area = scroll.getBoundingClientRect();
    const top = scroll.scrollTop - ((list.getBoundingClientRect().top - area.top) / zoom + scroll.scrollTop);
    return { top, bottom: top + scroll.clientHeight };
  }

  const heightOf = (row) => heights.get(row) ?? (isBlankRow(row) ? BLANK_GUESS : ROW_GUESS);

  // Builds the rows of the list: all of them in a short document; in a long one only those near the scroll
  // area's view, the row being edited, focused, dragged or asked for (`also`), with one spacer for each run of
  // rows between them. A row shown again keeps its place on screen.
  function place(also = null, can = editable()) {
    if (destroyed) return;
    if (infoOf !== rows || info.length !== rows.length) {
      render();
      if (also && !items.has(also)) place(also);
      return;
    }
    const view = windowed ? viewRange() : null;
    const margin = view ? Math.max(WINDOW_MARGIN, view.bottom - view.top) : 0;
    const from = view ? view.top - margin : -Infinity;
    const to = view ? view.bottom + margin : Infinity;
    const focused = list.contains(document.activeElement) ? rowOfElement(document.activeElement) : null;
    let anchor = null;
    if (view) {
      for (const item of items.values()) {
        if (item.top >= view.top && item.el.isConnected && !item.el.hidden && (!anchor || item.top < anchor.top)) anchor = item;
      }
    }
    const anchorAt = anchor ? anchor.el.getBoundingClientRect().top : 0;
    scroll.classList.toggle('outliner-windowed', windowed);
    let cursor = list.firstChild;
    const added = document.createDocumentFragment();
    const put = (el) => {
      if (el === cursor) cursor = cursor.nextSibling;
      else if (cursor === null && !el.parentNode) added.append(el);
      else {
        if (added.firstChild) list.append(added);
        list.insertBefore(el, cursor);
      }
    };
    // Stale spacers where a row now goes are taken away; one where a spacer goes is reused.
    const putGap = (height) => {
      let gap = cursor?.classList?.contains('outliner-gap') ? cursor : null;
      if (!gap) gap = h('li', { class: 'outliner-gap', 'aria-hidden': 'true' });
      gap.style.height = `${height}px`;
      put(gap);
    };
    const dropStaleGaps = () => {
      while (cursor?.classList?.contains('outliner-gap')) {
        const stale = cursor;
        cursor = cursor.nextSibling;
        stale.remove();
      }
    };
    let y = 0;
    let gap = 0;
    let first = Infinity;
    let last = -Infinity;
    const fresh = [];
    for (let i = 0; i < rows.length; i += 1) {
      const row = rows[i];
      const state = info[i];
      const pinned = row === also || row === editor?.row || row === focused || row === dragged;
      let item = items.get(row);
      const height = state.shown ? heightOf(row) : 0;
      if (state.entry >= 0) entries[state.entry].top = y;
      if (!pinned && (!state.shown || y + height <= from || y >= to)) {
        if (item) {
          if (item.el === cursor) cursor = cursor.nextSibling;
          dropItem(row, item);
        }
        gap += height;
        y += height;
        continue;
      }
      if (gap) {
        putGap(gap);
        gap = 0;
      }
      dropStaleGaps();
      if (!item) {
        item = newItem(row);
        items.set(row, item);
      }
      put(item.el);
      item.top = y;
      if (state.shown && view) {
        first = Math.min(first, y);
        last = Math.max(last, y + height);
        fresh.push(item);
      }
      y += height;
      if (item.el.hidden !== !state.shown) item.el.hidden = !state.shown;
      if (item.kind === 'blank' || !state.shown) continue;
      if (state.entry >= 0) {
        entries[state.entry].item = item.el;
        entries[state.entry].marker = item.marker;
      }
      if (item.index !== i) {
        item.el.dataset.index = String(i);
        item.index = i;
      }
      const topic = isTopic(row);
      const { number, children, isFolded } = state;
      // Only rows whose place in the tree changed are written to: a render touches few of thousands of rows.
      const foldLabel = children ? (isFolded ? t('Expandir subtópicos') : t('Recolher subtópicos')) : '';
      const look = `${row.depth}|${topic ? 1 : 0}|${row.highlight ? 1 : 0}|${number}|${foldLabel}|${can ? 1 : 0}`;
      if (item.state !== look) {
        item.state = look;
        item.el.style.setProperty('--depth', String(row.depth));
        item.el.classList.toggle('plain', !topic);
        item.el.toggleAttribute('data-highlight', Boolean(row.highlight));
        item.marker.hidden = !topic;
        item.marker.disabled = !can;
        item.marker.draggable = topic && can;
        item.marker.textContent = number;
        item.marker.classList.toggle('numbered', Boolean(number));
        item.fold.hidden = !children;
        if (children) {
          item.fold.setAttribute('aria-label', foldLabel);
          item.fold.title = foldLabel;
          item.fold.setAttribute('aria-expanded', String(!isFolded));
          item.fold.replaceChildren(foldIcon(isFolded ? 'right' : 'down'));
        }
      }
      if (editor?.row !== row) paintView(item, row, can);
    }
    if (gap) putGap(gap);
    if (added.firstChild) list.append(added);
    while (cursor) {
      const extra = cursor;
      cursor = cursor.nextSibling;
      extra.remove();
    }
    built = { top: first, bottom: last, height: y };
    if (view) {
      // One layout for the heights of the rows built (the spacers of later runs use them), then the row that
      // led the view is put back where it was.
      for (const item of fresh) {
        const look = `${item.painted}\u0002${item.state}\u0002${editor?.row === item.row ? editor.field.value.length : ''}`;
        if (item.measured === look && heights.has(item.row)) continue;
        item.measured = look;
        heights.set(item.row, item.el.offsetHeight);
      }
      if (anchor?.el.isConnected) {
        const shift = (anchor.el.getBoundingClientRect().top - anchorAt) / zoomOf();
        if (Math.abs(shift) >= 1) scroll.scrollTop += shift;
      }
    }
    threads.update(entries, { origin: list, skip: !windowed });
  }

  // A long list builds more rows once its view comes near the end of those built.
  function placeIfNeeded() {
    if (!windowed || !loaded) return;
    const view = viewRange();
    const slack = Math.max(WINDOW_MARGIN, view.bottom - view.top) / 2;
    if ((built.top > 0 && view.top - slack < built.top) || (built.bottom < built.height && view.bottom + slack > built.bottom)
) place();
  }

  // The row's item, built (and its branch unfolded) if it is not.
  function itemFor(row) {
    const i = indexOf(row);
    if (i < 0) return null;
    if (infoOf === rows && info[i] && !info[i].shown) unfoldAll();
    if (!items.has(row)) place(row);
    return items.get(row) ?? null;
  }

  function paintView(item, row, can) {
    const key = `${can ? 1 : 0}\u0001${row.marker === null ? 'p' : 't'}\u0001${row.text}`;
    if (item.painted === key) return;
    item.painted = key;
    item.cleanup?.();
    item.cleanup = null;
    const { view } = item;
    view.replaceChildren();
    view.tabIndex = row.marker === null ? 0 : -1;
    const text = row.text;
    item.el.classList.toggle('heading', HEADING.test(text));
    const task = row.marker !== null ? TASK.exec(text) : null;
    if (task) {
      const done = task[1] !== ' ';
      const box = h('input', { type: 'checkbox', class: 'outliner-task', 'aria-label': t('Concluir tópico'),
        'data-no-drag': '' });
      box.checked = done;
      box.disabled = !can;
      box.addEventListener('change', () => {
        if (!editable()) return;
        pushUndo(row);
        row.text = `${box.checked ? '[x]' : '[ ]'} ${task[2]}`;
        changed();
      });
      const rest = h('div', { class: `outliner-task-text${done ? ' done' : ''}`, html: md(task[2]) });
      view.append(box, rest);
      return;
    }
    const layout = outlineLayout(text);
    const code = outlineCode(layout.text);
    const wrap = (child) => {
      const box = h('div', { class: 'outline-embed', 'data-align': layout.align });
      if (layout.width !== 'auto') box.style.width = `${layout.width}%`;
      box.append(child);
      view.append(box);
    };
    if (code) {
      const picker = searchableCodeLanguage((language) => {
        if (!editable()) return;
        pushUndo(row);
        row.text = withOutlineLayout(formatOutlineCode({ ...code, language }, code.text), layout);
        changed();
      }, { disabled: !can });
      picker.setLanguage(code.language.trim());
      const pre = h('pre', { class: 'outliner-code' });
      const inner = document.createElement('code');
      pre.append(inner);
      paintCode(inner, code.text, code.language);
      const block = h('div', { class: 'outliner-code-block' }, h('div', { class: 'outliner-code-head' }, picker.el), pre);
      wrap(block);
      item.cleanup = () => picker.destroy();
      return;
    }
    const media = renderOutlineMedia(text, ctx, acquire, requestMeasure);
    if (media) {
      wrap(media);
      return;
    }
    if (!text.trim()) {
      view.append(h('span', { class: 'outliner-placeholder' }, t('Digite um tópico ou /')));
      return;
    }
    view.innerHTML = md(text); // the renderer escapes every text it is given
  }

  // ---- the row editor ----

  function caretFromClick(item, event) {
    const at = caretAt(event.clientX, event.clientY);
    if (!at || !item.view.contains(at.node)) return null;
    const range = document.createRange();
    range.setStart(item.view, 0);
    try {
      range.setEnd(at.node, at.offset);
    } catch {
      return null;
    }
    return { before: range.toString() };
  }

  function edit(row, caret = null) {
    if (!editable() || isBlankRow(row) || !rows.includes(row)) return;
    if (editor?.row === row) {
      editor.field.focus({ preventScroll: true });
      return;
    }
    if (editor) finishEditor();
    const item = itemFor(row);
    if (!item || item.kind !== 'row') return;
    const layout = outlineLayout(row.text);
    const code = outlineCode(layout.text);
    let heading = '';
    let value = layout.text;
    if (code) value = code.text;
    else {
      heading = HEADING.exec(value)?.[0] ?? '';
      value = value.slice(heading.length);
    }
    const field = h('textarea', { class: 'outline-topic-editor', rows: '1', spellcheck: 'false',
      'aria-label': row.marker === null ? t('Editar Markdown') : t('Editar tópico') });
    field.value = value;
    item.view.hidden = true;
    item.content.append(field);
    // The source view keeps a mirror where the desktop shell checks spelling, as the text cards' editor does.
    const showSource = Boolean(ws.settings?.showMarkdownSource);
    const visual = code || (showSource && !isDesktopShell) ? null
      : enhanceVisualEditor(field, { ownHistory: false, raw: showSource });
    const session = { row, field, visual, code, layout, heading, fresh: Boolean(caret?.fresh), lastTyped: 0,
      bar: null, links: null, slash: null };
    editor = session;
    const compose = () => {
      if (session.code) return withOutlineLayout(formatOutlineCode(session.code, field.value), session.layout);
      return withOutlineLayout(session.heading + (visual ? visual.source : field.value), session.layout);
    };
    session.compose = compose;
    // A longer text can only grow the field, which shows without collapsing it first; a shorter one collapses
    // it to read its height. Each collapse relayouts every row after it, which large documents feel per key.
    let fitted = -1;
    let fittedWidth = -1;
    const fit = () => {
      const length = field.value.length;
      const width = field.clientWidth;
      const grows = fitted >= 0 && length >= fitted && width === fittedWidth;
      fitted = length;
      fittedWidth = width;
      const before = field.style.height;
      if (grows) {
        if (field.scrollHeight > field.clientHeight) field.style.height = `${field.scrollHeight + 1}px`;
      } else {
        const top = scroll.scrollTop;
        field.style.height = 'auto';
        field.style.height = `${field.scrollHeight + 1}px`;
        scroll.scrollTop = top;
      }
      if (field.style.height !== before) visual?.repaint();
    };
    session.fit = fit;
    if (!code) {
      session.bar = enhanceTextFormat(field, {
        visualEditor: visual, scrollArea: scroll, onLeave: () => finishEditor(),
        anchorElement: embedded ? field : undefined,
        heading: {
          active: () => Boolean(session.heading),
          toggle: () => {
            pushUndo(row);
            session.heading = session.heading ? '' : '### ';
            row.text = compose();
            item.el.classList.toggle('heading', Boolean(session.heading));
            save();
          },
        },
      });
      session.links = enhancePageLinks(field);
      session.slash = mountOutlineCommands(field, scroll, (id) => runCommand(row, id));
    }
    field.addEventListener('input', (event) => {
      if (editor !== session) return;
      const typed = event.inputType === 'insertText';
      const now = Date.now();
      const next = compose();
      if (next === row.text) return;
      if (!(typed && now - session.lastTyped < OUTLINE_TYPING_MERGE_MS)) pushUndo(row);
      session.lastTyped = typed ? now : 0;
      row.text = next;
      fit();
      saveSoon();
      requestMeasure();
    });
    field.addEventListener('keydown', (event) => onEditorKey(event, session));
    field.addEventListener('keyup', (event) => event.stopPropagation());
    field.addEventListener('paste', (event) => onEditorPaste(event, session));
    field.addEventListener('blur', (event) => {
      if (session.bar?.ownsFocus(event.relatedTarget)) return;
      if (editor === session) finishEditor();
    });
    field.focus({ preventScroll: true });
    let at = field.value.length;
    if (Number.isInteger(caret?.at)) at = Math.min(caret.at, field.value.length);
    else if (typeof caret?.before === 'string' && field.value.startsWith(caret.before)) at = caret.before.length;
    field.setSelectionRange(at, at);
    fit();
    keepInView(field, true);
  }

  // Closes the editor: a fresh topic still empty goes; the row's view is repainted; the document is saved.
  function finishEditor({ focusScroll = false, keep = false } = {}) {
    const session = editor;
    if (!session) return;
    editor = null;
    const { row, field } = session;
    const text = session.compose();
    session.slash?.();
    session.links?.dispose?.();
    session.bar?.dispose();
    session.visual?.dispose();
    field.remove();
    const item = items.get(row);
    if (item) item.view.hidden = false;
    if (rows.includes(row)) row.text = text;
    if (!keep && session.fresh && !outlineLayout(row.text).text.trim() && rows.includes(row)) {
      rows.splice(indexOf(row), 1);
    }
    if (item) item.painted = null;
    render();
    if (focusScroll) scroll.focus({ preventScroll: true });
    save();
  }

  function insertAfterBranch(row, topics) {
    const index = indexOf(row);
    const at = index < 0 ? rows.length : branchEnd(rows, index);
    rows.splice(at, 0, ...topics);
  }

  function onEditorKey(event, session) {
    event.stopPropagation();
    if (event.isComposing || editor !== session) return;
    const { row, field } = session;
    const key = keyOf(event);
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && ['z', 'y'].includes(key.toLowerCase())) {
      event.preventDefault();
      if (key.toLowerCase() === 'y' || event.shiftKey) stepHistory(redo, undo);
      else stepHistory(undo, redo);
      return;
    }
    if (mod || event.altKey) return;
    if (key === 'Escape') {
      event.preventDefault();
      finishEditor({ focusScroll: true });
      return;
    }
    if (session.code) {
      if (key === 'Tab' && !event.shiftKey) {
        event.preventDefault();
        editRange(field, field.selectionStart, field.selectionEnd, '  ');
      }
      return;
    }
    const index = indexOf(row);
    if (row.marker === null) {
      if (key === ' ' && !event.shiftKey) {
        event.preventDefault();
        const at = field.selectionStart;
        pushUndo(row);
        row.marker = '-';
        row.depth = 0;
        row.text = session.compose();
        changed({ structure: true });
        field.setSelectionRange(at, at);
      } else if (key === 'Enter' && !event.shiftKey) {
        event.preventDefault();
        pushUndo(row);
        const topic = newTopic(0, '');
        insertAfterBranch(row, [topic]);
        finishEditor();
        forgetRaw();
        render();
        edit(topic, { at: 0, fresh: true });
      }
      return;
    }
    if (key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      const [from, to] = session.visual ? session.visual.sourceRange(field.selectionStart, field.selectionEnd)
        : [field.selectionStart, field.selectionEnd];
      const source = session.visual ? session.visual.source : field.value;
      pushUndo(row);
      const topic = newTopic(row.depth, source.slice(to), isNumberedTopic(row) ? '1.' : '-');
      const keepText = withOutlineLayout(session.heading + source.slice(0, from), session.layout);
      session.compose = () => keepText;
      insertAfterBranch(row, [topic]);
      finishEditor({ keep: true });
      forgetRaw();
      render();
      edit(topic, { at: 0, fresh: !topic.text });
      save();
    } else if (key === 'Tab') {
      event.preventDefault();
      if (event.shiftKey) outdent(index, session);
      else indent(index, session);
    } else if (key === 'Backspace' && field.value === '' && rows.length > 1 && branchEnd(rows, index) === index + 1) {
      event.preventDefault();
      pushUndo(row);
      const before = shownNeighbour(index, -1);
      const after = shownNeighbour(index, 1);
      session.fresh = false;
      session.compose = () => row.text;
      rows.splice(index, 1);
      finishEditor();
      forgetRaw();
      render();
      const target = before ?? after;
      if (target) edit(target);
      save();
    }
  }

  function shownNeighbour(index, step) {
    for (let i = index + step; i >= 0 && i < rows.length; i += step) {
      if (!isBlankRow(rows[i]) && info[i]?.shown) return rows[i];
    }
    return null;
  }

  function indent(index, session) {
    const row = rows[index];
    let prior = index - 1;
    while (prior >= 0 && (isBlankRow(rows[prior]) || (isTopic(rows[prior]) && rows[prior].depth > row.depth))) prior -= 1;
    if (prior < 0 || !isTopic(rows[prior]) || rows[prior].depth !== row.depth) return;
    pushUndo(row);
    const end = branchEnd(rows, index);
    for (let i = index; i < end; i += 1) if (isTopic(rows[i])) rows[i].depth += 1;
    folded.delete(rows[prior]);
    row.text = session.compose();
    changed({ structure: true });
    session.field.focus({ preventScroll: true });
  }

  function outdent(index, session) {
    const row = rows[index];
    const parent = outlineParent(rows, index);
    if (!(row.depth > 0) || parent < 0) return;
    pushUndo(row);
    row.text = session.compose();
    if (!relocateOutlineBranch(rows, index, parent, 'after')) {
      undo.pop();
      return;
    }
    changed({ structure: true });
    session.field.focus({ preventScroll: true });
  }

  function onEditorPaste(event, session) {
    const data = event.clipboardData;
    if (session.code || model.clipboardImages?.(data)?.length) return;
    const text = String(data?.getData('text/plain') ?? '');
    if (!/[\r\n]/.test(text)) return;
    const topics = pastedOutline(text);
    event.preventDefault();
    if (!topics.length) return;
    const { row, field } = session;
    const [from, to] = session.visual ? session.visual.sourceRange(field.selectionStart, field.selectionEnd)
      : [field.selectionStart, field.selectionEnd];
    const source = session.visual ? session.visual.source : field.value;
    pushUndo(row);
    const first = topics[0];
    const last = topics.at(-1);
    first.text = `${session.heading}${source.slice(0, from)}${first.text}`;
    first.highlight = Boolean(row.highlight);
    last.text = `${last.text}${source.slice(to)}`;
    for (const topic of topics) topic.depth += row.depth;
    const index = indexOf(row);
    session.fresh = false;
    session.compose = () => row.text;
    finishEditor({ keep: true });
    rows.splice(index, 1, first);
    insertAfterBranch(first, topics.slice(1));
    changed({ structure: true });
    edit(last);
  }

  async function runCommand(row, id) {
    try {
      const texts = await createOutlineContent(id, model);
      if (!texts.length || !rows.includes(row)) {
        if (rows.includes(row)) edit(row);
        return;
      }
      if (editor?.row === row) {
        editor.fresh = false;
        finishEditor({ keep: true });
      }
      pushUndo(row);
      const layout = outlineLayout(row.text);
      row.text = withOutlineLayout(texts[0], layout);
      const marker = isNumberedTopic(row) ? '1.' : '-';
      const depth = row.marker === null ? 0 : row.depth;
      insertAfterBranch(row, texts.slice(1).map((text) => newTopic(depth, text, marker)));
      changed({ structure: texts.length > 1 });
      itemFor(row)?.el.scrollIntoView?.({ block: 'nearest' });
    } catch (error) {
      say(errorText(error), 'error');
    }
  }

  // ---- history ----

  function stepHistory(from, to) {
    const step = from.pop();
    if (!step || !loaded || failed) return;
    if (editor) {
      const session = editor;
      session.fresh = false;
      finishEditor({ keep: true });
    }
    to.push({ runs: outlineRuns(to.at(-1)?.runs ?? step.runs), index: step.index });
    rows = parseOutline(step.runs.flat().join('\n'));
    folded.clear();
    render();
    save();
    const row = rows[step.index];
    if (row && !isBlankRow(row)) edit(row);
    else scroll.focus({ preventScroll: true });
  }

  function unfoldAll() {
    if (!folded.size) return;
    folded.clear();
    render();
  }

  // ---- adding, the menu, keys ----

  function appendTopic() {
    if (!editable()) return;
    if (editor?.fresh && !editor.field.value) {
      editor.field.focus({ preventScroll: true });
      return;
    }
    if (editor) finishEditor();
    pushUndo(null);
    const topic = newTopic(0, '');
    rows.push(topic);
    render();
    edit(topic, { at: 0, fresh: true });
  }

  function sibling(index, step) {
    const row = rows[index];
    if (step < 0) {
      for (let i = index - 1; i >= 0; i -= 1) {
        const other = rows[i];
        if (isBlankRow(other) || (isTopic(other) && other.depth > row.depth)) continue;
        return isTopic(other) && other.depth === row.depth ? i : -1;
      }
      return -1;
    }
    for (let i = branchEnd(rows, index); i < rows.length; i += 1) {
      const other = rows[i];
      if (isBlankRow(other) || (isTopic(other) && other.depth > row.depth)) continue;
      return isTopic(other) && other.depth === row.depth ? i : -1;
    }
    return -1;
  }

  function move(row, to, position) {
    const from = indexOf(row);
    pushUndo(row);
    if (!relocateOutlineBranch(rows, from, to, position)) {
      undo.pop();
      return false;
    }
    changed({ structure: true });
    return true;
  }

  function layoutPanel(row) {
    const layout = outlineLayout(row.text);
    const apply = (patch) => {
      closeMenu();
      if (!editable() || !rows.includes(row)) return;
      pushUndo(row);
      row.text = withOutlineLayout(row.text, { ...outlineLayout(row.text), ...patch });
      changed();
    };
    const group = (label, options, key) => h('div', { class: 'outline-layout-group', role: 'group', 'aria-label': label },
      h('span', { class: 'menu-header' }, label),
      h('div', { class: 'menu-inline' }, options.map(([value, text]) => h('button', {
        type: 'button', class: `menu-item${layout[key] === value ? ' active' : ''}`, 'aria-pressed': String(layout[key] === value),
        onClick: () => apply({ [key]: value }),
      }, text))));
    return h('div', { class: 'outline-layout-panel' },
      group(t('Posição'), [['left', t('Esquerda')], ['center', t('Meio')], ['right', t('Direita')]], 'align'),
      group(t('Tamanho'), [['auto', t('Auto')], ['25', '25%'], ['50', '50%'], ['75', '75%'], ['100', '100%']], 'width'));
  }

  function openTopicMenu(row, anchor, point) {
    if (!editable() || !rows.includes(row)) return;
    const topic = isTopic(row);
    const index = indexOf(row);
    const bare = outlineLayout(row.text).text;
    const rich = isOutlineMedia(bare) || Boolean(outlineCode(bare));
    const up = topic ? sibling(index, -1) : -1;
    const down = topic ? sibling(index, 1) : -1;
    const change = (fn) => () => {
      if (!editable() || !rows.includes(row)) return;
      pushUndo(row);
      fn();
      changed();
    };
    menu(anchor, [
      { label: t('Editar tópico'), run: () => edit(row) },
      topic ? {
        label: isNumberedTopic(row) ? t('Usar marcador') : t('Usar número'),
        run: change(() => { row.marker = isNumberedTopic(row) ? '-' : '1.'; }),
      } : null,
      topic ? {
        label: row.highlight ? t('Remover destaque') : t('Destacar tópico'),
        run: change(() => { row.highlight = !row.highlight; }),
      } : null,
      rich ? { label: t('Posição e tamanho'), panel: layoutPanel(row) } : null,
      { label: t('Mover para cima'), disabled: up < 0, run: () => move(row, up, 'before') },
      { label: t('Mover para baixo'), disabled: down < 0, run: () => move(row, down, 'after') },
      { sep: true },
      {
        label: t('Excluir tópico'), className: 'danger',
        run: () => {
          if (!editable() || !rows.includes(row)) return;
          if (editor) finishEditor({ keep: true });
          pushUndo(row);
          const at = indexOf(row);
          rows.splice(at, branchEnd(rows, at) - at);
          changed({ structure: true });
        },
      },
    ], { className: 'outline-topic-menu', keyboard: true, point: point ?? undefined });
  }

  const rowOfElement = (target) => {
    const li = target instanceof Element ? target.closest('li.outline-topic') : null;
    const item = li?.__outlineItem;
    return item && items.get(item.row) === item ? item.row : null;
  };

  list.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const row = rowOfElement(target);
    if (!row) return;
    if (target.closest('.outliner-fold')) {
      event.stopPropagation();
      if (folded.has(row)) folded.delete(row);
      else folded.add(row);
      render();
      return;
    }
    if (target.closest('.outliner-marker')) {
      event.stopPropagation();
      openTopicMenu(row, target.closest('.outliner-marker'));
      return;
    }
    const item = items.get(row);
    const control = target.closest(INTERACTIVE);
    if (!item || !item.view.contains(target) || (control && item.view.contains(control))) return;
    if (event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return;
    if (String(globalThis.getSelection?.() ?? '')) return;
    if (!editable()) return;
    event.stopPropagation();
    edit(row, caretFromClick(item, event));
  });
  list.addEventListener('contextmenu', (event) => {
    const row = rowOfElement(event.target);
    if (!row || !editable()) return;
    const open = (point) => openTopicMenu(row, items.get(row)?.marker ?? list, point);
    if (ctx.itemContext) ctx.itemContext(event, open);
    else {
      event.preventDefault();
      open({ x: event.clientX, y: event.clientY });
    }
  });
  list.addEventListener('keydown', (event) => {
    if (editor || event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.classList.contains('outliner-view')) return;
    const row = rowOfElement(target);
    if (!row || row.marker !== null || !editable()) return;
    if (event.key === ' ') {
      event.preventDefault();
      event.stopPropagation();
      pushUndo(row);
      row.marker = '-';
      row.depth = 0;
      changed({ structure: true });
      itemFor(row)?.marker.focus();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      edit(row);
    }
  });
  scroll.addEventListener('keydown', (event) => {
    if (event.target === scroll && (event.key === ' ' || event.key === 'Enter') && !event.ctrlKey && !event.metaKey &&
      !event.altKey) {
      event.preventDefault();
      event.stopPropagation();
      appendTopic();
    }
  });
  tail.addEventListener('click', (event) => {
    event.stopPropagation();
    appendTopic();
  });
  root.addEventListener('keydown', (event) => {
    const target = event.target;
    if (target instanceof Element && target.closest('input, textarea, select, [contenteditable="true"]')) return;
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.isComposing) return;
    const key = event.key.toLowerCase();
    if (key !== 'z' && key !== 'y') return;
    if (!editable()) return;
    event.preventDefault();
    event.stopPropagation();
    if (key === 'y' || event.shiftKey) stepHistory(redo, undo);
    else stepHistory(undo, redo);
  });

  // ---- images pasted into the card ----

  function pasteImages(files) {
    const images = [...(files ?? [])].filter((file) => model.isImageFile?.(file) ?? true);
    if (!images.length || !editable()) return false;
    (async () => {
      let lines;
      try {
        lines = await outlineImageFiles(images, model);
      } catch (error) {
        say(errorText(error), 'error');
        return;
      }
      if (!lines.length || destroyed) return;
      const session = editor;
      const row = session?.row ?? null;
      if (session) {
        session.fresh = false;
        finishEditor({ keep: true });
      }
      pushUndo(row);
      if (row && rows.includes(row) && !outlineLayout(row.text).text.trim()) row.text = lines.shift();
      const depth = row && isTopic(row) ? row.depth : 0;
      const topics = lines.map((line) => newTopic(depth, line));
      if (row && rows.includes(row)) insertAfterBranch(row, topics);
      else rows.push(...topics);
      changed({ structure: true });
    })();
    return true;
  }

  root.addEventListener('paste', (event) => {
    if (editor?.code && event.target === editor.field) return;
    if (!editable()) return;
    const fromShell = model.shellClipboardImages?.(event.clipboardData);
    const files = fromShell ? [] : model.clipboardImages?.(event.clipboardData) ?? [];
    if (!fromShell && !files.length) return;
    event.preventDefault();
    event.stopPropagation();
    if (!fromShell) pasteImages(files);
    else fromShell.then((images) => images.length && pasteImages(images), (error) => say(errorText(error), 'error'));
  });

  // ---- dragging topics ----

  const zoomOf = () => {
    const width = root.offsetWidth;
    return width > 0 ? root.getBoundingClientRect().width / width || 1 : 1;
  };

  function clearDropMark() {
    if (dropMark) delete dropMark.dataset.drop;
    dropMark = null;
  }

  function dropTarget(event) {
    const from = indexOf(dragged);
    if (from < 0) return null;
    let li = event.target instanceof Element ? event.target.closest('li.outline-topic') : null;
    if (!li || !list.contains(li)) {
      li = null;
      for (const entry of entries) {
        if (!entry.item) continue;
        const r = entry.item.getBoundingClientRect();
        if (event.clientY >= r.top && event.clientY < r.bottom) {
          li = entry.item;
          break;
        }
      }
    }
    const row = li ? rowOfElement(li) : null;
    if (!row || !isTopic(row)) return null;
    let index = indexOf(row);
    const item = items.get(row);
    const r = item.line.getBoundingClientRect();
    const markerLeft = item.marker.getBoundingClientRect().left;
    const m = r.height > 0 ? (event.clientY - r.top) / r.height : 0;
    const x = (event.clientX - markerLeft) / zoomOf();
    let position = m < 0.5 ? 'before' : 'after';
    if (x > 34 && m >= 0.23 && m <= 0.77) position = 'child';
    else if (x < -5) {
      for (let steps = Math.ceil((-x - 5) / 16); steps > 0; steps -= 1) {
        const parent = outlineParent(rows, index);
        if (parent < 0) break;
        index = parent;
        position = 'after';
      }
    }
    if (index >= from && index < branchEnd(rows, from)) return null;
    return { index, position };
  }

  list.addEventListener('dragstart', (event) => {
    const marker = event.target instanceof Element ? event.target.closest('.outliner-marker') : null;
    const row = marker ? rowOfElement(marker) : null;
    if (!row || !isTopic(row) || !editable()) return;
    event.stopPropagation();
    if (editor) finishEditor();
    dragged = row;
    event.dataTransfer.setData(TOPIC_DRAG_TYPE, '');
    event.dataTransfer.effectAllowed = 'move';
  });
  scroll.addEventListener('dragover', (event) => {
    if (!dragged || !event.dataTransfer?.types?.includes(TOPIC_DRAG_TYPE)) return;
    event.stopPropagation();
    const target = dropTarget(event);
    clearDropMark();
    if (!target) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    const row = rows[target.index];
    let markRow = row;
    if (target.position === 'after' && !folded.has(row)) markRow = rows[branchEnd(rows, target.index) - 1];
    dropMark = items.get(markRow)?.el ?? null;
    if (dropMark) dropMark.dataset.drop = target.position;
  });
  scroll.addEventListener('dragleave', (event) => {
    if (!scroll.contains(event.relatedTarget)) clearDropMark();
  });
  scroll.addEventListener('drop', (event) => {
    if (!dragged || !event.dataTransfer?.types?.includes(TOPIC_DRAG_TYPE)) return;
    event.preventDefault();
    event.stopPropagation();
    const target = dropTarget(event);
    const row = dragged;
    clearDropMark();
    dragged = null;
    if (!target || !editable()) return;
    const onto = rows[target.index];
    if (!move(row, target.index, target.position)) return;
    if (target.position === 'child') {
      folded.delete(onto);
      render();
    }
    const marker = itemFor(row)?.marker;
    marker?.focus({ preventScroll: true });
    if (marker) keepInView(marker);
  });
  list.addEventListener('dragend', () => {
    dragged = null;
    clearDropMark();
  });

  // ---- size ----

  function requestMeasure() {
    if (measureFrame || destroyed) return;
    measureFrame = requestAnimationFrame(measure);
  }

  function measure() {
    measureFrame = 0;
    if (destroyed) return;
    placeIfNeeded();
    threads.redraw();
    dots.refresh();
    const now = current();
    if (!now || embedded || reading || !shown() || !root.isConnected || now.props?.locked === 'true' || ws.objectBusy) return;
    const viewport = { width: innerWidth, height: innerHeight };
    const preset = now.props?.docSize;
    if (preset && documentSizes[preset]) {
      const size = documentPreset(preset, viewport);
      if (now.w !== size.w || now.h !== size.h) ctx.resizeToFit?.(size, { automatic: true });
      return;
    }
    const overflow = scroll.scrollHeight - scroll.clientHeight;
    if (overflow > 1) {
      const limit = Math.min(GROWTH_LIMIT, (0.76 * innerHeight) / zoomOf());
      const h = Math.min(limit, now.h + overflow);
      if (h > now.h) ctx.growToContent?.({ w: now.w, h });
    }
  }

  sizeButton.addEventListener('click', (event) => {
    event.stopPropagation();
    const now = current();
    if (!editable() || now?.props?.locked === 'true') return;
    const viewport = { width: innerWidth, height: innerHeight };
    menu(sizeButton, Object.entries(documentSizes).map(([key, preset]) => {
      const size = documentPreset(key, viewport);
      return {
        label: t(preset.label), hint: `${size.w} × ${size.h}`, active: now.props?.docSize === key,
        run: () => {
          if (!ctx.resizeToFit?.(size)) {
            say(t('Mova o bloco Tópicos para abrir espaço para esse tamanho.'), 'error');
          } else {
            ctx.setProp?.('docSize', key);
            ctx.commit?.('tamanho do documento');
          }
          sizeButton.focus();
        },
      };
    }), { keyboard: true });
  });

  // ---- reading view ----

  function openReading() {
    if (reading) return;
    if (editor) finishEditor();
    const top = scroll.scrollTop;
    const focus = document.activeElement;
    const view = modal({ title: title || t(DEFAULT_TITLE), wide: true, className: 'outline-reading', trapFocus: true,
      onClose: () => {
        const state = reading;
        reading = null;
        const at = scroll.scrollTop;
        root.append(body);
        sizeButton.hidden = false;
        expandButton.hidden = false;
        scroll.scrollTop = state?.top ?? at;
        if (state?.focus?.isConnected) state.focus.focus({ preventScroll: true });
        requestMeasure();
      } });
    reading = { view, top, focus };
    sizeButton.hidden = true;
    expandButton.hidden = true;
    view.body.append(body);
    scroll.scrollTop = top;
    requestMeasure();
  }

  body.addEventListener('click', (event) => {
    if (!reading) return;
    const link = event.target instanceof Element ? event.target.closest('a[data-ext], a[data-wiki]') : null;
    if (!link || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    if (link.hasAttribute('data-ext')) {
      (ctx.openUrl ?? model.openUrl)?.(link.getAttribute('href'));
      return;
    }
    const target = link.dataset.wiki ?? '';
    reading.view.close();
    Promise.resolve(outlinerHooks.followLink?.(target, { source: ctx.boardPath, anchor: link }))
      .catch((error) => say(errorText(error), 'error'));
  }, true);
  expandButton.addEventListener('click', (event) => {
    event.stopPropagation();
    openReading();
  });

  // ---- scrolling into view and reveal ----

  function keepInView(element, isEditor = false) {
    const area = scroll.getBoundingClientRect();
    const r = element.getBoundingClientRect();
    const zoom = zoomOf();
    let top = r.top;
    let bottom = r.bottom;
    if (isEditor && r.height > area.height && element.value !== undefined) {
      const ratio = element.value.length ? element.selectionStart / element.value.length : 0;
      top = r.top + ratio * r.height - 10;
      bottom = top + 20;
    }
    let delta = 0;
    if (top < area.top + 8) delta = top - area.top - 8;
    else if (bottom > area.bottom - 8) delta = bottom - area.bottom + 8;
    if (Math.abs(delta) < 1) return;
    // A long list builds rows on the way, which would stop a smooth scroll: far rows are jumped to.
    const far = windowed && Math.abs(delta / zoom) > scroll.clientHeight;
    scroll.scrollTo({ top: scroll.scrollTop + delta / zoom, behavior: reducedMotion() || far ? 'auto' : 'smooth' });
  }

  async function reveal({ linkIndex, line } = {}) {
    await load();
    if (loading) await loading;
    if (failed || !loaded || destroyed) return false;
    if (Number.isInteger(linkIndex) && linkIndex >= 0) {
      let seen = 0;
      for (const row of rows) {
        if (isBlankRow(row)) continue;
        const count = (md(row.text).match(/data-wiki="/g) ?? []).length;
        if (linkIndex < seen + count) {
          folded.clear();
          render();
          const item = itemFor(row);
          const anchor = item?.view.querySelectorAll('a[data-wiki]')[linkIndex - seen];
          if (anchor) {
            anchor.classList.add('reference-target');
            keepInView(anchor);
            anchor.focus({ preventScroll: true });
            return true;
          }
          break;
        }
        seen += count;
      }
    } else if (Number.isInteger(line) && line > 0) {
      let start = 0;
      let found = null;
      for (const row of rows) {
        if (start + (doc?.lineOffset ?? 0) < line && !isBlankRow(row)) found = row;
        start += writtenOf(row).split('\n').length;
      }
      if (found) {
        folded.clear();
        render();
        const item = itemFor(found);
        const focusable = isTopic(found) ? item.marker : item.view;
        keepInView(item.el);
        if (focusable.disabled) item.view.tabIndex = -1;
        (focusable.disabled ? item.view : focusable).focus({ preventScroll: true });
        return true;
      }
    }
    scroll.focus({ preventScroll: true });
    return true;
  }

  // ---- events ----

  const offTopic = bus.on('topic:changed', ({ id } = {}) => {
    if (file?.topicId && id === file.topicId && shown() && !saving && !editor) load(true);
  });
  const offBoard = bus.on('board:changed', requestMeasure);
  const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(requestMeasure) : null;
  resized?.observe(scroll);
  resized?.observe(list);
  scroll.addEventListener('scroll', () => {
    if (windowed) requestMeasure();
  }, { passive: true });
  globalThis.addEventListener?.('resize', requestMeasure);
  globalThis.addEventListener?.('beforeunload', saveTypingNow);
  globalThis.addEventListener?.('pagehide', saveTypingNow);
  globalThis.document?.addEventListener?.('visibilitychange', saveWhenHidden);

  titleField.value = String(current()?.body ?? '') || '';
  // The canvas attaches the card right after mounting it; another window may take a few frames.
  let waits = 0;
  const firstLoad = () => {
    if (destroyed || loaded || failed || loading) return;
    if (el.isConnected) load();
    else if (waits++ < 600) requestAnimationFrame(firstLoad);
  };
  queueMicrotask(firstLoad);

  return {
    update(next) {
      const props = (next ?? current())?.props ?? {};
      if (!props.topicId && !editor && !saving && document.activeElement !== titleField) {
        const body = String((next ?? current())?.body ?? '');
        if (body && body !== title && loaded && !failed) {
          title = body;
          titleField.value = body;
        }
      }
      load();
      render();
    },
    resume() {
      suspended = false;
      load(true);
    },
    suspend() {
      if (editor) finishEditor();
      suspended = true;
    },
    edit() {
      // A new card asks before its file is read: the title takes what is typed meanwhile (kept by the load).
      const soon = !loaded && !failed && !readOnlyNow() && (ctx.isActive?.() ?? true);
      if (embedded || (!editable() && !soon)) return;
      titleField.focus();
      titleField.select();
    },
    reveal,
    finishEditing() {
      if (editor) finishEditor();
      if (document.activeElement === titleField) titleField.blur();
      return saving ?? Promise.resolve();
    },
    pasteImages,
    get editing() {
      return Boolean(editor) || document.activeElement === titleField || Boolean(reading);
    },
    get rows() {
      return rows;
    },
    destroy() {
      if (reading) reading.view.close();
      if (editor) finishEditor();
      destroyed = true;
      cancelAnimationFrame(measureFrame);
      offTopic();
      offBoard();
      resized?.disconnect();
      globalThis.removeEventListener?.('resize', requestMeasure);
      globalThis.removeEventListener?.('beforeunload', saveTypingNow);
      globalThis.removeEventListener?.('pagehide', saveTypingNow);
      globalThis.document?.removeEventListener?.('visibilitychange', saveWhenHidden);
      saveTypingNow();
      threads.destroy();
      dots.destroy();
      for (const item of items.values()) item.cleanup?.();
      for (const entry of leases.values()) entry.lease?.release?.();
      leases.clear();
    },
  };
}

// A topics editor for a topic file inside another window (the record dialog): no title, size or grip.
// Returns the card controller with `finish`, which ends the editing and resolves once the document is saved.
export function mountTopicsEditor(host, { topicId, readOnly = false } = {}) {
  const card = { id: `topic-editor-${topicId}`, type: 'doc', body: '', props: { topicId } };
  const ctx = {
    card,
    embedded: true,
    readOnly,
    isActive: () => true,
    workspace: workspaceModel,
    md: renderMarkdown,
    toast,
    icon,
    h,
    openUrl: (url) => api.openUrl(url).catch((error) => toast(errorText(error), 'error')),
    acquireBannerAsset: (src) => workspaceModel.acquireBannerAsset(src),
  };
  host.classList.add('outliner-embedded');
  const controller = mountOutliner(host, card, ctx);
  controller.finish = () => controller.finishEditing();
  return controller;
}
