// Built-in card kinds and tools. The tool table is fixed here; each kind registers beside it as it lands.
import { t } from '../i18n/i18n.js';
import { builtinKinds, loadCode, loadTable, mountLater } from './kinds.js';
import { textKindMounts } from './text.js';
import { installGroupArrows } from './lines.js';

// Tools whose activation is a page action (image pickers, format painter, scratchpad) take it from
// `actions`; a missing action leaves the tool registered but inert.
export function builtinTools(actions = {}) {
  const create = (cardType, drag = true) => ({ cardType, drag });
  return [
    { id: 'select', label: t('Selecionar (V)'), icon: 'select', key: 'v', order: 0, mode: 'select' },
    { id: 'note', label: t('Nota (N)'), icon: 'note', key: 'n', order: 10, create: create('note') },
    { id: 'text', label: t('Texto (T)'), icon: 'text', key: 't', order: 20, create: create('text') },
    { id: 'title', label: t('Título'), icon: 'title', order: 25, create: create('title', false) },
    { id: 'board', label: t('Space (B)'), icon: 'board', key: 'b', order: 30, create: create('board', false) },
    { id: 'image', label: t('Imagem (I)'), icon: 'image', key: 'i', order: 40, run: actions.placeImage },
    { id: 'bookmark', label: 'Bookmark', icon: 'bookmark', order: 45, create: create('bookmark', false) },
    { id: 'doc', label: t('Tópicos (D)'), icon: 'doc', key: 'd', order: 50, create: create('doc', false) },
    { id: 'frame', label: t('Quadro (F)'), icon: 'frame', key: 'f', order: 60, create: create('frame') },
    { id: 'todo', label: t('Tarefa (C)'), icon: 'todo', key: 'c', order: 70, create: create('todo', false) },
    { id: 'rating', label: 'Estrelas', icon: 'star', order: 72, toolbarGroup: 'metadata',
      create: create('rating', false) },
    { id: 'tag', label: 'Tag ou menção', icon: 'hash', order: 74, toolbarGroup: 'metadata',
      create: create('tag', false) },
    { id: 'draw', label: t('Desenhar (P)'), icon: 'draw', key: 'p', order: 80, menu: true, mode: 'draw' },
    { id: 'arrow', label: t('Seta (A)'), icon: 'arrow', key: 'a', order: 90, mode: 'arrow' },
    { id: 'format-copy', label: t('Copiar formato'), icon: 'format-copy', order: 91, run: actions.formatPainter },
    { id: 'scratchpad', label: t('Salvar formato'), icon: 'floppy', order: 92, run: actions.openScratchpad },
    { id: 'image-frame', label: t('Imagem com moldura'), icon: 'image', order: 93, menu: true,
      run: actions.placeFramedImage },
    { id: 'audio', label: t('Adicionar áudio'), icon: 'audio', order: 93.5, menu: true,
      create: create('audio', false) },
    { id: 'code', label: t('Bloco de código'), icon: 'code', order: 94, menu: true, create: create('code') },
    { id: 'hex-color', label: 'Cor HEX', icon: 'rectangle', order: 96, menu: true, create: create('hex-color') },
    { id: 'quote', label: 'Quote Block', icon: 'quote', order: 95, menu: true, create: create('quote') },
    { id: 'rectangle', label: t('Retângulo'), icon: 'rectangle', order: 100, menu: true,
      create: create('rectangle') },
    { id: 'divider', label: t('Divisor'), icon: 'divider', order: 105, menu: true, create: create('divider', false) },
    { id: 'database', label: t('Base de dados'), icon: 'table', order: 107, menu: true, create: create('database') },
    { id: 'alarm', label: t('Alarme ou lembrete'), icon: 'bell', order: 109, menu: true,
      create: create('alarm', false) },
    { id: 'database-query', label: t('Consulta de dados'), icon: 'link', order: 108, menu: true,
      create: create('database-query') },
    { id: 'table', label: t('Tabela'), icon: 'table', order: 110, menu: true, create: create('table') },
  ];
}

// Kinds whose views and editors live in modules of their own.
const ownMounts = {
  ...textKindMounts,
  table: mountLater(loadTable, (m) => m.tableCard),
  code: mountLater(loadCode, (m) => m.codeBlock),
};

// The 28 kinds, then the 27 tools, in their fixed orders.
export function registerBuiltins(core, actions = {}) {
  installGroupArrows();
  for (const kind of builtinKinds()) core.registerCardType({ ...kind, mount: ownMounts[kind.type] ?? kind.mount });
  for (const def of builtinTools(actions)) {
    const tool = Object.fromEntries(Object.entries(def).filter(([, value]) => value !== undefined));
    core.registerTool(tool);
  }
}

export { loadLaterKinds } from './kinds.js';
