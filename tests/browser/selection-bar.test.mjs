import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, layoutPage, savedRootCards, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const env = useHarnessAndBrowser({});
let page;

const cardsOnPage = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.cards
  .map((c) => ({ id: c.id, type: c.type, x: c.x, y: c.y, w: c.w, h: c.h, props: c.props })));

const layout = async (cards, chosen = []) => {
  const ids = await layoutPage(page, cards, chosen);
  await page.evaluate(() => document.activeElement?.blur?.());
  return ids;
};

const bar = () => page.locator('#sel-bar');
const savedOnDisk = () => savedRootCards(page, parseBoard);

test('a note near the top gets the bar below it, one lower down gets it above; panning moves it along', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const [top] = await layout([{ type: 'note', x: 240, y: 10, w: 240, h: 96 }, { type: 'note', x: 240, y: 400, w: 240, h: 96 }], [0]);
  await bar().waitFor({ state: 'visible' });
  assert.equal(await bar().getAttribute('data-side'), 'below');
  const note = await page.locator(`.card[data-id="${top}"]`).boundingBox();
  const below = await bar().boundingBox();
  assert.ok(Math.abs(below.y - (note.y + note.height + 10)) <= 1, `${below.y} vs ${note.y + note.height}`);

  await page.evaluate(async () => {
    const canvas = await import('/js/canvas/canvas.js');
    const ws = await import('/js/core/workspace.js');
    canvas.select([ws.ws.board.cards[1].id]);
  });
  assert.equal(await eventually(() => bar().getAttribute('data-side'), 'above'), 'above');
  const before = await bar().boundingBox();
  await page.evaluate(async () => {
    const camera = await import('/js/canvas/camera.js');
    camera.view.x += 50;
    camera.applyView();
  });
  const after = await bar().boundingBox();
  assert.equal(Math.round(after.x - before.x), 50);
});

test('"A+" writes the size, the alignment buttons set it, and the file keeps both', async () => {
  const [id] = await layout([{ type: 'text', x: 240, y: 300, w: 240, h: 40 }], [0]);
  await bar().getByRole('button', { name: 'Texto maior' }).click();
  await bar().getByRole('button', { name: 'Alinhar à direita' }).click();
  const card = (await cardsOnPage()).find((c) => c.id === id);
  assert.deepEqual([card.props.size, card.h, card.props.align], ['l', 72, 'right']);
  assert.equal(await bar().getByRole('button', { name: 'Alinhar à direita' }).getAttribute('aria-pressed'), 'true');
  const onDisk = (await savedOnDisk()).find((c) => c.id === id);
  assert.deepEqual([onDisk.props.size, onDisk.props.align], ['l', 'right']);
  // A title has neither size buttons; two notes and a title show alignment only.
  await layout([{ type: 'note', x: 0, y: 300, w: 100, h: 80 }, { type: 'note', x: 200, y: 300, w: 100, h: 80 },
    { type: 'title', x: 400, y: 300, w: 200, h: 80 }], [0, 1, 2]);
  assert.equal(await bar().getByRole('button', { name: 'Texto maior' }).count(), 0);
  assert.equal(await bar().getByRole('group', { name: 'Alinhamento do texto' }).count(), 1);
});

test('the block menu groups two notes under one id, and locking them disables cutting', async () => {
  const [a, b] = await layout([{ type: 'note', x: 96, y: 300, w: 144, h: 96 }, { type: 'note', x: 336, y: 300, w: 144, h: 96 }], [0, 1]);
  await bar().getByRole('button', { name: 'Mais ações' }).click();
  await page.getByRole('menuitem', { name: 'Agrupar blocos' }).click();
  const grouped = await cardsOnPage();
  assert.match(grouped[0].props.groupId, /^grupo_[0-9a-z]{8}$/);
  assert.equal(grouped[0].props.groupId, grouped[1].props.groupId);

  await page.locator(`.card[data-id="${a}"]`).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Travar' }).click();
  assert.deepEqual((await cardsOnPage()).map((c) => c.props.locked), ['true', 'true']);
  await page.locator(`.card[data-id="${b}"]`).click({ button: 'right' });
  assert.equal(await page.getByRole('menuitem', { name: 'Recortar' }).isDisabled(), true);
  assert.equal(await page.getByRole('menuitem', { name: 'Destravar' }).count(), 1);
  await page.keyboard.press('Escape');
});

test('a colour dot colours the selection; a frame brought forward stays beneath the other cards', async () => {
  const [frame, note] = await layout([{ type: 'frame', x: 96, y: 300, w: 480, h: 300 }, { type: 'note', x: 144, y: 360, w: 144, h: 96 }], [0]);
  await bar().getByRole('button', { name: 'Azul' }).click();
  assert.equal((await cardsOnPage())[0].props.color, 'blue');
  assert.equal(await bar().locator('.sb-dot.on').getAttribute('data-color'), 'blue');
  await bar().getByRole('button', { name: 'Trazer para frente' }).click();
  assert.deepEqual((await cardsOnPage()).map((c) => c.id), [note, frame]);
  const z = (id) => page.locator(`.card[data-id="${id}"]`).evaluate((el) => Number(el.style.zIndex));
  assert.ok((await z(frame)) < (await z(note)));
});
