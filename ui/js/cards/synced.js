// The synced group card: an instance of a group page, showing its members read-only in a preview, with the
// button that opens the group for editing.
import { bus } from '../core/bus.js';
import { applyObjectColor } from '../core/colors.js';
import { blockBounds } from '../core/groups.js';
import { declareHooks } from '../core/hooks.js';
import { applyCardBorder } from '../core/page-border.js';
import { isPageDocumentRef, validTopicId } from '../core/page-operations.js';
import { cardType } from '../core/registry.js';
import { readSyncedBoard, syncedMinimum, syncedPath } from '../core/synced-blocks.js';
import { h, icon, toast } from '../core/util.js';
import { applyBannerPalette, createBannerBand, placeBannerBand } from './banner.js';
import { createDividerBand, placeDividerBand } from './shapes.js';

const ALIGNED = new Set(['title', 'text', 'note', 'frame', 'quote']);
const REFERENCE_KINDS = new Set(['board', 'doc']);
const errorText = (error) => error?.message ?? String(error);

// Filled by the module that draws lines: (svg, group cards, bounds) paints the group's arrows.
export const syncedHooks = declareHooks('syncedHooks', { drawArrows: null });

// The inner offset of the members' box inside the preview: centred, never past its top-left corner.
export function syncedContentOffset(card, bounds) {
  return { left: Math.max(0, (card.w - 26 - bounds.w) / 2), top: Math.max(0, (card.h - 56 - bounds.h) / 2) };
}

function memberContext(outer, member, groupPath) {
  const ws = outer.workspace;
  return {
    get card() {
      return member.card;
    },
    readOnly: true,
    boardPath: groupPath,
    bookmarkPath: groupPath,
    isActive: () => false,
    selectCard: () => {},
    insertTaskAfter: () => {},
    itemContext: () => {},
    mountDragGrips: () => {},
    setBody: () => {},
    setProp: () => {},
    commit: () => {},
    resizeToFit: () => false,
    ensureMinimumSize: () => {},
    growToContent: () => undefined,
    refresh: () => {},
    repositionBanner: false,
    assetURL: (src) => ws?.assetURL?.(src, groupPath),
    acquireBannerAsset: (src) => ws?.acquireBannerAsset?.(src, groupPath),
    requestAssetPoster: (src) => ws?.requestAssetPoster?.(src, groupPath),
    openUrl: (url) => outer.openUrl?.(url),
    openBoard: () => {},
    openDoc: () => {},
    workspace: ws,
    md: outer.md,
    h,
    icon,
    toast,
    log: outer.log,
    bannerReadOnly: true,
    setBannerPalette: (palette) => member.band && applyBannerPalette(member.band, palette),
  };
}

function paintMemberElement(el, card) {
  const props = card.props ?? {};
  applyObjectColor(el, props.color);
  applyCardBorder(el, card);
  if (ALIGNED.has(card.type)) {
    const align = ['left', 'center', 'right'].includes(props.align) ? props.align : card.type === 'text' ? 'center' : 'left';
    el.dataset.align = align;
  }
  if (card.type === 'title') el.dataset.level = ['h1', 'h2', 'h3'].includes(props.level) ? props.level : 'h2';
  el.classList.toggle('card-locked', props.locked === 'true');
}

export function mountSynced(el, card, ctx) {
  const label = h('span', { class: 'synced-title' });
  const edit = h('button', { type: 'button', class: 'synced-edit', disabled: true, 'data-no-drag': '' }, 'Editar blocos');
  const header = h('div', { class: 'synced-header' }, h('span', { class: 'synced-icon', html: icon('sync', 16) }), label, edit);
  const status = h('div', { class: 'synced-status', role: 'status' });
  const bands = h('div', { class: 'synced-bands' });
  const arrows = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  arrows.setAttribute('class', 'synced-arrows');
  arrows.setAttribute('aria-hidden', 'true');
  const content = h('div', { class: 'synced-content', hidden: true }, bands, arrows);
  const preview = h('div', { class: 'synced-preview' }, status, content);
  el.replaceChildren(header, preview);

  let syncId = null;
  let groupPath = [];
  let token = 0;
  let lastJson = null;
  let bounds = { x: 0, y: 0, w: 0, h: 0 };
  let loaded = false;
  const members = new Map();
  const current = () => ctx?.card ?? card;

  const destroyMember = (member) => {
    try {
      member.ctrl?.destroy?.();
    } catch (error) {
      ctx?.log?.('warn', `destroy ${member.card.type}: ${errorText(error)}`);
    }
    member.el.remove();
    member.band?.remove();
  };
  const clear = () => {
    for (const member of members.values()) destroyMember(member);
    members.clear();
    lastJson = null;
  };
  const showStatus = (text) => {
    status.textContent = text;
    status.hidden = !text;
  };

  const mountMember = (member) => {
    const { card: m } = member;
    member.el = h('div', { class: 'card synced-member', 'data-type': m.type });
    const body = h('div', { class: 'card-body' });
    member.el.append(body);
    // Clicks stay out of the members (links excepted), so the instance stays selectable and no editor opens.
    for (const type of ['click', 'dblclick', 'pointerdown']) {
      member.el.addEventListener(type, (event) => {
        const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
        if (link && type === 'click') return;
        if (type === 'dblclick' && REFERENCE_KINDS.has(member.card.type)) openReference(member.card);
        if (type !== 'pointerdown') event.stopPropagation();
      }, true);
    }
    const def = cardType(m.type);
    if (REFERENCE_KINDS.has(m.type)) {
      body.append(h('div', { class: 'synced-reference' }, h('span', { html: icon(def?.icon ?? 'board', 16) }),
        h('span', {}, String(m.body ?? '') || def?.label || m.type)));
    } else if (def && !def.fallback && def.plugin === 'core' && m.type !== 'synced') {
      member.ctx = memberContext(ctx ?? {}, member, groupPath);
      try {
        member.ctrl = def.mount(body, m, member.ctx) || {};
      } catch (error) {
        member.ctrl = {};
        body.textContent = `Erro ao exibir card (${m.type}): ${errorText(error)}`;
      }
    } else {
      body.textContent = String(m.body ?? '') || m.type;
    }
    if (m.type === 'divider') member.band = createDividerBand();
    else if (m.type === 'banner') member.band = createBannerBand();
    if (member.band) bands.append(member.band);
    content.append(member.el);
  };

  const placeMember = (member, z) => {
    const m = member.card;
    Object.assign(member.el.style, { left: `${m.x - bounds.x}px`, top: `${m.y - bounds.y}px`, width: `${m.w}px`,
      height: `${m.h}px`, zIndex: String(z) });
    paintMemberElement(member.el, m);
    if (m.type === 'divider') placeDividerBand(member.band, m, m.y - bounds.y);
    else if (m.type === 'banner' && member.band) placeBannerBand(member.band, m.x - bounds.x, m.y - bounds.y, m.w, m.h);
  };

  const centre = () => {
    const offset = syncedContentOffset(current(), bounds);
    Object.assign(content.style, { left: `${offset.left}px`, top: `${offset.top}px`, width: `${bounds.w}px`, height: `${bounds.h}px` });
  };

  function render(board) {
    const json = JSON.stringify({ title: board.title, cards: board.cards });
    if (json === lastJson && !content.hidden) return;
    lastJson = json;
    const cards = structuredClone(board.cards || []);
    const list = cards.filter((c) => c.type !== 'arrow');
    bounds = blockBounds(list);
    const seen = new Set();
    let level = 1;
    for (const m of list) {
      seen.add(m.id);
      let member = members.get(m.id);
      if (member && member.card.type !== m.type) {
        destroyMember(member);
        members.delete(m.id);
        member = null;
      }
      const memberJson = JSON.stringify(m);
      if (!member) {
        member = { card: m, json: memberJson, ctrl: {}, band: null };
        members.set(m.id, member);
        mountMember(member);
      } else if (member.json !== memberJson) {
        member.card = m;
        member.json = memberJson;
        if (!member.ctrl?.editing) {
          member.ctrl?.update?.(m);
          member.ctrl?.resized?.(m);
        }
      }
      // Only members that changed, or that the members' box moved under, are placed again.
      const z = m.type === 'frame' ? 0 : level++;
      const placed = `${memberJson}\u0001${bounds.x},${bounds.y}\u0001${z}`;
      if (member.placed !== placed) {
        member.placed = placed;
        placeMember(member, z);
      }
    }
    for (const [id, member] of members) {
      if (!seen.has(id)) {
        destroyMember(member);
        members.delete(id);
      }
    }
    // Page links inside the preview are followed from the group's page and the page it came from.
    content.dataset.linkSourceId = String(board.meta?.syncSourceId ?? '');
    label.textContent = String(board.title ?? '') || 'Grupo sincronizado';
    showStatus(list.length ? '' : 'Grupo vazio');
    content.hidden = false;
    loaded = true;
    edit.disabled = false;
    ctx?.ensureMinimumSize?.(syncedMinimum(bounds));
    centre();
    arrows.setAttribute('viewBox', `${bounds.x} ${bounds.y} ${Math.max(1, bounds.w)} ${Math.max(1, bounds.h)}`);
    Object.assign(arrows.style, { width: `${Math.max(1, bounds.w)}px`, height: `${Math.max(1, bounds.h)}px` });
    syncedHooks.drawArrows?.(arrows, cards, bounds);
    bus.emit('synced:rendered', { id: current().id, syncId });
  }

  function load() {
    const mine = ++token;
    readSyncedBoard(syncId).then((board) => {
      if (mine === token) render(board);
    }, () => {
      if (mine !== token) return;
      clear();
      content.hidden = true;
      loaded = false;
      edit.disabled = true;
      showStatus('Grupo sincronizado indisponível');
      bus.emit('synced:rendered', { id: current().id, syncId });
    });
  }

  function update(next = current()) {
    const id = next?.props?.syncId ?? '';
    label.textContent = label.textContent || String(next?.body ?? '') || 'Grupo sincronizado';
    if (id === syncId) return;
    syncId = id;
    clear();
    content.hidden = true;
    loaded = false;
    edit.disabled = true;
    showStatus('Carregando blocos…');
    try {
      groupPath = syncedPath(id);
      content.dataset.linkSource = groupPath.join('/');
    } catch {
      token++;
      showStatus('Grupo sincronizado indisponível');
      bus.emit('synced:rendered', { id: next?.id, syncId });
      return;
    }
    load();
  }

  function openReference(member) {
    const ws = ctx?.workspace;
    if (member.type === 'doc') {
      // Its topic, or an older document beside the group's own page, never the open page's.
      const topicId = member.props?.topicId;
      const ref = member.props?.ref;
      const path = validTopicId(topicId) ? `topics/${topicId}.md`
        : isPageDocumentRef(ref) ? [...groupPath, ref].join('/') : '';
      if (path) bus.emit('doc:open', { path, sourceId: content.dataset.linkSourceId ?? '', readonly: true });
      return;
    }
    Promise.resolve()
      .then(() => ws.resolveBoardReference(member, groupPath))
      .then((info) => ws.openBoard(info.path, { existingOnly: true }))
      .catch((error) => toast(errorText(error), 'error'));
  }

  edit.addEventListener('click', (event) => {
    event.stopPropagation();
    const ws = ctx?.workspace;
    if (edit.disabled || ws?.ws?.objectBusy || !ctx?.isActive?.()) return;
    Promise.resolve(ws.beginSyncedDraft?.(syncId, current().id)).catch((error) => toast(errorText(error), 'error'));
  });
  const offChanged = bus.on('synced:changed', (event) => {
    if (event?.syncId === syncId && event.board) render(event.board);
  });

  update(card);
  return {
    update: (next) => update(ctx?.card ?? next),
    resized: () => centre(),
    get minimumSize() {
      const def = cardType('synced');
      return loaded ? syncedMinimum(bounds) : def?.minSize ?? { w: 212, h: 110 };
    },
    resume() {
      lastJson = null;
      for (const member of members.values()) member.ctrl?.resume?.();
      if (syncId) load();
    },
    previewBlocks: () => [...members.values()].map((m) => ({ card: m.card, element: m.el })),
    edit: () => edit.click(),
    destroy() {
      token++;
      offChanged();
      clear();
    },
  };
}
