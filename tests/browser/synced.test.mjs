import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, layoutPage, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const env = useHarnessAndBrowser({});
let page;

const groupOnDisk = async () => {
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  return parseBoard(readFileSync(join(root, '.sync_abcd1234', 'board.md'), 'utf8'));
};

test('an instance shows its members; editing them changes the group file only on apply', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const format = await import('/js/core/format.js');
    const board = format.newBoard('Plano');
    board.cards.push({ id: 'm1', type: 'note', x: 0, y: 0, w: 144, h: 96, props: {}, body: 'membro' },
      { id: 'm2', type: 'title', x: 192, y: 0, w: 200, h: 64, props: {}, body: 'Título' });
    await api.mkdir('.sync_abcd1234');
    await api.writeText('.sync_abcd1234/board.md', format.serializeBoard(board));
  });
  const [instance, broken] = await layoutPage(page, [
    { type: 'synced', x: 96, y: 96, w: 240, h: 120, body: 'Plano', props: { syncId: 'sync_abcd1234' } },
    { type: 'synced', x: 96, y: 480, w: 240, h: 120, body: 'x', props: { syncId: 'sync_zzzz9999' } },
  ]);
  const card = page.locator(`.card[data-id="${instance}"]`);
  await card.locator('.synced-member[data-type="note"]').getByText('membro').waitFor();
  await page.locator(`.card[data-id="${broken}"]`).getByText('Grupo sincronizado indisponível').waitFor();
  assert.equal(await page.locator(`.card[data-id="${broken}"] .synced-edit`).isDisabled(), true);
  // Grown to hold its members, without an undo step.
  const grown = await page.evaluate(async (id) => {
    const ws = await import('/js/core/workspace.js');
    const c = ws.findCard(id);
    return [c.w, c.h, ws.canUndo()];
  }, instance);
  assert.deepEqual(grown, [418, 152, true]);
  // A double click on a member note opens no editor and makes no note.
  const before = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.cards.length);
  await card.locator('.synced-member[data-type="note"]').dblclick();
  assert.equal(await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.cards.length), before);

  await card.locator('.synced-edit').click();
  await page.locator('.synced-bar').waitFor();
  await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    ws.findCard('m1').x = 48;
    ws.commit('mover');
  });
  await page.waitForTimeout(600);
  assert.equal((await groupOnDisk()).cards[0].x, 0);
  await page.locator('.synced-bar .synced-apply').click();
  await page.locator('.synced-bar').waitFor({ state: 'detached' });
  assert.equal((await groupOnDisk()).cards[0].x, 48);
  const path = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.path);
  assert.deepEqual(path, []);
  // The members' box now starts at the moved note, so the title sits 48 closer to it.
  const left = await eventually(() => card.locator('.synced-member[data-type="title"]').evaluate((el) => el.style.left), '144px');
  assert.equal(left, '144px');
});
