import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, layoutPage, useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser({ browserMode: true });

async function openCode(cards) {
  const page = await env.browser.freshPage();
  const requests = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/vendor/prism.js')) requests.push(request.url());
  });
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const ids = await layoutPage(page, cards);
  return { page, ids, requests };
}

const body = (page, id) => page.evaluate(async (cardId) => (await import('/js/core/workspace.js')).findCard(cardId), id);

test('JavaScript is coloured with one highlighter load; Tab inserts two blanks that Ctrl+Z takes back', async () => {
  const { page, ids: [a, b], requests } = await openCode([
    { type: 'code', x: 40, y: 40, w: 400, h: 220, body: 'const a = 1;', props: { language: 'js' } },
    { type: 'code', x: 480, y: 40, w: 400, h: 220, body: 'let b = "x";', props: { language: 'javascript' } },
  ]);
  const tokens = (id) => page.locator(`.card[data-id="${id}"] .code-card-preview span.token`).count();
  assert.ok(await eventually(async () => (await tokens(a)) > 0 && (await tokens(b)) > 0, true));
  assert.equal(requests.length, 1);
  await page.locator(`.card[data-id="${a}"] .code-card-preview`).click();
  await page.keyboard.press('Home');
  await page.keyboard.press('Tab');
  const value = () => page.locator(`.card[data-id="${a}"] .code-card-editor`).inputValue();
  assert.equal(await value(), '  const a = 1;');
  await page.keyboard.press('Control+z');
  assert.equal(await value(), 'const a = 1;');
  await page.keyboard.type('// ');
  await page.keyboard.press('Escape');
  assert.equal((await body(page, a)).body, '// const a = 1;');
});

test('the language picker finds TypeScript first for "ts"; a preset blocked by a neighbour says so', async () => {
  const { page, ids: [a] } = await openCode([
    { type: 'code', x: 40, y: 40, w: 400, h: 220, body: 'x', props: {} },
    { type: 'note', x: 460, y: 40, w: 200, h: 120, body: 'vizinho' },
  ]);
  await page.locator(`.card[data-id="${a}"] .code-language-trigger`).click();
  await page.keyboard.type('ts');
  const first = page.locator('.code-language-popup [role="option"]').first();
  assert.equal(await first.textContent(), 'TypeScript');
  await page.keyboard.press('Enter');
  assert.equal(await eventually(async () => (await body(page, a)).props.language, 'typescript'), 'typescript');
  await page.locator(`.card[data-id="${a}"] .code-card-size`).click();
  await page.locator('.menu .menu-item', { hasText: 'Grande' }).click();
  const toast = page.locator('.toast', { hasText: 'Mova o bloco de código para abrir espaço para esse tamanho.' });
  await toast.waitFor();
  assert.equal((await body(page, a)).w, 400);
});
