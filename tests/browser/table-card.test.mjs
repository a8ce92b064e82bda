import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, layoutPage, savedRootCards, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const env = useHarnessAndBrowser({});
const record = (rows) => JSON.stringify({ version: 1, columns: rows[0].map(() => ({ color: '', align: '' })),
  rows: rows.map((cells) => ({ color: '', cells })) });

// The tests share one workspace: the last test's page finishes its save and goes before the next one reads the
// page file, or its late save turns the next page's first save into a write conflict.
let previous = null;

async function openTable(body) {
  if (previous) {
    await previous.waitForFunction(() => document.querySelector('#save-state').dataset.state === 'saved');
    await previous.close();
  }
  const page = await env.browser.freshPage();
  previous = page;
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const [id] = await layoutPage(page, [{ type: 'table', x: 120, y: 40, w: 520, h: 300, body }]);
  return { page, id };
}

const diskBody = async (page, id) => (await savedRootCards(page, parseBoard)).find((c) => c.id === id)?.body;

const cellsOf = (page, id) => page.evaluate(async (cardId) => {
  const body = (await import('/js/core/workspace.js')).findCard(cardId).body;
  try {
    return JSON.parse(body).rows.map((r) => r.cells);
  } catch {
    return body;
  }
}, id);

const cell = (page, r, c) => page.locator(`.table-cell-view[data-row="${r}"][data-col="${c}"]`);

test('cells edit in place: Enter keeps, Tab moves on, Escape discards, a line break survives a reload', async () => {
  const { page, id } = await openTable(record([['a', 'b'], ['c', 'd']]));
  await cell(page, 1, 0).click();
  await page.keyboard.type('X');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Y');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('Z');
  await page.keyboard.press('Enter');
  assert.deepEqual(await cellsOf(page, id), [['a', 'b'], ['cX', 'dY\nZ']]);
  await cell(page, 0, 0).click();
  await page.keyboard.type('nunca');
  await page.keyboard.press('Escape');
  assert.deepEqual(await cellsOf(page, id), [['a', 'b'], ['cX', 'dY\nZ']]);
  assert.deepEqual(JSON.parse(await diskBody(page, id)).rows[1].cells, ['cX', 'dY\nZ']);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  assert.equal(await cell(page, 1, 1).innerHTML(), 'dY\nZ');
});

test('the row menu inserts, duplicates, moves and deletes, each undone; a column moves by its grip', async () => {
  const { page, id } = await openTable(record([['h1', 'h2'], ['a', 'b'], ['c', 'd']]));
  const start = [['h1', 'h2'], ['a', 'b'], ['c', 'd']];
  const rowMenu = async (r, entry) => {
    await page.locator(`.table-grip[data-axis="row"][data-index="${r}"]`).click({ force: true });
    await page.locator('.menu .menu-item', { hasText: entry }).first().click();
  };
  const cases = [
    ['Inserir linha acima', [['h1', 'h2'], ['', ''], ['a', 'b'], ['c', 'd']]],
    ['Duplicar linha', [['h1', 'h2'], ['a', 'b'], ['a', 'b'], ['c', 'd']]],
    ['Mover para baixo', [['h1', 'h2'], ['c', 'd'], ['a', 'b']]],
    ['Excluir linha', [['h1', 'h2'], ['c', 'd']]],
  ];
  for (const [entry, want] of cases) {
    await rowMenu(1, entry);
    assert.deepEqual(await eventually(() => cellsOf(page, id), want), want, entry);
    await page.keyboard.press('Escape');
    await page.locator('#viewport').click({ position: { x: 900, y: 600 } });
    await page.keyboard.press('Control+z');
    assert.deepEqual(await eventually(() => cellsOf(page, id), start), start, `${entry} undone`);
  }
  const from = await page.locator('.table-grip[data-axis="column"][data-index="0"]').boundingBox();
  const to = await cell(page, 1, 1).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x + to.width / 2, to.y + 5, { steps: 8 });
  await page.mouse.up();
  const moved = [['h2', 'h1'], ['b', 'a'], ['d', 'c']];
  assert.deepEqual(await eventually(() => cellsOf(page, id), moved), moved);
});

test('a legacy Markdown table is written as a record only after an edit', async () => {
  const legacy = '| a | b |\n|---|--:|\n| 1 | 2 |';
  const { page, id } = await openTable(legacy);
  assert.equal(await cell(page, 1, 1).textContent(), '2');
  assert.equal(await cellsOf(page, id), legacy);
  await cell(page, 1, 1).click();
  await page.keyboard.type('0');
  await page.keyboard.press('Enter');
  const body = JSON.parse(await diskBody(page, id));
  assert.deepEqual([body.columns[1].align, body.rows[1].cells], ['right', ['1', '20']]);
});
