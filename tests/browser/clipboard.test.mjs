import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, layoutPage, savedRootCards, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

// The desktop form: the page saves into a real workspace folder, so the test can read the file on disk.
const env = useHarnessAndBrowser({});
let page;

const cardsOnPage = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.cards
  .map((c) => ({ id: c.id, type: c.type, x: c.x, y: c.y, w: c.w, h: c.h, body: c.body, props: c.props })));
const selected = () => page.evaluate(async () => [...(await import('/js/canvas/canvas.js')).selection]);

const layout = async (cards, chosen = []) => {
  const ids = await layoutPage(page, cards, chosen);
  await page.evaluate(() => document.activeElement?.blur?.());
  return ids;
};

// A paste as the system delivers it: plain text and files on the event's clipboard data.
const paste = (text, pngs = []) => page.evaluate(async ({ value, images }) => {
  const data = new DataTransfer();
  if (value !== null) data.setData('text/plain', value);
  for (const [w, hgt] of images) {
    const canvas = new OffscreenCanvas(w, hgt);
    canvas.getContext('2d').fillRect(0, 0, w, hgt);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    data.items.add(new File([blob], `foto-${w}.png`, { type: 'image/png' }));
  }
  document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
}, { value: text, images: pngs });

// The text a real Ctrl+C or Ctrl+X put into the copy event. The listener is in place before the key goes, and
// the wait for it is bounded: a key that reached the page first would otherwise leave the test waiting forever.
async function copyKey(chord) {
  await page.evaluate(() => {
    delete window.copiedByKey;
    const done = new AbortController();
    const read = (e) => {
      window.copiedByKey = e.clipboardData.getData('text/plain');
      done.abort();
    };
    window.addEventListener('copy', read, { signal: done.signal });
    window.addEventListener('cut', read, { signal: done.signal });
  });
  await page.keyboard.press(chord);
  await page.waitForFunction(() => window.copiedByKey !== undefined);
  return page.evaluate(() => window.copiedByKey);
}

const savedOnDisk = () => savedRootCards(page, parseBoard);

test('Ctrl+C writes a marker; other text on the clipboard pastes as a note, an empty one pastes the blocks', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const [noteId] = await layout([{ type: 'note', x: 96, y: 96, w: 144, h: 96, body: 'original', props: { groupId: 'grupo_aaaaaaaa' } }], [0]);
  const marker = await copyKey('Control+c');
  assert.match(marker, /^vusk:objetos:clip_[0-9a-z]{8}$/);
  await page.getByText('Copiado.').first().waitFor();

  await paste('texto de outro programa');
  const afterText = await eventually(async () => (await cardsOnPage()).length, 2);
  assert.equal(afterText, 2);
  const note = (await cardsOnPage())[1];
  assert.deepEqual([note.type, note.body], ['note', 'texto de outro programa']);

  await paste('');
  assert.equal(await eventually(async () => (await cardsOnPage()).length, 3), 3);
  const copy = (await cardsOnPage())[2];
  assert.equal(copy.body, 'original');
  assert.notEqual(copy.id, noteId);
  assert.match(copy.props.groupId, /^grupo_[0-9a-z]{8}$/);
  assert.notEqual(copy.props.groupId, 'grupo_aaaaaaaa');
  assert.deepEqual(await selected(), [copy.id]);

  await paste(marker);
  assert.equal(await eventually(async () => (await cardsOnPage()).length, 4), 4);
  // Another window's marker is not ours: nothing happens.
  await paste('vusk:objetos:clip_zzzzzzzz');
  await page.waitForTimeout(200);
  assert.equal((await cardsOnPage()).length, 4);

  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const onDisk = await savedOnDisk();
  assert.deepEqual(onDisk.map((c) => c.body), ['original', 'texto de outro programa', 'original', 'original']);
});

test('a cut fades its cards, moves them once to the paste point, and a second paste does nothing', async () => {
  const [a, b] = await layout([
    { type: 'note', x: 1200, y: 1200, w: 144, h: 96 },
    { type: 'note', x: 1344, y: 1248, w: 144, h: 96 },
  ], [0, 1]);
  const marker = await copyKey('Control+x');
  assert.match(marker, /^vusk:objetos:/);
  assert.equal(await page.locator('.card.card-cut').count(), 2);
  await paste(marker);
  const point = await page.evaluate(async () => {
    const camera = await import('/js/canvas/camera.js');
    const c = camera.viewportCenterWorld();
    return { x: Math.floor(c.x / 24 + 0.5) * 24, y: Math.floor(c.y / 24 + 0.5) * 24 };
  });
  const moved = await eventually(async () => (await cardsOnPage()).map((c) => [c.id, c.x, c.y]),
    [[a, point.x, point.y], [b, point.x + 144, point.y + 48]]);
  assert.deepEqual(moved, [[a, point.x, point.y], [b, point.x + 144, point.y + 48]]);
  assert.equal(await page.locator('.card.card-cut').count(), 0);
  await paste(marker);
  await page.waitForTimeout(200);
  assert.equal((await cardsOnPage()).length, 2);
});

test('a cut of a locked card is refused', async () => {
  await layout([{ type: 'note', x: 96, y: 96, w: 144, h: 96, props: { locked: 'true' } }], [0]);
  await page.keyboard.press('Control+x');
  await page.getByText('Destrave os objetos antes de recortá-los.').waitFor();
  assert.equal(await page.locator('.card.card-cut').count(), 0);
});

test('Ctrl+D puts copies of stacked tasks right below them and copies the arrow between copies', async () => {
  const [t1, t2, under, far] = await layout([
    { type: 'todo', x: 96, y: 96, w: 288, h: 96, body: 'um' },
    { type: 'todo', x: 96, y: 192, w: 288, h: 96, body: 'dois' },
    { type: 'note', x: 96, y: 288, w: 288, h: 96 },
    { type: 'note', x: 720, y: 96, w: 144, h: 96 },
  ], [0, 1, 3]);
  await page.evaluate(async ({ from, to }) => {
    const ws = await import('/js/core/workspace.js');
    ws.addCard({ type: 'arrow', x: 0, y: 0, w: 0, h: 0, props: { from, to } });
    ws.commit('seta');
  }, { from: t1, to: far });
  await page.keyboard.press('Control+d');
  const cards = await eventually(async () => (await cardsOnPage()).length, 9);
  assert.equal(cards, 9);
  const list = await cardsOnPage();
  const at = (id) => list.find((c) => c.id === id);
  const copies = list.slice(5);
  assert.deepEqual(copies.map((c) => [c.type, c.body, c.x, c.y]).slice(0, 3),
    [['todo', 'um', 96, 192], ['todo', 'dois', 96, 384], ['note', '', 744, 120]]);
  assert.deepEqual([at(t1).y, at(t2).y, at(under).y], [96, 288, 480]);
  const arrow = copies[3];
  assert.deepEqual([arrow.type, arrow.props.from, arrow.props.to], ['arrow', copies[0].id, copies[2].id]);
  assert.deepEqual(new Set(await selected()), new Set(copies.map((c) => c.id)));
});

test('dropped and pasted images become image cards with a media source, one grid step apart', async () => {
  await layout([]);
  await page.evaluate(async () => {
    const data = new DataTransfer();
    for (const w of [1200, 600, 300]) {
      const canvas = new OffscreenCanvas(w, (w * 2) / 3);
      canvas.getContext('2d').fillRect(0, 0, 10, 10);
      data.items.add(new File([await canvas.convertToBlob({ type: 'image/png' })], `foto-${w}.png`, { type: 'image/png' }));
    }
    const viewport = document.getElementById('viewport');
    const r = viewport.getBoundingClientRect();
    const at = { clientX: r.left + 240, clientY: r.top + 240, dataTransfer: data, bubbles: true, cancelable: true };
    viewport.dispatchEvent(new DragEvent('dragover', at));
    viewport.dispatchEvent(new DragEvent('drop', at));
  });
  const images = await eventually(async () => (await cardsOnPage()).length, 3);
  assert.equal(images, 3);
  const list = await cardsOnPage();
  assert.deepEqual(list.map((c) => [c.type, c.x, c.y, c.w, c.h]),
    [['image', 240, 240, 360, 240], ['image', 264, 264, 360, 240], ['image', 288, 288, 300, 200]]);
  for (const c of list) assert.match(c.props.src, /^media:[0-9a-f]{64}\.png$/);
  assert.equal(list[0].props.assetName, 'foto-1200.png');
  assert.deepEqual(await selected(), [list[2].id]);

  await paste(null, [[1200, 800]]);
  assert.equal(await eventually(async () => (await cardsOnPage()).length, 4), 4);
  const pasted = (await cardsOnPage())[3];
  assert.deepEqual([pasted.type, pasted.w, pasted.h], ['image', 360, 240]);
  const onDisk = await savedOnDisk();
  assert.equal(onDisk.filter((c) => c.type === 'image').length, 4);
});

test('a colour and a web address paste as their kinds; an address with a password pastes as a note', async () => {
  await layout([]);
  await paste('#ABC');
  await paste('https://example.com/pagina');
  await paste('https://ana:segredo@example.com/');
  const list = await eventually(async () => (await cardsOnPage()).map((c) => [c.type, c.body]),
    [['hex-color', '#aabbcc'], ['bookmark', 'example.com'], ['note', 'https://ana:segredo@example.com/']]);
  assert.deepEqual(list, [['hex-color', '#aabbcc'], ['bookmark', 'example.com'], ['note', 'https://ana:segredo@example.com/']]);
  const bookmark = (await cardsOnPage())[1];
  assert.equal(bookmark.props.url, 'https://example.com/pagina');
  assert.equal(bookmark.props.bookmarkPending, '1');
  assert.match(bookmark.props.previewRevision, /^pv_[0-9a-z]{8}$/);
});
