import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, layoutPage, openBooted, storeImage, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

// The desktop form: images go through the native media store and the page is saved into a real folder.
const env = useHarnessAndBrowser({});

const openFresh = () => openBooted(env);

const savedCards = async (page) => {
  await page.waitForFunction(() => document.querySelector('#save-state').dataset.state === 'saved');
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  return parseBoard(readFileSync(join(root, 'board.md'), 'utf8')).cards;
};

const cardProps = (page, id) => page.evaluate(async (id) => {
  const card = (await import('/js/core/workspace.js')).findCard(id);
  return { w: card.w, h: card.h, ...card.props };
}, id);

test('stored images show, a missing one says so with its reference, and a crop shows only its part', async () => {
  const page = await openFresh();
  const ref = await storeImage(page, 60, 40);
  const missing = `media:${'a'.repeat(64)}.png`;
  const [shown, lost, cropped, empty] = await layoutPage(page, [
    { type: 'image', x: 0, y: 0, w: 122, h: 82, props: { src: ref, assetName: '<b>foto</b>.png' } },
    { type: 'image', x: 200, y: 0, w: 122, h: 82, props: { src: missing } },
    { type: 'image', x: 400, y: 0, w: 62, h: 82, props: { src: ref, crop: '0,0,0.5,1' } },
    { type: 'image', x: 600, y: 0, w: 62, h: 82, props: {} },
  ]);
  const shownImg = page.locator(`.card[data-id="${shown}"] img.image-content`);
  await shownImg.waitFor({ state: 'visible' });
  assert.equal(await shownImg.evaluate((img) => [img.naturalWidth, img.naturalHeight].join('×')), '60×40');
  assert.equal(await shownImg.getAttribute('alt'), '<b>foto</b>.png');
  const lostLine = page.locator(`.card[data-id="${lost}"] .img-err`);
  await lostLine.waitFor({ state: 'visible' });
  assert.equal(await lostLine.textContent(), `Imagem não encontrada: ${missing}`);
  assert.equal(await page.locator(`.card[data-id="${empty}"] .img-err`).textContent(), 'Imagem indisponível');
  const clip = page.locator(`.card[data-id="${cropped}"] .image-clip`);
  await page.locator(`.card[data-id="${cropped}"] img.image-content`).waitFor({ state: 'visible' });
  const style = await clip.evaluate((el) => ({ cropped: el.classList.contains('is-cropped'),
    width: el.style.getPropertyValue('--image-width'), box: el.getBoundingClientRect().width }));
  assert.deepEqual([style.cropped, style.width], [true, '200%']);
  // The left half of a 60 × 40 image is 30 × 40: in a 60 × 80 area it is 60 wide.
  assert.ok(Math.abs(style.box - 60) < 1, String(style.box));
});

test('a crop dragged in the dialog is applied with its size, and restoring the original undoes both', async () => {
  const page = await openFresh();
  const ref = await storeImage(page, 300, 200);
  const [id] = await layoutPage(page, [{ type: 'image', x: 0, y: 0, w: 302, h: 202, props: { src: ref } }]);
  await page.locator(`.card[data-id="${id}"] img.image-content`).waitFor({ state: 'visible' });
  // The selection bar's crop action, which opens the dialog through its hook.
  const openCrop = () => page.evaluate(async (id) => {
    const ws = await import('/js/core/workspace.js');
    const { cropCardImage } = await import('/js/canvas/selection-bar.js');
    window.cropping = cropCardImage(ws.findCard(id));
  }, id);
  const cropped = () => page.evaluate(() => window.cropping);
  await openCrop();
  const handle = page.getByRole('button', { name: 'Ajustar canto inferior direito' });
  await handle.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
    'Ajustar canto superior esquerdo');
  assert.equal(await page.getByRole('button', { name: 'Restaurar original' }).isDisabled(), true);
  const stage = await page.locator('.crop-stage').boundingBox();
  const start = await handle.boundingBox();
  await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
  await page.mouse.down();
  await page.mouse.move(stage.x + stage.width / 2, stage.y + stage.height / 2, { steps: 5 });
  await page.mouse.up();
  // Two steps of the arrow key with Shift take the right edge back by 0.1.
  await handle.focus();
  await page.keyboard.press('Shift+ArrowLeft');
  await page.keyboard.press('Shift+ArrowLeft');
  await page.getByRole('button', { name: 'Aplicar recorte' }).click();
  await cropped();
  const props = await cardProps(page, id);
  const [l, t, r, b] = props.crop.split(',').map(Number);
  assert.deepEqual([l, t], [0, 0]);
  assert.ok(Math.abs(r - 0.4) < 0.01 && Math.abs(b - 0.5) < 0.01, props.crop);
  assert.ok(props.crop.split(',').every((part) => (part.split('.')[1] ?? '').length <= 6));
  assert.equal(props.cropBaseSize, '300,200');
  assert.deepEqual([props.w, props.h], [Math.round(300 * r) + 2, Math.round(200 * b) + 2]);
  const stored = (await savedCards(page)).find((c) => c.id === id);
  assert.deepEqual([stored.props.crop, stored.props.cropBaseSize, stored.w], [props.crop, '300,200', props.w]);

  await openCrop();
  await page.getByRole('button', { name: 'Restaurar original' }).click();
  await page.getByRole('button', { name: 'Aplicar recorte' }).click();
  await cropped();
  const back = (await savedCards(page)).find((c) => c.id === id);
  assert.deepEqual([back.w, back.h, back.props.crop, back.props.cropBaseSize], [302, 202, undefined, undefined]);
});

test('a frame title grows the frame by its bar and the enlarged view shows the named image', async () => {
  const page = await openFresh();
  const ref = await storeImage(page, 80, 60, '#36c');
  const [id] = await layoutPage(page, [
    { type: 'image-frame', x: 0, y: 0, w: 304, h: 208, props: { src: ref, assetName: 'mar.png' } },
  ]);
  const card = page.locator(`.card[data-id="${id}"]`);
  await card.locator('img.image-content').waitFor({ state: 'visible' });
  assert.equal(await card.locator('.image-frame-title').isHidden(), true);
  await page.evaluate(async (id) => {
    const { editImageFrameTitle } = await import('/js/cards/image.js');
    const ws = await import('/js/core/workspace.js');
    editImageFrameTitle(ws.findCard(id));
  }, id);
  await page.locator('.ask-field').fill('  Pôr do sol  ');
  await page.keyboard.press('Enter');
  assert.equal(await eventually(async () => (await cardProps(page, id)).h, 242), 242);
  assert.equal(await card.locator('.image-frame-title').textContent(), 'Pôr do sol');
  let stored = (await savedCards(page)).find((c) => c.id === id);
  assert.deepEqual([stored.h, stored.props.imageTitle], [242, 'Pôr do sol']);

  const enlarge = card.locator('.image-enlarge');
  await enlarge.click();
  const viewer = page.getByRole('dialog', { name: 'Visualizar imagem' });
  await viewer.getByRole('img', { name: 'mar.png' }).waitFor();
  await page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('image-enlarge')), true);

  await page.evaluate(async (id) => {
    const { setImageFrameTitle } = await import('/js/cards/image.js');
    setImageFrameTitle((await import('/js/core/workspace.js')).findCard(id), '');
  }, id);
  stored = (await savedCards(page)).find((c) => c.id === id);
  assert.deepEqual([stored.h, stored.props.imageTitle], [208, undefined]);
});

test('the gallery lists the workspace images, searches without accents, pages by 20 and takes uploads', async () => {
  const page = await openFresh();
  const ref = await storeImage(page, 10, 10);
  const fake = (i) => `media:${i.toString(16).padStart(64, '0')}.png`;
  const cards = [{ type: 'image', x: 0, y: 0, w: 50, h: 50, props: { src: ref, assetName: 'Café.png' } }];
  for (let i = 1; i <= 41; i += 1) {
    cards.push({ type: 'image', x: i * 60, y: 0, w: 50, h: 50, props: { src: fake(i), assetName: `lote ${i}.png` } });
  }
  await layoutPage(page, cards);
  const answer = page.evaluate(async () => {
    const { openImageGallery } = await import('/js/dialogs/image-gallery.js');
    window.galleryAnswer = openImageGallery();
    const got = await window.galleryAnswer;
    return got?.files?.map((f) => f.name) ?? got;
  });
  const dialog = page.getByRole('dialog', { name: 'Adicionar imagem' });
  await dialog.waitFor();
  assert.equal(await eventually(() => page.evaluate(() => document.activeElement.className), 'gallery-search'),
    'gallery-search');
  const items = dialog.locator('.gallery-item');
  assert.equal(await eventually(() => items.count(), 20), 20);
  await dialog.locator('.gallery-search').fill('LOTE');
  assert.equal(await dialog.locator('.gallery-page-number').textContent(), '1 de 3');
  await dialog.getByRole('button', { name: 'Próxima' }).click();
  await dialog.getByRole('button', { name: 'Próxima' }).click();
  assert.equal(await items.count(), 1);
  assert.equal(await dialog.getByRole('button', { name: 'Próxima' }).isDisabled(), true);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Anterior');
  await dialog.locator('.gallery-search').fill('cafe');
  assert.equal(await eventually(() => items.count(), 1), 1);
  assert.equal(await items.first().locator('.gallery-label').textContent(), 'Café.png');
  assert.equal(await dialog.locator('.gallery-pager').isHidden(), true);
  await dialog.locator('.gallery-search').fill('nada disso');
  assert.equal(await dialog.locator('.gallery-message').textContent(), 'Nenhuma imagem corresponde à busca.');

  await dialog.locator('.gallery-drop').evaluate((drop) => {
    const data = new DataTransfer();
    data.items.add(new File(['texto'], 'nota.txt', { type: 'text/plain' }));
    drop.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  assert.equal(await dialog.locator('.gallery-status').textContent(), 'Arraste um arquivo de imagem.');
  await dialog.locator('input[type=file]').setInputFiles({ name: 'nova.png', mimeType: 'image/png',
    buffer: Buffer.from('89504e470d0a1a0a', 'hex') });
  assert.deepEqual(await answer, ['nova.png']);
});

test('the image tools open the gallery at once, framed from the more menu', async () => {
  const page = await openFresh();
  await page.locator('#toolbar .tool[data-tool="image"]').click();
  const dialog = page.getByRole('dialog', { name: 'Adicionar imagem' });
  await dialog.waitFor();
  assert.equal(await page.locator('#viewport').getAttribute('data-tool'), 'select');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  await page.locator('#toolbar .tool-more').click();
  await page.getByRole('menuitem', { name: 'Imagem com moldura' }).click();
  await page.getByRole('dialog', { name: 'Adicionar imagem com moldura' }).waitFor();
});
