import { test } from 'node:test';
import assert from 'node:assert/strict';
import { booted, eventually, useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser({ browserMode: true });
let page;

const dialog = '.modal-box.settings';
const current = () => page.locator(`${dialog} .settings-nav-item[aria-current="location"]`).textContent();
// Only the sections a user can see count, not merely those without the hidden attribute.
const shownSections = () => page.locator(`${dialog} .settings-section > h3:visible`).allTextContents();
const diskText = (path) => page.evaluate((p) => JSON.parse(localStorage.getItem('vusk:vfs:v1'))[p]?.c ?? '', path);

test('settings open from the top bar and by Ctrl+comma, with their categories in order', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  await page.click('#settings-button');
  await page.locator(dialog).waitFor();
  assert.deepEqual(await page.locator(`${dialog} .settings-nav-item`).allTextContents(),
    ['Workspace', 'Canvas', 'Aparência', 'Editor', 'Plugins', 'Atalhos', 'Backup e restauração', 'Integração MCP',
      'Idiomas e ortografia']);
  assert.equal(await current(), 'Workspace');
  assert.equal(await page.locator(`${dialog} .settings-version`).textContent(), 'Modo navegador');
  assert.equal(await page.locator(`${dialog} #settings-section-0`).getAttribute('aria-labelledby'),
    'settings-heading-0');
  // The list keys wrap at both ends.
  await page.keyboard.press('ArrowUp');
  assert.equal(await current(), 'Idiomas e ortografia');
  await page.keyboard.press('ArrowDown');
  assert.equal(await current(), 'Workspace');
  await page.keyboard.press('End');
  assert.equal(await current(), 'Idiomas e ortografia');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  assert.equal(await current(), 'Canvas');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator(dialog).count(), 0);
  await page.keyboard.press('Control+,');
  await page.locator(dialog).waitFor();
  assert.equal(await current(), 'Canvas');
  // Outside the desktop shell the spelling part says where it works.
  await page.click(`${dialog} .settings-nav-item:text-is("Idiomas e ortografia")`);
  await page.getByText('A correção ortográfica está disponível no aplicativo desktop.').waitFor();
  await page.keyboard.press('Escape');
});

test('"Mostrar grade" stores showGrid: false and hides the grid; the dialog reopens on the chosen category', async () => {
  await page.click('#settings-button');
  await page.click(`${dialog} .settings-nav-item:text-is("Canvas")`);
  const grid = page.getByRole('switch', { name: 'Mostrar grade' });
  assert.equal(await grid.getAttribute('aria-checked'), 'true');
  await grid.click();
  assert.equal(await eventually(() => grid.getAttribute('aria-checked'), 'false'), 'false');
  assert.equal(await page.getAttribute('#viewport', 'data-grid'), '0');
  assert.equal(await eventually(async () => /showGrid: false/.test(await diskText('workspace.md')), true), true);
  await page.getByRole('combobox', { name: 'Tamanho da grade' }).selectOption('48');
  assert.equal(await eventually(async () => /grid: 48/.test(await diskText('workspace.md')), true), true);
  await page.keyboard.press('Escape');
  await page.click('#settings-button');
  assert.equal(await current(), 'Canvas');
  assert.deepEqual(await shownSections(), ['Canvas']);
});

test('the search filters single settings, says when nothing matches and Escape clears before it closes', async () => {
  const field = page.getByRole('searchbox', { name: 'Buscar configuração' });
  await page.keyboard.press('Control+f');
  assert.equal(await field.evaluate((el) => el === document.activeElement), true);
  await field.fill('APARENCIA');
  assert.deepEqual(await shownSections(), ['Aparência']);
  await field.fill('tamanho grade');
  assert.deepEqual(await shownSections(), ['Canvas']);
  assert.deepEqual(await page.locator(`${dialog} .settings-section:not([hidden]) .settings-row:not(.settings-filtered) .settings-label`)
    .allTextContents(), ['Tamanho da grade']);
  await field.fill('xyzzy');
  assert.deepEqual(await shownSections(), []);
  assert.equal(await page.getByText('Nenhuma configuração encontrada.').isVisible(), true);
  // A category reached by search is not remembered.
  await field.fill('atalhos');
  assert.equal(await current(), 'Atalhos');
  await page.keyboard.press('Escape');
  assert.equal(await field.inputValue(), '');
  assert.equal(await current(), 'Canvas');
  assert.equal(await page.locator(dialog).count(), 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator(dialog).count(), 0);
  await page.click('#settings-button');
  assert.equal(await current(), 'Canvas');
  await page.keyboard.press('Escape');
});

test('plugins are listed as text with their badges; shortcuts show registered chords', async () => {
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    await api.mkdir('plugins/aviso');
    await api.writeText('plugins/aviso/plugin.json', JSON.stringify({ schema: 1, name: '<i>Aviso</i>', version: '2',
      description: '<b>texto</b>', template: 'label', text: 'Oi' }));
    await api.mkdir('plugins/quebrado');
    await api.writeText('plugins/quebrado/plugin.json', '{');
  });
  await page.reload();
  await booted(page);
  await page.click('#settings-button');
  await page.click(`${dialog} .settings-nav-item:text-is("Plugins")`);
  const entries = page.locator(`${dialog} .settings-plugin`);
  assert.deepEqual(await entries.allTextContents(), ['<i>Aviso</i> v2ativo<b>texto</b>', 'quebradoerroJSON inválido.']);
  assert.equal(await entries.locator('i, b:not(:first-child)').count(), 0);
  await page.click(`${dialog} .settings-nav-item:text-is("Atalhos")`);
  const redo = page.locator(`${dialog} .shortcut-row`, { hasText: 'Refazer' });
  assert.deepEqual(await redo.locator('kbd').allTextContents(), ['Ctrl+Shift+Z', 'Ctrl+Y']);
  const escape = page.locator(`${dialog} .shortcut-row`, { hasText: 'Cancelar e voltar para Selecionar' });
  assert.deepEqual(await escape.locator('kbd').allTextContents(), ['Esc']);
  await page.keyboard.press('Escape');
});
