import { test } from 'node:test';
import assert from 'node:assert/strict';
import { booted, eventually, useHarnessAndBrowser } from './harness.mjs';
import { newBoard, serializeBoard } from '../../ui/js/core/format.js';

const env = useHarnessAndBrowser();

const ipc = env.ipc;

const record = async () => {
  try {
    return JSON.parse(await ipc('fs_read_text', { path: '.vusk/activity.json' }));
  } catch {
    return null;
  }
};
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

test('opening a page records it first with today counted; "Favoritar página" stores it as a favourite', async () => {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  const id = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.id);
  const first = await eventually(async () => (await record())?.recent?.[0] ?? null, id);
  assert.equal(first, id);
  assert.ok((await record()).days[today()] >= 1);
  await page.locator('#board-tabs .tab-label').first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Favoritar página' }).click();
  const favorites = await eventually(async () => (await record())?.favorites ?? null, [id]);
  assert.deepEqual(favorites, [id]);
});

test('two alarms that passed while closed give one toast, two notifications and no sound request', async () => {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  const past = new Date(Date.now() - 3600 * 1000).toISOString();
  const board = newBoard('Agenda');
  board.cards = ['a1', 'a2'].map((id, i) => ({ id, type: 'alarm', x: 100, y: 100 + i * 140, w: 310, h: 116,
    props: { alarmAt: past }, body: `Aviso ${id}` }));
  await ipc('fs_write_text', { path: 'agenda/board.md', content: serializeBoard(board) });
  await page.reload();
  await booted(page);
  await page.getByText('2 novos avisos').waitFor();
  const notes = await eventually(async () => (await record())?.notifications?.length ?? 0, 2);
  assert.equal(notes, 2);
  assert.ok((await record()).notifications.every((n) => n.read === false));
});

test('an alarm saved with only "Usar hora" is scheduled for the next time that hour comes', async () => {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    ws.addCard({ id: 'al', type: 'alarm', x: 100, y: 500, w: 310, h: 116, body: 'Café' });
    ws.commit('teste');
  });
  await page.locator('.card[data-id="al"] .alarm-time').click();
  const editor = page.locator('.alarm-editor');
  await editor.getByText('Usar data').click();
  const clock = new Date(Date.now() - 60 * 60 * 1000);
  const hhmm = `${String(clock.getHours()).padStart(2, '0')}:${String(clock.getMinutes()).padStart(2, '0')}`;
  await editor.locator('input[type=time]').fill(hhmm);
  await editor.getByRole('button', { name: 'Salvar' }).click();
  const scheduled = async () => /alarmAt="?([^"\s]+)/.exec(await ipc('fs_read_text', { path: 'board.md' }))?.[1] ?? null;
  assert.equal(await eventually(async () => Boolean(await scheduled()), true), true);
  const at = await scheduled();
  const when = new Date(at);
  assert.ok(when.getTime() > Date.now(), `${at} lies ahead`);
  assert.ok(when.getTime() - Date.now() < 24 * 3600 * 1000);
  assert.equal(`${String(when.getHours()).padStart(2, '0')}:${String(when.getMinutes()).padStart(2, '0')}`, hhmm);
  assert.match(await ipc('fs_read_text', { path: 'board.md' }), /alarmClock="?\d\d:\d\d/);
});

test('the drawer lists the favourite page and marks every notification read', async () => {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  const id = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.id);
  if (!(await record())?.favorites?.includes(id)) {
    await page.evaluate(async (pageId) => (await import('/js/core/activity.js')).toggleFavorite(pageId), id);
  }
  await page.locator('.activity-rail').hover();
  const drawer = page.locator('.activity-drawer');
  const favourites = drawer.locator('.activity-section', { hasText: 'Favoritas' });
  await favourites.getByRole('button', { name: 'Meu canvas', exact: true }).waitFor();
  const notifications = drawer.locator('.activity-section', { hasText: 'Notificações' });
  await notifications.getByRole('button', { name: /Ver todas/ }).click();
  const dialog = page.locator('.activity-list');
  await dialog.getByRole('button', { name: 'Marcar todas como lidas' }).click();
  const unread = async () => ((await record())?.notifications ?? []).filter((n) => !n.read).length;
  assert.equal(await eventually(unread, 0), 0);
});

test('the drawer stays open when the pointer leaves the tool bar and comes back within the close delay', async () => {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  await page.locator('.activity-rail').hover();
  await page.waitForFunction(() => document.querySelector('#activity-dock')?.dataset.open === 'true');
  await page.waitForTimeout(450);
  const bar = await page.locator('#toolbar').boundingBox();
  const inBar = { x: bar.x + bar.width / 2, y: bar.y + 20 };
  await page.mouse.move(inBar.x, inBar.y);
  await page.mouse.move(bar.x + bar.width + 200, inBar.y);
  await page.mouse.move(inBar.x, inBar.y);
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => document.querySelector('#activity-dock').dataset.open), 'true');
});

test('"Ver heatmap" opens the year scrolled to today, whose cell is in view', async () => {
  const page = await env.browser.freshPage();
  await page.setViewportSize({ width: 900, height: 700 });
  await page.goto(env.harness.url);
  await booted(page);
  await page.locator('.activity-rail').hover();
  await page.locator('.activity-drawer').getByRole('button', { name: 'Ver heatmap' }).click();
  await page.locator('.activity-heat .heat-year .heat-cell').last().waitFor();
  const view = await page.evaluate(() => {
    const grid = document.querySelector('.activity-heat .heat-year');
    const today = [...grid.querySelectorAll('.heat-cell')].pop().getBoundingClientRect();
    const box = grid.getBoundingClientRect();
    return { scrolls: grid.scrollWidth > grid.clientWidth, inView: today.left >= box.left && today.right <= box.right };
  });
  // Only a year wider than the dialog shows the fault; in December it always is.
  if (view.scrolls) assert.equal(view.inView, true);
});

test('the first press is handled before the alarm tones\' audio is made; the next press resumes it', async () => {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  await page.evaluate(() => {
    window.audioLog = [];
    window.AudioContext = class {
      constructor() { this.state = 'suspended'; window.audioLog.push('made'); }
      resume() { this.state = 'running'; window.audioLog.push('resumed'); return Promise.resolve(); }
    };
    window.addEventListener('pointerup', () => window.audioLog.push('released'), true);
  });
  const box = await page.locator('#viewport').boundingBox();
  await page.mouse.click(box.x + box.width - 60, box.y + box.height - 60);
  assert.deepEqual(await eventually(() => page.evaluate(() => window.audioLog), ['released', 'made']), ['released', 'made']);
  await page.mouse.click(box.x + box.width - 120, box.y + box.height - 60);
  assert.deepEqual(await page.evaluate(() => window.audioLog), ['released', 'made', 'resumed', 'released']);
});
