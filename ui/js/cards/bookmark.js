// Bookmark and button-mark cards: a web address with its preview (fetched through a small shared queue,
// failures remembered until the network comes back) or a one-line link with the site's icon.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { uid } from '../core/format.js';
import { h, icon } from '../core/util.js';

export const ADDRESS_LIMIT = 2048;
const RUNNING_LIMIT = 3;
const FAILURE_LIMIT = 256;
const INVALID = 'Informe um endereço HTTP ou HTTPS válido.';

// Reading and storing previews belong to the workspace objects service, which fills these in.
export const bookmarkStore = { readBookmarkPreview: null, saveBookmarkPreview: null };

export function provideBookmarkStore(store = {}) {
  for (const key of Object.keys(bookmarkStore)) if (typeof store[key] === 'function') bookmarkStore[key] = store[key];
}

// ---- addresses ----

export function webAddress(text) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed) return null;
  const candidate = trimmed.includes('://') ? trimmed : `https://${trimmed}`;
  let url;
  try {
    url = new URL(candidate);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username || url.password) return null;
  return url;
}

export function addressForFetch(text) {
  const url = webAddress(text);
  if (!url) return null;
  url.hash = '';
  return url.href;
}

// The address to store for what the user typed, or null with the refusal: as typed when it already names
// its scheme (or is the current one), else normalised.
export function submittedAddress(typed, currentAddress = '') {
  const text = String(typed ?? '').trim();
  // eslint-disable-next-line no-control-regex
  if (!text || text.length > ADDRESS_LIMIT || /[\s\u0000-\u001f\u007f]/.test(text)) return null;
  const url = webAddress(text);
  if (!url) return null;
  if (text === currentAddress || /^https?:\/\//i.test(text)) return text;
  return url.href;
}

export function hostName(address) {
  return webAddress(address)?.hostname ?? '';
}

// A title counts as the page's own only when it is more than the host name.
export function automaticTitle(title, address) {
  const text = String(title ?? '').trim();
  const host = hostName(address);
  if (!text || text === host || text === host.replace(/^www\./, '')) return '';
  return text;
}

// ---- the shared queue ----

const pending = new Map();
const queue = [];
let running = 0;

function drainPreviewQueue() {
  while (running < RUNNING_LIMIT && queue.length) {
    const job = queue.shift();
    running += 1;
    (async () => {
      const { root, currentRoot } = job;
      if (currentRoot() !== root) throw new Error(t('O workspace mudou.'));
      return job.bridge.fetchBookmark(job.address, { iconOnly: false });
    })().then(job.resolve, job.reject).finally(() => {
      running -= 1;
      pending.delete(job.key);
      drainPreviewQueue();
    });
  }
}

// One native call per [workspace root, address] at a time, at most three running.
export function fetchPreview(workspace, address, bridge = api) {
  const root = workspace?.root ?? workspace?.ws?.root ?? '';
  const key = JSON.stringify([root, address]);
  if (pending.has(key)) return pending.get(key);
  const currentRoot = () => workspace?.ws?.root ?? workspace?.root ?? '';
  const promise = new Promise((resolve, reject) => {
    queue.push({ key, root, address, bridge, currentRoot, resolve, reject });
  });
  pending.set(key, promise);
  drainPreviewQueue();
  return promise;
}

export function previewQueueState() {
  return { running, queued: queue.length };
}

// Failure sentences by job key, the oldest dropped first once 256 are kept.
export const failedPreviews = new Map();

export function rememberFailure(key, message) {
  failedPreviews.delete(key);
  if (failedPreviews.size >= FAILURE_LIMIT) failedPreviews.delete(failedPreviews.keys().next().value);
  failedPreviews.set(key, message);
}

export const previewJobs = new Map();
const mountedBookmarks = new Set();

// The window is back online: forget every failure and let each shown card ask again.
export function previewsBackOnline() {
  failedPreviews.clear();
  for (const card of mountedBookmarks) card.online();
}

globalThis.addEventListener?.('online', previewsBackOnline);

// Through the card context, which shows a refusal of the shell's opener (it opens only web, mail and phone
// addresses) as a toast.
const openAddress = (ctx, href) => (ctx?.openUrl ? ctx.openUrl(href) : api.openUrl(href))?.catch?.(() => {});
const errorText = (error) => error?.message ?? String(error);
const isPngMedia = (ref) => typeof ref === 'string' && /^media:[a-f0-9]{64}\.png$/.test(ref);
const isJpgMedia = (ref) => typeof ref === 'string' && /^media:[a-f0-9]{64}\.jpg$/.test(ref);
const JPEG_DATA = /^data:image\/jpeg;base64,[A-Za-z0-9+/]+={0,2}$/;

// A leased image for a media reference, with the overlap guard of its owner.
function leasedImage(img, ctx) {
  let request = 0;
  let lease = null;
  const release = () => {
    request += 1;
    lease?.release?.();
    lease = null;
  };
  const show = async (reference, { onFail } = {}) => {
    release();
    const mine = request;
    try {
      const got = await ctx.workspace.acquireBannerAsset(reference, ctx.bookmarkPath ?? ctx.boardPath);
      if (mine !== request) {
        got?.release?.();
        return;
      }
      lease = got;
      img.src = got.url;
      img.hidden = false;
    } catch {
      if (mine === request) onFail?.();
    }
  };
  return { show, release };
}

// ---- bookmark ----

export function bookmark(el, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const readOnly = Boolean(ctx?.bookmarkPath);
  const pagePath = () => ctx?.bookmarkPath ?? ctx?.boardPath ?? ctx?.workspace?.ws?.path ?? [];
  const model = ctx?.workspace;

  const address = h('input', { type: 'text', class: 'bookmark-address', placeholder: 'https://site.com',
    'aria-label': t('Endereço do bookmark'), autocomplete: 'off', spellcheck: 'false' });
  const titleField = h('input', { type: 'text', class: 'bookmark-title-field', placeholder: t('Título automático'),
    'aria-label': t('Título do bookmark'), maxlength: '240', autocomplete: 'off' });
  const saveButton = h('button', { type: 'submit', class: 'primary bookmark-save' }, t('Salvar'));
  const cancel = h('button', { type: 'button', class: 'bookmark-cancel' }, t('Cancelar'));
  const form = h('form', { class: 'bookmark-form', 'data-no-drag': '' }, address, titleField,
    h('div', { class: 'bookmark-form-actions' }, cancel, saveButton));

  const title = h('span', { class: 'bookmark-title' });
  const description = h('span', { class: 'bookmark-description' });
  const domain = h('span', { class: 'bookmark-domain' });
  const badge = h('span', { class: 'bookmark-limited', title: t('O site não disponibilizou os metadados da página.') },
    t('Prévia limitada'));
  const link = h('a', { class: 'bookmark-link', target: '_blank', rel: 'noopener noreferrer' }, title, description,
    h('span', { class: 'bookmark-site' }, domain, badge, h('span', { class: 'bookmark-external', html: icon('link', 12) })));
  const thumb = h('img', { class: 'bookmark-thumb', alt: '', draggable: 'false' });
  thumb.hidden = true;
  const preview = h('div', { class: 'bookmark-preview' }, link, thumb);
  const identity = h('span', { class: 'bookmark-identity' }, 'Bookmark');
  const refresh = h('button', { type: 'button', class: 'bookmark-update', title: t('Atualizar'),
    'aria-label': t('Atualizar'), html: icon('reload', 14), 'data-no-drag': '' });
  const editButton = h('button', { type: 'button', class: 'bookmark-edit', title: 'Editar link e título',
    'aria-label': 'Editar link e título', html: icon('link', 14), 'data-no-drag': '' });
  const tools = h('div', { class: 'bookmark-tools' }, identity, refresh, editButton);
  const status = h('div', { class: 'bookmark-status', role: 'status', 'aria-live': 'polite' });
  el.append(tools, form, preview, status);

  let editorOpen = false;
  let saving = false;
  let shown = null;
  let shownRecord = null;
  let revision = 0;
  let currentJob = '';
  let destroyed = false;
  const image = leasedImage(thumb, ctx);
  thumb.addEventListener('error', () => { thumb.hidden = true; });

  const editable = () => !readOnly && ctx?.isActive?.() !== false;
  const jobKey = (card) => JSON.stringify([model?.ws?.root ?? '', pagePath(), model?.ws?.board?.id ?? '',
    card.id, card.props?.previewRevision ?? '', card.props?.url ?? '']);

  function paintControls() {
    const card = current();
    const has = Boolean(card?.props?.url);
    form.hidden = !(editable() && (!has || editorOpen));
    preview.hidden = !has || !form.hidden;
    cancel.hidden = !has;
    refresh.hidden = !has || !editable() || editorOpen;
    editButton.hidden = !has || !editable() || editorOpen;
    for (const input of [address, titleField, saveButton, cancel]) input.disabled = saving;
    saveButton.textContent = saving ? t('Salvando…') : t('Salvar');
    refresh.disabled = previewJobs.has(jobKey(card));
  }

  function say(text) {
    status.textContent = text ?? '';
  }

  function showAddress(addressText, record, card) {
    const url = webAddress(addressText);
    if (shown !== addressText) say('');
    shown = addressText;
    const props = card.props ?? {};
    const host = url?.hostname ?? '';
    title.textContent = props.bookmarkTitle || record?.title || card.body || host;
    if (url) {
      link.href = url.href;
      link.title = `${t('Abrir no navegador · ')}${addressText}`;
    } else {
      // An address that is not a web address is shown as plain text and never opened.
      link.removeAttribute('href');
      link.removeAttribute('title');
    }
    description.textContent = record?.description ?? '';
    domain.textContent = record && !record.limited ? host : addressText;
    identity.textContent = record?.site || 'Bookmark';
    badge.hidden = !record?.limited;
  }

  function paintThumb(record, card) {
    thumb.classList.remove('bookmark-icon-preview');
    const picture = record?.image;
    if (isJpgMedia(picture)) {
      image.show(picture, { onFail: () => { thumb.hidden = true; } });
    } else if (typeof picture === 'string' && JPEG_DATA.test(picture)) {
      image.release();
      thumb.src = picture;
      thumb.hidden = false;
    } else if (isPngMedia(card.props?.siteIcon)) {
      thumb.classList.add('bookmark-icon-preview');
      image.show(card.props.siteIcon, { onFail: () => { thumb.hidden = true; } });
    } else {
      image.release();
      thumb.removeAttribute('src');
      thumb.hidden = true;
    }
  }

  async function update() {
    const mine = ++revision;
    const card = current();
    if (!card) return;
    const props = card.props ?? {};
    if ((props.url ?? '') !== shown) showAddress(props.url ?? '', null, card);
    let record = null;
    try {
      record = props.preview && bookmarkStore.readBookmarkPreview
        ? await bookmarkStore.readBookmarkPreview(card, pagePath()) : null;
    } catch {
      record = null;
    }
    if (mine !== revision || destroyed) return;
    if (record && props.url && record.url !== props.url) record = null;
    shownRecord = record;
    showAddress(props.url || record?.url || '', record, card);
    paintThumb(record, card);
    if (readOnly && !props.url) say(t('Abra os blocos do grupo para carregar o bookmark.'));
    paintControls();
    requestPreview(false);
  }

  function requestPreview(force) {
    const card = current();
    const props = card?.props ?? {};
    if (readOnly || !webAddress(props.url) || !editable() || saving || editorOpen) return;
    if (!force && props.bookmarkPending !== '1') return;
    const key = jobKey(card);
    if (currentJob === key && previewJobs.has(key)) return;
    if (globalThis.navigator?.onLine === false) {
      say(t('Offline. O link continua disponível.'));
      return;
    }
    if (!force && failedPreviews.has(key)) {
      say(failedPreviews.get(key));
      return;
    }
    if (!bookmarkStore.saveBookmarkPreview) return;
    let job = previewJobs.get(key);
    if (!job) {
      const source = { path: pagePath(), id: card.id, root: model.ws.root, boardId: model.ws.board?.id ?? '',
        revision: props.previewRevision ?? '', draft: model.ws.syncedDraft ?? null };
      const hadPreview = Boolean(props.preview);
      const url = props.url;
      job = (async () => {
        await model.flush?.();
        if (model.ws.root !== source.root || model.ws.saveState === 'error') {
          throw new Error(t('A prévia aguarda o salvamento do link.'));
        }
        const result = await fetchPreview(model, addressForFetch(url));
        const own = automaticTitle(result?.title, url);
        if (result?.limited && !own && !result.description && !result.image && !result.icon && !hadPreview) {
          throw new Error(t('O site não disponibilizou uma prévia.'));
        }
        await bookmarkStore.saveBookmarkPreview(source, url, result);
        failedPreviews.delete(key);
      })().catch((error) => rememberFailure(key, errorText(error))).finally(() => {
        previewJobs.delete(key);
      });
      previewJobs.set(key, job);
    }
    currentJob = key;
    say(t('Buscando a prévia do site…'));
    paintControls();
    const addressAtStart = props.url;
    job.then(() => {
      if (currentJob === key) currentJob = '';
      if (destroyed || current()?.props?.url !== addressAtStart) return;
      say(failedPreviews.get(key) ?? '');
      paintControls();
    });
  }

  function openEditor() {
    if (!editable()) return;
    editorOpen = true;
    const props = current()?.props ?? {};
    address.value = props.url ?? '';
    titleField.value = props.bookmarkTitle ?? '';
    paintControls();
    address.focus();
    address.select();
  }

  function closeEditor() {
    if (!current()?.props?.url) return;
    editorOpen = false;
    paintControls();
  }

  async function submit() {
    if (saving || model?.ws?.objectBusy || !editable()) return;
    const card = current();
    const props = card?.props ?? {};
    const next = submittedAddress(address.value, props.url ?? '');
    if (!next) {
      say(t(INVALID));
      return;
    }
    const manual = titleField.value.trim().slice(0, 240);
    const changed = next !== (props.url ?? '');
    if (changed) {
      ctx.setProp('preview', '');
      ctx.setProp('siteIcon', '');
      ctx.setProp('previewRevision', uid('pv'));
      ctx.setProp('bookmarkPending', '1');
    }
    ctx.setProp('url', next);
    ctx.setProp('bookmarkTitle', manual);
    const automatic = changed ? '' : automaticTitle(shownRecord?.title, next);
    ctx.setBody(manual || automatic || hostName(next));
    ctx.commit('salvar bookmark');
    editorOpen = false;
    saving = true;
    paintControls();
    ctx.refresh?.();
    try {
      await model.flush?.();
    } catch {
      // The save state below tells.
    }
    saving = false;
    if (model?.ws?.saveState === 'error') {
      say(model.ws.saveError || t('Não foi possível salvar o bookmark.'));
      paintControls();
      return;
    }
    paintControls();
    update();
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit();
  });
  form.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape' && current()?.props?.url) {
      event.preventDefault();
      closeEditor();
    }
  });
  for (const type of ['pointerdown', 'dblclick']) form.addEventListener(type, (e) => e.stopPropagation());
  cancel.addEventListener('click', closeEditor);
  editButton.addEventListener('click', (event) => {
    event.stopPropagation();
    openEditor();
  });
  refresh.addEventListener('click', (event) => {
    event.stopPropagation();
    failedPreviews.delete(jobKey(current()));
    requestPreview(true);
  });
  for (const button of [refresh, editButton]) {
    button.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') event.stopPropagation();
    });
  }
  link.addEventListener('click', (event) => {
    event.preventDefault();
    const url = webAddress(current()?.props?.url);
    if (url) openAddress(ctx, url.href);
  });

  const handle = { online: () => { if (editable()) requestPreview(false); } };
  if (!readOnly) mountedBookmarks.add(handle);
  paintControls();
  update();
  return {
    edit: openEditor,
    update: () => update(),
    resume: () => update(),
    destroy: () => {
      destroyed = true;
      revision += 1;
      image.release();
      mountedBookmarks.delete(handle);
    },
  };
}

// ---- button-mark ----

export function buttonMark(el, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const glyph = h('span', { class: 'button-mark-glyph', html: icon('link', 16) });
  const img = h('img', { class: 'button-mark-icon', alt: '', draggable: 'false' });
  img.hidden = true;
  const label = h('span', { class: 'button-mark-title' });
  const link = h('a', { class: 'button-mark-link', rel: 'noopener noreferrer', target: '_blank' }, glyph, img, label);
  el.append(link);
  const image = leasedImage(img, ctx);
  let shownIcon = null;
  img.addEventListener('error', () => {
    img.hidden = true;
    glyph.hidden = false;
  });

  function update() {
    const card = current();
    const props = card?.props ?? {};
    const url = webAddress(props.url);
    const text = card?.body || url?.hostname || 'Button-mark';
    label.textContent = text;
    link.title = text;
    if (url) link.href = url.href;
    else link.removeAttribute('href');
    const siteIcon = props.siteIcon ?? '';
    if (siteIcon !== shownIcon) {
      shownIcon = siteIcon;
      if (isPngMedia(siteIcon)) {
        glyph.hidden = true;
        image.show(siteIcon, { onFail: () => { img.hidden = true; glyph.hidden = false; } });
      } else {
        image.release();
        img.hidden = true;
        glyph.hidden = false;
      }
    }
  }

  link.addEventListener('pointerdown', () => delete link.dataset.dragged);
  link.addEventListener('click', (event) => {
    event.preventDefault();
    const keyboard = event.detail === 0;
    if (!keyboard && (link.dataset.dragged || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey)) return;
    const url = webAddress(current()?.props?.url);
    if (url) openAddress(ctx, url.href);
  });
  link.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') event.stopPropagation();
  });

  update();
  return { update, resume: update, destroy: () => image.release() };
}
