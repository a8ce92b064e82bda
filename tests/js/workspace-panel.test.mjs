import './memory-storage.mjs';
import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { api } from '../../ui/js/core/api.js';
import { bus } from '../../ui/js/core/bus.js';
import { guardedMemoryDisk } from './guarded-disk.mjs';
import { installFakeDocument } from './fake-dom.mjs';
import { ws } from '../../ui/js/core/workspace.js';
import {
  feed, heatCell, heatLevel, mcpRows, mcpStatus, pollDelay, pollMcp, recentDays, recentWorkspaces, trendShape, trendText,
} from '../../ui/js/panels/workspace-panel.js';

let dom;
let topics;
let off;

beforeEach(() => {
  guardedMemoryDisk();
  dom = installFakeDocument();
  mock.method(globalThis, 'setTimeout', () => 0);
  Object.assign(feed, { events: [], cursor: null, feedRoot: null, lastFullRead: 0, lastMutation: null, refreshPending: false,
    pollTimer: null, mcpMode: false });
  Object.assign(ws, { root: '/w', board: null, dirty: false, saveState: 'saved', syncedDraft: null });
  topics = [];
  off = bus.on('topic:changed', (event) => topics.push(event.id));
});

afterEach(() => {
  off();
  mock.restoreAll();
  dom.remove();
  delete api.mcpActivity;
});

test('heat levels and the cells of a year that starts on a Sunday', () => {
  assert.deepEqual([0, 1, 2, 3, 6, 7, 14, 15].map(heatLevel), [0, 1, 1, 2, 2, 3, 3, 4]);
  // 2023 began on a Sunday: the last row of the first (Monday-first) week.
  assert.deepEqual(heatCell(0, 2023), { row: 6, column: 0 });
  assert.deepEqual(heatCell(1, 2023), { row: 0, column: 1 });
  const days = recentDays({ '2026-03-10': 4 }, new Date(2026, 2, 10, 23, 30));
  assert.equal(days.length, 21);
  assert.deepEqual([days[0].key, days[20].key, days[20].count, days[20].today], ['2026-02-18', '2026-03-10', 4, true]);
});

const done = (id, extra = {}) => ({ id, tool: 'update_card', status: 'done', write: true, ended: '2020-01-01T00:00:00Z', ...extra });

test('the feed: the first full read forces one check and announces no topic; later reads announce new topic writes once', async () => {
  const checks = [];
  const workspace = await import('../../ui/js/core/workspace.js');
  ws.board = { id: 'b', cards: [] };
  const answers = [
    { cursor: 'c1', events: [done('e1'), done('e2', { tool: 'update_document', path: 'topics/topic_ab12cd34.md' })] },
    { cursor: 'c2', events: [done('e1'), done('e2', { tool: 'update_document', path: 'topics/topic_ab12cd34.md' }),
      done('e3', { tool: 'update_document', path: 'topics/topic_zz99yy88.md', write: false })] },
    null,
  ];
  api.mcpActivity = async (previous) => {
    checks.push(['read', previous ?? null]);
    return answers.shift();
  };
  mock.method(api, 'stat', async () => null);
  await pollMcp();
  assert.deepEqual(topics, []);
  assert.equal(feed.refreshPending, false, 'the forced check compared the page and cleared the flag');
  assert.deepEqual(checks, [['read', null]]);
  await pollMcp();
  assert.deepEqual(topics, ['topic_zz99yy88']);
  assert.deepEqual(checks.at(-1), ['read', 'c1']);
  await pollMcp();
  assert.deepEqual(topics, ['topic_zz99yy88'], 'seen once');
  assert.ok(workspace);
});

test('a finished agent write over unsaved edits keeps the flag until the page could be compared', async () => {
  ws.board = { id: 'b', cards: [] };
  ws.dirty = true;
  api.mcpActivity = async () => ({ cursor: 'c1', events: [done('e1')] });
  await pollMcp();
  assert.equal(feed.refreshPending, true);
  ws.dirty = false;
  mock.method(api, 'stat', async () => null);
  api.mcpActivity = async () => null;
  await pollMcp();
  assert.equal(feed.refreshPending, false);
});

test('an answer for another workspace is dropped', async () => {
  api.mcpActivity = async () => {
    ws.root = '/other';
    return { cursor: 'c9', events: [done('e1')] };
  };
  await pollMcp();
  assert.deepEqual(feed.events, []);
  assert.equal(feed.cursor, null);
});

test('timeline rows show agent text as text, unknown names as they are', () => {
  const [row] = mcpRows([{ id: 'x', tool: 'mystery_tool', status: 'done', write: true, title: '<b>x</b>',
    fields: ['content', 'zzz'], client: 'Cliente' }]);
  const texts = row.children.map((c) => c.textContent);
  assert.equal(texts[0], 'mystery_tool');
  assert.equal(texts[1], 'Gravação · Concluído · Cliente');
  assert.ok(texts.includes('<b>x</b>'));
  assert.ok(texts.includes('Campos gravados · conteúdo, zzz'));
  // Times read as the interface language writes them, whatever the system's locale.
  const started = new Date(2026, 11, 17, 8, 53, 25).toISOString();
  const [timed] = mcpRows([{ id: 't', tool: 'search', status: 'done', started }]);
  assert.ok(timed.children.some((c) => c.textContent === '17/12/2026, 08:53:25'));
  const [empty] = mcpRows([]);
  assert.equal(empty.textContent, 'Nenhuma atividade MCP neste workspace.');
  feed.events = [{ id: 'r', status: 'rejected', ended: new Date(Date.now() - 1000).toISOString() }];
  assert.deepEqual([mcpStatus().shown, mcpStatus().text], [true, 'Operação MCP falhou']);
  assert.equal(mcpStatus(Date.now() + 1300).shown, false);
});

test('the poll follows for 2.2 s after an action ended, whether `ended` is milliseconds or a date text', () => {
  const now = 1_800_000_000_000;
  const ended = (ms) => [{ id: 'a', status: 'done', ended: ms }];
  const cases = [
    ['ended 1 s ago, in milliseconds', { events: ended(now - 1000) }, 450],
    ['ended 1 s ago, as a date text', { events: ended(new Date(now - 1000).toISOString()) }, 450],
    ['ended 2.2 s ago', { events: ended(now - 2200) }, 1300],
    ['running', { events: [{ id: 'a', status: 'running' }] }, 450],
    ['a changed cursor', { events: [], changed: true }, 450],
    ['the timeline shown', { events: [], timelineShown: true }, 450],
    ['nothing going on', { events: [] }, 1300],
    ['the window hidden', { events: ended(now - 1000), hidden: true }, 3000],
  ];
  for (const [name, input, want] of cases) assert.equal(pollDelay({ now, ...input }), want, name);
  feed.events = ended(now - 1000);
  assert.equal(mcpStatus(now).shown, true);
});

test('recent workspaces leave out the open root and list every other path once', () => {
  const rows = recentWorkspaces(['/w', '/a/Notas', '/w', 'C:\\Users\\ana\\Plano', '/a/Notas', '', 'solto'], '/w');
  assert.deepEqual(rows.map((r) => [r.path, r.name]), [['/a/Notas', 'Notas'], ['C:\\Users\\ana\\Plano', 'Plano'], ['solto', 'solto']]);
});

test('trend charts: points in the 100 × 100 box, the peak caption and the figure label', () => {
  const { peak, points } = trendShape([0, 2, 4, 1]);
  assert.equal(peak, 4);
  assert.deepEqual(points.map((p) => [p.x, p.y]), [[12.5, 92], [37.5, 50], [62.5, 8], [87.5, 71]]);
  assert.deepEqual(trendShape([0, 0]).points.map((p) => p.y), [92, 92]);
  const days = [{ label: '01/03' }, { label: '02/03' }];
  assert.deepEqual(trendText('Ações por dia', days, 3), { caption: 'Pico de 3 ações', first: '01/03', last: '02/03',
    label: 'Ações por dia, 01/03 a 02/03. Pico de 3 ações.' });
  assert.equal(trendText('Ações por mês', [{ label: 'mar.' }], 0).label, 'Ações por mês, mar.. Nenhuma ação.');
  assert.equal(trendText('Ações por mês', [{ label: 'mar.' }], 1).caption, 'Pico de 1 ação');
});
