// The document editor: a wide modal with the title, the Markdown source and its live preview, for topics,
// page documents and any other Markdown file (read-only ones included). Edits are written 600 ms after the
// last change and once more on closing; a close never drops edits whose save failed without asking.
import { api } from '../core/api.js';
import { renderMarkdown } from '../core/markdown.js';
import { h, loadStylesheet, toast } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { isPageDocumentRef, readDoc, validTopicId, writeDoc, writeTopic } from '../core/page-operations.js';
import { t } from '../i18n/i18n.js';
import { confirmDiscard, modal } from './modal.js';

const { ws } = workspace;

export const DOC_SAVE_DELAY_MS = 600;
const FOCUS_DELAY_MS = 30;
const TOPIC_PATH = /^topics\/(topic_[a-z0-9]{8})\.md$/;

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

// Filled by the modules above: the visual editor and formatting bar, page-link completion, the page-link
// follower, and `ready` (a promise that those have loaded, waited for before a document opens). Each is
// optional; without it the editor is a plain source field with its preview.
const hooks = { visualEditor: null, formatBar: null, linkCompletion: null, followLink: null, ready: null };

export function provideDocEditing({ visualEditor, formatBar, followLink, ready } = {}) {
  if (ready !== undefined) hooks.ready = typeof ready === 'function' ? ready : null;
  if (visualEditor !== undefined) hooks.visualEditor = typeof visualEditor === 'function' ? visualEditor : null;
  if (formatBar !== undefined) hooks.formatBar = typeof formatBar === 'function' ? formatBar : null;
  if (followLink !== undefined) hooks.followLink = typeof followLink === 'function' ? followLink : null;
}

export function provideDocLinkCompletion(attach) {
  hooks.linkCompletion = typeof attach === 'function' ? attach : null;
}

// Where the document lives: a topic by its id, a doc card's document under the open page, else the path.
export function docTarget({ card, path } = {}) {
  const topicId = card?.props?.topicId;
  if (validTopicId(topicId)) return { path: `topics/${topicId}.md`, topicId };
  const topic = TOPIC_PATH.exec(String(path ?? ''));
  if (topic) return { path: topic[0], topicId: topic[1] };
  const ref = card?.props?.ref;
  // Only a document of the page's docs folder: a ref naming the page file itself must never open as a document.
  if (card && isPageDocumentRef(ref)) return { path: workspace.join(workspace.boardDir(), ref), topicId: null };
  return { path: String(path ?? ''), topicId: null };
}

// The page a document belongs to: a page document sits in <page>/docs/<name>.
export function docOwnerPage(path) {
  return String(path).split('/').filter(Boolean).slice(0, -2);
}

// Past this many characters a redraw (render, parse and layout of the whole preview) costs more than a frame,
// so the preview waits for a pause in the typing instead of holding up every keystroke.
const LARGE_SOURCE = 128 * 1024;
const TYPING_PAUSE_MS = 250;

// At most one redraw per animation frame, however fast the typing; a large source redraws once typing pauses.
function framedPreview(preview, read) {
  let pending = false;
  let pause = null;
  const draw = () => {
    pending = false;
    clearTimeout(pause);
    pause = null;
    const source = read();
    preview.innerHTML = renderMarkdown(source); // the renderer escapes every text it is given
    preview.classList.toggle('empty', !source.trim());
  };
  const request = () => {
    if (read().length > LARGE_SOURCE) {
      clearTimeout(pause);
      pause = setTimeout(draw, TYPING_PAUSE_MS);
      return;
    }
    if (pending) return;
    pending = true;
    (globalThis.requestAnimationFrame ?? ((fn) => setTimeout(fn, 16)))(draw);
  };
  return { draw, request };
}

function confirmClose() {
  return confirmDiscard({ title: 'Fechar documento', className: 'doc-confirm',
    question: 'As alterações não foram salvas. Fechar mesmo assim?', confirmLabel: 'Fechar' });
}

export async function openDocModal({ card = null, path = '', readonly = false, title = '', sourceId, linkIndex } = {}) {
  const target = docTarget({ card, path });
  const styled = loadStylesheet('settings.css');
  // Editors that fail to load leave the plain source field.
  const editors = Promise.resolve(hooks.ready?.()).catch(() => {});
  let doc;
  try {
    [doc] = await Promise.all([readDoc(target.path), styled, editors]);
  } catch (error) {
    toast(`Não foi possível abrir: ${errorText(error)}`, 'error');
    return null;
  }
  const linkSource = card ? [...ws.path] : docOwnerPage(target.path);
  const linkSourceId = sourceId ?? ws.board?.id ?? '';

  const state = { guard: doc.diskSource, edits: 0, savedEdits: 0, chain: Promise.resolve(), failed: false,
    closing: false, allowClose: false, failedClose: false, timer: null };
  const dirty = () => state.edits !== state.savedEdits;

  const titleField = h('input', { type: 'text', class: 'doc-title', placeholder: t('Título'), 'aria-label': t('Título') });
  titleField.value = doc.title || title || '';
  titleField.readOnly = readonly;
  const status = h('span', { class: 'doc-status', role: 'status' }, readonly ? 'somente leitura' : t('Salvo'));
  const source = h('textarea', { class: 'doc-source', placeholder: t('Escreva em Markdown…'), spellcheck: 'false',
    'aria-label': t('Escreva em Markdown…') });
  source.value = doc.text;
  source.readOnly = readonly;
  const preview = h('div', { class: 'doc-preview md', 'data-placeholder': 'Pré-visualização' });
  const editorBox = h('div', { class: 'doc-editor-pane' }, source);
  // Escape, the close button and the backdrop all ask canClose: a close with unsaved edits saves first.
  const dialog = modal({ wide: true, className: 'doc', trapFocus: true, onClose: cleanup, canClose: () => {
    if (readonly || state.allowClose) return true;
    requestClose();
    return false;
  } });
  dialog.head.prepend(titleField, status);
  dialog.body.append(h('div', { class: 'doc-split' }, editorBox, preview));
  // With the visual editor the field shows the rendered text; the Markdown is the editor's source.
  let visual = null;
  const readSource = () => (visual ? visual.source : source.value);
  const view = framedPreview(preview, readSource);
  view.draw();

  const attached = [];
  if (!readonly) {
    const attach = (fn, ...args) => {
      if (!fn) return null;
      try {
        const made = fn(...args);
        if (made) attached.push(made);
        return made ?? null;
      } catch (error) {
        workspace.log('error', `doc ${target.path}: ${errorText(error)}`);
        return null;
      }
    };
    if (!ws.settings.showMarkdownSource) visual = attach(hooks.visualEditor, source, { host: editorBox });
    attach(hooks.linkCompletion, source, { visualEditor: visual, source: linkSource, sourceId: linkSourceId });
    attach(hooks.formatBar, source, { visualEditor: visual, host: dialog.el });
  }

  function schedule() {
    clearTimeout(state.timer);
    state.timer = setTimeout(() => { state.timer = null; save(); }, DOC_SAVE_DELAY_MS);
  }

  function edited() {
    if (readonly) return;
    state.edits += 1;
    status.textContent = 'Editando…';
    view.request();
    schedule();
  }

  source.addEventListener('input', edited);
  titleField.addEventListener('input', () => {
    if (readonly) return;
    state.edits += 1;
    schedule();
  });

  // The card of a page document shows the document's title.
  function renameCard(newTitle) {
    if (!card || target.topicId) return;
    const live = workspace.findCard(card.id);
    if (!live || live.body === newTitle) return;
    live.body = newTitle;
    workspace.commit('renomear documento');
  }

  // Saves run one after another; each writes against the text the previous one left on disk.
  function save() {
    if (readonly) return Promise.resolve(true);
    state.chain = state.chain.then(async () => {
      if (!dirty()) return !state.failed;
      const edits = state.edits;
      const next = { ...doc, title: titleField.value, text: readSource() };
      status.textContent = t('Salvando…');
      try {
        const written = target.topicId ? await writeTopic(target.topicId, next, state.guard)
          : await writeDoc(target.path, next, state.guard);
        state.guard = written;
        state.savedEdits = edits;
        state.failed = false;
        renameCard(next.title);
        status.textContent = dirty() ? 'Editando…' : t('Salvo');
        return true;
      } catch (error) {
        state.failed = true;
        state.error = errorText(error);
        status.textContent = 'Erro ao salvar';
        workspace.log('error', `doc ${target.path}: ${errorText(error)}`);
        return false;
      }
    });
    return state.chain;
  }

  // Closing waits for the last save; a failed one keeps the editor open, and a second close asks first.
  async function requestClose() {
    if (readonly || state.allowClose) {
      finishClose();
      return;
    }
    if (state.closing) return;
    state.closing = true;
    clearTimeout(state.timer);
    state.timer = null;
    try {
      if (state.failedClose && dirty()) {
        if (await confirmClose()) finishClose();
        return;
      }
      const saved = await save();
      if (saved && !dirty()) {
        finishClose();
        return;
      }
      state.failedClose = true;
      toast(`Não foi possível salvar: ${state.error ?? ''}`, 'error');
    } finally {
      state.closing = false;
    }
  }

  function finishClose() {
    state.allowClose = true;
    dialog.close();
  }

  function cleanup() {
    clearTimeout(state.timer);
    for (const made of attached.splice(0).reverse()) {
      try {
        if (typeof made === 'function') made();
        else made.dispose?.();
      } catch {
        // A helper that fails to detach leaves nothing behind that matters once the dialog is gone.
      }
    }
  }

  preview.addEventListener('click', async (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[data-ext], a[data-wiki]') : null;
    if (!link || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    try {
      if (link.hasAttribute('data-ext')) {
        await api.openUrl(link.getAttribute('href'));
        return;
      }
      if (!readonly) {
        clearTimeout(state.timer);
        await save();
        if (dirty()) throw new Error('Salve o documento antes de abrir a página.');
      }
      finishClose();
      if (hooks.followLink) await hooks.followLink(link.dataset.wiki ?? '', { source: linkSource, sourceId: linkSourceId });
    } catch (error) {
      toast(errorText(error), 'error');
    }
  });

  setTimeout(() => {
    const links = [...preview.querySelectorAll('a[data-wiki]')];
    const wanted = Number.isInteger(linkIndex) ? links[linkIndex] : null;
    if (wanted) {
      wanted.classList.add('reference-target');
      wanted.scrollIntoView?.({ block: 'center' });
      wanted.focus();
    } else {
      source.focus();
    }
  }, FOCUS_DELAY_MS);

  return { dialog, save, close: () => dialog.close(), get dirty() { return dirty(); } };
}
