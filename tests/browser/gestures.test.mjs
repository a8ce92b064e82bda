import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { layoutPage, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

// The desktop form: the page saves into a real workspace folder, so the test can read the file on disk.
const env = useHarnessAndBrowser({});
let page;

const snap = (v) => Math.floor(v / 24 + 0.5) * 24;
const cardsOnPage = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.cards
  .map((c) => ({ id: c.id, type: c.type, x: c.x, y: c.y, w: c.w, h: c.h })));
const byId = async (id) => (await cardsOnPage()).find((c) => c.id === id);
const boxOf = (id) => page.locator(`.card[data-id="${id}"]`).boundingBox();

async function drag(from, to, { steps = 6, modifier } = {}) {
  await page.mouse.move(from.x, from.y);
  if (modifier) await page.keyboard.down(modifier);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
  if (modifier) await page.keyboard.up(modifier);
}

// Replaces the open page's cards and puts the camera at the origin, at 100 %.
const layout = (cards) => layoutPage(page, cards);

const savedOnDisk = async () => {
  await page.waitForFunction(() => document.querySelector('#save-state').dataset.state === 'saved');
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  return readFileSync(join(root, 'board.md'), 'utf8');
};

test('a tool click creates a note on the grid; dragging it snaps, the file follows and undo walks back', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  await layout([]);
  const origin = await page.locator('#viewport').boundingBox();
  await page.click('#toolbar .tool[data-tool="note"]');
  await page.mouse.click(origin.x + 301, origin.y + 211);
  const [note] = await cardsOnPage();
  assert.equal(note.type, 'note');
  assert.deepEqual([note.x % 24, note.y % 24], [0, 0]);
  await page.keyboard.press('Escape');

  const box = await boxOf(note.id);
  await drag({ x: box.x + 20, y: box.y + 10 }, { x: box.x + 20 + 130, y: box.y + 10 + 61 });
  const moved = await byId(note.id);
  assert.deepEqual([moved.x, moved.y], [snap(note.x + 130), snap(note.y + 61)]);
  const onDisk = parseBoard(await savedOnDisk()).cards.find((c) => c.id === note.id);
  assert.deepEqual([onDisk.x, onDisk.y], [moved.x, moved.y]);

  await page.evaluate(async () => (await import('/js/core/workspace.js')).undo());
  const back = await byId(note.id);
  assert.deepEqual([back.x, back.y], [note.x, note.y]);
  await page.evaluate(async () => (await import('/js/core/workspace.js')).undo());
  assert.equal(await byId(note.id), undefined);
});

test('a marquee selects three cards that then move together; a Shift drag moves one alone', async () => {
  const ids = await layout([
    { type: 'note', x: 480, y: 96, w: 144, h: 96 },
    { type: 'note', x: 720, y: 96, w: 144, h: 96 },
    { type: 'note', x: 480, y: 288, w: 144, h: 96 },
    { type: 'note', x: 960, y: 480, w: 144, h: 96 },
  ]);
  const first = await boxOf(ids[0]);
  const third = await boxOf(ids[2]);
  await drag({ x: first.x - 30, y: first.y - 30 }, { x: third.x + 300, y: third.y + 120 });
  assert.equal(await page.locator('.card.selected').count(), 3);

  const before = await cardsOnPage();
  await drag({ x: first.x + 50, y: first.y + 40 }, { x: first.x + 50 + 48, y: first.y + 40 + 24 });
  const after = await cardsOnPage();
  for (let i = 0; i < 3; i++) assert.deepEqual([after[i].x - before[i].x, after[i].y - before[i].y], [48, 24]);
  assert.deepEqual([after[3].x, after[3].y], [before[3].x, before[3].y]);

  const second = await boxOf(ids[1]);
  await drag({ x: second.x + 50, y: second.y + 40 }, { x: second.x + 50 + 96, y: second.y + 40 }, { modifier: 'Shift' });
  const alone = await cardsOnPage();
  assert.equal(alone[1].x, after[1].x + 96);
  assert.deepEqual([alone[0].x, alone[2].x], [after[0].x, after[2].x]);
});

test('resizing stops at the minimum size and undo restores the size', async () => {
  const [id] = await layout([{ type: 'note', x: 480, y: 240, w: 288, h: 192 }]);
  const grip = page.locator(`.card[data-id="${id}"] .resize`);
  const g = await grip.boundingBox();
  await drag({ x: g.x + g.width / 2, y: g.y + g.height / 2 }, { x: g.x - 600, y: g.y - 600 });
  const small = await byId(id);
  const min = await page.evaluate(async () => (await import('/js/core/registry.js')).cardType('note').minSize ?? { w: 72, h: 48 });
  assert.deepEqual([small.w, small.h], [min.w, min.h]);
  await page.evaluate(async () => (await import('/js/core/workspace.js')).undo());
  const restored = await byId(id);
  assert.deepEqual([restored.w, restored.h], [288, 192]);
});

test('a card dropped on a page card is put back and the refusal says why', async () => {
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const format = await import('/js/core/format.js');
    await api.mkdir('filho');
    await api.writeText('filho/board.md', format.serializeBoard(format.newBoard('Filho')));
  });
  const [noteId, shortcutId, childId] = await layout([
    { type: 'note', x: 96, y: 96, w: 144, h: 96 },
    { type: 'board', x: 480, y: 96, w: 240, h: 144, body: 'Início', props: { target: '/' } },
    { type: 'board', x: 480, y: 480, w: 240, h: 144, body: 'Filho', props: { ref: 'filho' } },
  ]);
  const note = await boxOf(noteId);
  const shortcut = await boxOf(shortcutId);
  await drag({ x: note.x + 40, y: note.y + 30 }, { x: shortcut.x + shortcut.width / 2, y: shortcut.y + shortcut.height / 2 }, { steps: 10 });
  await page.getByText('Este atalho aponta para a página atual.').waitFor();
  const back = await byId(noteId);
  assert.deepEqual([back.x, back.y], [96, 96]);
  assert.equal(await page.locator('.card.drop-folder').count(), 0);

  // A drop onto a sub-page moves the card into that page's file.
  const child = await boxOf(childId);
  await drag({ x: note.x + 40, y: note.y + 30 }, { x: child.x + child.width / 2, y: child.y + child.height / 2 }, { steps: 10 });
  await page.getByText('Movido para a página.').waitFor();
  const moved = await page.evaluate(async (id) => {
    const { api } = await import('/js/core/api.js');
    return [(await api.readText('filho/board.md')).includes(`id=${id}`), (await api.readText('board.md')).includes(`id=${id}`)];
  }, noteId);
  assert.deepEqual(moved, [true, false]);
});

test('a marquee follows a view change under a still pointer', async () => {
  const [id] = await layout([{ type: 'note', x: 144, y: 96, w: 144, h: 96 }]);
  const o = await page.locator('#viewport').boundingBox();
  await page.mouse.move(o.x + 100, o.y + 300);
  await page.mouse.down();
  await page.mouse.move(o.x + 300, o.y + 400, { steps: 4 });
  await page.waitForFunction(() => document.querySelector('#viewport .marquee')?.style.width === '200px');
  assert.equal(await page.locator('.card.selected').count(), 0);
  // The board slides down under the pointer: the rectangle now reaches the card above the press.
  await page.evaluate(async () => {
    const camera = await import('/js/canvas/camera.js');
    camera.view.y += 250;
    camera.applyView();
  });
  await page.locator(`.card[data-id="${id}"].selected`).waitFor();
  await page.mouse.up();
  assert.equal(await page.locator('.card.selected').count(), 1);
});

test('a right click on a code card\'s button is the card\'s; on its preview the card\'s own menu opens', async () => {
  const [code] = await layout([{ type: 'code', x: 96, y: 288, w: 480, h: 240, body: 'let a = 1;' }]);
  const copy = page.locator(`.card[data-id="${code}"] .code-card-copy`);
  await copy.click({ button: 'right' });
  await page.waitForTimeout(100);
  assert.equal(await page.locator('.menu').count(), 0);
  await page.locator(`.card[data-id="${code}"] pre`).click({ button: 'right' });
  await page.locator('.menu').first().waitFor();
});
