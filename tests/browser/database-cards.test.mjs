import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, layoutPage, savedRootCards, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard, parseDoc } from '../../ui/js/core/format.js';
import { databaseBody, readDatabase } from '../../ui/js/core/database-model.js';

const env = useHarnessAndBrowser({});
const errors = [];

async function openApp() {
  const page = await env.browser.freshPage();
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  return page;
}

const rootOf = (page) => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
const diskDatabase = async (page, id) => {
  const card = (await savedRootCards(page, parseBoard)).find((c) => c.id === id);
  return card ? { body: card.body, data: readDatabase(card.body), card } : null;
};
const cardEl = (page, id) => page.locator(`.card[data-id="${id}"]`);
const property = (id, name, type, extra = {}) => ({ id, name, type, ...extra });
const dbBody = (name, properties = [], records = [], view = {}) => databaseBody({
  version: 1, name, properties, records, view: { id: 'v_main', name: 'Tabela', layout: 'table', ...view },
});
const rec = (id, name, values = {}) => ({ id, name, values });

test('a database made from "Mais" is written as a heading and a fence; records, values and checkboxes reach the file', async () => {
  const page = await openApp();
  await layoutPage(page, []);
  await page.click('#toolbar .tool[data-tool="more"]');
  await page.getByRole('menuitem', { name: 'Base de dados' }).click();
  await page.mouse.click(200, 160);
  const id = await page.locator('.card[data-type="database"]').getAttribute('data-id');
  const made = await eventually(async () => (await diskDatabase(page, id))?.body.split('\n').slice(0, 3), ['# Nova base de dados', '', '```json']);
  assert.deepEqual(made, ['# Nova base de dados', '', '```json']);
  await cardEl(page, id).getByRole('button', { name: 'Novo registro' }).click();
  await page.getByRole('textbox', { name: 'Nome do novo registro' }).fill('Recife');
  await page.keyboard.press('Enter');
  const record = await eventually(async () => (await diskDatabase(page, id))?.data.records.map((r) => r.name), ['Recife']);
  assert.deepEqual(record, ['Recife']);
  const { data } = await diskDatabase(page, id);
  const topic = join(await rootOf(page), 'topics', `${data.records[0].topicId}.md`);
  assert.equal(parseDoc(readFileSync(topic, 'utf8')).title, 'Recife');
  // Properties are added through the header, then edited in their cells.
  await page.evaluate(async (cardId) => {
    const { editDatabase } = await import('/js/core/databases.js');
    await editDatabase(cardId, (o) => {
      o.properties.push({ id: 'p_pop', name: 'População', type: 'number' }, { id: 'p_ok', name: 'Visitada', type: 'checkbox' });
    }, 'adicionar propriedade');
  }, id);
  const cell = cardEl(page, id).locator(`[data-db-focus="${id}/${data.records[0].id}/p_pop"]`);
  await cell.click();
  await page.keyboard.type('1488920');
  await page.keyboard.press('Enter');
  await cardEl(page, id).getByRole('checkbox', { name: 'Visitada: Recife' }).check();
  const values = await eventually(async () => (await diskDatabase(page, id))?.data.records[0].values, { p_pop: 1488920, p_ok: true });
  assert.deepEqual(values, { p_pop: 1488920, p_ok: true });
  assert.equal(await cell.textContent(), '1.488.920');
  assert.deepEqual(errors, []);
});
