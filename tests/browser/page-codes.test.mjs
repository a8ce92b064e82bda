import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseBoard } from '../../ui/js/core/format.js';
import { useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser();
let page;
let root;

const booted = (p) => p.waitForFunction(() => document.documentElement.dataset.booted === 'true');
const onDisk = (path) => parseBoard(readFileSync(join(root, path), 'utf8'));
const openPage = (path) => page.evaluate(async (p) => {
  const ws = await import('/js/core/workspace.js');
  await ws.openBoard(p);
}, path);
const openPath = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.path);

async function exportMenu(entry) {
  await page.click('#topbar button[title="Exportar"]');
  await page.getByRole('menuitem', { name: entry }).click();
  return page.getByRole('dialog', { name: entry });
}

async function setUp() {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  root = await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const { newBoard, serializeBoard } = await import('/js/core/format.js');
    const medium = await api.putMedia(new Blob(['imagem da receita']), 'png');
    const recipes = newBoard('Receitas');
    recipes.cards.push({ id: 'c_img', type: 'image', x: 0, y: 0, w: 200, h: 100, props: { src: medium }, body: '' },
      { id: 'c_note', type: 'note', x: 0, y: 200, w: 200, h: 100, props: {}, body: 'ver [[/receitas/bolos]]' });
    await api.writeText('receitas/board.md', serializeBoard(recipes));
    await api.writeText('receitas/bolos/board.md', serializeBoard(newBoard('Bolos')));
    await api.writeText('destino/board.md', serializeBoard(newBoard('Destino')));
    return (await import('/js/core/workspace.js')).ws.root;
  });
}

test('a shared code pasted with line breaks imports as a sub-page with its folder card; twice gives -2', async () => {
  await setUp();
  await openPage(['receitas']);
  const share = await exportMenu('Compartilhar página por código');
  const ready = 'Código pronto. Copie ou baixe o arquivo para importar a página no Brask Loft.';
  await share.getByText(ready).waitFor();
  const code = await share.locator('textarea.page-code').inputValue();
  assert.match(code, /^vusk:pagina:1:[A-Za-z0-9+/=]+$/);
  await page.keyboard.press('Escape');
  const pasted = code.replace(/(.{64})/g, '$1\n');

  for (const folder of ['receitas', 'receitas-2']) {
    await openPage(['destino']);
    const dialog = await exportMenu('Importar página por código');
    await dialog.locator('textarea.page-code').fill(pasted);
    await dialog.getByRole('button', { name: 'Importar página' }).click();
    await page.waitForSelector('.modal-box.page-sharing', { state: 'hidden' });
    await page.getByText('Página importada.').first().waitFor();
    // The first import's notice can still be on screen: the second one is known by the page it opens.
    await page.waitForFunction(async (path) => (await import('/js/core/workspace.js')).ws.path.join('/') === path,
      `destino/${folder}`);
    assert.deepEqual(await openPath(), ['destino', folder]);
  }

  await page.reload();
  await booted(page);
  for (const folder of ['receitas', 'receitas-2']) {
    const copy = onDisk(`destino/${folder}/board.md`);
    assert.equal(copy.title, 'Receitas');
    assert.equal(copy.cards.find((c) => c.type === 'note').body, `ver [[/destino/${folder}/bolos]]`);
    assert.equal(onDisk(`destino/${folder}/bolos/board.md`).title, 'Bolos');
  }
  const medium = onDisk('receitas/board.md').cards.find((c) => c.type === 'image').props.src;
  assert.equal(onDisk('destino/receitas/board.md').cards.find((c) => c.type === 'image').props.src, medium);
  const hex = medium.slice('media:'.length);
  assert.ok(existsSync(join(root, '.vusk/media', hex.slice(0, 2), hex)));
  const folders = onDisk('destino/board.md').cards.filter((c) => c.type === 'board');
  assert.deepEqual(folders.map((c) => [c.props.ref, c.body, c.w, c.h]),
    [['receitas', 'Receitas', 240, 96], ['receitas-2', 'Receitas', 240, 96]]);
  assert.ok(folders[1].y >= folders[0].y + 96 || folders[1].x !== folders[0].x, 'the second card is not on the first');
});
