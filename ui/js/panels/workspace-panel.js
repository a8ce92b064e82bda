// The workspace panel: a drawer from a thin rail at the left edge with the recent and favourite pages, the
// last 21 days of work, notifications and the next alarms; a second mode shows the agent's timeline. The
// agent-activity feed runs here too: it polls the agent's record all the time and reloads the open page
// once the agent has finished writing. Agent records reach the DOM as text only.
import { api } from '../core/api.js';
import { bus } from '../core/bus.js';
import {
  activityAlarms, activityPage, activityState, alarmSource, dateLabel, moveFavorite, readNotifications, toggleFavorite,
} from '../core/activity.js';
import { h, icon, toast } from '../core/util.js';
import { checkExternalChange, readRecents, ws } from '../core/workspace.js';
import { modal } from '../dialogs/modal.js';
import { interfaceLanguage, t } from '../i18n/i18n.js';

export const mcpActions = {
  count_spaces: 'Contar Spaces', list_spaces: 'Listar Spaces', read_space: 'Ler Space', read_card: 'Ler bloco',
  list_documents: 'Listar documentos', read_document: 'Ler documento', search: 'Buscar', export_space: 'Exportar Space',
  create_space: 'Criar Space', import_space: 'Importar Space', edit_canvas: 'Editar canvas',
  canvas_schema: 'Consultar ferramentas', read_canvas_data: 'Ler dados do bloco', put_canvas_image: 'Adicionar imagem',
  create_card: 'Criar bloco', create_bookmark: 'Criar Bookmark', update_card: 'Editar bloco', create_topic: 'Criar tópico',
  update_document: 'Editar documento', export_workspace: 'Exportar workspace', restore_workspace: 'Restaurar workspace',
};
export const mcpStates = { running: 'Em andamento', done: 'Concluído', error: 'Falhou', rejected: 'Rejeitada',
  interrupted: 'Interrompido' };
export const mcpFields = { content: 'conteúdo', color: 'cor', border: 'borda', position: 'posição', size: 'tamanho',
  create: 'criar', update: 'editar', topic: 'inserir tópico', records: 'editar registros', format: 'copiar formato',
  arrange: 'distribuir', group: 'agrupar', ungroup: 'desagrupar', remove: 'remover do canvas', sync: 'sincronizar',
  lock: 'travar ou destravar', move: 'mover' };
export const mcpFailures = { stale_revision: 'O Space mudou. Releia antes de editar.',
  workspace_busy: 'Workspace em uso por outra gravação. Tente novamente.',
  workspace_access_blocked: 'Acesso MCP bloqueado neste workspace.', tool_error: 'A ferramenta devolveu um erro ao cliente.' };
export const mcpCounts = { spaces: ['Space', 'Spaces'], cards: ['bloco', 'blocos'], documents: ['documento', 'documentos'],
  hits: ['resultado', 'resultados'] };
export const mcpReasons = { required: 'campo obrigatório', wrong_type: 'tipo inválido', out_of_range: 'fora do limite',
  unknown_field: 'campo desconhecido' };
export const mcpTypes = { number: 'número', integer: 'inteiro', string: 'texto', boolean: 'booleano', object: 'objeto',
  array: 'lista', 'array with 1 to 60 items': 'lista de 1 a 60 itens', 'known field': 'campo da ferramenta' };
export const mcpBlockTypes = { note: 'Nota', text: 'Texto', title: 'Título', todo: 'Tarefa', quote: 'Citação',
  code: 'Código', board: 'Space', 'image-frame': 'Imagem', bookmark: 'Bookmark', divider: 'Divisor' };

const FULL_READ_MS = 60000;
const RECENT_END_MS = 2200;
const CADENCE = { following: 450, idle: 1300, hidden: 3000 };
const CLOSE_DELAY_MS = 260;
const TOPIC_PATH = /^topics\/(topic_[a-z0-9]{8})\.md$/;
const WEEKDAYS = ['Seg', 'Ter', 'Qua', 'Qui', 'Sex', 'Sáb', 'Dom'];
const label = (table, key) => (Object.hasOwn(table, key) ? table[key] : key);
const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

// ---- Pure parts ----

export function heatLevel(count) {
  if (!(count > 0)) return 0;
  if (count <= 2) return 1;
  if (count <= 6) return 2;
  if (count <= 14) return 3;
  return 4;
}

const pad2 = (n) => String(n).padStart(2, '0');
export const dayKey = (date) => `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
const noon = (date) => new Date(date.getFullYear(), date.getMonth(), date.getDate(), 12);

// The 21 days ending today, each at local noon so that stepping days never crosses into the wrong date.
export function recentDays(days, today = new Date(), count = 21) {
  const end = noon(today);
  const out = [];
  for (let i = count - 1; i >= 0; i -= 1) {
    const day = new Date(end.getFullYear(), end.getMonth(), end.getDate() - i, 12);
    const key = dayKey(day);
    out.push({ date: day, key, count: days[key] || 0, today: i === 0 });
  }
  return out;
}

// Row and column of a day of the year: Monday-first weeks.
export function heatCell(dayIndex, year) {
  const w = (new Date(year, 0, 1, 12).getDay() + 6) % 7;
  return { row: (dayIndex + w) % 7, column: Math.floor((dayIndex + w) / 7) };
}

// The recent-workspace picker's rows: the open root left out, every other path once, named by its last segment.
export function recentWorkspaces(recents, root) {
  const seen = new Set([root]);
  const rows = [];
  for (const path of recents) {
    if (typeof path !== 'string' || !path || seen.has(path)) continue;
    seen.add(path);
    rows.push({ path, name: path.split(/[/\\]/).filter(Boolean).pop() || path });
  }
  return rows;
}

const actions = (n) => `${n} ${n === 1 ? 'ação' : 'ações'}`;

// Points of a trend chart in a 100 × 100 box: period i of n at its middle, the peak 8 units below the top.
export function trendShape(counts) {
  const peak = Math.max(0, ...counts);
  const n = Math.max(1, counts.length);
  return { peak, points: counts.map((count, i) => ({ x: ((i + 0.5) * 100) / n, y: 92 - (84 * count) / Math.max(1, peak) })) };
}

const SVG = 'http://www.w3.org/2000/svg';
const svg = (tag, attributes) => {
  const el = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) el.setAttribute(key, value);
  return el;
};

// A trend of actions per period ({count, label, description, current}); the labels come from our own dates.
export function trendText(title, periods, peak) {
  const caption = peak > 0 ? `Pico de ${actions(peak)}` : 'Nenhuma ação';
  const first = periods[0]?.label ?? '';
  const last = periods.length > 1 ? periods[periods.length - 1].label : '';
  return { caption, first, last, label: `${title}, ${last ? `${first} a ${last}` : first}. ${caption}.` };
}

export function activityTrend(title, periods) {
  const { peak, points } = trendShape(periods.map((p) => p.count));
  const { caption, first, last, label: figureLabel } = trendText(title, periods, peak);
  const plot = h('div', { class: 'trend-plot' });
  if (peak > 0) {
    const chart = svg('svg', { viewBox: '0 0 100 100', preserveAspectRatio: 'none', 'aria-hidden': 'true' });
    const line = points.map((pt) => `${pt.x.toFixed(2)},${pt.y.toFixed(2)}`).join(' ');
    chart.append(svg('polygon', { class: 'trend-area', points: `0,100 ${line} 100,100` }),
      svg('polyline', { class: 'trend-line', points: line, 'vector-effect': 'non-scaling-stroke' }));
    plot.append(chart);
    const mark = periods.length === 1 ? 0 : periods.findIndex((p) => p.current);
    if (mark >= 0) {
      plot.append(h('span', { class: 'trend-dot', style: { left: `${points[mark].x}%`, top: `${points[mark].y}%` } }));
    }
  }
  plot.append(...periods.map((p, i) => h('span', { class: 'trend-slot', title: p.description,
    style: { left: `${(i * 100) / periods.length}%`, width: `${100 / periods.length}%` } })));
  return h('figure', { class: 'activity-trend', role: 'group', 'aria-label': figureLabel },
    h('figcaption', {}, h('span', {}, title), h('span', { class: 'muted' }, caption)), plot,
    h('div', { class: 'trend-labels' }, h('span', {}, first), h('span', {}, last)));
}

const isTopicUpdate = (e) => e?.tool === 'update_document' && e.status === 'done' && TOPIC_PATH.test(String(e.path ?? ''));
const mutationSignature = (events) => events.filter((e) => e?.write === true && e.status === 'done').map((e) => e.id).join(',');

// ---- The feed ----

export const feed = {
  events: [], cursor: null, feedRoot: null, lastFullRead: 0, lastMutation: null, refreshPending: false,
  pollTimer: null, mcpMode: false, running: false, following: false,
};
const hooks = { rendered: null, chip: null, dock: null, now: () => Date.now() };

function resetFeed(root) {
  Object.assign(feed, { events: [], cursor: null, feedRoot: root, lastFullRead: 0, lastMutation: null, refreshPending: false });
}

// Takes one snapshot; answers whether the cursor moved.
export function takeSnapshot(snapshot, full, now = Date.now()) {
  if (full) feed.lastFullRead = now;
  const cursor = snapshot?.cursor ?? null;
  const changed = Boolean(cursor) && cursor !== feed.cursor;
  feed.cursor = cursor;
  const events = Array.isArray(snapshot?.events) ? snapshot.events : [];
  const known = new Set(feed.events.filter((e) => e?.status === 'done').map((e) => e.id));
  if (!(full && known.size === 0)) {
    for (const event of events) {
      if (!isTopicUpdate(event) || known.has(event.id)) continue;
      bus.emit('topic:changed', { id: TOPIC_PATH.exec(event.path)[1] });
    }
  }
  feed.events = events;
  const signature = mutationSignature(events);
  if (signature && signature !== feed.lastMutation) feed.refreshPending = true;
  feed.lastMutation = signature;
  return changed;
}

// The agent program writes `ended` as integer milliseconds; older records carry a date text.
const endedAt = (event) => {
  const ended = event?.ended;
  if (typeof ended === 'number') return ended;
  return typeof ended === 'string' && ended ? Date.parse(ended) || Number(ended) : NaN;
};

const endedRecently = (event, now) => {
  const ended = endedAt(event);
  return Number.isFinite(ended) && now - ended < RECENT_END_MS;
};

// The wait before the next poll: fast while following the activity.
export function pollDelay({ events, changed = false, timelineShown = false, hidden = false, now }) {
  if (hidden) return CADENCE.hidden;
  const following = changed || timelineShown || events.some((e) => e?.status === 'running') ||
    endedRecently(events[events.length - 1], now);
  return following ? CADENCE.following : CADENCE.idle;
}

export function mcpStatus(now = Date.now()) {
  const last = feed.events[feed.events.length - 1];
  const active = feed.events.some((e) => e?.status === 'running');
  const recent = endedRecently(last, now);
  const text = active ? 'MCP em atividade' : last && ['error', 'rejected'].includes(last.status)
    ? 'Operação MCP falhou' : 'Operação MCP concluída';
  return { active, recent, shown: active || recent, text };
}

export function showMcpStatus() {
  const status = mcpStatus(hooks.now());
  hooks.dock?.setAttribute('data-mcp-active', String(status.active));
  if (hooks.chip) {
    hooks.chip.hidden = !status.shown;
    hooks.chip.textContent = status.text;
  }
  return status;
}

// The open page is compared with the disk after an agent write, and only a real comparison clears the flag.
async function refreshOpenPage() {
  if (!feed.refreshPending || !ws.board || ws.dirty || ws.saveState !== 'saved' || ws.syncedDraft) return;
  try {
    const { compared } = await checkExternalChange(true, { report: true });
    if (compared && !ws.dirty && ws.saveState === 'saved') feed.refreshPending = false;
  } catch {
    // The feed never disturbs the editor.
  }
}

export async function pollMcp() {
  clearTimeout(feed.pollTimer);
  feed.pollTimer = null;
  feed.running = true;
  let changed = false;
  try {
    if (ws.root && typeof api.mcpActivity === 'function') {
      if (ws.root !== feed.feedRoot) {
        resetFeed(ws.root);
        showMcpStatus();
        if (feed.mcpMode) hooks.rendered?.();
      }
      const root = ws.root;
      const full = hooks.now() - feed.lastFullRead > FULL_READ_MS;
      const snapshot = await api.mcpActivity(full ? undefined : feed.cursor ?? undefined);
      if (root === ws.root && snapshot) {
        changed = takeSnapshot(snapshot, full, hooks.now());
        if (changed || full) hooks.rendered?.();
      }
      showMcpStatus();
      await refreshOpenPage();
    }
  } catch {
    // A failed read changes nothing; the next poll tries again.
  } finally {
    feed.running = false;
    const delay = pollDelay({ events: feed.events, changed, timelineShown: feed.mcpMode && panel.open,
      hidden: globalThis.document?.visibilityState === 'hidden', now: hooks.now() });
    feed.following = delay === CADENCE.following;
    if (typeof api.mcpActivity === 'function') feed.pollTimer = setTimeout(pollMcp, delay);
  }
}

const durationText = (ms) => `${new Intl.NumberFormat('pt-BR', { style: 'unit', unit: 'millisecond',
  maximumFractionDigits: 2 }).format(ms)}`;
const timeText = (value) => {
  const date = new Date(value);
  return Number.isFinite(date.getTime()) ? date.toLocaleString(interfaceLanguage(), { dateStyle: 'short', timeStyle: 'medium' }) : '';
};

// One list item per agent record, newest first.
export function mcpRows(events = feed.events) {
  if (!events.length) return [h('p', { class: 'muted' }, 'Nenhuma atividade MCP neste workspace.')];
  return [...events].reverse().map((e) => {
    const lines = [];
    if (Number.isFinite(e.durationMs)) {
      lines.push(`No servidor ${durationText(e.durationMs)}${Number.isInteger(e.requestNumber) ? ` · Chamada ${e.requestNumber} da sessão` : ''}`);
    }
    const d = e.diagnostic;
    if (d && typeof d === 'object') {
      lines.push([d.field, label(mcpReasons, d.reason), d.expected ? `Esperado ${label(mcpTypes, d.expected)}` : '']
        .filter(Boolean).join(' · '));
    }
    if (e.failure && Object.hasOwn(mcpFailures, e.failure)) lines.push(mcpFailures[e.failure]);
    if (typeof e.query === 'string') lines.push(`Busca por “${e.query}”`);
    if (Number.isInteger(e.count) && Object.hasOwn(mcpCounts, e.countKind)) {
      lines.push(`${e.count} ${mcpCounts[e.countKind][e.count === 1 ? 0 : 1]}`);
    }
    if (e.firstHit) lines.push(`Primeiro resultado em ${e.firstHit}`);
    if (Array.isArray(e.fields) && e.fields.length) {
      lines.push(`${e.status === 'done' ? 'Campos gravados' : 'Campos solicitados'} · ${e.fields.map((f) => label(mcpFields, f)).join(', ')}`);
    }
    const path = typeof e.path === 'string' ? e.path : typeof e.space === 'string' ? e.space : null;
    const where = [e.title, e.target, path === null ? null : path || 'Meu canvas',
      [e.blockType ? label(mcpBlockTypes, e.blockType) : '', e.cardId].filter(Boolean).join(' · ')].filter(Boolean);
    return h('li', { class: 'mcp-event', dataset: { status: String(e.status ?? '') } },
      h('b', {}, label(mcpActions, e.tool)),
      h('small', {}, [e.write ? 'Gravação' : 'Leitura', mcpStates[e.status] ?? '', e.client || 'MCP'].filter(Boolean).join(' · ')),
      h('small', { class: 'muted' }, timeText(e.started)),
      ...where.map((text) => h('span', { title: text === path ? path : undefined }, String(text))),
      ...lines.map((text) => h('small', {}, text)));
  });
}

// ---- The drawer ----

const panel = { open: false, keyboard: false, closeTimer: 0, frame: 0, dock: null, drawer: null, rail: null, callbacks: {},
  favoriteDrag: null, favoriteDrop: null, picker: null, leave: null };

function clearDropMark() {
  panel.favoriteDrop?.row.classList.remove('drop-before', 'drop-after');
  panel.favoriteDrop = null;
}

function scheduleRender() {
  if (panel.frame || typeof requestAnimationFrame !== 'function') return;
  panel.frame = requestAnimationFrame(() => {
    panel.frame = 0;
    render();
  });
}

function unread() {
  return activityState.notifications.filter((n) => !n.read).length;
}

function openDrawer(keyboard = false) {
  clearTimeout(panel.closeTimer);
  if (ws.syncedDraft) return;
  panel.keyboard = panel.keyboard || keyboard;
  if (panel.open) return;
  panel.open = true;
  panel.dock.dataset.open = 'true';
  panel.drawer.inert = false;
  panel.drawer.removeAttribute('aria-hidden');
  render();
}

function closeDrawer() {
  clearTimeout(panel.closeTimer);
  if (!panel.open) return;
  panel.open = false;
  panel.keyboard = false;
  panel.favoriteDrag = null;
  panel.dock.dataset.open = 'false';
  panel.drawer.inert = true;
  panel.drawer.setAttribute('aria-hidden', 'true');
}

function openPageOf(page, cardId) {
  closeDrawer();
  Promise.resolve(panel.callbacks.openPage?.(page, cardId)).catch((error) => toast(errorText(error), 'error'));
}

function pageRow(page, { favorites = false, list = [] } = {}) {
  const title = page.title || 'Meu canvas';
  const on = activityState.favorites.includes(page.id);
  const current = ws.board?.id === page.id;
  const row = h('li', { class: 'activity-page-row', dataset: { id: page.id } });
  const open = h('button', { type: 'button', class: 'activity-page', 'aria-current': current ? 'page' : undefined,
    dataset: { focus: `page:${favorites ? 'f' : 'r'}:${page.id}` }, onClick: () => openPageOf(page) }, title);
  const star = h('button', { type: 'button', class: 'icon-btn activity-star', 'aria-pressed': String(on),
    title: on ? t('Remover dos favoritos') : t('Favoritar página'),
    'aria-label': `${on ? 'Remover dos favoritos' : 'Favoritar'} ${title}`,
    html: icon('star', 15), onClick: () => toggleFavorite(page.id) });
  row.append(open, star);
  if (favorites && list.length > 1) {
    const handle = h('button', { type: 'button', class: 'icon-btn activity-move', 'aria-label': `Mover ${title}`,
      title: 'Arraste ou use as setas para mover', html: icon('more', 15), dataset: { focus: `move:${page.id}` } });
    handle.addEventListener('keydown', (event) => {
      const i = list.findIndex((p) => p.id === page.id);
      if (event.key === 'ArrowUp' && i > 0) moveFavorite(page.id, list[i - 1].id, false);
      else if (event.key === 'ArrowDown' && i < list.length - 1) moveFavorite(page.id, list[i + 1].id, true);
      else return;
      event.preventDefault();
      event.stopPropagation();
    });
    row.append(handle);
    row.draggable = true;
    // A drag starts on the row itself, never from its buttons.
    row.addEventListener('pointerdown', (event) => {
      row.draggable = !event.target?.closest?.('button');
    });
    row.addEventListener('dragstart', (event) => {
      panel.favoriteDrag = { id: page.id, row };
      event.dataTransfer.setData('application/x-vusk-favorite', page.id);
      row.classList.add('dragging');
    });
    row.addEventListener('dragend', (event) => {
      panel.favoriteDrag = null;
      clearDropMark();
      render();
      panel.leave?.({ relatedTarget: document.elementFromPoint?.(event.clientX, event.clientY) ?? null });
    });
  }
  return row;
}

function alarmRow(entry, { notification = false, onChoose } = {}) {
  const bold = notification && !entry.read;
  return h('li', {}, h('button', { type: 'button', class: `activity-alarm${bold ? ' unread' : ''}`, onClick: () => {
    if (notification) readNotifications(entry.key);
    onChoose?.();
    const page = alarmSource(entry.cardId) ?? activityPage(entry.pageId);
    if (!page) {
      toast('A página de origem não está disponível.', 'error');
      return;
    }
    openPageOf(page, entry.cardId);
  } }, h('span', { html: icon(entry.audible ? 'bell' : 'clock', 15) }),
  bold ? h('span', { class: 'unread-dot', title: 'Não lida' }) : null,
  h('span', { class: 'activity-alarm-label' }, String(entry.label ?? '')),
  h('small', {}, `${dateLabel(entry.at, entry.dateOnly)} · ${entry.pageTitle ?? ''}`)));
}

function section(title, body, action) {
  return h('section', { class: 'activity-section' }, h('div', { class: 'activity-section-head' }, h('h3', {}, title), action ?? null),
    body);
}

const list = (rows, empty) => (rows.length ? h('ul', {}, ...rows) : h('p', { class: 'muted small' }, empty));

function listDialog(kind) {
  const notifications = kind === 'notifications';
  const dialog = modal({ title: notifications ? t('Notificações') : 'Próximos alarmes e lembretes', className: 'activity-list',
    onClose: () => {
      off();
      panel.rail?.focus();
    } });
  const mark = notifications ? h('button', { type: 'button', onClick: () => readNotifications() }, 'Marcar todas como lidas') : null;
  const body = h('div');
  const fill = () => {
    if (mark) mark.disabled = unread() === 0;
    const entries = notifications ? activityState.notifications : activityAlarms();
    body.replaceChildren(list(entries.map((e) => alarmRow(e, { notification: notifications, onChoose: () => dialog.close() })),
      notifications ? 'Nenhuma notificação.' : 'Nenhum alarme ou lembrete agendado.'));
  };
  const off = bus.on('activity:changed', fill);
  dialog.body.append(...[mark, body].filter(Boolean));
  fill();
  (mark && !mark.disabled ? mark : dialog.el.querySelector('.modal-close'))?.focus();
  return dialog;
}

function heatDialog() {
  const dialog = modal({ title: 'Histórico de atividade', wide: true, trapFocus: true, className: 'activity-heat',
    onClose: () => panel.rail?.focus() });
  const now = new Date();
  const years = [...new Set([now.getFullYear(), ...Object.keys(activityState.days).map((k) => Number(k.slice(0, 4)))])]
    .sort((a, b) => b - a);
  const select = h('select', { 'aria-label': 'Ano' }, ...years.map((y) => h('option', { value: String(y) }, String(y))));
  const grid = h('div', { class: 'heat-year' });
  const totals = h('p');
  const trend = h('div');
  const fill = () => {
    const year = Number(select.value);
    const last = year === now.getFullYear() ? noon(now) : new Date(year, 11, 31, 12);
    const cells = [];
    let total = 0;
    let active = 0;
    for (let i = 0; ; i += 1) {
      const day = new Date(year, 0, 1 + i, 12);
      if (day > last) break;
      const count = activityState.days[dayKey(day)] || 0;
      total += count;
      if (count) active += 1;
      const { row, column } = heatCell(i, year);
      cells.push(h('span', { class: 'heat-cell', dataset: { level: String(heatLevel(count)) },
        style: { gridRow: String(row + 2), gridColumn: String(column + 2) },
        title: `${day.toLocaleDateString(interfaceLanguage(), { dateStyle: 'long' })} · ${count} ${count === 1 ? 'ação' : 'ações'}` }));
    }
    const months = [];
    for (let m = 0; m < 12 && new Date(year, m, 1, 12) <= last; m += 1) {
      const first = new Date(year, m, 1, 12);
      const index = Math.round((first - new Date(year, 0, 1, 12)) / 86400000);
      const end = new Date(year, m + 1, 0, 12);
      let count = 0;
      for (let d = 1; d <= end.getDate(); d += 1) count += activityState.days[dayKey(new Date(year, m, d, 12))] || 0;
      months.push({ first, column: heatCell(index, year).column, count });
    }
    const monthName = (date, style) => date.toLocaleDateString(interfaceLanguage(), { month: style });
    grid.replaceChildren(...months.map((m) => h('span', { class: 'heat-month', style: { gridRow: '1', gridColumn: String(m.column + 2) } },
      monthName(m.first, 'short'))),
    ...WEEKDAYS.map((d, i) => h('span', { class: 'heat-weekday', style: { gridRow: String(i + 2), gridColumn: '1' } }, d)),
    ...cells);
    const thisMonth = year === now.getFullYear() ? now.getMonth() : -1;
    trend.replaceChildren(activityTrend('Ações por mês', months.map((m, i) => ({ count: m.count, label: monthName(m.first, 'short'),
      description: `${monthName(m.first, 'long')} de ${year} · ${actions(m.count)}`, current: i === thisMonth }))));
    totals.textContent = `${total} ${total === 1 ? 'ação em' : 'ações em'} ${active} ${active === 1 ? 'dia ativo' : 'dias ativos'}`;
    // This year's grid ends today: show that end, not January.
    grid.scrollLeft = year === now.getFullYear() ? grid.scrollWidth : 0;
  };
  select.addEventListener('change', fill);
  dialog.body.append(h('label', {}, 'Ano ', select), grid, totals,
    h('p', { class: 'muted small' }, 'Cada ação é uma abertura de página ou uma edição no canvas.'),
    h('div', { class: 'heat-legend' }, 'Menos', ...[0, 1, 2, 3, 4].map((l) => h('span', { class: 'heat-cell', dataset: { level: String(l) } })), t('Mais')),
    trend);
  fill();
  return dialog;
}

function recentHeat() {
  const days = recentDays(activityState.days);
  const describe = (d) => `${d.date.toLocaleDateString(interfaceLanguage(), { dateStyle: 'long' })} · ${actions(d.count)}`;
  return h('div', {}, h('div', { class: 'activity-heat-row', role: 'group', 'aria-label': 'Atividade nos últimos 21 dias' },
    ...days.slice(0, 7).map((d) => h('span', { class: 'heat-weekday' }, WEEKDAYS[(d.date.getDay() + 6) % 7])),
    ...days.map((d) => h('span', { class: `heat-cell${d.today ? ' current' : ''}`, dataset: { level: String(heatLevel(d.count)) },
      title: describe(d) }))),
  activityTrend('Ações por dia', days.map((d) => ({ count: d.count, label: `${pad2(d.date.getDate())}/${pad2(d.date.getMonth() + 1)}`,
    description: describe(d), current: d.today }))));
}

const runAction = (action) => Promise.resolve().then(action).catch((error) => toast(errorText(error), 'error'));

// The recent-workspace picker (desktop only); kept across renders so that an open list stays open.
function workspacePicker() {
  const ways = panel.callbacks.workspaces;
  if (!ways) return null;
  if (!panel.picker) {
    const rows = h('ul', { class: 'activity-workspaces-list' });
    const summary = h('summary', { dataset: { focus: 'workspaces' } });
    const picker = h('details', { class: 'activity-workspaces' }, summary, rows,
      h('div', { class: 'activity-workspaces-actions' },
        h('button', { type: 'button', class: 'link-btn', onClick: () => runAction(ways.create) }, t('Novo workspace…')),
        h('button', { type: 'button', class: 'link-btn', onClick: () => runAction(ways.pick) }, t('Abrir pasta…'))));
    picker.addEventListener('toggle', () => {
      if (!picker.open) return;
      runAction(async () => {
        const { recents } = await readRecents();
        rows.replaceChildren(...recentWorkspaces(recents, ws.root).map(({ path, name }) => h('li', {},
          h('button', { type: 'button', class: 'activity-workspace', title: path, onClick: () => runAction(() => ways.open(path)) }, name))));
      });
    });
    panel.picker = { picker, summary };
  }
  panel.picker.summary.textContent = ws.settings?.name || t('Workspace');
  panel.picker.summary.title = ws.root ?? '';
  return panel.picker.picker;
}

export function render() {
  if (!panel.dock) return;
  const count = unread();
  panel.dock.dataset.unread = String(count > 0);
  panel.rail.title = count ? `${t('Painel do workspace')} · ${count} não lidas` : t('Painel do workspace');
  if (!panel.open || panel.favoriteDrag) return;
  const focused = panel.drawer.contains(document.activeElement) ? document.activeElement?.dataset?.focus : null;
  const favoritesScroll = panel.drawer.querySelector('.activity-favorites')?.scrollTop ?? 0;
  const feedOn = typeof api.mcpActivity === 'function';
  const mode = feedOn ? h('button', { type: 'button', class: 'activity-mode',
    'aria-label': feed.mcpMode ? 'Voltar ao painel do workspace' : 'Ver atividade do MCP', dataset: { focus: 'mode' },
    onClick: () => {
      feed.mcpMode = !feed.mcpMode;
      render();
      panel.drawer.scrollTop = 0;
    } }, feed.mcpMode ? 'Workspace' : 'MCP') : null;
  if (feed.mcpMode && feedOn) {
    panel.drawer.replaceChildren(h('div', { class: 'activity-head' }, h('h2', {}, 'Atividade MCP'), mode),
      h('ol', { class: 'mcp-timeline' }, ...mcpRows()));
    return;
  }
  const openPage = ws.board ? activityPage(ws.board.id) : null;
  const head = h('div', { class: 'activity-head' }, h('h2', {}, ws.board?.title || t('Painel do workspace')));
  if (ws.board && panel.callbacks.renameSpace) {
    head.append(h('button', { type: 'button', class: 'icon-btn', title: t('Renomear Space'), 'aria-label': t('Renomear Space'),
      html: icon('text', 15), dataset: { focus: 'rename' }, onClick: async (event) => {
        const button = event.currentTarget;
        await panel.callbacks.renameSpace();
        button.focus();
      } }));
  }
  if (openPage) {
    const on = activityState.favorites.includes(openPage.id);
    head.append(h('button', { type: 'button', class: 'icon-btn activity-star', 'aria-pressed': String(on), html: icon('star', 15),
      'aria-label': on ? 'Desfavoritar página atual' : 'Favoritar página atual', dataset: { focus: 'star' },
      onClick: () => toggleFavorite(openPage.id) }));
  }
  if (mode) head.append(mode);
  const recent = activityState.recent.map(activityPage).filter(Boolean).slice(0, 5);
  const favorites = activityState.favorites.map(activityPage).filter(Boolean);
  const favoriteList = list(favorites.map((p) => pageRow(p, { favorites: true, list: favorites })), 'Nenhuma página favoritada.');
  favoriteList.classList?.add('activity-favorites');
  // The drop mark goes before the first other row whose middle lies below the pointer, else after the last row.
  const markDrop = (clientY) => {
    const rows = [...favoriteList.querySelectorAll('li')].filter((row) => row.dataset.id !== panel.favoriteDrag?.id);
    const below = rows.find((row) => {
      const r = row.getBoundingClientRect();
      return r.top + r.height / 2 > clientY;
    });
    const drop = below ? { row: below, after: false } : rows.length ? { row: rows[rows.length - 1], after: true } : null;
    clearDropMark();
    panel.favoriteDrop = drop;
    drop?.row.classList.add(drop.after ? 'drop-after' : 'drop-before');
    return drop;
  };
  favoriteList.addEventListener?.('dragover', (event) => {
    if (!panel.favoriteDrag) return;
    event.preventDefault();
    markDrop(event.clientY);
  });
  favoriteList.addEventListener?.('dragleave', (event) => {
    if (!favoriteList.contains(event.relatedTarget)) clearDropMark();
  });
  favoriteList.addEventListener?.('drop', (event) => {
    event.preventDefault();
    const id = event.dataTransfer.getData('application/x-vusk-favorite');
    const drop = panel.favoriteDrag ? markDrop(event.clientY) : null;
    clearDropMark();
    panel.favoriteDrag = null;
    if (id && drop) moveFavorite(id, drop.row.dataset.id, drop.after);
    render();
  });
  const notes = activityState.notifications;
  const alarms = activityAlarms();
  const n = unread();
  panel.drawer.replaceChildren(head, workspacePicker() ?? '',
    section('Recentes', list(recent.map((p) => pageRow(p)), 'Nenhuma página visitada.')),
    section('Favoritas', favoriteList),
    section('Últimos 21 dias', recentHeat(), h('button', { type: 'button', class: 'link-btn', onClick: () => {
      closeDrawer();
      heatDialog();
    } }, 'Ver heatmap')),
    section(t('Notificações'), list(notes.slice(0, 2).map((e) => alarmRow(e, { notification: true })), 'Nenhuma notificação.'),
      h('button', { type: 'button', class: 'link-btn', onClick: () => listDialog('notifications') }, n ? `Ver todas (${n})` : 'Ver todas')),
    section('Próximos alarmes', list(alarms.slice(0, 3).map((e) => alarmRow(e)), 'Nenhum alarme ou lembrete agendado.'),
      alarms.length > 3 ? h('button', { type: 'button', class: 'link-btn', onClick: () => listDialog('alarms') }, 'Ver todos') : null));
  const favoritesBox = panel.drawer.querySelector('.activity-favorites');
  if (favoritesBox) favoritesBox.scrollTop = favoritesScroll;
  if (focused && !document.querySelector('.modal-back')) {
    const control = panel.drawer.querySelector(`[data-focus="${CSS.escape(focused)}"]`);
    control?.focus();
    if (panel.keyboard && focused.startsWith('move:')) control?.scrollIntoView?.({ block: 'nearest' });
  }
}

export function initWorkspacePanel(toolbar, callbacks = {}) {
  const dock = document.getElementById('activity-dock');
  if (!dock || panel.dock) return;
  panel.callbacks = callbacks;
  panel.dock = dock;
  hooks.dock = dock;
  panel.rail = h('button', { type: 'button', class: 'activity-rail', 'aria-label': t('Painel do workspace'), title: t('Painel do workspace') },
    h('span', { class: 'activity-grip' }));
  panel.drawer = h('div', { class: 'activity-drawer', 'aria-hidden': 'true' });
  panel.drawer.inert = true;
  const chip = h('div', { class: 'mcp-chip', role: 'status', hidden: true });
  hooks.chip = chip;
  hooks.rendered = scheduleRender;
  dock.dataset.open = 'false';
  dock.replaceChildren(panel.rail, panel.drawer);
  document.body.append(chip);

  const inside = (node) => dock.contains(node) || toolbar?.contains?.(node);
  const modalOpen = () => Boolean(document.querySelector('.modal-back'));
  panel.rail.addEventListener('pointerenter', (event) => {
    if (event.pointerType === 'mouse' && !modalOpen()) openDrawer();
  });
  panel.rail.addEventListener('click', (event) => {
    if (event.detail === 0 || event.pointerType === 'touch') {
      if (panel.open) closeDrawer();
      else openDrawer(event.detail === 0);
    } else openDrawer();
  });
  const leave = (event) => {
    if (inside(event.relatedTarget) || panel.keyboard || panel.favoriteDrag || modalOpen()) return;
    clearTimeout(panel.closeTimer);
    panel.closeTimer = setTimeout(closeDrawer, CLOSE_DELAY_MS);
  };
  panel.leave = leave;
  dock.addEventListener('pointerleave', leave);
  toolbar?.addEventListener?.('pointerleave', leave);
  const back = () => clearTimeout(panel.closeTimer);
  dock.addEventListener('pointerenter', back);
  toolbar?.addEventListener?.('pointerenter', back);
  document.addEventListener('pointerdown', (event) => {
    if (panel.open && !inside(event.target) && !event.target?.closest?.('.modal-back')) closeDrawer();
  }, true);
  document.addEventListener('keydown', (event) => {
    if (!panel.open || event.key !== 'Escape' || modalOpen()) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    closeDrawer();
    panel.rail.focus();
  }, true);
  dock.addEventListener('keydown', (event) => {
    if ((event.key === 'Enter' || event.key === ' ') && event.target?.closest?.('button, summary')) event.stopPropagation();
    if (panel.open) panel.keyboard = true;
  });
  dock.addEventListener('focusout', (event) => {
    if (panel.keyboard && !dock.contains(event.relatedTarget)) closeDrawer();
  });
  bus.on('activity:changed', scheduleRender);
  bus.on('settings:changed', scheduleRender);
  bus.on('synced:editing', (draft) => {
    if (draft) closeDrawer();
    panel.rail.disabled = Boolean(draft);
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && feed.pollTimer) pollMcp();
  });
  render();
  if (typeof api.mcpActivity === 'function') pollMcp();
}

// Tests drive the feed with their own clock.
export function setFeedClockForTests(now) {
  hooks.now = now;
}
