import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser({ browserMode: true });
let page;

const booted = (p) => p.waitForFunction(() => document.documentElement.dataset.booted === 'true');
const cameraY = (p) => p.evaluate(async () => (await import('/js/canvas/camera.js')).view.y);
const settled = (p) => p.waitForFunction(() => !document.querySelector('#viewport.animating-view'));

test('two title cards show the outline; its entries and "Ir ao início" move the view', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  assert.equal(await page.isHidden('#board-outline'), true, 'the welcome page has no titles');
  await page.evaluate(async () => {
    const workspace = await import('/js/core/workspace.js');
    workspace.addCard({ type: 'title', x: 96, y: 640, w: 360, h: 112, body: '**Primeiro**', props: { level: 'h1' } });
    workspace.addCard({ type: 'title', x: 96, y: 5000, w: 360, h: 112, body: '' });
    workspace.commit('criar título');
  });
  await page.waitForSelector('#board-outline:not([hidden])');
  assert.deepEqual(await page.locator('.outline-entry').allTextContents(), ['Primeiro', 'Título sem texto']);
  assert.equal(await page.isHidden('#board-outline-panel'), true);

  await page.hover('.outline-toggle');
  await page.waitForSelector('#board-outline-panel:not([hidden])');
  const before = await cameraY(page);
  await page.evaluate(async () => { (await import('/js/core/workspace.js')).ws.objectBusy = true; });
  await page.click('.outline-entry >> nth=1');
  assert.equal(await page.isVisible('#board-outline-panel'), true, 'nothing happens while objects move');
  assert.equal(await cameraY(page), before);
  await page.evaluate(async () => { (await import('/js/core/workspace.js')).ws.objectBusy = false; });
  await page.click('.outline-entry >> nth=1');
  assert.equal(await page.isHidden('#board-outline-panel'), true, 'choosing closes the flyout');
  assert.equal(await page.evaluate(() => document.activeElement?.className), 'outline-toggle');
  await settled(page);
  const far = await cameraY(page);
  assert.ok(far < before - 4000, `the view went down to the second title (${before} → ${far})`);

  await page.click('.outline-toggle');
  await page.mouse.move(600, 500);
  // A timer as long as the flyout's closing delay, set after the pointer left, fires after that one.
  await page.evaluate(async () => {
    const { CLOSE_DELAY } = await import('/js/shell/outline.js');
    await new Promise((r) => setTimeout(r, CLOSE_DELAY));
  });
  assert.equal(await page.isVisible('#board-outline-panel'), true, 'a click pins the flyout open');
  const enterReachedWindow = await page.evaluate(() => {
    let reached = false;
    const spy = () => { reached = true; };
    window.addEventListener('keydown', spy);
    document.querySelector('.outline-entry').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    window.removeEventListener('keydown', spy);
    return reached;
  });
  assert.equal(enterReachedWindow, false);
  await page.click('.outline-jump:text("Ir ao início")');
  await settled(page);
  const back = await cameraY(page);
  assert.ok(back > far + 4000, `back up to the first title (${far} → ${back})`);

  await page.click('.outline-toggle');
  await page.mouse.click(700, 500);
  assert.equal(await page.isHidden('#board-outline-panel'), true, 'a press elsewhere closes a pinned flyout');
});

test('a synced-group draft shows its bar instead of the crumbs; a failed apply keeps it usable', async () => {
  await page.evaluate(async () => {
    const { ws } = await import('/js/core/workspace.js');
    const { bus } = await import('/js/core/bus.js');
    const ui = await import('/js/shell/top-bar.js');
    window.finishCalls = [];
    ui.provideSyncedDraftEnd(async (apply) => {
      window.finishCalls.push(apply);
      if (apply) throw new Error('O grupo foi alterado fora do editor. Cancele e abra a edição novamente.');
      ws.syncedDraft = null;
      bus.emit('synced:editing', null);
    });
    ws.syncedDraft = { syncId: 'sync_ab12cd34', instanceId: 'c1', source: '', initial: '', path: [] };
    bus.emit('synced:editing', ws.syncedDraft);
  });
  const bar = page.getByRole('group', { name: 'Edição do grupo sincronizado' });
  assert.equal(await bar.isVisible(), true);
  assert.match(await bar.textContent(), /Editando grupo sincronizado/);
  assert.equal(await page.isHidden('#board-path .crumbs'), true);
  assert.equal(await page.getAttribute('#topbar .topbar-left', 'inert'), '');
  assert.equal(await page.getAttribute('#undo', 'inert'), null);
  assert.equal(await page.getAttribute('#save-state', 'data-state'), 'pending');
  assert.equal(await page.locator('#toolbar .tool[data-tool="board"]').count(), 0, 'no new pages inside a group');

  await bar.getByRole('button', { name: 'Aplicar' }).click();
  await page.waitForSelector('.toast.error:text("O grupo foi alterado fora do editor")');
  assert.equal(await bar.getByRole('button', { name: 'Aplicar' }).isEnabled(), true);
  assert.equal(await bar.getByRole('button', { name: 'Cancelar' }).isEnabled(), true);
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Aplicar');

  await bar.getByRole('button', { name: 'Cancelar' }).click();
  await page.waitForSelector('.synced-bar', { state: 'detached' });
  assert.deepEqual(await page.evaluate(() => window.finishCalls), [true, false]);
  assert.equal(await page.isVisible('#board-path .crumbs'), true);
  assert.equal(await page.getAttribute('#topbar .topbar-left', 'inert'), null);
  assert.equal(await page.locator('#toolbar .tool[data-tool="board"]').count(), 1);
});

test('a page link in a card opens the page it names; an unknown one says so', async () => {
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const format = await import('/js/core/format.js');
    const workspace = await import('/js/core/workspace.js');
    await api.mkdir('notas');
    await api.writeText('notas/board.md', format.serializeBoard(format.newBoard('Notas')));
    const note = workspace.addCard({ type: 'note', x: 520, y: 640, w: 320, h: 120, body: 'Ver [[Inexistente]] e [[notas]]' });
    workspace.commit('criar nota');
    (await import('/js/canvas/camera.js')).revealRect(note, { position: 'center' });
  });
  await page.click('.card a[data-wiki="Inexistente"]');
  await page.waitForSelector('.toast:text("Página “Inexistente” não encontrada.")');
  await page.click('.card a[data-wiki="notas"]');
  await page.waitForFunction(() => document.querySelector('#board-path .crumb.current')?.textContent === 'Notas');
});
