// Rich rows of topics documents: the slash menu of the row editor, the Markdown lines its commands write
// (links, bookmarks, images, code), and image and bookmark rows shown as embeds. Everything stays ordinary
// Markdown so the document reads well elsewhere.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { inlineUrl } from '../core/inline-format.js';
import { renderInline } from '../core/markdown.js';
import { mediaPath } from '../core/media.js';
import { outlineLayout } from '../core/outliner.js';
import { base64ToBytes, icon } from '../core/util.js';
import { askText } from '../dialogs/modal.js';
import { galleryMedia, openImageGallery } from '../dialogs/image-gallery.js';
import { fetchPreview } from './bookmark.js';

export const outlineCommands = Object.freeze([
  Object.freeze({ id: 'link', label: 'Link', words: '', icon: 'link' }),
  Object.freeze({ id: 'bookmark', label: 'Bookmark', words: 'favorito prévia preview', icon: 'bookmark' }),
  Object.freeze({ id: 'image', label: 'Imagem', words: 'foto galeria upload', icon: 'image' }),
  Object.freeze({ id: 'code', label: 'Bloco de código', words: 'code codeblock codigo', icon: 'code' }),
]);

const CODE_ROW = '~~~\n\n~~~';
const JPEG_DATA = /^data:image\/jpeg;base64,([A-Za-z0-9+/]+={0,2})$/;
const ALT = '((?:\\\\[\\s\\S]|[^\\\\\\]])*)';
const IMAGE_ROW = new RegExp(`^!\\[${ALT}\\]\\((media:[a-f0-9]{64}\\.[a-z0-9]{1,8})\\)$`);
const BOOKMARK_HEAD = new RegExp(`^> \\[((?:\\\\[\\s\\S]|[^\\\\\\]])+)\\]\\((https?://[^\\s)]+)\\)$`, 'i');
const SLASH_QUERY = /^\/[\p{L}\p{M} -]*$/u;

// ---- written and recognised forms ----

export function outlineLabel(value) {
  return String(value ?? '').replace(/[\r\n]+/g, ' ').replace(/[\\[\]]/g, '\\$&').trim();
}

export const unescapeLabel = (text) => String(text ?? '').replace(/\\([\\[\]])/g, '$1');

export const outlineImageLine = (label, reference) => `![${outlineLabel(label)}](${reference})`;
export const outlineLinkLine = (label, address) => `[${outlineLabel(label)}](${address})`;

export function outlineBookmarkRow(address, preview = {}, imageReference = '') {
  let host = '';
  try {
    host = new URL(address).hostname;
  } catch {
    host = address;
  }
  const lines = [`> ${outlineLinkLine(String(preview?.title ?? '').trim() || host, address)}`];
  const description = String(preview?.description ?? '').replace(/\s+/g, ' ').trim();
  if (description) lines.push(`> ${description}`);
  if (imageReference) lines.push(`> ${outlineImageLine('', imageReference)}`);
  return lines.join('\n');
}

// {alt, reference} of an image row, else null.
export function outlineImage(text) {
  const m = IMAGE_ROW.exec(String(text ?? ''));
  if (!m || !mediaPath(m[2])) return null;
  return { alt: unescapeLabel(m[1]), reference: m[2] };
}

// {title, address, details, image} of a bookmark row, else null; the title stays escaped Markdown.
export function outlineBookmark(text) {
  const lines = String(text ?? '').split('\n');
  const m = BOOKMARK_HEAD.exec(lines[0]);
  if (!m) return null;
  const rest = lines.slice(1);
  if (!rest.every((line) => line.startsWith('> '))) return null;
  const details = rest.map((line) => line.slice(2));
  const image = details.length ? outlineImage(details.at(-1)) : null;
  if (image) details.pop();
  return { title: m[1], address: m[2], details, image };
}

export function isOutlineMedia(text) {
  const bare = outlineLayout(text).text;
  return Boolean(outlineImage(bare) || outlineBookmark(bare));
}

// ---- creating content ----

export async function outlineImageFiles(files, workspace) {
  const lines = [];
  for (const file of files) {
    const reference = await workspace.saveAsset(file);
    lines.push(outlineImageLine(file?.name || t('Imagem'), reference));
  }
  return lines;
}

async function askAddress(title) {
  const typed = await askText(title, { placeholder: 'https://…', okLabel: t('Inserir') });
  const value = String(typed ?? '').trim();
  if (!value) return null;
  const address = inlineUrl(value, true);
  if (!address) throw new Error(t('Insira um endereço válido.'));
  return { typed: value, address };
}

async function storedPreviewImage(image) {
  const m = JPEG_DATA.exec(String(image ?? ''));
  if (!m) return '';
  try {
    return await api.putMedia(new Blob([base64ToBytes(m[1])], { type: 'image/jpeg' }), 'jpg');
  } catch {
    return '';
  }
}

export async function createOutlineContent(command, workspace) {
  if (command === 'code') return [CODE_ROW];
  if (command === 'image') {
    const answer = await openImageGallery();
    if (answer?.image) {
      const reference = await galleryMedia(answer.image);
      return [outlineImageLine(answer.image.name || t('Imagem'), reference)];
    }
    if (!answer?.files) return [];
    const images = [...answer.files].filter((file) => workspace.isImageFile(file));
    if (!images.length) throw new Error(t('Escolha um arquivo de imagem válido.'));
    return outlineImageFiles(images, workspace);
  }
  if (command === 'link') {
    const chosen = await askAddress(t('Adicionar link'));
    if (!chosen) return [];
    let label = chosen.typed;
    if (chosen.typed === chosen.address) label = new URL(chosen.address).hostname || chosen.typed;
    return [outlineLinkLine(label, chosen.address)];
  }
  if (command === 'bookmark') {
    const chosen = await askAddress(t('Adicionar bookmark'));
    if (!chosen) return [];
    if (!/^https?:/i.test(chosen.address)) throw new Error(t('Insira um endereço HTTP ou HTTPS.'));
    const preview = await fetchPreview(workspace, chosen.address).catch(() => null);
    const image = await storedPreviewImage(preview?.image);
    return [outlineBookmarkRow(chosen.address, preview ?? {}, image)];
  }
  return [];
}

// ---- the slash menu ----

const fold = (text) => String(text).normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

// The commands a field value offers, or null when the value is no slash query.
export function slashChoices(value) {
  const text = String(value ?? '');
  if (!SLASH_QUERY.test(text)) return null;
  const query = fold(text.slice(1).trim());
  return outlineCommands.filter((c) => fold(`${c.label} ${c.id} ${c.words}`).includes(query));
}

const plainKey = (e) => !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && !e.isComposing;

export function mountOutlineCommands(input, scroll, select) {
  let menu = null;
  let choices = [];
  let selected = 0;
  let dismissed = null;

  const query = () => {
    if (input.selectionStart !== input.selectionEnd || input.selectionEnd !== input.value.length) return null;
    return slashChoices(input.value);
  };

  function close() {
    menu?.remove();
    menu = null;
    choices = [];
    input.removeAttribute('aria-expanded');
  }

  function place() {
    if (!menu) return;
    const r = input.getBoundingClientRect();
    const area = scroll?.getBoundingClientRect?.();
    if (area && (r.bottom < area.top || r.top > area.bottom)) {
      close();
      return;
    }
    const w = menu.offsetWidth;
    const hgt = menu.offsetHeight;
    const below = r.bottom + 4;
    const top = below + hgt <= innerHeight - 8 ? below : r.top - 4 - hgt;
    menu.style.position = 'fixed';
    menu.style.left = `${Math.max(8, Math.min(r.left, innerWidth - w - 8))}px`;
    menu.style.top = `${Math.max(8, top)}px`;
  }

  function paint() {
    [...menu.children].forEach((option, i) => option.setAttribute('aria-selected', String(i === selected)));
  }

  function choose(command) {
    close();
    select(command.id);
  }

  function refresh() {
    const found = document.activeElement === input ? query() : null;
    if (!found) dismissed = null;
    if (!found || !found.length || dismissed === input.value) {
      close();
      return;
    }
    const same = menu && found.length === choices.length && found.every((c, i) => c === choices[i]);
    choices = found;
    if (!menu) {
      menu = document.createElement('div');
      menu.className = 'menu outline-command-menu';
      menu.setAttribute('role', 'listbox');
      menu.setAttribute('aria-label', t('Inserir no documento'));
      (input.closest('.modal-box') ?? document.body).append(menu);
    }
    if (!same) {
      selected = 0;
      menu.replaceChildren(...choices.map((command) => {
        const option = document.createElement('div');
        option.className = 'menu-item outline-command';
        option.setAttribute('role', 'option');
        option.dataset.command = command.id;
        const glyph = document.createElement('span');
        glyph.className = 'menu-icon';
        glyph.innerHTML = icon(command.icon, 18); // the page's own icon markup
        const label = document.createElement('span');
        label.className = 'menu-label';
        label.textContent = t(command.label);
        option.append(glyph, label);
        option.addEventListener('pointerdown', (e) => e.preventDefault());
        option.addEventListener('mousedown', (e) => e.preventDefault());
        option.addEventListener('click', () => choose(command));
        return option;
      }));
    }
    input.setAttribute('aria-expanded', 'true');
    paint();
    place();
  }

  const onKey = (event) => {
    if (!menu || !plainKey(event)) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      selected = (selected + (event.key === 'ArrowDown' ? 1 : -1) + choices.length) % choices.length;
      paint();
    } else if (event.key === 'Enter') {
      choose(choices[selected]);
    } else if (event.key === 'Escape') {
      dismissed = input.value;
      close();
    } else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  const onKeyUp = (event) => {
    if (['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(event.key)) refresh();
  };
  const listeners = [[input, 'keydown', onKey, true], [input, 'input', refresh, false], [input, 'click', refresh, false],
    [input, 'keyup', onKeyUp, false], [input, 'blur', close, false], [scroll, 'scroll', place, false],
    [globalThis, 'resize', place, false]];
  for (const [target, name, handler, capture] of listeners) target?.addEventListener(name, handler, capture);
  refresh();
  return () => {
    close();
    for (const [target, name, handler, capture] of listeners) target?.removeEventListener(name, handler, capture);
  };
}

// ---- embeds ----

function muted(text) {
  const span = document.createElement('span');
  span.className = 'outline-embed-missing muted';
  span.textContent = text;
  return span;
}

function leasedImage(img, reference, leaseFor, onReady, onFail) {
  img.loading = 'lazy';
  img.draggable = false;
  img.addEventListener('load', () => onReady?.());
  img.addEventListener('error', onFail);
  Promise.resolve().then(() => leaseFor(reference)).then((lease) => {
    if (lease?.url) img.src = lease.url;
    else onFail();
  }, onFail);
}

export function renderOutlineMedia(text, ctx, leaseFor, onReady) {
  const bare = outlineLayout(text).text;
  const image = outlineImage(bare);
  if (image) {
    const img = document.createElement('img');
    img.className = 'outline-embed-image';
    img.alt = image.alt || t('Imagem');
    leasedImage(img, image.reference, leaseFor, onReady, () => {
      if (img.isConnected || img.parentNode) img.replaceWith(muted(image.alt || t('Imagem indisponível')));
    });
    return img;
  }
  const bookmark = outlineBookmark(bare);
  if (!bookmark) return null;
  const box = document.createElement('div');
  box.className = 'outline-bookmark';
  const picture = document.createElement('span');
  picture.className = 'outline-bookmark-picture';
  const showIcon = () => {
    picture.replaceChildren();
    picture.innerHTML = (ctx?.icon ?? icon)('bookmark', 20); // the page's own icon markup
  };
  if (bookmark.image) {
    const img = document.createElement('img');
    img.alt = '';
    leasedImage(img, bookmark.image.reference, leaseFor, onReady, showIcon);
    picture.append(img);
  } else showIcon();
  const words = document.createElement('span');
  words.className = 'outline-bookmark-text';
  const title = document.createElement('strong');
  title.className = 'outline-bookmark-title';
  // The renderer escapes every text it is given; only the title is Markdown.
  title.innerHTML = renderInline(`[${bookmark.title}](${bookmark.address})`);
  words.append(title);
  if (bookmark.details.length) {
    const description = document.createElement('span');
    description.className = 'outline-bookmark-description';
    description.textContent = bookmark.details.join(' ');
    words.append(description);
  }
  box.append(picture, words);
  return box;
}
