// The 28 built-in card kinds: sizes, creation values and their views, plus the small shared helpers of text
// cards (title levels, alignments, text sizes), the responsive preset size and tag entries.
import { t } from '../i18n/i18n.js';
import { newTable, serializeTable } from '../core/tables.js';
import { responsiveCardSize } from '../core/card-size.js';
import { mountDivider, mountRectangle } from './shapes.js';
import { mountSynced } from './synced.js';
import { mountDrawing, mountLine } from './lines.js';
import { boardCard, hexColorCard, linkCard } from './board-link-color.js';
import { bookmark, buttonMark } from './bookmark.js';
import { framedImage, image } from './image.js';
import { mountBanner } from './banner.js';
import { documentPreset } from '../core/outliner.js';
import { loadStylesheet } from '../core/util.js';

export const TITLE_LEVELS = ['h1', 'h2', 'h3'];
export const TEXT_ALIGNMENTS = { left: 'Alinhar à esquerda', center: 'Centralizar', right: 'Alinhar à direita' };
export const TEXT_SIZES = { s: 14, m: 17, l: 26, xl: 40 };
const ALIGNABLE = new Set(['title', 'text', 'note', 'frame', 'quote']);

export function titleLevel(card) {
  return TITLE_LEVELS.includes(card?.props?.level) ? card.props.level : 'h2';
}

export function textAlign(card) {
  const align = card?.props?.align;
  if (Object.hasOwn(TEXT_ALIGNMENTS, align ?? '')) return align;
  return card?.type === 'text' ? 'center' : 'left';
}

export function supportsTextAlign(card) {
  return ALIGNABLE.has(card?.type);
}

export function textSize(card) {
  const fallback = card?.type === 'note' ? 's' : 'm';
  return TEXT_SIZES[card?.props?.size] ?? TEXT_SIZES[fallback];
}

export { responsiveCardSize };

// A module loaded once, on its first call; `load.module` holds it once it has arrived, so a view asked for
// after that mounts at once.
export function loader(importModule) {
  let loading = null;
  const load = () => {
    loading ??= importModule().then((module) => {
      load.module = module;
      return module;
    });
    return loading;
  };
  load.module = null;
  return load;
}

// The kinds seldom on the first page have their modules loaded on first use, or once the first page has been
// painted (`loadLaterKinds`): the topics and database views, the code block, the table, the star and tag cards,
// the alarm and the audio card, with the stylesheets only they use. What the first page shows loads no code or
// styles it does not need.
const withStyles = (names, loading) =>
  Promise.all([loading, ...names.map(loadStylesheet)]).then(([loaded]) => loaded);
const loadOutliner = loader(() => withStyles(['outliner.css', 'database.css', 'cards.css'],
  Promise.all([import('./outliner.js'), import('./database-dialogs.js')]))
  .then(([module, dialogs]) => {
    // The record dialog shows a record's topic in the topics editor.
    dialogs.recordTopicEditor.mount = module.mountTopicsEditor;
    return module;
  }));
const loadDatabases = loader(() => Promise.all([import('./database.js'), loadOutliner()]).then(([module]) => module));
const loadMetadata = loader(() => import('./metadata.js'));
const loadAlarm = loader(() => withStyles(['activity.css'], import('./alarm.js')));
const loadAudio = loader(() => import('./audio.js'));
export const loadCode = loader(() => withStyles(['cards.css'], import('./code.js')));
export const loadTable = loader(() => withStyles(['cards.css'], import('./table.js')));

export function loadLaterKinds() {
  return Promise.all([loadDatabases, loadMetadata, loadAlarm, loadAudio, loadCode, loadTable].map((load) => load()));
}

// Until its module has arrived, a card of such a kind has an empty body; then its view mounts in place, and the
// handle its caller keeps forwards to that view. A host mounted again meanwhile takes only the latest view, and
// a card removed meanwhile (its handle destroyed) mounts none.
const waiting = new WeakMap();

export function mountLater(load, pick) {
  let mount = null;
  return (host, card, ctx) => {
    if (!mount && load.module) mount = pick(load.module);
    if (mount) return mount(host, card, ctx);
    let view = null;
    const handle = {
      destroy() {
        if (waiting.get(host) === handle) {
          waiting.delete(host);
          host.removeAttribute('aria-busy');
        } else view?.destroy?.();
      },
    };
    waiting.set(host, handle);
    host.setAttribute('aria-busy', 'true');
    load().then((module) => {
      mount ??= pick(module);
      if (waiting.get(host) !== handle) return;
      waiting.delete(host);
      host.removeAttribute('aria-busy');
      host.replaceChildren();
      view = mount(host, ctx?.card ?? card, ctx) || {};
      Object.setPrototypeOf(handle, view);
    }).catch((error) => {
      if (waiting.get(host) !== handle) return;
      host.removeAttribute('aria-busy');
      host.textContent = `Erro ao exibir card (${card.type}): ${error?.message ?? error}`;
    });
    return handle;
  };
}

const later = (load, pick) => (...args) => load().then((module) => pick(module)(...args));

// One row per kind: type, label (translated or not), icon, size, minimum, extras.
const tr = (s) => () => t(s);
const raw = (s) => () => s;

const KINDS = [
  ['note', tr('Nota'), 'note', [288, 192], [96, 72], {}],
  ['text', tr('Texto'), 'text', [288, 72], [48, 40], { create: () => ({ body: '' }) }],
  ['title', tr('Título'), 'title', [360, 112], [120, 64], {}],
  ['todo', tr('Tarefa'), 'todo', [288, 96], [120, 48], { create: () => ({ body: '' }) }],
  ['quote', raw('Quote Block'), 'quote', [288, 72], [120, 48], {}],
  ['hex-color', raw('Cor HEX'), 'rectangle', [144, 72], [96, 48], { create: () => ({ body: '#5b8def' }), mount: hexColorCard }],
  ['rating', raw('Estrelas'), 'star', [234, 56], [210, 52], {
    create: () => ({ body: '0' }), mount: mountLater(loadMetadata, (m) => m.rating),
  }],
  ['tag', raw('Tag ou menção'), 'hash', [266, 56], [188, 52], { mount: mountLater(loadMetadata, (m) => m.tag) }],
  ['code', tr('Bloco de código'), 'code', [400, 220], [200, 100], {}],
  ['alarm', raw('Alarme'), 'bell', [310, 116], [190, 102], { mount: mountLater(loadAlarm, (m) => m.alarmCard) }],
  ['board', tr('Space'), 'board', [240, 96], [120, 64], { create: () => ({ body: 'Novo Space', props: {} }), mount: boardCard }],
  ['doc', tr('Tópicos'), 'doc', [790, 920], [188, 108], {
    initialSize: (viewport) => documentPreset('standard', viewport),
    create: later(loadOutliner, (m) => m.chooseTopic), mount: mountLater(loadOutliner, (m) => m.mountOutliner),
  }],
  ['image', tr('Imagem'), 'image', [288, 192], [48, 48], { mount: image }],
  ['image-frame', tr('Imagem com moldura'), 'image', [304, 208], [64, 64], { mount: framedImage }],
  ['banner', raw('Banner'), 'banner', [288, 192], [48, 48], { maxSize: { h: 320 }, mount: mountBanner }],
  ['frame', tr('Quadro'), 'frame', [480, 336], [144, 96], { create: () => ({ body: 'Quadro' }) }],
  ['link', raw('Link'), 'link', [288, 72], [120, 48], { mount: linkCard }],
  ['bookmark', raw('Bookmark'), 'bookmark', [432, 168], [252, 144], { mount: bookmark }],
  ['button-mark', raw('Button-mark'), 'bookmark', [248, 44], [104, 42], { maxSize: { h: 44 }, mount: buttonMark }],
  ['rectangle', raw('Retângulo'), 'rectangle', [240, 144], [16, 16], { create: () => ({ edit: false }), mount: mountRectangle }],
  ['divider', raw('Divisor'), 'divider', [336, 24], [56, 24], {
    maxSize: { h: 24 }, create: () => ({ edit: false }), mount: mountDivider,
  }],
  ['draw', raw('Desenho'), 'draw', [60, 60], [4, 4], { resizable: false, mount: mountDrawing }],
  ['line', raw('Linha'), 'line', null, null, { resizable: false, mount: mountLine }],
  ['synced', raw('Grupo sincronizado'), 'sync', [336, 216], [212, 110], { mount: mountSynced }],
  ['table', tr('Tabela'), 'table', [432, 168], [156, 144], {
    create: () => ({ body: serializeTable(newTable()), edit: false }),
  }],
  ['database', tr('Base de dados'), 'table', [624, 336], [264, 172], {
    create: later(loadDatabases, (m) => m.database.create), mount: mountLater(loadDatabases, (m) => m.database.mount),
  }],
  ['database-query', tr('Consulta de dados'), 'link', [624, 336], [264, 172], {
    create: later(loadDatabases, (m) => m.databaseQuery.create),
    mount: mountLater(loadDatabases, (m) => m.databaseQuery.mount),
  }],
  ['audio', tr('Áudio'), 'audio', [360, 176], [224, 148], {
    create: later(loadAudio, (m) => m.createAudio), mount: mountLater(loadAudio, (m) => m.audioCard),
  }],
];

// The kind definitions in registration order; labels are translated when this is called.
export function builtinKinds() {
  return KINDS.map(([type, label, iconName, size, minSize, extra]) => {
    const def = { type, label: label(), icon: iconName, ...extra };
    if (size) def.size = { w: size[0], h: size[1] };
    if (minSize) def.minSize = { w: minSize[0], h: minSize[1] };
    return def;
  });
}
