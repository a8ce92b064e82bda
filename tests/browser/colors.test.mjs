import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, layoutPage, savedRootCards, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard, parseWorkspace } from '../../ui/js/core/format.js';

// The desktop form with a screen colour to sample.
const env = useHarnessAndBrowser({ env: { VUSK_HARNESS_SCREEN_COLOUR: '#12ab34' } });
let page;

const booted = () => page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
const root = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
const savedCards = () => savedRootCards(page, parseBoard);
const rootStyle = () => page.evaluate(() => {
  const el = document.documentElement;
  return { theme: el.dataset.theme, style: el.dataset.style ?? null, bg: el.style.getPropertyValue('--bg'),
    topbar: el.style.getPropertyValue('--topbar'), shown: getComputedStyle(document.body).backgroundColor };
});

test('a light custom style in workspace.md restyles the page at load; auto follows the system without a write', async () => {
  page = await env.browser.freshPage({ colorScheme: 'dark' });
  await page.goto(env.harness.url);
  await booted();
  const file = join(await root(), 'workspace.md');
  const settings = parseWorkspace(readFileSync(file, 'utf8'));
  assert.equal((await rootStyle()).theme, 'dark');
  const styles = [{ id: 'style-paper', name: '<b>Papel</b>', base: 'light', palette: { bg: '#EEDDCC', teal: '#abc' } }];
  const text = readFileSync(file, 'utf8').replace(/^theme: .*$/m, `theme: style-paper\ncustomThemes: ${JSON.stringify(JSON.stringify(styles))}`);
  writeFileSync(file, text);
  await page.reload();
  await booted();
  assert.deepEqual(await rootStyle(), { theme: 'light', style: 'style-paper', bg: '#eeddcc',
    topbar: 'color-mix(in srgb, var(--bg) 88%, var(--text))', shown: 'rgb(238, 221, 204)' });
  // The gallery shows the name as text and marks the active style.
  await page.evaluate(async () => (await import('/js/shell/shell.js')).openSettings());
  await page.click('.settings-nav-item:text-is("Aparência")');
  const tile = page.locator('.style-tile[aria-pressed="true"]');
  assert.equal(await tile.locator('.style-tile-name').textContent(), '<b>Papel</b>');
  // Choosing "Automático" saves it; the page then follows the system's scheme with no further write.
  await page.locator('.style-tile[data-style-id="auto"]').click();
  await eventually(async () => parseWorkspace(readFileSync(file, 'utf8')).theme, 'auto');
  assert.equal(await eventually(async () => (await rootStyle()).theme, 'dark'), 'dark');
  const written = readFileSync(file, 'utf8');
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await eventually(async () => (await rootStyle()).theme, 'light'), 'light');
  assert.equal(readFileSync(file, 'utf8'), written);
  assert.equal(settings.theme, 'auto');
});

test('a new style is refused under a built-in name and saved under its own, then deleted back to auto', async () => {
  const file = join(await root(), 'workspace.md');
  await page.locator('.appearance-new').click();
  const dialog = page.locator('.style-editor');
  await dialog.getByRole('textbox', { name: 'Nome', exact: true }).fill('escuro');
  await dialog.getByRole('button', { name: 'Salvar e aplicar' }).click();
  assert.equal(await dialog.locator('.settings-error').textContent(), 'Escolha um nome que ainda não esteja em uso.');
  await dialog.getByRole('textbox', { name: 'Nome', exact: true }).fill('Meu tema');
  await dialog.locator('.style-color-field[data-role="accent"] .style-hex').fill('#F0A');
  await dialog.getByRole('button', { name: 'Salvar e aplicar' }).click();
  await dialog.waitFor({ state: 'hidden' });
  const saved = await eventually(async () => parseWorkspace(readFileSync(file, 'utf8')).theme?.startsWith('style-'), true);
  assert.equal(saved, true);
  const settings = parseWorkspace(readFileSync(file, 'utf8'));
  const style = JSON.parse(settings.customThemes).find((entry) => entry.name === 'Meu tema');
  assert.deepEqual([style.name, style.base, style.palette], ['Meu tema', 'light', { accent: '#ff00aa' }]);
  assert.equal((await rootStyle()).style, style.id);
  await page.locator('.appearance-edit').click();
  await dialog.locator('.style-delete').click();
  await dialog.locator('.style-delete').click();
  await eventually(async () => parseWorkspace(readFileSync(file, 'utf8')).theme, 'auto');
  assert.deepEqual(JSON.parse(parseWorkspace(readFileSync(file, 'utf8')).customThemes).map((entry) => entry.id),
    ['style-paper']);
});

const paintOrigin = async () => {
  const box = await page.locator('#viewport').boundingBox();
  return { x: box.x, y: box.y };
};

test('the format painter copies size and colour; the eyedropper paints the sampled colour until Escape', async () => {
  await page.reload();
  await booted();
  const ids = await layoutPage(page, [
    { type: 'note', x: 100, y: 100, w: 200, h: 150, props: { color: 'green' } },
    { type: 'note', x: 400, y: 100, w: 288, h: 192 },
    { type: 'rating', x: 100, y: 400, w: 234, h: 56 },
  ]);
  const o = await paintOrigin();
  await page.locator('#toolbar .tool[data-tool="format-copy"]').click();
  // The button arms the painter at once; its menu only changes the variant.
  assert.equal(await page.locator('#viewport').getAttribute('data-tool'), 'format-copy');
  await page.getByRole('menuitem', { name: 'Copiar tamanho e cores' }).click();
  assert.equal(await page.locator('.format-guide').textContent(), 'Clique no bloco que será usado como modelo.');
  await page.mouse.click(o.x + 150, o.y + 120);
  assert.equal(await page.locator(`.card[data-id="${ids[0]}"]`).evaluate((el) => el.classList.contains('format-source')), true);
  await page.mouse.click(o.x + 450, o.y + 120);
  await page.mouse.click(o.x + 150, o.y + 420);
  const cards = await savedCards();
  const [, copied, rating] = ids.map((id) => cards.find((c) => c.id === id));
  assert.deepEqual([copied.w, copied.h, copied.props.color], [200, 150, 'green']);
  assert.deepEqual([rating.w, rating.h, rating.props.color], [210, 150, 'green']);

  await page.locator('#toolbar .tool[data-tool="format-copy"]').click();
  await page.getByRole('menuitem', { name: 'Conta-gotas' }).click();
  assert.equal(await page.locator('#viewport').getAttribute('data-color-sampling'), '');
  await page.mouse.move(o.x + 700, o.y + 500);
  await page.mouse.move(o.x + 720, o.y + 520);
  await page.locator('.canvas-color-preview').waitFor({ state: 'visible' });
  await page.mouse.click(o.x + 720, o.y + 520);
  await page.locator('.format-guide', { hasText: '#12ab34' }).waitFor();
  await page.locator('.canvas-color-preview').waitFor({ state: 'hidden' });
  await page.mouse.click(o.x + 450, o.y + 120);
  const painted = (await savedCards()).find((c) => c.id === ids[1]);
  assert.equal(painted.props.color, '#12ab34');
  assert.equal(await page.locator(`.card[data-id="${ids[1]}"]`).getAttribute('data-color'), '#12ab34');
  await page.keyboard.press('Escape');
  assert.equal(await eventually(() => page.locator('.format-guide').count(), 0), 0);
  assert.equal(await page.locator('#viewport').getAttribute('data-tool'), 'select');
});

test('a page border chosen and then reset to the default removes borderColor; a block border is saved and removed', async () => {
  const ids = await layoutPage(page, [
    { type: 'board', x: 100, y: 100, w: 240, h: 96, body: 'Sub', props: { borderColor: '#112233' } },
    { type: 'note', x: 400, y: 100, w: 200, h: 100 },
  ], [0]);
  await page.locator('#sel-bar').getByRole('button', { name: 'Personalizar borda da página' }).click();
  const dialog = page.locator('.color-dialog');
  await dialog.locator('.color-presets .color-swatch').nth(2).click();
  await dialog.getByRole('button', { name: 'Usar cor padrão' }).click();
  await dialog.getByRole('combobox', { name: 'Estilo' }).selectOption('dashed');
  await dialog.getByRole('button', { name: 'Aplicar', exact: true }).click();
  await dialog.waitFor({ state: 'hidden' });
  let cards = await savedCards();
  const pageCard = cards.find((c) => c.id === ids[0]);
  assert.deepEqual([pageCard.props.borderColor, pageCard.props.borderStyle], [undefined, 'dashed']);
  assert.equal(await page.locator(`.card[data-id="${ids[0]}"]`).getAttribute('data-border'), 'dashed');

  await page.evaluate(async (id) => (await import('/js/canvas/canvas.js')).select([id]), ids[1]);
  await page.locator('#sel-bar .sb-border').click();
  await dialog.locator('.color-hex').fill('#00FF00');
  await dialog.getByRole('button', { name: 'Aplicar cor' }).click();
  await dialog.waitFor({ state: 'hidden' });
  cards = await savedCards();
  assert.equal(cards.find((c) => c.id === ids[1]).props.borderColor, '#00ff00');
  const recent = await page.evaluate(() => JSON.parse(localStorage.getItem('vusk:border-colors:v1')));
  assert.deepEqual(recent, ['#00ff00']);
  await page.locator('#sel-bar .sb-border').click();
  await dialog.locator('.color-hex').fill('#00ff0');
  assert.equal(await dialog.getByRole('button', { name: 'Aplicar cor' }).isDisabled(), true);
  await dialog.getByRole('button', { name: 'Remover borda' }).click();
  await dialog.waitFor({ state: 'hidden' });
  cards = await savedCards();
  assert.equal(cards.find((c) => c.id === ids[1]).props.borderColor, undefined);
});

test('a banner is coloured from its picture, a drag of its button stores the position, kept after reload', async () => {
  const ref = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = new OffscreenCanvas(1200, 200);
    const g = canvas.getContext('2d');
    g.fillStyle = '#ff0000';
    g.fillRect(0, 0, 600, 200);
    g.fillStyle = '#0000ff';
    g.fillRect(600, 0, 600, 200);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    return ws.saveAsset(new File([blob], 'faixa.png', { type: 'image/png' }));
  });
  const [id] = await layoutPage(page, [{ type: 'banner', x: 200, y: 100, w: 400, h: 200, props: { src: ref } }]);
  const band = page.locator(`.banner-band[data-id="${id}"]`);
  await eventually(() => band.evaluate((el) => el.classList.contains('banner-colored')), true);
  // At the centre the visible part is red on the left and blue on the right.
  assert.match(await band.evaluate((el) => el.style.getPropertyValue('--banner-left-edge')), /rgb\(255 0 0 \/ 1\)/);
  assert.match(await band.evaluate((el) => el.style.getPropertyValue('--banner-right-edge')), /rgb\(0 0 255 \/ 1\)/);
  const button = page.locator(`.card[data-id="${id}"] .banner-reframe`);
  await page.locator(`.card[data-id="${id}"]`).hover();
  const box = await button.boundingBox();
  await page.mouse.move(box.x + 15, box.y + 15);
  await page.mouse.down();
  await page.mouse.move(box.x + 215, box.y + 15, { steps: 8 });
  await page.mouse.up();
  // 200 px to the right, over an overflow of 800 px, from the centre: 0.25.
  assert.equal((await savedCards()).find((c) => c.id === id).props.bannerPosition, '0.25,0.5');
  assert.match(await band.evaluate((el) => el.style.getPropertyValue('--banner-right-edge')), /rgb\(255 0 0 \/ 1\)/);
  await page.reload();
  await booted();
  const shown = page.locator(`.card[data-id="${id}"] .banner-image`);
  await shown.waitFor({ state: 'visible' });
  assert.equal(await shown.evaluate((el) => el.style.transform), 'translate(-200px, 0px)');
  // Arrow keys move by 16 px of canvas, 48 with Shift, and save at once.
  await page.locator(`.card[data-id="${id}"]`).hover();
  await page.locator(`.card[data-id="${id}"] .banner-reframe`).focus();
  await page.keyboard.press('Shift+ArrowRight');
  assert.equal((await savedCards()).find((c) => c.id === id).props.bannerPosition, '0.31,0.5');
});
