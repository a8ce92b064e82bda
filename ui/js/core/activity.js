// The activity record of the workspace: recent and favourite pages, work per day and delivered alarms,
// kept in memory and written whole to .vusk/activity.json; the index of alarm cards of all pages and the
// tick that delivers due alarms (toast, notification, native signal or the page's own tones).
import { api } from './api.js';
import { bus } from './bus.js';
import { provideFavorites } from './favorites.js';
import { isSyncedPath } from './groups.js';
import { interfaceLanguage } from '../i18n/i18n.js';
import { toast } from './util.js';
import { listBoards, log, ws } from './workspace.js';

export const ACTIVITY_FILE = '.vusk/activity.json';
const BAD_COPY = '.vusk/activity.json.bad';
export const RECENT_LIMIT = 30;
export const TICK_MS = 30000;
const MIN_WAKE_MS = 5;
const WAKE_SLACK_MS = 100;
const TOAST_MS = 8000;
const DAY_KEY = /^\d{4}-\d{2}-\d{2}$/;
const TONES = [660, 880, 660];

export const activityState = { recent: [], favorites: [], days: {}, notifications: [] };

const index = new Map();
const state = {
  ready: false, sequence: 0, lastOpened: '', lastTickDay: '', timer: null, wake: null, started: Date.now(),
  audio: null, pending: null, inFlight: null, badCopy: false, listening: false,
};

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));
const pad2 = (n) => String(n).padStart(2, '0');
export const localDate = (ms = Date.now()) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
};

// ---- The record ----

function idList(value) {
  if (!Array.isArray(value)) return [];
  return [...new Set(value.filter((id) => typeof id === 'string' && id !== ''))];
}

// What a stored record may hold: unknown or broken parts are dropped, nothing is cut.
export function sanitizeRecord(raw) {
  const record = { recent: [], favorites: [], days: {}, notifications: [] };
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return record;
  record.recent = idList(raw.recent);
  record.favorites = idList(raw.favorites);
  if (raw.days && typeof raw.days === 'object' && !Array.isArray(raw.days)) {
    for (const [day, count] of Object.entries(raw.days)) {
      if (DAY_KEY.test(day) && Number.isSafeInteger(count) && count > 0) record.days[day] = count;
    }
  }
  if (Array.isArray(raw.notifications)) {
    record.notifications = raw.notifications.filter((n) => n && typeof n.key === 'string' &&
      typeof n.label === 'string' && typeof n.at === 'number' && Number.isFinite(n.at));
  }
  return record;
}

function replaceRecord(record) {
  activityState.recent = record.recent;
  activityState.favorites = record.favorites;
  activityState.days = record.days;
  activityState.notifications = record.notifications;
}

// The file's reading alone, so it can start before the record is needed: its text, nothing for no file,
// or the error of the look or of the read.
async function readActivityFile() {
  let stat;
  try {
    stat = await api.stat(ACTIVITY_FILE);
  } catch (statError) {
    return { statError };
  }
  if (!stat) return {};
  try {
    return { text: await api.readText(ACTIVITY_FILE) };
  } catch (readError) {
    return { readError };
  }
}

let ahead = null;

// Starts reading the open workspace's record; the next start-up of the record takes it if the folder is the same.
export function readActivityAhead() {
  ahead = { root: ws.root, reading: readActivityFile() };
}

export async function loadActivity(reading = readActivityFile()) {
  state.badCopy = false;
  const { text, statError, readError } = await reading;
  if (statError) log('warn', `Falha ao ler atividade: ${errorText(statError)}`);
  if (text === undefined && !readError) {
    replaceRecord(sanitizeRecord(null));
    return;
  }
  try {
    if (readError) throw readError;
    replaceRecord(sanitizeRecord(JSON.parse(text)));
  } catch (error) {
    // The next save would overwrite years of counts: keep the unreadable file aside first.
    log('warn', `Falha ao ler atividade: ${errorText(error)}`);
    replaceRecord(sanitizeRecord(null));
    state.badCopy = true;
  }
}

// One write in flight and at most one waiting, always the latest record.
function save() {
  state.pending = JSON.stringify(activityState);
  if (state.inFlight) return;
  state.inFlight = (async () => {
    while (state.pending !== null) {
      const text = state.pending;
      state.pending = null;
      if (state.badCopy) {
        state.badCopy = false;
        try {
          await api.copyFile(ACTIVITY_FILE, BAD_COPY);
        } catch (error) {
          log('error', `Falha ao guardar atividade ilegível: ${errorText(error)}`);
        }
      }
      try {
        await api.writeText(ACTIVITY_FILE, text);
      } catch (error) {
        log('error', `Falha ao salvar atividade: ${errorText(error)}`);
      }
    }
    state.inFlight = null;
  })();
}

export function flushActivity() {
  return state.inFlight ? state.inFlight.then(() => flushActivity()) : Promise.resolve();
}

const changed = () => bus.emit('activity:changed');

function recordDay() {
  const today = localDate();
  activityState.days[today] = (activityState.days[today] || 0) + 1;
  save();
}

// ---- Favourites and notifications ----

export const isFavorite = (id) => activityState.favorites.includes(id);

export function toggleFavorite(id) {
  if (typeof id !== 'string' || !id) return;
  const list = activityState.favorites;
  activityState.favorites = list.includes(id) ? list.filter((x) => x !== id) : [id, ...list];
  save();
  changed();
}

export function moveFavorite(id, target, after = false) {
  const list = activityState.favorites;
  if (id === target || !list.includes(id) || !list.includes(target)) return;
  const rest = list.filter((x) => x !== id);
  const at = rest.indexOf(target) + (after ? 1 : 0);
  const next = [...rest.slice(0, at), id, ...rest.slice(at)];
  if (next.every((x, i) => x === list[i])) return;
  activityState.favorites = next;
  save();
  changed();
}

export function readNotifications(key) {
  let any = false;
  for (const n of activityState.notifications) {
    if (n.read || (key !== undefined && n.key !== key)) continue;
    n.read = true;
    any = true;
  }
  if (!any) return;
  save();
  changed();
}

// ---- The alarm index ----

export function alarmDate(card) {
  const at = card?.props?.alarmAt;
  return typeof at === 'string' && at ? Date.parse(at) : NaN;
}

export function alarmEntries(page) {
  const out = [];
  for (const card of page.cards || []) {
    if (card.type !== 'alarm') continue;
    const at = alarmDate(card);
    if (!Number.isFinite(at)) continue;
    const p = card.props || {};
    out.push({ cardId: card.id, pageId: page.id, at, dateOnly: Boolean(p.alarmDay) && !p.alarmClock,
      audible: p.alarmMode !== 'reminder', label: String(card.body ?? '').trim() || 'Alarme sem título',
      pageTitle: page.title });
  }
  return out;
}

function indexPage(page, path) {
  if (!page?.id || isSyncedPath(path)) return;
  index.set(page.id, { id: page.id, title: page.title, path: [...path], alarms: alarmEntries(page) });
}

function indexOpenPage() {
  if (ws.board && !ws.syncedDraft) indexPage(ws.board, ws.path);
}

export const activityPage = (id) => index.get(id) ?? null;

export function activityPageAt(path) {
  const key = (path || []).join('/');
  for (const page of index.values()) if (page.path.join('/') === key) return page;
  return null;
}

const keyOf = (alarm) => JSON.stringify([alarm.cardId, alarm.at]);

export function activityAlarms() {
  const delivered = new Set(activityState.notifications.map((n) => n.key));
  const out = [];
  for (const page of index.values()) for (const alarm of page.alarms) if (!delivered.has(keyOf(alarm))) out.push(alarm);
  return out.sort((a, b) => a.at - b.at);
}

export function alarmSource(cardId) {
  for (const page of index.values()) if (page.alarms.some((a) => a.cardId === cardId)) return page;
  return null;
}

export function dateLabel(value, dateOnly = false) {
  const date = new Date(value);
  if (!Number.isFinite(date.getTime())) return '';
  return date.toLocaleString(interfaceLanguage(), dateOnly ? { dateStyle: 'short' } : { dateStyle: 'short', timeStyle: 'short' });
}

export async function reindexAll() {
  const sequence = ++state.sequence;
  state.ready = false;
  let pages;
  try {
    pages = await listBoards({ includeCards: true });
  } catch (error) {
    log('warn', `Falha ao indexar alarmes: ${errorText(error)}`);
    return;
  }
  if (sequence !== state.sequence) return;
  index.clear();
  for (const page of pages) indexPage(page, page.path);
  indexOpenPage();
  state.ready = true;
  tick();
  changed();
}

// ---- The tick ----

export function tick(now = Date.now()) {
  clearTimeout(state.timer);
  state.timer = null;
  const today = localDate(now);
  if (today !== state.lastTickDay) {
    state.lastTickDay = today;
    changed();
  }
  if (!state.ready || ws.objectBusy) {
    scheduleTick(TICK_MS, false);
    return;
  }
  const pending = activityAlarms();
  const due = pending.filter((a) => a.at <= now);
  if (due.length) {
    const keys = new Set();
    for (const alarm of due) {
      const key = keyOf(alarm);
      if (keys.has(key)) continue;
      keys.add(key);
      activityState.notifications.unshift({ ...alarm, key, time: now, read: false });
    }
    save();
    changed();
    const last = due[due.length - 1];
    toast(keys.size > 1 ? `${keys.size} novos avisos` : `${last.audible ? 'Alarme · ' : 'Lembrete · '}${last.label}`,
      'info', TOAST_MS);
    signal(due.some((a) => a.audible && a.at >= state.started));
  }
  const next = pending.find((a) => a.at > now);
  if (next) scheduleTick(Math.min(TICK_MS, Math.max(MIN_WAKE_MS, next.at - now)), true);
  else scheduleTick(TICK_MS, false);
}

// A page timer always; one native wake besides while an alarm is pending, since a hidden page's timers slow down.
export function scheduleTick(delay, alarmPending) {
  clearTimeout(state.timer);
  state.timer = setTimeout(() => tick(), delay);
  if (!alarmPending || typeof api.waitActivity !== 'function') return;
  const target = Date.now() + delay;
  if (state.wake !== null && state.wake <= target + WAKE_SLACK_MS) return;
  state.wake = target;
  api.waitActivity(delay).then(() => {
    if (state.wake !== target) return;
    state.wake = null;
    tick();
  }, () => {
    if (state.wake === target) state.wake = null;
  });
}

export async function signal(audible) {
  if (typeof api.signalActivity === 'function') {
    try {
      if (await api.signalActivity(Boolean(audible)) === true) return;
    } catch (error) {
      log('warn', `Falha ao sinalizar lembrete: ${errorText(error)}`);
    }
  }
  if (!audible || state.audio?.state !== 'running') return;
  const context = state.audio;
  const start = context.currentTime;
  TONES.forEach((frequency, i) => {
    const at = start + i * 0.22;
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.frequency.value = frequency;
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.exponentialRampToValueAtTime(0.18, at + 0.025);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.16);
    oscillator.connect(gain).connect(context.destination);
    oscillator.start(at);
    oscillator.stop(at + 0.17);
  });
}

// The page's own audio is allowed to start only after a press. Making its context starts the engine's audio
// output, which holds the page for half a second or more in WebKitGTK, so the first press only plans it for
// when the input pauses and what the press does is drawn first; the next press resumes the context made.
const AUDIO_QUIET_MS = 1000;
let audioPlanned = null;

function prepareAudio() {
  const Context = globalThis.AudioContext ?? globalThis.webkitAudioContext;
  if (!Context) return;
  if (state.audio) {
    if (state.audio.state === 'suspended') state.audio.resume().catch(() => {});
    return;
  }
  clearTimeout(audioPlanned);
  audioPlanned = setTimeout(() => {
    audioPlanned = null;
    try {
      state.audio ??= new Context();
    } catch {
      // No audio: alarms still show.
    }
  }, AUDIO_QUIET_MS);
}

// ---- Start ----

function onOpened(board) {
  if (ws.syncedDraft || !board?.id) return;
  const recent = activityState.recent;
  const moved = recent[0] !== board.id;
  if (moved || recent.length > RECENT_LIMIT) {
    activityState.recent = [board.id, ...recent.filter((id) => id !== board.id)].slice(0, RECENT_LIMIT);
  }
  if (board.id !== state.lastOpened) recordDay();
  else if (moved) save();
  state.lastOpened = board.id;
  indexOpenPage();
  tick();
  changed();
}

function onChanged(change) {
  const reason = change?.reason;
  if (reason === 'content-size' || ws.syncedDraft) return;
  if (reason === 'commit' || reason === 'history') recordDay();
  indexOpenPage();
  tick();
  changed();
}

// `index: false` leaves the alarm index to a later reindexAll, so start-up can paint the page first.
export async function initActivity({ index = true } = {}) {
  state.started = Date.now();
  const reading = ahead && ahead.root === ws.root ? ahead.reading : undefined;
  ahead = null;
  await loadActivity(reading);
  provideFavorites({ isFavorite, toggleFavorite });
  if (!state.listening) {
    state.listening = true;
    bus.on('board:opened', onOpened);
    bus.on('board:changed', onChanged);
    bus.on('board:titled', () => {
      indexOpenPage();
      tick();
      changed();
    });
    bus.on('board:background-edit', (edit) => {
      if (edit?.board) indexPage(edit.board, edit.path || []);
      tick();
      changed();
    });
    bus.on('objects:changed', () => {
      reindexAll();
    });
    bus.on('objects:busy', (busy) => {
      if (!busy) tick();
    });
    globalThis.addEventListener?.('focus', () => tick());
    globalThis.document?.addEventListener?.('visibilitychange', () => {
      if (globalThis.document.visibilityState === 'visible') tick();
    });
    // The user agent here never names Windows, so the page's tones are always made ready.
    globalThis.addEventListener?.('pointerdown', prepareAudio, true);
    globalThis.addEventListener?.('keydown', prepareAudio, true);
  }
  if (index) reindexAll();
}

// Tests start from a clean slate.
export function resetActivityForTests() {
  clearTimeout(state.timer);
  index.clear();
  Object.assign(state, { ready: false, sequence: 0, lastOpened: '', lastTickDay: '', timer: null, wake: null,
    started: Date.now(), pending: null, inFlight: null, badCopy: false });
  replaceRecord(sanitizeRecord(null));
}
