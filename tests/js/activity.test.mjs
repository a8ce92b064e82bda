import './memory-storage.mjs';
import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { api } from '../../ui/js/core/api.js';
import { bus } from '../../ui/js/core/bus.js';
import { guardedMemoryDisk } from './guarded-disk.mjs';
import { installFakeDocument } from './fake-dom.mjs';
import { newBoard, serializeBoard } from '../../ui/js/core/format.js';
import { initWorkspace, ws } from '../../ui/js/core/workspace.js';
import {
  ACTIVITY_FILE, activityAlarms, activityState, flushActivity, initActivity, loadActivity, localDate, moveFavorite,
  readActivityAhead,
  readNotifications, reindexAll, resetActivityForTests, sanitizeRecord, scheduleTick, tick, toggleFavorite,
} from '../../ui/js/core/activity.js';
import { alarmDeadline } from '../../ui/js/cards/alarm.js';

let disk;
let delays;
let dom;

const alarm = (id, at, props = {}, body = 'Aviso') =>
  ({ id, type: 'alarm', x: 0, y: 0, w: 200, h: 80, props: { alarmAt: new Date(at).toISOString(), ...props }, body });

async function writePage(path, title, cards = [], id) {
  const board = newBoard(title);
  if (id) board.id = id;
  board.cards = cards;
  await disk.writeText(path.length ? `${path.join('/')}/board.md` : 'board.md', serializeBoard(board));
  return board;
}

const stored = async () => JSON.parse(await disk.readText(ACTIVITY_FILE));

beforeEach(async () => {
  ({ disk } = guardedMemoryDisk());
  dom = installFakeDocument();
  Object.assign(ws, { board: null, path: [], tabs: [], dirty: false, saveState: 'saved', saveError: '', syncedDraft: null });
  mock.method(console, 'log', () => {});
  mock.method(console, 'error', () => {});
  delays = [];
  const realTimeout = globalThis.setTimeout;
  mock.method(globalThis, 'setTimeout', (fn, ms) => {
    if (ms === 8000 || ms === 250) return realTimeout(() => {}, 0); // toasts
    delays.push(ms);
    return 0;
  });
  delete api.waitActivity;
  delete api.signalActivity;
  resetActivityForTests();
  await writePage([], 'Início', [], 'b_root0000');
  await initWorkspace('x');
});

afterEach(() => {
  mock.restoreAll();
  dom.remove();
});

test('a stored record keeps only what it may hold', () => {
  const cases = [
    [null, { recent: [], favorites: [], days: {}, notifications: [] }],
    [[1, 2], { recent: [], favorites: [], days: {}, notifications: [] }],
    [{ recent: ['a', '', 3, 'a', 'b'], favorites: 'x', days: { '2025-01-02': 3, '2025-1-2': 1, '2025-01-03': 0,
      '2025-01-04': 1.5, '2025-01-05': -2 }, notifications: [{ key: 'k', label: 'l', at: 1 }, { key: 'k', label: 'l' },
      { key: 1, label: 'l', at: 1 }, { key: 'k', label: 'l', at: Infinity }] },
    { recent: ['a', 'b'], favorites: [], days: { '2025-01-02': 3 }, notifications: [{ key: 'k', label: 'l', at: 1 }] }],
  ];
  for (const [raw, expected] of cases) assert.deepEqual(sanitizeRecord(raw), expected, JSON.stringify(raw));
  const many = sanitizeRecord({ recent: Array.from({ length: 40 }, (_, i) => `p${i}`) });
  assert.equal(many.recent.length, 40, 'no cut at load');
});

test('openings count visits of another page and keep thirty recent pages', async () => {
  await disk.writeText(ACTIVITY_FILE, JSON.stringify({ recent: Array.from({ length: 40 }, (_, i) => `p${i}`) }));
  await initActivity();
  const open = (id) => bus.emit('board:opened', { id, title: id, cards: [] });
  open('A');
  open('B');
  open('A');
  assert.equal(activityState.days[localDate()], 3);
  assert.deepEqual(activityState.recent.slice(0, 2), ['A', 'B']);
  assert.equal(activityState.recent.length, 30);
  open('A');
  assert.equal(activityState.days[localDate()], 3, 'the same page again is no visit');
  await flushActivity();
  const saved = await stored();
  assert.equal(saved.recent[0], 'A');
  assert.equal(saved.days[localDate()], 3);
  assert.equal((await disk.readText(ACTIVITY_FILE)).includes('\n'), false, 'compact');
});

test('favourites toggle and move only when the order changes', async () => {
  await initActivity();
  for (const id of ['c', 'b', 'a']) toggleFavorite(id);
  assert.deepEqual(activityState.favorites, ['a', 'b', 'c']);
  const cases = [
    [['c', 'a', false], ['c', 'a', 'b']],
    [['c', 'a', true], ['a', 'c', 'b']],
    [['a', 'b', false], ['a', 'b', 'c']],
    [['a', 'a', false], ['a', 'b', 'c']],
    [['x', 'a', false], ['a', 'b', 'c']],
  ];
  for (const [args, expected] of cases) {
    activityState.favorites = ['a', 'b', 'c'];
    let emitted = 0;
    const off = bus.on('activity:changed', () => (emitted += 1));
    moveFavorite(...args);
    off();
    assert.deepEqual(activityState.favorites, expected, args.join());
    assert.equal(emitted, expected.join() === 'a,b,c' ? 0 : 1, args.join());
  }
  toggleFavorite('b');
  assert.deepEqual(activityState.favorites, ['a', 'c']);
  toggleFavorite('');
  assert.deepEqual(activityState.favorites, ['a', 'c']);
});

test('the tick delivers due alarms once, silently for those due before the start, and plans the next wake', async () => {
  const now = Date.now();
  await writePage(['agenda'], 'Agenda', [alarm('a1', now - 60000), alarm('a2', now - 60000, { alarmMode: 'reminder' }),
    alarm('later', now + 2 * 3600 * 1000)], 'b_agenda00');
  const signals = [];
  api.signalActivity = async (audible) => {
    signals.push(audible);
    return true;
  };
  await initActivity();
  await reindexAll();
  assert.equal(activityState.notifications.length, 2);
  assert.deepEqual(activityState.notifications.map((n) => n.cardId).sort(), ['a1', 'a2']);
  assert.ok(activityState.notifications.every((n) => n.read === false && n.key === JSON.stringify([n.cardId, n.at])));
  assert.deepEqual(signals.slice(0, 1), [false], 'due before the page started: no sound');
  assert.deepEqual(dom.toasts().map((x) => x.text), ['2 novos avisos']);
  assert.equal(delays.at(-1), 30000, 'the next alarm is two hours away');
  assert.deepEqual(activityAlarms().map((a) => a.cardId), ['later']);
  const before = activityState.notifications.length;
  tick();
  assert.equal(activityState.notifications.length, before, 'an alarm rings once per instant');
  readNotifications();
  assert.ok(activityState.notifications.every((n) => n.read));
});

test('an alarm a moment away wakes the tick after exactly that long, with one native wake', async () => {
  const at = Date.now() + 60000;
  const waits = [];
  api.waitActivity = (delay) => {
    waits.push(delay);
    return new Promise(() => {});
  };
  await writePage(['agenda'], 'Agenda', [alarm('soon', at)], 'b_agenda00');
  await initActivity();
  await reindexAll();
  assert.equal(delays.at(-1), 30000, 'a minute away: the 30 s timer');
  tick(at - 100);
  assert.equal(delays.at(-1), 100);
  assert.equal(waits.at(-1), 100, 'one native wake for the alarm');
  const count = waits.length;
  scheduleTick(150, true); // within 100 ms of the outstanding wake: no second one
  assert.equal(waits.length, count);
  scheduleTick(5000, true);
  assert.equal(waits.length, count, 'a later wake waits for the earlier one');
});

test('an unreadable record is copied aside before the first save replaces it', async () => {
  await disk.writeText(ACTIVITY_FILE, '{"favorites": ["a"');
  await loadActivity();
  assert.deepEqual(activityState.favorites, []);
  toggleFavorite('b');
  await flushActivity();
  assert.equal(await disk.readText('.vusk/activity.json.bad'), '{"favorites": ["a"');
  assert.deepEqual((await stored()).favorites, ['b']);
});

test('a record read ahead or at start-up loads alike; only one that is there but unreadable is set aside', async () => {
  const cases = [
    { name: 'stored', file: '{"favorites": ["a"]}', favorites: ['a'], aside: false },
    { name: 'missing', file: null, favorites: [], aside: false },
    { name: 'broken', file: '{"favorites": ["a"', favorites: [], aside: true },
    { name: 'read fails', file: '{"favorites": ["a"]}', fail: 'readText', favorites: [], aside: true },
    { name: 'look fails', file: '{"favorites": ["a"]}', fail: 'stat', favorites: [], aside: false },
  ];
  const { stat, readText } = api;
  for (const ahead of [false, true]) {
    for (const c of cases) {
      const label = `${c.name}${ahead ? ', read ahead' : ''}`;
      resetActivityForTests();
      await disk.removeFile('.vusk/activity.json.bad').catch(() => {});
      if (c.file === null) await disk.removeFile(ACTIVITY_FILE).catch(() => {});
      else await disk.writeText(ACTIVITY_FILE, c.file);
      Object.assign(api, { stat, readText });
      if (c.fail) {
        api[c.fail] = async (path) => {
          if (path === ACTIVITY_FILE) throw new Error('E/S');
          return (c.fail === 'stat' ? stat : readText)(path);
        };
      }
      if (ahead) readActivityAhead();
      await initActivity();
      Object.assign(api, { stat, readText });
      assert.deepEqual(activityState.favorites, c.favorites, label);
      toggleFavorite('b');
      await flushActivity();
      assert.equal(Boolean(await disk.stat('.vusk/activity.json.bad')), c.aside, label);
      assert.deepEqual((await stored()).favorites, ['b', ...c.favorites], label);
    }
  }
});

test('the deadline of an alarm from its date and time, in local time', () => {
  const now = new Date(2026, 2, 10, 15, 30);
  const local = (...parts) => new Date(...parts).toISOString();
  const cases = [
    [{ useDay: false, useClock: false }, ''],
    [{ useDay: false, useClock: true, clock: '16:00' }, local(2026, 2, 10, 16, 0)],
    [{ useDay: false, useClock: true, clock: '15:30' }, local(2026, 2, 11, 15, 30)],
    [{ useDay: false, useClock: true, clock: '09:00' }, local(2026, 2, 11, 9, 0)],
    [{ useDay: true, day: '2026-04-01', useClock: false }, local(2026, 3, 1, 0, 0)],
    [{ useDay: true, day: '2026-04-01', useClock: true, clock: '08:15' }, local(2026, 3, 1, 8, 15)],
    [{ useDay: true, day: '2026-02-30', useClock: false }, null],
    [{ useDay: true, day: '', useClock: false }, null],
    [{ useDay: false, useClock: true, clock: '' }, null],
    [{ useDay: false, useClock: true, clock: '24:00' }, null],
  ];
  for (const [fields, expected] of cases) assert.equal(alarmDeadline(fields, now), expected, JSON.stringify(fields));
});
