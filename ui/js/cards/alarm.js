// The alarm card: a title, an icon, and a date and/or time at which the activity record rings it.
import { api } from '../core/api.js';
import { alarmDate, dateLabel } from '../core/activity.js';
import { h, icon } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { boardIconGlyph, openIconPicker } from '../dialogs/board-dialogs.js';
import { modal } from '../dialogs/modal.js';
import { interfaceLanguage, t } from '../i18n/i18n.js';

const { ws } = workspace;
const CLICK_SLOP = 4;
const pad2 = (n) => String(n).padStart(2, '0');
const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;
const CLOCK = /^(\d{2}):(\d{2})$/;

const localDay = (date) => `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
const localClock = (date) => `${pad2(date.getHours())}:${pad2(date.getMinutes())}`;

// The next ring as a UTC ISO instant: '' for no schedule, null when the asked date or time gives no instant.
// A time alone rings today, or tomorrow once that time has passed; a date alone at the start of the day.
export function alarmDeadline({ useDay, day, useClock, clock }, now = new Date()) {
  if (!useDay && !useClock) return '';
  const c = useClock ? CLOCK.exec(String(clock ?? '')) : ['', '00', '00'];
  if (!c || Number(c[1]) > 23 || Number(c[2]) > 59) return null;
  let at;
  if (useDay) {
    const d = DAY.exec(String(day ?? ''));
    if (!d) return null;
    at = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]), Number(c[1]), Number(c[2]));
    if (at.getDate() !== Number(d[3]) || at.getMonth() !== Number(d[2]) - 1) return null;
  } else {
    at = new Date(now.getFullYear(), now.getMonth(), now.getDate(), Number(c[1]), Number(c[2]));
    if (at.getTime() <= now.getTime()) at = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, Number(c[1]), Number(c[2]));
  }
  return Number.isFinite(at.getTime()) ? at.toISOString() : null;
}

// The day and clock the editor starts from.
export function alarmFields(card) {
  const p = card.props || {};
  if (p.alarmDay || p.alarmClock) return { day: p.alarmDay || '', clock: p.alarmClock || '' };
  const at = alarmDate(card);
  if (!Number.isFinite(at)) return { day: '', clock: '' };
  const date = new Date(at);
  return { day: localDay(date), clock: localClock(date) };
}

export function alarmTimeText(card) {
  const at = alarmDate(card);
  if (!Number.isFinite(at)) return 'Definir data ou hora';
  const p = card.props || {};
  if (p.alarmClock && !p.alarmDay) return p.alarmClock;
  return dateLabel(at, Boolean(p.alarmDay) && !p.alarmClock);
}

function liveCard(ctx, card) {
  if (ctx?.isActive && !ctx.isActive()) return null;
  return workspace.findCard(card.id);
}

function setProp(props, key, value) {
  if (value) props[key] = value;
  else delete props[key];
}

export function openAlarmEditor(card, anchor = null) {
  const p = card.props || {};
  const never = !Number.isFinite(alarmDate(card)) && p.alarmSchedule !== 'none';
  const start = alarmFields(card);
  const dialog = modal({ title: 'Alarme ou lembrete', className: 'alarm-editor', onClose: () => anchor?.focus?.() });
  const title = h('input', { type: 'text', maxlength: '120', placeholder: 'Ex. Revisar o planejamento', 'aria-label': 'Título' });
  title.value = card.body ?? '';
  const useDay = h('input', { type: 'checkbox' });
  const useClock = h('input', { type: 'checkbox' });
  useDay.checked = never || Boolean(start.day);
  useClock.checked = never || Boolean(start.clock);
  const day = h('input', { type: 'date', 'aria-label': 'Data', lang: interfaceLanguage() });
  day.value = start.day || localDay(new Date());
  const clock = h('input', { type: 'time', 'aria-label': 'Hora', lang: interfaceLanguage() });
  clock.value = start.clock;
  const hint = h('p', { class: 'alarm-hint muted small', role: 'status' });
  const mode = h('select', { 'aria-label': 'Tipo' }, h('option', { value: 'alarm' }, 'Alarme com som'),
    h('option', { value: 'reminder' }, 'Lembrete silencioso'));
  mode.value = p.alarmMode === 'reminder' ? 'reminder' : 'alarm';
  const refresh = () => {
    day.disabled = !useDay.checked;
    clock.disabled = !useClock.checked;
    hint.textContent = useDay.checked && !useClock.checked ? 'O aviso dispara no início do dia escolhido.'
      : !useDay.checked && useClock.checked ? 'O aviso dispara uma vez na próxima ocorrência da hora escolhida.'
        : !useDay.checked && !useClock.checked ? 'Sem agendamento.' : '';
  };
  useDay.addEventListener('change', refresh);
  useClock.addEventListener('change', refresh);
  refresh();
  const save = () => {
    const live = workspace.findCard(card.id);
    if (!live) {
      dialog.close();
      return;
    }
    const wanted = { day: useDay.checked ? day.value : '', clock: useClock.checked ? clock.value : '' };
    const kept = wanted.day === start.day && wanted.clock === start.clock && Number.isFinite(alarmDate(live));
    const at = kept ? live.props.alarmAt : alarmDeadline({ useDay: useDay.checked, day: day.value, useClock: useClock.checked,
      clock: clock.value });
    if (at === null) {
      hint.textContent = 'Confira a data e a hora informadas.';
      return;
    }
    live.body = title.value.trim();
    const props = { ...live.props };
    setProp(props, 'alarmMode', mode.value);
    setProp(props, 'alarmAt', at);
    setProp(props, 'alarmDay', wanted.day);
    setProp(props, 'alarmClock', wanted.clock);
    setProp(props, 'alarmSchedule', at ? '' : 'none');
    live.props = props;
    workspace.commit(at ? 'agendar alarme ou lembrete' : 'desativar alarme ou lembrete');
    dialog.close();
  };
  const form = h('form', { class: 'alarm-form' },
    h('label', {}, 'Título', title),
    h('label', {}, useDay, ' Usar data'), day,
    h('label', {}, useClock, ' Usar hora'), clock,
    hint,
    h('label', {}, 'Tipo', mode),
    h('div', { class: 'modal-actions' }, h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar')),
      h('button', { type: 'submit', class: 'primary' }, t('Salvar'))));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    save();
  });
  dialog.body.append(form);
  setTimeout(() => title.focus(), 0);
  return dialog;
}

function editAlarmIcon(card, ctx, anchor) {
  const p = card.props || {};
  const current = p.alarmImage ? { iconImage: p.alarmImage } : p.alarmEmoji ? { iconEmoji: p.alarmEmoji } : null;
  openIconPicker({
    title: 'Ícone do alarme', fallback: 'bell',
    target: { path: ctx?.boardPath ?? ws.path, title: card.body || 'Sem título', icon: current },
    onClose: () => anchor?.focus?.(),
    onSave: (choice) => workspace.trackBoardTask((async () => {
      const image = choice.file ? await api.putMedia(choice.file, 'png') : '';
      const live = workspace.findCard(card.id);
      if (!live) return;
      const props = { ...live.props };
      setProp(props, 'alarmImage', image);
      setProp(props, 'alarmEmoji', choice.emoji || '');
      live.props = props;
      workspace.commit('alterar ícone do alarme');
    })()),
  });
}

export function alarmCard(el, card, ctx) {
  let down = null;
  const current = () => ctx?.card ?? card;
  const readOnly = () => Boolean(ctx?.readOnly);
  const openEditor = (anchor) => {
    if (readOnly() || ws.objectBusy) return;
    const live = liveCard(ctx, current());
    if (live) openAlarmEditor(live, anchor);
  };
  const paint = () => {
    const c = current();
    const p = c.props || {};
    const iconTarget = { path: ctx?.boardPath ?? ws.path,
      icon: p.alarmImage ? { iconImage: p.alarmImage } : p.alarmEmoji ? { iconEmoji: p.alarmEmoji } : null };
    const has = Boolean(iconTarget.icon);
    const iconButton = h('button', { type: 'button', class: 'alarm-icon', disabled: readOnly(),
      title: has ? 'Alterar ícone do alarme' : 'Adicionar ícone ao alarme',
      'aria-label': has ? 'Alterar ícone do alarme' : 'Adicionar ícone ao alarme' },
    has ? boardIconGlyph(iconTarget, 'bell') : h('span', { html: icon('bell', 20) }));
    iconButton.addEventListener('click', (event) => {
      event.stopPropagation();
      if (readOnly() || ws.objectBusy) return;
      const live = liveCard(ctx, current());
      if (live) editAlarmIcon(live, ctx, iconButton);
    });
    const time = h('button', { type: 'button', class: 'alarm-time', disabled: readOnly() }, alarmTimeText(c));
    time.addEventListener('click', (event) => {
      event.stopPropagation();
      openEditor(time);
    });
    el.replaceChildren(h('div', { class: 'alarm-card', dataset: { mode: p.alarmMode === 'reminder' ? 'reminder' : 'alarm' } },
      iconButton,
      h('div', { class: 'alarm-text' }, h('small', { class: 'alarm-kind' }, p.alarmMode === 'reminder' ? 'Lembrete' : 'Alarme'),
        h('b', { class: 'alarm-title' }, String(c.body ?? '').trim() || 'Sem título'), time)));
  };
  el.addEventListener('pointerdown', (event) => {
    down = event.button === 0 ? { x: event.clientX, y: event.clientY } : null;
  });
  el.addEventListener('click', (event) => {
    const start = down;
    down = null;
    if (!start || event.button !== 0 || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target?.closest?.('button')) return;
    if (ctx?.isSelectTool && !ctx.isSelectTool()) return;
    if (Math.hypot(event.clientX - start.x, event.clientY - start.y) >= CLICK_SLOP) return;
    openEditor(null);
  });
  paint();
  return { update: paint };
}
