import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser({ browserMode: true });
let page;

const booted = (page) => page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
const openPage = (page, path) => page.evaluate(async (p) => {
  const workspace = await import('/js/core/workspace.js');
  await workspace.openBoard(p);
}, path);
const titles = (page) => page.locator('#board-tabs .board-tab .tab-title').allTextContents();
const tab = (page, title) => page.locator('#board-tabs .board-tab')
  .filter({ has: page.getByRole('tab', { name: title, exact: true }) });

test('the only root tab cannot be closed; a second tab can, and closing it returns to the first', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  assert.equal(await page.locator('#board-tabs .tab-close').count(), 0);
  await page.click('#board-tabs .tab-label', { button: 'right' });
  assert.equal(await page.locator('.tab-stack-menu .menu-item', { hasText: 'Fechar aba' }).isDisabled(), true);
  await page.keyboard.press('Escape');

  await openPage(page, ['segunda']);
  assert.deepEqual(await titles(page), ['Meu canvas', 'segunda']);
  assert.equal(await page.locator('#board-tabs .tab-close').count(), 2);
  assert.equal(await tab(page, 'segunda').getAttribute('class'), 'board-tab active');
  await tab(page, 'segunda').locator('.tab-close').click();
  await page.waitForFunction(() => document.querySelectorAll('#board-tabs .board-tab').length === 1);
  assert.equal(await page.locator('#board-tabs .board-tab.active .tab-title').textContent(), 'Meu canvas');
  assert.equal(await page.locator('#board-tabs .tab-close').count(), 0);
});

test('a tab dropped on the middle of a stack joins it and the stack menu opens', async () => {
  await openPage(page, ['b']);
  await openPage(page, ['c']);

  // Stack "c" with the root page through its menu.
  await tab(page, 'c').locator('.tab-label').click({ button: 'right' });
  await page.locator('.tab-stack-menu .menu-item', { hasText: 'Empilhar com…' }).click();
  await page.getByRole('menuitem', { name: 'Meu canvas' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#board-tabs .board-tab').length === 2);
  const stack = page.locator('#board-tabs .board-tab.stack');
  assert.equal(await stack.locator('.tab-count').textContent(), '2');
  assert.equal(await stack.locator('.tab-label').getAttribute('aria-label'), 'c, 2 abas na pilha');

  const box = await stack.boundingBox();
  await tab(page, 'b').locator('.tab-label').dragTo(stack, { targetPosition: { x: box.width / 2, y: box.height / 2 } });
  await page.waitForFunction(() => document.querySelectorAll('#board-tabs .board-tab').length === 1);
  assert.equal(await page.locator('#board-tabs .board-tab.stack .tab-count').textContent(), '3');
  assert.equal(await page.locator('.tab-stack-menu .menu-header').first().textContent(), '3 abas na pilha');
  assert.deepEqual(await page.locator('.tab-stack-menu .menu-item .menu-label').allTextContents(),
    ['Meu canvas', 'c', 'b', 'Retirar esta aba da pilha', 'Desempilhar todas', 'Fechar aba', 'Favoritar página', 'Fixar guia']);

  // A change made from the stack's menu opens it again on the same stack.
  await page.getByRole('menuitem', { name: 'Meu canvas' }).click({ button: 'right' });
  await page.locator('.menu-context .menu-item', { hasText: 'Mover aba para baixo' }).click();
  await page.waitForFunction(() => document.querySelector('.tab-stack-menu .menu-label')?.textContent === 'c');
  assert.deepEqual((await page.locator('.tab-stack-menu .menu-item .menu-label').allTextContents()).slice(0, 3),
    ['c', 'Meu canvas', 'b']);

  await page.locator('.tab-stack-menu .menu-item', { hasText: 'Desempilhar todas' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#board-tabs .board-tab').length === 3);
  assert.deepEqual(await titles(page), ['c', 'Meu canvas', 'b']);
});
