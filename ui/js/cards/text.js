// The text card kinds (note, text, quote, title, task, frame): their rendered views, which turn into the
// inline editor on a click, and the quote card's icon.
import { t } from '../i18n/i18n.js';
import { renderMarkdown, renderTextLines, renderTextWithTables, toggleTask } from '../core/markdown.js';
import { declareHooks } from '../core/hooks.js';
import * as workspace from '../core/workspace.js';
import { toast } from '../core/util.js';
import { createEmojiPicker, rememberEmoji } from '../dialogs/emoji-picker.js';
import { modal } from '../dialogs/modal.js';
import { editFromText, editText } from '../editor/inline-editor.js';
import { observeSpellView } from '../editor/spell-checker.js';
import { textSize, titleLevel, TITLE_LEVELS } from './kinds.js';

const { ws } = workspace;

// Filled by the modules that build them: the image gallery in its quote-icon mode
// ({emoji, hasIcon} → a promise of {remove} | {emoji} | {file} | {media: () → a promise of the media reference}
// | null).
export const textCardHooks = declareHooks('textCardHooks', { chooseQuoteIcon: null });

const FRAME_SIZES = new Set(['s', 'm', 'l', 'xl']);
const showSource = () => Boolean(ws.settings?.showMarkdownSource);
const selectTool = (ctx) => () => (typeof ctx?.isSelectTool === 'function' ? ctx.isSelectTool() : true);
const dockOf = (ctx) => ctx?.dockSelectionFormat ?? null;

// Enter and Space on a card's own button stay there, so the window's keys do not also edit the card.
function keepKeys(button) {
  button.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') event.stopPropagation();
  });
  return button;
}

function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

// The controller of a text kind: the canvas leaves an editing card alone.
function textController(state, paint, edit, destroy) {
  return {
    get editing() {
      return state.editing;
    },
    update() {
      if (!state.editing) paint();
    },
    edit,
    destroy,
  };
}

// Keeps the card body's scroll position across a change of its content.
function keepScroll(el, change) {
  const top = el.scrollTop;
  change();
  el.scrollTop = top;
}

const TEXTUAL = {
  note: { className: 'md', placeholder: 'Clique para escrever', label: 'editar nota', lists: true },
  text: { className: 'txt text-with-lists', placeholder: 'Texto', label: 'editar texto', lists: true },
  quote: { className: 'txt', placeholder: 'Escreva uma citação…', label: 'editar citação', lists: false },
};

function mountTextual(type) {
  const spec = TEXTUAL[type];
  return (el, card, ctx) => {
    const view = element('div', spec.className);
    const icon = type === 'quote' ? mountQuoteIcon(ctx) : null;
    if (icon) el.append(icon.button);
    el.append(view);
    const state = { editing: false };
    const current = () => ctx?.card ?? card;

    const paint = () => {
      const now = current();
      const body = String(now?.body ?? '');
      view.style.fontSize = `${textSize(now)}px`;
      view.className = spec.className;
      const align = !showSource();
      if (type === 'note') {
        view.innerHTML = body.trim() // the renderer builds its HTML from escaped parts only
          ? (ctx?.md ?? renderMarkdown)(body, { alignOrderedLists: align })
          : `<p class="placeholder">${t(spec.placeholder)}</p>`;
      } else if (body) {
        view.innerHTML = type === 'text' ? renderTextWithTables(body, { alignOrderedLists: align }) : renderTextLines(body);
      } else {
        view.textContent = t(spec.placeholder);
        view.classList.add('placeholder');
      }
      icon?.update();
    };

    const edit = (caret) => {
      if (state.editing) return;
      const now = current();
      if (!now) return;
      state.editing = true;
      const body = String(now.body ?? '');
      const raw = showSource();
      const fontSize = view.style.fontSize;
      const scroll = el.scrollTop;
      view.hidden = true;
      const host = type === 'note' ? el.appendChild(element('div', 'note-editor')) : el;
      const field = editText(host, body, {
        multiline: true,
        placeholder: t(spec.placeholder),
        pageLinks: true,
        lists: spec.lists,
        caret,
        style: type === 'note' && raw ? null : { fontSize },
        className: raw ? 'mono' : type === 'note' ? '' : 'text-editor',
        dock: dockOf(ctx),
        onDone: (text) => {
          state.editing = false;
          if (host !== el) host.remove();
          if (text !== body) {
            ctx?.setBody(text);
            ctx?.commit(spec.label);
          }
          view.hidden = false;
          keepScroll(el, paint);
          if (spec.lists) el.scrollTop = scroll;
        },
      });
      if (spec.lists) el.scrollTop = scroll;
      return field;
    };

    const onTaskBox = (event) => {
      const box = event.target instanceof Element ? event.target.closest('input[type=checkbox][data-line]') : null;
      if (!box || state.editing || type === 'quote') return;
      event.stopPropagation();
      const now = current();
      const next = toggleTask(String(now?.body ?? ''), Number(box.dataset.line));
      if (next === now?.body) return;
      ctx?.setBody(next);
      ctx?.commit('marcar tarefa');
      keepScroll(el, paint);
    };
    view.addEventListener('change', onTaskBox);

    paint();
    const clicks = editFromText(view, edit, type === 'quote' ? view : el.parentElement ?? el, { isSelectTool: selectTool(ctx) });
    const spell = observeSpellView(view, edit);
    return textController(state, paint, edit, () => {
      clicks.dispose();
      spell?.dispose?.();
      icon?.destroy();
    });
  };
}

// A one-line or short editor over a rendered view: title, task and frame.
function inlineKind({ viewOf, paintView, editorOptions, label, hostOf = (el) => el }) {
  return (el, card, ctx) => {
    const state = { editing: false };
    const current = () => ctx?.card ?? card;
    const parts = viewOf(el, ctx, () => current());
    const paint = () => paintView(parts, current(), el);
    const edit = (caret) => {
      if (state.editing || !current()) return;
      state.editing = true;
      const body = String(current().body ?? '');
      parts.view.hidden = true;
      const host = hostOf(el, parts);
      return editText(host, body, {
        ...editorOptions(ctx, parts),
        pageLinks: true,
        caret,
        dock: dockOf(ctx),
        onDone: (text) => {
          state.editing = false;
          if (text !== body) {
            ctx?.setBody(text);
            ctx?.commit(label);
          }
          parts.view.hidden = false;
          paint();
        },
      });
    };
    paint();
    const target = parts.clicks ?? parts.view;
    const clicks = editFromText(target, edit, target, { isSelectTool: selectTool(ctx) });
    const spell = parts.spell ? observeSpellView(target, edit) : null;
    return textController(state, paint, edit, () => {
      clicks.dispose();
      spell?.dispose?.();
    });
  };
}

const titleCard = inlineKind({
  viewOf: (el) => {
    // The heading is replaced when the level changes, so clicks are taken on the card body around it.
    return { view: el.appendChild(element('h2', 'title-text')), clicks: el, spell: true };
  },
  paintView: (parts, card) => {
    const level = titleLevel(card);
    if (parts.view.tagName.toLowerCase() !== level) {
      const next = element(TITLE_LEVELS.includes(level) ? level : 'h2', 'title-text');
      next.hidden = parts.view.hidden;
      parts.view.replaceWith(next);
      parts.view = next;
    }
    const body = String(card?.body ?? '');
    parts.view.className = body ? 'title-text' : 'title-text placeholder';
    if (body) parts.view.innerHTML = renderTextLines(body); // escaped parts only
    else parts.view.textContent = t('Título');
  },
  editorOptions: (ctx, parts) => ({
    multiline: false,
    placeholder: t('Título'),
    style: { fontSize: getComputedStyle(parts.view).fontSize, fontWeight: getComputedStyle(parts.view).fontWeight },
    className: showSource() ? 'mono' : 'title-edit',
  }),
  label: 'editar título',
});

const todoCard = (el, card, ctx) => {
  const row = el.appendChild(element('div', 'todo-row'));
  const check = element('button', 'check');
  check.type = 'button';
  check.title = t('Concluir');
  check.setAttribute('aria-label', t('Concluir'));
  check.dataset.noDrag = '';
  keepKeys(check);
  const view = element('div', 'todo-text');
  row.append(check, view);
  check.addEventListener('click', (event) => {
    event.stopPropagation();
    const now = ctx?.card ?? card;
    if (!now) return;
    ctx?.setProp('checked', now.props?.checked === 'true' ? '' : 'true');
    ctx?.commit('concluir tarefa');
    controller.update();
  });
  const controller = inlineKind({
    viewOf: () => ({ view, row, check }),
    paintView: (parts, now) => {
      const done = now?.props?.checked === 'true';
      row.classList.toggle('done', done);
      check.textContent = done ? '✓' : '';
      check.setAttribute('aria-pressed', String(done));
      const body = String(now?.body ?? '');
      view.className = body ? 'todo-text' : 'todo-text placeholder';
      if (body) view.innerHTML = renderTextLines(body); // escaped parts only
      else view.textContent = t('Nova tarefa');
    },
    editorOptions: () => ({
      multiline: true,
      placeholder: t('Descreva a tarefa'),
      className: showSource() ? 'todo-edit mono' : 'todo-edit',
      onControlEnter: () => ctx?.insertTaskAfter?.(),
    }),
    hostOf: () => row,
    label: 'editar tarefa',
  })(el, card, ctx);
  return controller;
};

const frameCard = inlineKind({
  viewOf: (el) => ({ view: el.appendChild(element('div', 'frame-title')) }),
  paintView: (parts, card, el) => {
    const size = card?.props?.size;
    el.dataset.titleSize = FRAME_SIZES.has(size) ? size : 'm';
    const body = String(card?.body ?? '');
    if (body) parts.view.innerHTML = renderTextLines(body); // escaped parts only
    else parts.view.textContent = t('Quadro');
  },
  editorOptions: () => ({
    multiline: false,
    placeholder: t('Título do quadro'),
    className: showSource() ? 'frame-edit mono' : 'frame-edit',
  }),
  label: 'renomear quadro',
});

// ---- quote icon ----

let choosing = false;

// The stand-in chooser while the image gallery is not there: the emoji picker, with removal of an icon.
function chooseEmoji({ emoji, hasIcon }) {
  return new Promise((resolve) => {
    let answer = null;
    const dialog = modal({ title: t('Alterar imagem ou emoji'), onClose: () => resolve(answer) });
    const picker = createEmojiPicker((chosen) => {
      answer = { emoji: chosen };
      dialog.close();
    }, emoji);
    dialog.body.append(picker.view);
    if (hasIcon) {
      const remove = element('button', 'quote-icon-remove', t('Remover'));
      remove.type = 'button';
      remove.addEventListener('click', () => {
        answer = { remove: true };
        dialog.close();
      });
      dialog.body.append(remove);
    }
    picker.focus();
  });
}

export function mountQuoteIcon(ctx) {
  const button = element('button', 'quote-icon');
  button.type = 'button';
  button.dataset.noDrag = '';
  keepKeys(button);
  let lease = null;
  let shownKey = null;
  let revision = 0;

  const release = () => {
    lease?.release?.();
    lease = null;
  };

  const update = () => {
    const card = ctx?.card;
    const image = card?.props?.quoteImage ?? '';
    const emoji = card?.props?.quoteEmoji ?? '';
    button.title = image || emoji ? t('Alterar imagem ou emoji') : t('Adicionar imagem');
    button.setAttribute('aria-label', button.title);
    const key = JSON.stringify([image, emoji]);
    if (key === shownKey) return;
    shownKey = key;
    release();
    const mine = ++revision;
    if (image) {
      button.replaceChildren();
      showImage(image, mine);
    } else if (emoji) {
      button.replaceChildren(element('span', 'quote-emoji', emoji));
    } else {
      button.replaceChildren(element('span', 'quote-glyph', '❝'));
    }
  };

  async function showImage(reference, mine) {
    try {
      const poster = await ctx?.requestAssetPoster?.(reference);
      if (mine !== revision) return;
      if (poster) {
        const url = URL.createObjectURL(poster);
        lease = { release: () => URL.revokeObjectURL(url) };
        button.replaceChildren(Object.assign(document.createElement('img'), { src: url, alt: '' }));
        return;
      }
      const asset = await ctx?.acquireBannerAsset?.(reference);
      if (!asset) return;
      if (mine !== revision) {
        asset.release();
        return;
      }
      lease = asset;
      button.replaceChildren(Object.assign(document.createElement('img'), { src: asset.url, alt: '' }));
    } catch {
      if (mine === revision) button.replaceChildren(element('span', 'quote-glyph', '❝'));
    }
  }

  const onClick = async (event) => {
    event.stopPropagation();
    if (choosing || ws.objectBusy) return;
    const card = ctx?.card;
    if (!card) return;
    const root = ws.root;
    const page = ws.board?.id;
    const id = card.id;
    const emoji = card.props?.quoteEmoji ?? '';
    const hasIcon = Boolean(emoji || card.props?.quoteImage);
    choosing = true;
    let answer;
    try {
      answer = await (textCardHooks.chooseQuoteIcon ?? chooseEmoji)({ emoji, hasIcon });
    } finally {
      choosing = false;
    }
    const same = () => ws.root === root && ws.board?.id === page && ctx?.card?.id === id;
    if (!answer || !same()) return;
    const task = (async () => {
      let image = '';
      if (answer.file) {
        if (!workspace.isImageFile(answer.file)) throw new Error(t('Escolha um arquivo de imagem.'));
        image = await workspace.saveAsset(answer.file);
        if (!same()) return;
      } else if (answer.media) {
        image = await answer.media();
        if (!same()) return;
      }
      if (answer.remove) {
        ctx.setProp('quoteEmoji', '');
        ctx.setProp('quoteImage', '');
      } else if (answer.emoji) {
        ctx.setProp('quoteEmoji', answer.emoji);
        ctx.setProp('quoteImage', '');
        rememberEmoji(answer.emoji);
      } else if (image) {
        ctx.setProp('quoteImage', image);
        ctx.setProp('quoteEmoji', '');
      } else {
        return;
      }
      ctx.commit('alterar ícone do Quote Block');
      update();
    })();
    workspace.trackBoardTask(task).catch((error) => {
      toast(`${t('Não foi possível salvar o ícone: ')}${error?.message ?? error}`, 'error');
    });
  };
  button.addEventListener('click', onClick);
  update();
  return {
    button,
    update,
    destroy() {
      revision++;
      release();
      button.removeEventListener('click', onClick);
    },
  };
}

// The mounts of the six kinds, by type.
export const textKindMounts = {
  note: mountTextual('note'),
  text: mountTextual('text'),
  quote: mountTextual('quote'),
  title: titleCard,
  todo: todoCard,
  frame: frameCard,
};
