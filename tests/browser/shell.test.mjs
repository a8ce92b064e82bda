import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser({ browserMode: true });
let page;

const booted = (page) => page.waitForFunction(() => document.documentElement.dataset.booted === 'true');

test('the shell shows the welcome page tab; the tool bar creates a card and the save status follows', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  assert.deepEqual(await page.locator('#board-tabs .tab-title').allTextContents(), ['Meu canvas']);
  assert.equal(await page.getAttribute('#save-state', 'data-state'), 'saved');
  const before = await page.locator('#cards-layer .card').count();
  // Record every state the status shows: on a busy machine a poll could miss the short ones.
  await page.evaluate(() => {
    const el = document.querySelector('#save-state');
    window.__states = [];
    new MutationObserver(() => window.__states.push(el.dataset.state))
      .observe(el, { attributes: true, attributeFilter: ['data-state'] });
  });
  await page.click('#toolbar .tool[data-tool="note"]');
  await page.mouse.click(1000, 600);
  assert.equal(await page.locator('#cards-layer .card').count(), before + 1);
  await page.waitForFunction(() => document.querySelector('#save-state').dataset.state === 'saved' &&
    (JSON.parse(localStorage.getItem('vusk:vfs:v1'))['board.md'].c.match(/type=note/g) || []).length === 2);
  const states = await page.evaluate(() => window.__states);
  const [pending, saving] = [states.indexOf('pending'), states.indexOf('saving')];
  assert.ok(pending >= 0 && saving > pending && states.lastIndexOf('saved') > saving, states.join(' '));
  // The tool returns to select after a creation.
  assert.equal(await page.getAttribute('#viewport', 'data-tool'), 'select');
});

test('a label extension appears in the "Mais" menu and creates its card with its text as plain text', async () => {
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    await api.mkdir('plugins/aviso');
    await api.writeText('plugins/aviso/plugin.json',
      JSON.stringify({ schema: 1, name: 'Aviso', template: 'label', text: '<b>Atenção</b>' }));
  });
  await page.reload();
  await booted(page);
  await page.click('#toolbar .tool[data-tool="more"]');
  await page.getByRole('menuitem', { name: 'Aviso' }).click();
  await page.mouse.click(300, 200);
  const label = page.locator('.card[data-type="extension-aviso"] .extension-label');
  assert.equal(await label.textContent(), '<b>Atenção</b>');
  assert.equal(await label.locator('b').count(), 0);
});

test('the zoom bar follows the camera', async () => {
  await page.click('#zoombar button[title="Ampliar"]');
  assert.equal(await page.textContent('#zoom-label'), '120%');
  await page.click('#zoom-label');
  assert.equal(await page.textContent('#zoom-label'), '100%');
});

test('the top-bar entries open their windows: back-links of the page, the export menu', async () => {
  const titles = await page.locator('#topbar .topbar-right button').evaluateAll((els) => els.map((el) => el.title));
  assert.deepEqual(titles.slice(1), ['Desfazer (Ctrl+Z)', 'Refazer (Ctrl+Shift+Z)', 'Buscar (Ctrl+K)', 'Backlinks',
    'Exportar', 'Configurações (Ctrl+,)']);
  assert.equal(await page.isDisabled('#backlinks'), false);
  await page.click('#backlinks');
  await page.locator('.modal-box.backlinks').getByText('Nenhuma menção a esta página.').waitFor();
  await page.keyboard.press('Escape');
  await page.waitForSelector('.modal-box.backlinks', { state: 'detached' });
  // Export opens its menu now.
  await page.click('#topbar button[title="Exportar"]');
  await page.getByRole('menuitem', { name: 'Baixar esta página (.md)' }).waitFor();
  await page.keyboard.press('Escape');
});
