import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { booted, eventually, useHarnessAndBrowser } from './harness.mjs';
import { newBoard, serializeBoard } from '../../ui/js/core/format.js';

const env = useHarnessAndBrowser();

const ipc = env.ipc;

const exists = async (path) => Boolean(await ipc('fs_stat', { path }));
const card = (id, type, props = {}, box = {}) => ({ id, type, x: 100, y: 100, w: 240, h: 120, props, body: '', ...box });

// Writes the root page (and any other files), then reloads so the page opens them.
async function seed(page, cards, files = {}, pages = {}) {
  for (const [path, text] of Object.entries(files)) await ipc('fs_write_text', { path, content: text });
  for (const [dir, list] of Object.entries(pages)) {
    const board = newBoard(dir);
    board.cards = list;
    await ipc('fs_write_text', { path: `${dir}/board.md`, content: serializeBoard(board) });
  }
  const root = newBoard('Meu canvas');
  root.cards = cards;
  await ipc('fs_write_text', { path: 'board.md', content: serializeBoard(root) });
  await page.reload();
  await booted(page);
}

async function fresh() {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  return page;
}

async function openMenuEntry(page, label) {
  await page.click('#workspace-button');
  await page.getByRole('menuitem', { name: label }).or(page.locator('.menu-item', { hasText: label })).first().click();
}

// Selects one card without entering its editor, so that keys reach the canvas.
const selectOnly = (page, id) => page.evaluate(async (cardId) => {
  (await import('/js/canvas/canvas.js')).select([cardId]);
  document.activeElement?.blur?.();
}, id);

const rootText = () => ipc('fs_read_text', { path: 'board.md' });

test('Delete sends a document card to the trash; the trash lists it, restores it and purges it for good', async () => {
  const page = await fresh();
  await seed(page, [card('d1', 'doc', { ref: 'docs/plano.md' }, { body: 'Plano' })],
    { 'docs/plano.md': '---\nvusk: 1\nkind: doc\ntitle: Plano\n---\nconteúdo\n' });
  await selectOnly(page, 'd1');
  await page.keyboard.press('Delete');
  await page.getByText('Movido para a lixeira.').waitFor();
  assert.equal(await exists('docs/plano.md'), false);
  const entries = await ipc('fs_list', { path: '.trash' });
  assert.equal(entries.length, 1);
  assert.match(entries[0].name, /^objetos_[a-z0-9]{8}$/);
  assert.match(await ipc('fs_read_text', { path: `.trash/${entries[0].name}/arquivos/docs/plano.md` }), /conteúdo/);
  assert.doesNotMatch(await eventually(rootText, null, 1500), /id=d1\b/);

  await openMenuEntry(page, 'Lixeira');
  const dialog = page.locator('.object-manager');
  await dialog.locator('.object-row', { hasText: 'Plano' }).waitFor();
  await dialog.getByRole('button', { name: 'Restaurar' }).click();
  await dialog.getByText('A lixeira está vazia.').waitFor();
  assert.match(await ipc('fs_read_text', { path: 'docs/plano.md' }), /conteúdo/);
  assert.match(await rootText(), /id=d1/);
  await page.locator('.card[data-id="d1"]').waitFor();
  await page.keyboard.press('Escape');

  await selectOnly(page, 'd1');
  await page.keyboard.press('Delete');
  await page.getByText('Movido para a lixeira.').first().waitFor();
  await openMenuEntry(page, 'Lixeira');
  await dialog.locator('.object-row', { hasText: 'Plano' }).waitFor();
  await dialog.getByRole('button', { name: 'Excluir', exact: true }).click();
  const confirm = page.locator('.purge-confirm');
  assert.match(await confirm.textContent(), /Excluir definitivamente “Plano”\? Esta ação é irreversível\./);
  await confirm.getByRole('button', { name: 'Excluir definitivamente' }).click();
  await dialog.getByText('A lixeira está vazia.').waitFor();
  assert.deepEqual(await ipc('fs_list', { path: '.trash' }), []);
});

test('selecting all with a search selects only the matches, and the retention choice is stored', async () => {
  const page = await fresh();
  for (let i = 0; i < 3; i += 1) {
    await ipc('fs_write_text', { path: `.trash/17000000${i}0-alfa-${i}.md`, content: 'x' });
  }
  await ipc('fs_write_text', { path: '.trash/1700000090-beta.md', content: 'x' });
  await openMenuEntry(page, 'Lixeira');
  const dialog = page.locator('.object-manager');
  await dialog.locator('.object-row').nth(3).waitFor();
  await dialog.locator('.object-search').fill('alfa');
  await dialog.locator('.trash-check-all').check();
  assert.equal(await dialog.locator('.trash-selection').textContent(), '3 selecionados');
  await dialog.locator('.object-search').fill('');
  assert.equal(await dialog.locator('.trash-selection').textContent(), '0 selecionados', 'a new search empties it');
  await dialog.locator('.trash-retention').selectOption('21');
  const settings = () => ipc('fs_read_text', { path: 'workspace.md' }).then((text) => /trashRetentionDays: 21/.test(text));
  assert.equal(await eventually(settings, true), true);
});

test('two notes saved as a model are dragged onto the canvas, renamed, trashed and restored', async () => {
  const page = await fresh();
  await seed(page, [card('n1', 'note', { color: '#12ab34' }, { body: 'um', x: 100 }), card('n2', 'note', {}, { body: 'dois', x: 400 })]);
  await page.evaluate(async () => (await import('/js/canvas/canvas.js')).select(['n1', 'n2']));
  await page.click('#toolbar [data-tool="scratchpad"]');
  const panel = page.locator('.scratchpad');
  await panel.getByRole('button', { name: 'Salvar seleção' }).click();
  const model = panel.getByRole('button', { name: 'Inserir 2 blocos' });
  await model.waitFor();
  assert.match(await model.textContent(), /2 blocos/);
  // The custom colour tints its tile as it tints the card.
  const tiles = await model.locator('.scratchpad-sample').evaluateAll((els) => els.map((el) => getComputedStyle(el).backgroundColor));
  assert.notEqual(tiles[0], 'rgba(0, 0, 0, 0)');
  assert.notEqual(tiles[0], tiles[1]);
  const [folder] = await ipc('fs_list', { path: '.vusk/scratchpad' });
  assert.match(folder.name, /^modelo_[a-z0-9]{8}$/);

  await model.dragTo(page.locator('#viewport'), { targetPosition: { x: 700, y: 500 } });
  const notes = () => ipc('fs_read_text', { path: 'board.md' }).then((text) => (text.match(/type=note/g) || []).length);
  assert.equal(await eventually(notes, 4), 4);

  await panel.getByRole('button', { name: 'Renomear modelo' }).click();
  await panel.locator('.scratchpad-rename input').fill('Par de notas');
  await panel.locator('.scratchpad-rename input').press('Enter');
  await panel.getByRole('button', { name: 'Inserir Par de notas' }).waitFor();
  await panel.getByRole('button', { name: 'Mover modelo para a lixeira' }).click();
  await panel.getByText('Selecione blocos no canvas e salve um modelo.').waitFor();
  await page.keyboard.press('Escape');

  await openMenuEntry(page, 'Lixeira');
  const dialog = page.locator('.object-manager');
  await dialog.getByRole('button', { name: 'Restaurar' }).first().click();
  await dialog.getByText('A lixeira está vazia.').waitFor();
  const models = await ipc('fs_list', { path: '.vusk/scratchpad' });
  assert.equal(models.length, 1);
  assert.match(await ipc('fs_read_text', { path: `.vusk/scratchpad/${models[0].name}/board.md` }), /title: Par de notas/);
});

test('nineteen models take two pages of the panel', async () => {
  const page = await fresh();
  for (let i = 0; i < 19; i += 1) {
    const board = newBoard(`Modelo ${i}`);
    board.meta.scratchpad = true;
    board.cards = [card(`c${i}`, 'note')];
    await ipc('fs_write_text', { path: `.vusk/scratchpad/modelo_${String(i).padStart(8, 'a')}/board.md`, content: serializeBoard(board) });
  }
  // Models of earlier tests in this workspace count too.
  const total = (await ipc('fs_list', { path: '.vusk/scratchpad' })).length;
  assert.ok(total >= 19 && total <= 36);
  await page.click('#toolbar [data-tool="scratchpad"]');
  const panel = page.locator('.scratchpad');
  await panel.getByText('1 / 2').waitFor();
  assert.equal(await panel.locator('.scratchpad-row').count(), 18);
  await panel.getByRole('button', { name: 'Próxima' }).click();
  await panel.getByText('2 / 2').waitFor();
  assert.equal(await eventually(() => panel.locator('.scratchpad-row').count(), total - 18), total - 18);
});

test('a note dropped on a sub-page card lands in that page\'s file', async () => {
  const page = await fresh();
  await seed(page, [card('n1', 'note', {}, { body: 'viajante', x: 100, y: 100 }),
    card('b1', 'board', { ref: 'destino' }, { body: 'Destino', x: 500, y: 100, w: 300, h: 200 })], {}, { destino: [] });
  const from = await page.locator('.card[data-id="n1"]').boundingBox();
  const to = await page.locator('.card[data-id="b1"]').boundingBox();
  await page.mouse.move(from.x + 30, from.y + 15);
  await page.mouse.down();
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
  await page.mouse.up();
  await page.getByText('Movido para a página.').waitFor();
  assert.match(await ipc('fs_read_text', { path: 'destino/board.md' }), /id=n1/);
  assert.doesNotMatch(await rootText(), /id=n1/);
});

// A PNG of the given size whose left and right thirds are red and the middle is green.
function stripedPng(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head[8] = 8;
  head[9] = 2;
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) {
    const middle = x >= 200 && x < 1000;
    row[1 + x * 3] = middle ? 0 : 255;
    row[2 + x * 3] = middle ? 255 : 0;
  }
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

test('a 1200 × 800 PNG becomes the page icon from its middle square at 64 × 64', async () => {
  const page = await fresh();
  await page.locator('#board-tabs .tab-icon').first().click();
  const editor = page.locator('.icon-editor');
  await editor.getByRole('tab', { name: 'Imagem' }).click();
  await editor.locator('input[type=file]').setInputFiles({ name: 'largo.png', mimeType: 'image/png', buffer: stripedPng(1200, 800) });
  await editor.waitFor({ state: 'detached' });
  const icon = () => ipc('fs_read_text', { path: 'board.md' }).then((text) => /iconImage: (\S+)/.exec(text)?.[1] ?? null);
  const reference = await eventually(async () => Boolean(await icon()), true).then(icon);
  assert.ok(reference, 'the page names its icon');
  const pixels = await page.evaluate(async (ref) => {
    const { readAssetImage } = await import('/js/core/workspace.js');
    const bitmap = await createImageBitmap(await readAssetImage(ref, []));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const at = (x, y) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
    return { w: bitmap.width, h: bitmap.height, left: at(1, 32), middle: at(32, 32), right: at(62, 32) };
  }, reference);
  assert.deepEqual([pixels.w, pixels.h], [64, 64]);
  // The middle square is the green band: no red from the cut-off sides.
  for (const point of [pixels.left, pixels.middle, pixels.right]) assert.ok(point[1] > 200 && point[0] < 60, JSON.stringify(point));
});
