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

const cities = (n) => Array.from({ length: n }, (_, i) => rec(`r${String(i).padStart(3, '0')}`, `Cidade ${i + 1}`));
const rowsShown = (page, id) => cardEl(page, id).locator('tbody tr[data-record]').count();

test('85 records show in pages of 40, 40 and 5 with the range on the second page', async () => {
  const page = await openApp();
  const [id] = await layoutPage(page, [{ type: 'database', x: 40, y: 40, w: 624, h: 336, body: dbBody('Cidades', [], cities(85)),
    props: { databaseAutoExpand: 'false' } }]);
  const count = cardEl(page, id).locator('.db-count');
  assert.equal(await eventually(() => count.textContent(), '1–40 de 85 registros'), '1–40 de 85 registros');
  assert.equal(await rowsShown(page, id), 40);
  await cardEl(page, id).getByRole('button', { name: 'Próxima página' }).click();
  assert.equal(await count.textContent(), '41–80 de 85 registros');
  assert.equal(await cardEl(page, id).locator('tbody tr[data-record]').first().getAttribute('data-record'), 'r040');
  await cardEl(page, id).getByRole('button', { name: 'Próxima página' }).click();
  assert.equal(await rowsShown(page, id), 5);
  assert.equal(await cardEl(page, id).getByRole('button', { name: 'Próxima página' }).isDisabled(), true);
  await cardEl(page, id).getByRole('searchbox', { name: 'Buscar registros…' }).fill('cidade 85');
  assert.equal(await count.textContent(), '1 registro');
  await cardEl(page, id).getByRole('searchbox', { name: 'Buscar registros…' }).fill('recife');
  assert.equal(await cardEl(page, id).locator('.db-message').textContent(), 'Nenhum registro corresponde à consulta.');
});

test('a property reused in a second database feeds a query over it; a deleted source leaves its queries saying so', async () => {
  const page = await openApp();
  const bad = '# Quebrada\n\n```json\n{"version": 1, "name": 7}\n```';
  const [a, b, byProperty, bySource, invalid] = await layoutPage(page, [
    { type: 'database', x: 40, y: 40, w: 400, h: 240, body: dbBody('Nordeste', [property('p_uf', 'Estado', 'text')], [rec('ra', 'Recife', { p_uf: 'PE' })]) },
    { type: 'database', x: 480, y: 40, w: 400, h: 240, body: dbBody('Sudeste', [], [rec('rb', 'Santos')]) },
    { type: 'database-query', x: 40, y: 360, w: 624, h: 300, body: '' },
    { type: 'database-query', x: 700, y: 360, w: 400, h: 240, body: '' },
    { type: 'database', x: 1200, y: 40, w: 300, h: 200, body: bad },
  ]);
  await page.evaluate(async ({ q1, q2, src }) => {
    const ws = await import('/js/core/workspace.js');
    const { databaseBody, newQuery } = await import('/js/core/database-model.js');
    ws.findCard(q1).body = databaseBody({ ...newQuery(), property: 'p_uf' });
    ws.findCard(q2).body = databaseBody({ ...newQuery(), source: src });
    ws.commit('teste');
  }, { q1: byProperty, q2: bySource, src: a });
  await cardEl(page, b).getByRole('button', { name: 'Adicionar propriedade' }).click();
  await page.getByRole('menuitem', { name: 'Reutilizar propriedade…' }).click();
  await page.getByRole('combobox', { name: 'Reutilizar propriedade' }).selectOption('p_uf');
  await page.locator('.db-dialog').getByRole('button', { name: 'Salvar', exact: true }).click();
  const reused = await eventually(async () => (await diskDatabase(page, b))?.data.properties, [property('p_uf', 'Estado', 'text')]);
  assert.deepEqual(reused, [property('p_uf', 'Estado', 'text')]);
  const sourceCells = cardEl(page, byProperty).locator('td.db-source-cell');
  assert.deepEqual(await eventually(() => sourceCells.allTextContents(), ['Nordeste', 'Sudeste']), ['Nordeste', 'Sudeste']);
  assert.equal(await cardEl(page, byProperty).locator('thead th[data-column="$source"]').textContent(), 'Base de dados');
  await cardEl(page, byProperty).getByRole('button', { name: 'Novo registro' }).click();
  assert.deepEqual(await page.locator('.menu .menu-item').allTextContents(), ['Nordeste · Meu canvas', 'Sudeste · Meu canvas']);
  await page.keyboard.press('Escape');
  assert.equal(await cardEl(page, invalid).locator('.db-message').textContent(),
    'Este bloco contém dados inválidos. Confira o arquivo Markdown da página.');
  await page.evaluate(async (id) => {
    const ws = await import('/js/core/workspace.js');
    ws.removeCards([id]);
    ws.commit('excluir');
  }, a);
  const message = cardEl(page, bySource).locator('.db-message');
  assert.equal(await eventually(() => message.textContent(), 'A base de origem está indisponível.'), 'A base de origem está indisponível.');
  assert.equal((await savedRootCards(page, parseBoard)).find((c) => c.id === invalid).body, bad);
});

test('the record dialog keeps its choices until "Salvar": Cancel leaves the record but keeps a created option', async () => {
  const page = await openApp();
  const [id] = await layoutPage(page, [{ type: 'database', x: 40, y: 40, w: 624, h: 336,
    body: dbBody('Cidades', [property('p_reg', 'Região', 'select', { options: ['Sul'] })], [rec('r1', 'Recife')]) }]);
  await cardEl(page, id).getByRole('button', { name: 'Abrir registro Recife' }).click();
  const dialog = page.locator('.db-record-dialog');
  await dialog.getByRole('button', { name: 'Região' }).click();
  await page.getByRole('textbox', { name: 'Buscar ou criar opção…' }).fill('Nordeste');
  await page.keyboard.press('Enter');
  const options = await eventually(async () => (await diskDatabase(page, id))?.data.properties[0].options, ['Sul', 'Nordeste']);
  assert.deepEqual(options, ['Sul', 'Nordeste']);
  assert.equal(await dialog.getByRole('button', { name: 'Região' }).textContent(), 'Nordeste');
  await dialog.getByRole('button', { name: 'Cancelar' }).click();
  const { data } = await diskDatabase(page, id);
  assert.deepEqual(data.records[0].values, {});
  assert.match(data.records[0].topicId, /^topic_[a-z0-9]{8}$/);
  // Saved this time.
  await cardEl(page, id).getByRole('button', { name: 'Abrir registro Recife' }).click();
  await dialog.getByRole('button', { name: 'Região' }).click();
  await page.locator('.db-picker-entry', { hasText: 'Sul' }).click();
  await dialog.getByRole('textbox', { name: 'Nome' }).fill('Recife Antigo');
  await dialog.getByRole('button', { name: 'Salvar', exact: true }).click();
  const saved = await eventually(async () => {
    const record = (await diskDatabase(page, id))?.data.records[0];
    return [record?.name, record?.values];
  }, ['Recife Antigo', { p_reg: 'Sul' }]);
  assert.deepEqual(saved, ['Recife Antigo', { p_reg: 'Sul' }]);
  const topic = join(await rootOf(page), 'topics', `${data.records[0].topicId}.md`);
  assert.equal(await eventually(() => parseDoc(readFileSync(topic, 'utf8')).title, 'Recife Antigo'), 'Recife Antigo');
  assert.deepEqual(errors, []);
});

test('dragging a record to another lane saves its value; growth blocked by a neighbour shows the warning', async () => {
  const page = await openApp();
  const [board, , grows] = await layoutPage(page, [
    { type: 'database', x: 40, y: 40, w: 700, h: 300, body: dbBody('Tarefas', [property('p_st', 'Estado', 'select', { options: ['Aberta', 'Feita'] })],
      [rec('r1', 'Comprar pão', { p_st: 'Aberta' })], { layout: 'board', group: 'p_st', name: 'Kanban' }) },
    { type: 'note', x: 40, y: 620, w: 300, h: 120, body: 'vizinha' },
    { type: 'database', x: 40, y: 380, w: 624, h: 200, body: dbBody('Longa', [], cities(12)) },
  ]);
  const card = cardEl(page, board).locator('.db-board-card', { hasText: 'Comprar pão' });
  await card.dragTo(cardEl(page, board).locator('.db-lane[data-lane="Feita"]'));
  const moved = await eventually(async () => (await diskDatabase(page, board))?.data.records[0].values, { p_st: 'Feita' });
  assert.deepEqual(moved, { p_st: 'Feita' });
  await cardEl(page, grows).locator('.db-warning').waitFor();
  assert.equal(await cardEl(page, grows).locator('.db-warning').textContent(), 'Erro: expansão automática em conflito com objetos.');
  assert.equal(await cardEl(page, grows).evaluate((el) => el.classList.contains('db-conflict')), true);
  assert.equal(existsSync(join(await rootOf(page), 'board.md')), true);
});

test('a view filter switched to a checkbox column offers Marcada and Desmarcada; the source button opens its page', async () => {
  const page = await openApp();
  const [db, query] = await layoutPage(page, [
    { type: 'database', x: 40, y: 40, w: 624, h: 300, body: dbBody('Cidades', [property('p_ok', 'Visitada', 'checkbox')],
      [rec('r1', 'Recife', { p_ok: true }), rec('r2', 'Natal')]), props: { databaseAutoExpand: 'false' } },
    { type: 'database-query', x: 40, y: 400, w: 624, h: 300, body: '' },
  ]);
  await cardEl(page, db).getByRole('button', { name: 'Configurar visualização' }).click();
  const panel = cardEl(page, db).locator('.db-panel');
  await panel.getByRole('button', { name: 'Adicionar filtro' }).click();
  assert.equal(await panel.getByRole('combobox', { name: 'Operador' }).inputValue(), 'contains');
  await panel.getByRole('combobox', { name: 'Propriedade' }).selectOption('p_ok');
  assert.equal(await panel.getByRole('combobox', { name: 'Operador' }).inputValue(), 'equals');
  assert.deepEqual(await panel.getByRole('combobox', { name: 'Valor' }).locator('option').allTextContents(), ['Marcada', 'Desmarcada']);
  await panel.getByRole('combobox', { name: 'Valor' }).selectOption('false');
  await panel.getByRole('button', { name: 'Salvar', exact: true }).click();
  const names = cardEl(page, db).locator('.db-name');
  assert.deepEqual(await eventually(() => names.allTextContents(), ['Natal']), ['Natal']);
  assert.deepEqual((await diskDatabase(page, db)).data.view.filters, [{ field: 'p_ok', operator: 'equals', value: 'false' }]);
  // The source lives on another page: "Ir para a base de origem" opens it and selects the card.
  const moved = await page.evaluate(async ({ dbId, queryId }) => {
    const ws = await import('/js/core/workspace.js');
    const { api } = await import('/js/core/api.js');
    const { bus } = await import('/js/core/bus.js');
    const { databaseBody, newQuery } = await import('/js/core/database-model.js');
    const { newBoard, serializeBoard } = await import('/js/core/format.js');
    const card = ws.findCard(dbId);
    const board = newBoard('Outra');
    board.cards.push({ ...card, props: {} });
    await api.writeText('outra/board.md', serializeBoard(board));
    ws.removeCards([dbId]);
    ws.findCard(queryId).body = databaseBody({ ...newQuery(), source: dbId });
    ws.commit('teste');
    bus.emit('objects:changed');
    return card.id;
  }, { dbId: db, queryId: query });
  await cardEl(page, query).getByRole('button', { name: 'Ir para a base de origem' }).click();
  const shown = await eventually(() => page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const { selection } = await import('/js/canvas/canvas-state.js');
    return [ws.ws.path.join('/'), [...selection]];
  }), ['outra', [moved]]);
  assert.deepEqual(shown, ['outra', [moved]]);
  assert.deepEqual(errors, []);
});

test('names typed one after another become records: none renames another or reaches the canvas as a tool', async () => {
  const page = await openApp();
  // The tab session may have reopened a page an earlier test went to.
  await page.evaluate(async () => (await import('/js/core/workspace.js')).openBoard([], { existingOnly: true }));
  const [id] = await layoutPage(page, [{ type: 'database', x: 40, y: 40, w: 624, h: 336,
    body: dbBody('Livros', [], [rec('r1', 'B'), rec('r2', 'Livro C')]) }]);
  const names = async () => (await diskDatabase(page, id))?.data.records.map((r) => r.name);
  const tool = () => page.evaluate(() => document.querySelector('#toolbar .tool[aria-pressed="true"]')?.dataset.tool);
  const before = await tool();
  await cardEl(page, id).getByRole('button', { name: 'Novo registro' }).click();
  await page.keyboard.type('Livro D');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Livro E');
  await page.keyboard.press('Enter');
  const all = ['B', 'Livro C', 'Livro D', 'Livro E'];
  assert.deepEqual(await eventually(names, all), all);
  // With the new record focused, words typed onto it neither rename it nor pick tools.
  const focused = () => page.evaluate(() => document.activeElement?.classList.contains('db-name') && document.activeElement.textContent);
  assert.equal(await eventually(focused, 'Livro E'), 'Livro E');
  await page.keyboard.type('Livro F');
  await page.keyboard.press('Enter');
  assert.equal(await cardEl(page, id).locator('.db-name').filter({ hasText: 'Livro E' }).count(), 1);
  assert.deepEqual(await names(), all);
  assert.equal(await tool(), before);
});
