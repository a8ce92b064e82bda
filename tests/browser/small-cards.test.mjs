import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, layoutPage, openBooted, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

// The desktop form: pages are saved into a real folder and the native side is the harness.
const env = useHarnessAndBrowser({});

const openFresh = () => openBooted(env);

const rootOf = (page) => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
// The open page as its file on disk.
const saved = async (page) => {
  const folder = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    await ws.flush();
    return ws.ws.path.join('/');
  });
  await page.waitForFunction(() => document.querySelector('#save-state').dataset.state === 'saved');
  return parseBoard(readFileSync(join(await rootOf(page), folder, 'board.md'), 'utf8'));
};
const cardOnDisk = async (page, id) => (await saved(page)).cards.find((c) => c.id === id);

test('a fresh folder card opened twice quickly creates one child page, and renaming it renames the child', async () => {
  const page = await openFresh();
  const [id] = await layoutPage(page, [{ type: 'board', x: 0, y: 0, w: 240, h: 96, body: 'Projetos' }]);
  const root = await rootOf(page);
  const before = readdirSync(root).filter((name) => existsSync(join(root, name, 'board.md')));
  const card = page.locator(`.card[data-id="${id}"] .ref-title`);
  await card.dblclick();
  // The first may already have opened the child page: the card is then gone, and waiting the whole default
  // time for it only makes the run a minute longer.
  await card.dblclick({ timeout: 2000 }).catch(() => {});
  const opened = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.path.join('/'));
  assert.equal(await eventually(opened, 'projetos'), 'projetos');
  const after = readdirSync(root).filter((name) => existsSync(join(root, name, 'board.md')));
  assert.deepEqual(after.filter((name) => !before.includes(name)), ['projetos']);

  await page.evaluate(async () => (await import('/js/core/workspace.js')).openBoard([]));
  assert.equal(await eventually(opened, ''), '');
  await page.evaluate(async (id) => (await import('/js/canvas/canvas.js')).cardNode(id).ctrl.edit(), id);
  await page.locator(`.card[data-id="${id}"] .ref-edit`).fill('Projetos 2026');
  await page.keyboard.press('Enter');
  assert.equal((await cardOnDisk(page, id)).body, 'Projetos 2026');
  const child = () => parseBoard(readFileSync(join(root, 'projetos', 'board.md'), 'utf8')).title;
  assert.equal(await eventually(child, 'Projetos 2026'), 'Projetos 2026');
  // Blanks keep the previous name.
  await page.evaluate(async (id) => (await import('/js/canvas/canvas.js')).cardNode(id).ctrl.edit(), id);
  await page.locator(`.card[data-id="${id}"] .ref-edit`).fill('   ');
  await page.keyboard.press('Enter');
  assert.equal((await cardOnDisk(page, id)).body, 'Projetos 2026');

  // A shortcut whose page moved is found by its id.
  const childId = parseBoard(readFileSync(join(root, 'projetos', 'board.md'), 'utf8')).id;
  const [shortcut] = await layoutPage(page, [{ type: 'board', x: 0, y: 0, w: 240, h: 96, body: 'Atalho',
    props: { target: 'lugar-antigo', targetId: childId } }]);
  assert.equal(await page.locator(`.card[data-id="${shortcut}"] .ref-sub`).textContent(),
    'Atalho para Space · dois cliques para abrir');
  await page.locator(`.card[data-id="${shortcut}"] .ref-title`).dblclick();
  assert.equal(await eventually(opened, 'projetos'), 'projetos');
});

test('colour, rating and tag edits reach the disk; tag suggestions come from another page', async () => {
  const page = await openFresh();
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const ws = await import('/js/core/workspace.js');
    const format = await import('/js/core/format.js');
    const other = format.newBoard('Outra');
    other.cards.push({ id: 'c_tag1', type: 'tag', x: 0, y: 0, w: 266, h: 56, props: {}, body: '#projeto-alfa\n@ana' });
    await api.writeText(`${ws.ws.root ? '' : ''}outra/board.md`, format.serializeBoard(other));
  });
  const [hex, stars, tags] = await layoutPage(page, [
    { type: 'hex-color', x: 0, y: 0, w: 144, h: 72, body: '#5b8def' },
    { type: 'rating', x: 0, y: 120, w: 234, h: 56, body: '0' },
    { type: 'tag', x: 0, y: 240, w: 266, h: 56, body: '#ideia' },
  ]);
  const hexCard = page.locator(`.card[data-id="${hex}"]`);
  assert.equal(await hexCard.locator('.hex-text').textContent(), '#5B8DEF');
  await hexCard.locator('.hex-text').click();
  await hexCard.locator('.card-editor').fill('abc');
  await page.keyboard.press('Enter');
  assert.equal((await cardOnDisk(page, hex)).body, '#aabbcc');
  assert.equal(await hexCard.locator('.hex-text').textContent(), '#AABBCC');
  await hexCard.locator('.hex-text').click();
  await hexCard.locator('.card-editor').fill('#12345');
  await page.keyboard.press('Enter');
  await page.locator('.toast', { hasText: 'Use uma cor como #5B8DEF ou #ABC.' }).waitFor();
  assert.equal((await cardOnDisk(page, hex)).body, '#aabbcc');

  const rating = page.locator(`.card[data-id="${stars}"]`);
  assert.equal(await rating.locator('.rating-reset[title="Zerar avaliação"]').isDisabled(), true);
  await rating.getByRole('button', { name: '4 estrelas' }).click();
  assert.equal((await cardOnDisk(page, stars)).body, '4');
  assert.equal(await rating.getByRole('button', { name: '4 estrelas' }).getAttribute('aria-pressed'), 'true');
  assert.equal(await rating.locator('.rating-star.filled').count(), 4);
  await rating.locator('.rating-reset[title="Zerar avaliação"]').click();
  assert.equal((await cardOnDisk(page, stars)).body, '0');

  const tag = page.locator(`.card[data-id="${tags}"]`);
  await tag.getByRole('button', { name: 'Editar tag ou menção' }).click();
  assert.equal(await tag.evaluate((el) => el.classList.contains('tag-editing')), true);
  const field = tag.getByRole('combobox', { name: 'Tag ou menção' });
  await field.fill('#Ideia');
  await page.keyboard.press('Enter');
  assert.equal(await tag.locator('.tag-editor').count(), 0, 'a duplicate ignoring case just closes');
  assert.equal((await cardOnDisk(page, tags)).body, '#ideia');
  await tag.getByRole('button', { name: 'Editar tag ou menção' }).click();
  await field.pressSequentially('proj');
  const suggestion = tag.getByRole('option', { name: '#projeto-alfa' });
  await suggestion.waitFor();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal((await cardOnDisk(page, tags)).body, '#ideia\n#projeto-alfa');
  await tag.getByRole('button', { name: 'Editar tag ou menção' }).click();
  await page.keyboard.type('@');
  assert.equal(await tag.locator('.tag-mode[aria-label="Menção"]').getAttribute('aria-pressed'), 'true');
  await page.keyboard.type('  maria   clara ');
  await page.keyboard.press('Enter');
  assert.equal((await cardOnDisk(page, tags)).body, '#ideia\n#projeto-alfa\n@maria clara');
  await tag.getByRole('button', { name: 'Editar tag ou menção' }).click();
  await page.keyboard.press('Escape');
  assert.equal(await tag.locator('.tag-editor').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('tag-pill')), true);
});

test('bookmarks share one fetch per address, keep failures until asked again and never fetch an odd address', async () => {
  const page = await openFresh();
  const fetched = [];
  let failing = true;
  await page.route('**/ipc/bookmark_fetch', async (route) => {
    const { url } = JSON.parse(route.request().postData());
    fetched.push(url);
    if (url.includes('falha') && failing) {
      await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('O site recusou.') });
      return;
    }
    await route.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify({ url, title: 'Título <b>do site</b>', description: 'Descrição', site: 'Site', limited: false }) });
  });
  await page.evaluate(async () => {
    const { provideBookmarkStore } = await import('/js/cards/bookmark.js');
    window.storedPreviews = [];
    provideBookmarkStore({
      saveBookmarkPreview: async (source, url, preview) => { window.storedPreviews.push([source.id, url, preview.title]); },
    });
  });
  const pending = (url, i) => ({ type: 'bookmark', x: 0, y: i * 200, w: 432, h: 168, body: 'x',
    props: { url, bookmarkPending: '1', previewRevision: `pv_${i}` } });
  const ids = await layoutPage(page, [pending('https://igual.com/', 0), pending('https://igual.com/', 1),
    pending('https://igual.com/', 2), pending('https://falha.com/', 3),
    { type: 'bookmark', x: 0, y: 900, w: 432, h: 168, body: 'x', props: { url: 'javascript:alert(1)', bookmarkPending: '1' } }]);
  assert.equal(await eventually(() => page.evaluate(() => window.storedPreviews.length), 3), 3);
  assert.deepEqual(fetched.filter((u) => u.includes('igual')), ['https://igual.com/']);
  const failed = page.locator(`.card[data-id="${ids[3]}"] .bookmark-status`);
  assert.equal(await eventually(() => failed.textContent(), 'O site recusou.'), 'O site recusou.');
  const odd = page.locator(`.card[data-id="${ids[4]}"]`);
  assert.equal(await odd.locator('.bookmark-link').getAttribute('href'), null);
  assert.equal(fetched.some((u) => u.startsWith('javascript')), false);

  const redraw = () => page.evaluate(async (id) => (await import('/js/canvas/canvas.js')).cardNode(id).ctrl.update(), ids[3]);
  await redraw();
  await page.waitForTimeout(200);
  assert.equal(fetched.filter((u) => u.includes('falha')).length, 1, 'a remembered failure is not fetched again');
  assert.equal(await failed.textContent(), 'O site recusou.');
  failing = false;
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  assert.equal(await eventually(() => fetched.filter((u) => u.includes('falha')).length, 2), 2);
  assert.equal(await eventually(() => failed.textContent(), ''), '');
});

test('a typed address without a scheme is saved normalised; a button-mark opens through the opener, not after a drag', async () => {
  const page = await openFresh();
  const [mark, fresh] = await layoutPage(page, [
    { type: 'button-mark', x: 0, y: 0, w: 248, h: 44, body: 'Site', props: { url: 'https://site.com/pagina' } },
    { type: 'bookmark', x: 0, y: 100, w: 432, h: 168, body: '' },
  ]);
  const form = page.locator(`.card[data-id="${fresh}"] .bookmark-form`);
  await form.getByRole('textbox', { name: 'Endereço do bookmark' }).fill('https://a.b/c d');
  await form.getByRole('button', { name: 'Salvar' }).click();
  assert.equal(await page.locator(`.card[data-id="${fresh}"] .bookmark-status`).textContent(),
    'Informe um endereço HTTP ou HTTPS válido.');
  await form.getByRole('textbox', { name: 'Endereço do bookmark' }).fill('Exemplo.com/Pagina');
  await form.getByRole('button', { name: 'Salvar' }).click();
  const stored = await eventually(async () => (await cardOnDisk(page, fresh)).props.url, 'https://exemplo.com/Pagina');
  assert.equal(stored, 'https://exemplo.com/Pagina');
  const props = (await cardOnDisk(page, fresh)).props;
  assert.equal(props.bookmarkPending, '1');
  assert.match(props.previewRevision, /^pv_[a-z0-9]{8}$/);
  assert.equal((await cardOnDisk(page, fresh)).body, 'exemplo.com');

  const opened = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/ipc/__open')) opened.push(JSON.parse(request.postData()).url);
  });
  const link = page.locator(`.card[data-id="${mark}"] .button-mark-link`);
  assert.equal(await link.getAttribute('title'), 'Site');
  await link.click();
  assert.deepEqual(await eventually(() => opened, ['https://site.com/pagina']), ['https://site.com/pagina']);
  await link.evaluate((el) => {
    el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    el.dataset.dragged = '1';
    el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }));
  });
  await page.waitForTimeout(200);
  assert.equal(opened.length, 1);
});

test('an empty tag card shows each mark as it is added, not its placeholder', async () => {
  const page = await openFresh();
  const [id] = await layoutPage(page, [{ type: 'tag', x: 0, y: 0, w: 266, h: 56, body: '' }]);
  const tag = page.locator(`.card[data-id="${id}"]`);
  const chips = () => tag.locator('.tag-pill .tag-chip').allTextContents();
  // The tag kind's module may still be on its way on a page just opened.
  assert.deepEqual(await eventually(chips, ['# Tag ou @menção']), ['# Tag ou @menção']);
  for (const [typed, shown] of [['#projeto', ['#projeto']], ['@ana', ['#projeto', '@ana']]]) {
    await tag.getByRole('button', { name: 'Editar tag ou menção' }).click();
    await tag.getByRole('combobox', { name: 'Tag ou menção' }).fill(typed);
    await page.keyboard.press('Enter');
    assert.deepEqual(await eventually(chips, shown), shown);
  }
  assert.equal((await cardOnDisk(page, id)).body, '#projeto\n@ana');
});

test('a bookmark or button-mark link that cannot be opened shows the error as a toast', async () => {
  const page = await openFresh();
  const [mark, saved] = await layoutPage(page, [
    { type: 'button-mark', x: 0, y: 0, w: 248, h: 44, body: 'Site', props: { url: 'https://site.com/pagina' } },
    { type: 'bookmark', x: 0, y: 100, w: 432, h: 168, body: 'Site',
      props: { url: 'https://site.com/outra', previewTitle: 'Outra', previewRevision: 'pv_abcdefgh' } },
  ]);
  // An opener failure that reaches the page goes through the cards' context.
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    api.openUrl = async () => { throw new Error('Nenhum programa abre este endereço.'); };
  });
  for (const link of [`.card[data-id="${mark}"] .button-mark-link`, `.card[data-id="${saved}"] .bookmark-link`]) {
    await page.locator(link).click();
    const toast = page.locator('.toast.error', { hasText: 'Nenhum programa abre este endereço.' });
    await toast.waitFor();
    await toast.evaluate((el) => el.remove());
  }
});
