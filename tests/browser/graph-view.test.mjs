import { test } from 'node:test';
import assert from 'node:assert/strict';
import { booted, canvasMarks as dots, eventually, useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser();
let page;

const legend = (p) => p.evaluate(() => [...document.querySelectorAll('.graph-legend p')].map((e) => e.textContent).join('\n'));
const requests = (p) => p.evaluate(() => window.graphRequests.length);

// Every graph request the panel makes, recorded before it reaches the native side.
async function recordRequests(p) {
  await p.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    window.graphRequests = [];
    const real = api.graph;
    api.graph = (current, options) => {
      window.graphRequests.push({ current, options });
      return real(current, options);
    };
  });
}


test('the graph toggle shows the workspace graph; edits refresh it once; search opens a page', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  await page.evaluate(async () => {
    const ops = await import('/js/core/page-operations.js');
    await ops.createBoardTab('Receitas', { x: 96, y: 600, w: 240, h: 96 });
    const workspace = await import('/js/core/workspace.js');
    await workspace.openBoard([], { existingOnly: true });
    await ops.createBoardTab('Viagens', { x: 400, y: 600, w: 240, h: 96 });
    await workspace.openBoard([], { existingOnly: true });
  });
  await recordRequests(page);
  await page.click('#graph-toggle');
  await page.waitForSelector('#workspace-graph:not([hidden])');
  assert.equal(await page.getAttribute('#app', 'data-view'), 'graph');
  assert.equal(await page.getAttribute('#graph-toggle', 'aria-pressed'), 'true');
  assert.match(await eventually(() => legend(page), '3 páginas\n2 conexões\nClique para aproximar · Dois cliques para abrir'),
    /^3 páginas\n2 conexões/);
  const [first] = await page.evaluate(() => window.graphRequests);
  assert.deepEqual(first.current, []);
  assert.equal(first.options.pagesOnly, true);
  assert.equal(first.options.local, false);
  assert.equal(await eventually(async () => (await dots(page, '.graph-points')) >= 3, true), true, 'a dot for each page');

  const before = await requests(page);
  await page.evaluate(async () => {
    const { bus } = await import('/js/core/bus.js');
    for (let i = 0; i < 3; i++) bus.emit('board:changed');
  });
  assert.equal(await eventually(() => requests(page), before + 1), before + 1);
  await page.waitForTimeout(400);
  assert.equal(await requests(page), before + 1, 'three quick edits make one request');

  await page.hover('.graph-handle');
  await page.fill('.graph-search', 'zzz');
  assert.equal(await page.textContent('.graph-status'), 'Nenhuma página encontrada.');
  await page.fill('.graph-search', 'viag');
  await page.press('.graph-search', 'Enter');
  await page.waitForFunction(() => document.querySelector('.graph-stage')?.getAttribute('aria-label') === 'Mapa de páginas · Viagens');
  await page.focus('.graph-stage');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#workspace-graph', { state: 'hidden' });
  assert.equal(await page.getAttribute('#app', 'data-view'), null);
  await page.waitForFunction(() => document.querySelector('#board-path .crumb.current')?.textContent === 'Viagens');
});

test('the 3D view asks for the spatial build, counts objects and is remembered; defaults and Escape', async () => {
  await page.click('#graph-toggle');
  await page.waitForSelector('#workspace-graph:not([hidden])');
  await page.hover('.graph-handle');
  await page.click('.graph-views button[data-view="spatial"]');
  await page.waitForFunction(() => window.graphRequests.at(-1)?.options.spatial === true);
  await page.waitForFunction(() => /objeto/.test(document.querySelector('.graph-legend')?.textContent ?? ''));
  assert.match(await legend(page), /^3 páginas\n\d+ objetos?\n2 conexões/);
  assert.equal(await eventually(async () => (await dots(page, '.graph-spatial', true)) >= 3, true), true, 'the universe is drawn');

  await page.reload();
  await booted(page);
  await recordRequests(page);
  await page.click('#graph-toggle');
  await page.waitForFunction(() => window.graphRequests.at(-1)?.options.spatial === true);
  assert.equal(await page.getAttribute('#workspace-graph', 'data-graph-view'), 'spatial');

  await page.hover('.graph-handle');
  await page.click('.graph-settings summary');
  await page.click('.graph-restore');
  await page.waitForFunction(() => window.graphRequests.at(-1)?.options.pagesOnly === true);
  assert.equal(await page.evaluate(() => localStorage.getItem('vusk:graph-view')), null);

  await page.mouse.move(900, 400);
  await page.waitForSelector('.graph-drawer', { state: 'hidden' });
  await page.focus('.graph-stage');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#workspace-graph', { state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'graph-toggle');
});

test('without the native side the panel says the graph lives in the desktop application', async () => {
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    api.graph = async () => null;
  });
  await page.click('#graph-toggle');
  await page.waitForFunction(() => document.querySelector('.graph-status')?.textContent ===
    'O grafo do workspace está disponível apenas no aplicativo desktop.');
  await page.click('#graph-toggle');
  await page.waitForSelector('#workspace-graph', { state: 'hidden' });
});
