import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, layoutPage, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const env = useHarnessAndBrowser({});
let page;
let root;

const booted = () => page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
const onDisk = (path = 'board.md') => parseBoard(readFileSync(join(root, path), 'utf8'));
const bar = () => page.locator('#sel-bar');
// What `read` gives once it is truthy (the last value after twenty seconds: a loaded machine is slow).
async function until(read) {
  const end = Date.now() + 20000;
  for (;;) {
    const got = await read();
    if (got || Date.now() > end) return got;
    await new Promise((r) => setTimeout(r, 50));
  }
}
const menu = async (label) => {
  await bar().getByRole('button', { name: 'Mais ações' }).click();
  await page.getByRole('menuitem', { name: label }).click();
};

test('two notes become a synced group with an instance; its reference pastes on another page; detaching brings them back', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted();
  root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  await layoutPage(page, [
    { type: 'note', x: 96, y: 96, w: 144, h: 96, body: 'um' },
    { type: 'note', x: 288, y: 96, w: 144, h: 96, body: 'dois' },
  ], [0, 1]);
  await menu('Criar grupo sincronizado');
  const instance = await until(() => onDisk().cards.find((c) => c.type === 'synced'));
  await page.waitForFunction(() => document.querySelector('.card .synced-member'));
  const saved = onDisk().cards;
  assert.deepEqual(saved.map((c) => c.type), ['synced']);
  const syncId = saved[0].props.syncId;
  const group = onDisk(`.${syncId}/board.md`);
  assert.deepEqual(group.cards.map((c) => [c.body, c.x, c.y]), [['um', 0, 0], ['dois', 192, 0]]);
  assert.ok(instance);

  // Another page takes the group's reference as a paste: a second instance of the same group.
  await page.evaluate(async () => {
    const ops = await import('/js/core/page-operations.js');
    const ws = await import('/js/core/workspace.js');
    await ops.createBoardTab('Outra', { x: 600, y: 600 });
    await ws.flushNavigation();
  });
  await page.waitForFunction(async () => (await import('/js/core/workspace.js')).ws.path.length === 1);
  const other = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.path[0]);
  await page.evaluate((text) => {
    document.activeElement?.blur?.();
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, `vusk:sync:${syncId}`);
  const pasted = await eventually(() => onDisk(`${other}/board.md`).cards.map((c) => [c.type, c.props.syncId]),
    [['synced', syncId]]);
  assert.deepEqual(pasted, [['synced', syncId]]);

  // Back on the first page: detaching puts the notes where the instance showed them; the group stays.
  await page.evaluate(async () => (await import('/js/core/workspace.js')).openBoard([]));
  await page.waitForFunction(async () => (await import('/js/core/workspace.js')).ws.path.length === 0);
  await page.evaluate(async (id) => {
    (await import('/js/canvas/canvas.js')).select([id]);
    document.activeElement?.blur?.();
  }, saved[0].id);
  await menu('Desfazer sincronização');
  const detached = await eventually(() => onDisk().cards.filter((c) => c.type !== 'board').map((c) => [c.type, c.body, c.x, c.y]),
    [['note', 'um', 96, 96], ['note', 'dois', 288, 96]]);
  assert.deepEqual(detached, [['note', 'um', 96, 96], ['note', 'dois', 288, 96]]);
  assert.ok(readdirSync(join(root, `.${syncId}`)).includes('board.md'));
  // The detach is an undo step: undo shows the instance again.
  await page.evaluate(async () => (await import('/js/core/workspace.js')).undo());
  assert.deepEqual(await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.cards
    .map((c) => c.type).filter((type) => type !== 'board')), ['synced']);
});

test('an SVG site icon of 200 × 100 is stored as a 64 × 32 PNG; a broken one gives no icon', async () => {
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const sizes = await page.evaluate(async () => {
    const { putSiteIcon } = await import('/js/core/objects.js');
    const { api } = await import('/js/core/api.js');
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="red"/></svg>';
    const reference = await putSiteIcon(`data:image/svg+xml;base64,${btoa(svg)}`);
    const path = `.vusk/media/${reference.slice(6, 8)}/${reference.slice(6)}`;
    const image = new Image();
    image.src = `data:image/png;base64,${await api.readB64(path)}`;
    await image.decode();
    const broken = await putSiteIcon(`data:image/svg+xml;base64,${btoa('<svg xmlns="http://www.w3.org/2000/svg"><rect')}`);
    const odd = await putSiteIcon('data:image/gif;base64,R0lGODlh');
    return [reference.endsWith('.png'), image.naturalWidth, image.naturalHeight, broken, odd];
  });
  assert.deepEqual(sizes, [true, 64, 32, null, null]);
  assert.deepEqual(errors, []);
});
