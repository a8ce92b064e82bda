import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, layoutPage, savedRootCards, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

// The desktop form: the page saves into a real workspace folder, so the test reads the file on disk.
const env = useHarnessAndBrowser({});

async function openPage(cards) {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  return { page, ids: await layoutPage(page, cards) };
}

const cardsOnDisk = (page) => savedRootCards(page, parseBoard);

const bodyOnDisk = async (page, id) => {
  const read = async () => (await cardsOnDisk(page).catch(() => [])).find((c) => c.id === id) ?? null;
  return read();
};

const liveBody = (page, id) => page.evaluate(async (cardId) =>
  (await import('/js/core/workspace.js')).findCard(cardId)?.body ?? null, id);

async function clickText(page, selector, fraction = 0.5) {
  const box = await page.locator(selector).first().boundingBox();
  await page.mouse.click(box.x + box.width * fraction, box.y + box.height / 2);
}

const fieldState = (page) => page.evaluate(() => {
  const field = document.querySelector('.card-editor');
  return field ? { value: field.value, start: field.selectionStart, end: field.selectionEnd,
    focused: document.activeElement === field } : null;
});

// A double-click on a note's text opens its editor; keys pressed before the editor has the focus would go to
// the canvas, so wait for it.
async function editNote(page, id) {
  await page.locator(`.card[data-id="${id}"] .md`).dblclick();
  await page.waitForFunction(() => document.activeElement?.classList.contains('card-editor'));
}

test('a click on a note word opens the editor there; typing inside bold and Escape keep the bold; undo restores', async () => {
  const { page, ids: [id] } = await openPage([{ type: 'note', x: 120, y: 40, w: 420, h: 200, body: 'Um **negrito** aqui' }]);
  await clickText(page, `.card[data-id="${id}"] strong`, 0.45);
  const field = await eventually(() => fieldState(page).then((f) => f && { value: f.value, focused: f.focused }),
    { value: 'Um negrito aqui', focused: true });
  assert.deepEqual(field, { value: 'Um negrito aqui', focused: true }, 'asterisks hidden');
  const { start } = await fieldState(page);
  assert.ok(start >= 4 && start <= 9, `caret inside the clicked word, at ${start}`);
  await page.keyboard.type('XY');
  await page.keyboard.press('Escape');
  const body = await liveBody(page, id);
  assert.match(body, /^Um \*\*\w+XY\w+\*\* aqui$/, 'typed inside the bold word');
  assert.equal((await bodyOnDisk(page, id)).body, body);
  assert.equal(await page.locator('.card-editor').count(), 0);
  await page.keyboard.press('Control+z');
  assert.equal(await eventually(() => liveBody(page, id), 'Um **negrito** aqui'), 'Um **negrito** aqui');
  assert.equal((await bodyOnDisk(page, id)).body, 'Um **negrito** aqui');
});

test('inside the editor its own undo takes typing back; unchanged text makes no page step', async () => {
  const { page, ids: [id] } = await openPage([{ type: 'note', x: 120, y: 40, w: 420, h: 200, body: 'abc' }]);
  const steps = () => page.evaluate(async () => (await import('/js/core/workspace.js')).canUndo());
  const before = await steps();
  await editNote(page, id);
  await page.keyboard.type(' def');
  await page.keyboard.press('Control+z');
  assert.equal((await fieldState(page)).value, 'abc');
  await page.keyboard.press('Control+Shift+z');
  assert.equal((await fieldState(page)).value, 'abc def');
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Escape');
  assert.equal(await liveBody(page, id), 'abc');
  assert.equal(await steps(), before);
});

test('lists continue on Enter, renumber after a deletion and "[]" makes a task', async () => {
  const { page, ids: [id] } = await openPage([{ type: 'note', x: 120, y: 40, w: 420, h: 260, body: '1. um\n2. dois\n3. três' }]);
  await editNote(page, id);
  await page.keyboard.press('Enter');
  await page.keyboard.type('quatro');
  assert.equal((await fieldState(page)).value, '1. um\n2. dois\n3. três\n4. quatro');
  // select the second line whole and delete it
  await page.evaluate(() => {
    const f = document.querySelector('.card-editor');
    f.setSelectionRange(6, 14);
  });
  await page.keyboard.press('Backspace');
  assert.equal((await fieldState(page)).value, '1. um\n2. três\n3. quatro');
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.type('[]feito');
  await page.keyboard.press('Escape');
  assert.equal((await bodyOnDisk(page, id)).body, '1. um\n2. três\n3. quatro\n- [ ] feito');
  // the task box in the view toggles the line on disk
  await page.locator(`.card[data-id="${id}"] input[type=checkbox]`).click();
  assert.equal(await eventually(() => liveBody(page, id), '1. um\n2. três\n3. quatro\n- [x] feito'),
    '1. um\n2. três\n3. quatro\n- [x] feito');
  assert.equal((await bodyOnDisk(page, id)).body, '1. um\n2. três\n3. quatro\n- [x] feito');
});

test('after a line is added above, each task box of the open editor checks its own line', async () => {
  const { page, ids: [id] } = await openPage([{ type: 'note', x: 120, y: 40, w: 420, h: 260, body: 'topo\n- [ ] a\n- [ ] b' }]);
  await editNote(page, id);
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('Enter');
  assert.equal((await fieldState(page)).value, '\ntopo\n- [ ] a\n- [ ] b');
  await page.locator('.visual-editor-mirror input[type=checkbox]').nth(1).dispatchEvent('mousedown');
  assert.equal((await fieldState(page)).value, '\ntopo\n- [ ] a\n- [x] b');
});

test('B on a selected text-card word writes a canonical span; the link form checks its address', async () => {
  const { page, ids: [id] } = await openPage([{ type: 'text', x: 120, y: 40, w: 420, h: 120, body: 'um dois três' }]);
  await page.locator(`.card[data-id="${id}"] .txt`).dblclick();
  await page.evaluate(() => document.querySelector('.card-editor').setSelectionRange(3, 7));
  await page.locator('.text-format-bar .format-bold').waitFor();
  await page.locator('.text-format-bar .format-bold').click();
  assert.equal((await fieldState(page)).value, 'um dois três');
  await page.keyboard.press('Control+k');
  const address = page.locator('.format-link-form input');
  await address.fill('ftp://x');
  await address.press('Enter');
  assert.equal(await page.locator('.format-link-message').textContent(), 'Use um endereço http, https ou mailto válido.');
  await address.fill('example.com/a');
  await address.press('Enter');
  await page.keyboard.press('Escape');
  assert.equal((await bodyOnDisk(page, id)).body,
    'um <span style="font-weight:700">[dois](https://example.com/a)</span> três');
});

test('a title ends on Shift+Enter; a task checks; a frame renames; a quote takes an emoji', async () => {
  const { page, ids: [title, todo, frame, quote] } = await openPage([
    { type: 'title', x: 120, y: 40, w: 360, h: 112, body: 'Velho' },
    { type: 'todo', x: 120, y: 200, w: 288, h: 96, body: 'tarefa' },
    { type: 'frame', x: 500, y: 40, w: 480, h: 336, body: 'Quadro' },
    { type: 'quote', x: 120, y: 340, w: 288, h: 96, body: 'dito' },
  ]);
  await page.locator(`.card[data-id="${title}"] .title-text`).dblclick();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('Novo');
  await page.keyboard.press('Shift+Enter');
  assert.equal(await page.locator('.card-editor').count(), 0);
  await page.locator(`.card[data-id="${todo}"] .check`).click();
  await page.locator(`.card[data-id="${frame}"] .frame-title`).dblclick();
  await page.keyboard.type(' A');
  await page.keyboard.press('Enter');
  await page.locator(`.card[data-id="${quote}"] .quote-icon`).click();
  await page.locator('.emoji-picker input, .modal-box input').first().fill('😀');
  await page.locator('.emoji-picker input, .modal-box input').first().press('Enter');
  const disk = await eventually(async () => {
    const cards = await cardsOnDisk(page);
    const of = (id) => cards.find((c) => c.id === id);
    return [of(title).body, of(todo).props.checked, of(frame).body, of(quote).props.quoteEmoji];
  }, ['Novo', 'true', 'Quadro A', '😀']);
  assert.deepEqual(disk, ['Novo', 'true', 'Quadro A', '😀']);
  assert.equal(await page.locator(`.card[data-id="${quote}"] .quote-emoji`).textContent(), '😀');
});

test('"[[Be" in a note lists Beta; Enter writes the link, the editor undo takes it back; no list in code', async () => {
  const { page, ids: [id] } = await openPage([{ type: 'note', x: 120, y: 40, w: 420, h: 200, body: '' }]);
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const format = await import('/js/core/format.js');
    await api.mkdir('beta');
    await api.writeText('beta/board.md', format.serializeBoard(format.newBoard('Beta')));
  });
  await editNote(page, id);
  await page.keyboard.type('`[[Be');
  assert.equal(await page.locator('.page-suggestions').count(), 0, 'no list inside backquotes');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('ver [[Be');
  await page.locator('.page-suggestion', { hasText: 'Beta' }).waitFor();
  await page.keyboard.press('Enter');
  assert.equal((await fieldState(page)).value, 'ver [[Beta]]');
  await page.keyboard.press('Control+z');
  assert.equal((await fieldState(page)).value, 'ver [[Be');
  await page.keyboard.press('End');
  await page.locator('.page-suggestion', { hasText: 'Beta' }).waitFor();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  assert.equal((await bodyOnDisk(page, id)).body, 'ver [[Beta]]');
});

test('after a write conflict a reload asks first: Cancelar keeps the edit on the canvas, the confirmed reload goes', async () => {
  const { page, ids: [id] } = await openPage([{ type: 'note', x: 120, y: 40, w: 420, h: 200, body: '**Primeira**' }]);
  await cardsOnDisk(page);
  const { writeFileSync, readFileSync } = await import('node:fs');
  const { join } = await import('node:path');
  const file = join(await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root), 'board.md');
  await clickText(page, `.card[data-id="${id}"] strong`);
  assert.equal(await eventually(async () => Boolean((await fieldState(page))?.focused), true), true);
  await page.keyboard.press('End');
  await page.keyboard.type(' minha');
  const outside = readFileSync(file, 'utf8').replace('Primeira', 'De fora');
  writeFileSync(file, outside);
  await page.keyboard.press('Escape');
  const state = () => page.evaluate(() => document.querySelector('#save-state').dataset.state);
  assert.equal(await eventually(state, 'error'), 'error');
  await page.evaluate(() => { window.stillHere = true; });
  const ask = page.locator('.modal-box', { hasText: 'As alterações não foram salvas. Recarregar mesmo assim?' });
  await page.keyboard.press('F5');
  await ask.waitFor();
  await ask.getByRole('button', { name: 'Cancelar' }).click();
  assert.equal(await page.evaluate(() => window.stillHere), true);
  assert.equal(await liveBody(page, id), '**Primeira** minha');
  assert.equal(readFileSync(file, 'utf8'), outside);
  await page.keyboard.press('F5');
  await ask.getByRole('button', { name: 'Recarregar agora' }).click();
  await page.waitForFunction(() => !window.stillHere && document.documentElement.dataset.booted === 'true');
});
