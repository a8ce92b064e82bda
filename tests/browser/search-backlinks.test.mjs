import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, useHarnessAndBrowser } from './harness.mjs';
import { serializeBoard, serializeDoc } from '../../ui/js/core/format.js';

const env = useHarnessAndBrowser();
let page;
const searches = [];
const reads = [];
const listings = [];

const booted = (p) => p.waitForFunction(() => document.documentElement.dataset.booted === 'true');

async function ipc(command, body) {
  const { status, value } = await env.harness.ipc(command, body);
  assert.equal(status, 200, `${command}: ${JSON.stringify(value)}`);
  return value;
}

const board = (id, title, cards = []) => serializeBoard({ id, title, created: '2026-01-01T00:00:00.000Z', intro: '',
  meta: {}, cards: cards.map((c, i) => ({ x: 40, y: 40 + i * 160, w: 360, h: 120, props: {}, ...c })) });

// One workspace for every test: two pages answer to "beta" by folder name, so a bare [[Beta]] is ambiguous
// and only the location links count; the folders sort the other way round from the titles.
async function writeFixture() {
  for (const dir of ['beta', 'delta', 'delta/beta', 'z-alfa', 'a-zeta', 'a-zeta/docs', 'topics']) {
    await ipc('fs_mkdir', { path: dir });
  }
  const files = {
    'beta/board.md': board('b-beta', 'Beta'),
    'delta/board.md': board('b-delta', 'Delta'),
    'delta/beta/board.md': board('b-delta-beta', 'Outra'),
    'z-alfa/board.md': board('b-alfa', 'Alfa', [
      { id: 'amb', type: 'note', body: 'Ver [[Beta]] ambíguo' },
      { id: 'twice', type: 'note', body: 'Primeiro [[/beta]] e depois [[/beta]]' },
      { id: 'evil', type: 'note', body: '<img src=x onerror="window.__ran=1"> perigo' },
    ]),
    'a-zeta/board.md': board('b-zeta', 'Zeta'),
    'a-zeta/docs/plano.md': serializeDoc({ title: 'Plano', text: 'Leia [[/beta]] antes.' }),
    'a-zeta/docs/lista.md': serializeDoc({ title: 'Lista', text: Array.from({ length: 85 }, (_, i) => `registro ${i}`).join('\n') }),
    'topics/topic_abcd1234.md': serializeDoc({ title: 'Tópico', text: '- [[/beta]]' }),
  };
  for (const [path, content] of Object.entries(files)) await ipc('fs_write_text', { path, content });
}

const statusText = () => page.locator('.modal-box.search .search-status').textContent();
const openPath = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.path.join('/'));
const selected = () => page.locator('#cards-layer .card.selected').evaluateAll((els) => els.map((e) => e.dataset.id));

test('search: hint without a request, one request after quiet typing, filters at once, 80 of 81, literal text',
  async () => {
    page = await env.browser.freshPage();
    page.on('request', (request) => {
      const body = request.postData() ?? '';
      if (request.url().endsWith('/ipc/fs_search')) searches.push(JSON.parse(body));
      if (request.url().endsWith('/ipc/fs_read_text')) reads.push(JSON.parse(body).path);
      if (request.url().endsWith('/ipc/fs_list')) listings.push(JSON.parse(body).path);
    });
    await page.goto(env.harness.url);
    await booted(page);
    await writeFixture();
    await page.clock.install();
    await page.reload();
    await booted(page);
    // Time moves only when the test says so: on a busy machine the real time between two keys is not known.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.locator('#viewport').click({ position: { x: 600, y: 700 } });
    await page.keyboard.press('Control+k');
    const field = page.getByRole('searchbox', { name: 'Texto da busca' });
    await field.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Texto da busca');

    await field.pressSequentially('r');
    assert.equal(await statusText(), 'Digite para buscar ou use #, @ ou ★.');
    await page.clock.runFor(1000);
    assert.equal(searches.length, 0);

    await field.pressSequentially('egis');
    assert.equal(await statusText(), 'Buscando…');
    await page.clock.runFor(159);
    assert.equal(searches.length, 0, 'nothing before 160 ms of quiet');
    await page.clock.runFor(1);
    await eventually(() => searches.length, 1);
    assert.deepEqual(searches[0], { query: 'regis', limit: 81, options: { contextual: true } });
    assert.equal(await eventually(statusText, 'Mostrando 80 resultados. Refine a busca para ver outros.'),
      'Mostrando 80 resultados. Refine a busca para ver outros.');
    assert.equal(await page.locator('.results .result').count(), 80);
    assert.equal(await page.locator('.result').first().locator('.r-path').textContent(), 'a-zeta › docs › lista.md · linha 7');
    assert.equal(await page.locator('.result').first().locator('.r-text mark').textContent(), 'regis');

    // A filter change searches at once, with no clock running.
    await page.locator('label.search-filter', { hasText: 'Onde buscar' }).locator('select').selectOption('branch');
    await eventually(() => searches.length, 2);
    assert.deepEqual(searches[1].options, { contextual: true, page: '', descendants: true });

    await field.fill('perigo');
    await page.clock.runFor(200);
    assert.equal(await eventually(statusText, '1 resultado'), '1 resultado');
    const text = page.locator('.result .r-text');
    assert.equal(await text.textContent(), '<img src=x onerror="window.__ran=1"> perigo');
    assert.equal(await page.locator('.results img').count(), 0);
    assert.equal(await page.evaluate(() => window.__ran), undefined);

    // Arrows walk the results; up from the first goes back to the field.
    await field.fill('registro 1');
    await page.clock.runFor(200);
    assert.equal(await eventually(statusText, '11 resultados'), '11 resultados');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    const focused = () => page.evaluate(() => [...document.querySelectorAll('.result')].indexOf(document.activeElement));
    assert.equal(await focused(), 1);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => document.activeElement.type), 'search');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 10);

    // Enter opens the first hit's page with its card selected.
    await field.fill('perigo');
    await page.clock.runFor(200);
    await eventually(statusText, '1 resultado');
    await field.press('Enter');
    await page.waitForSelector('.modal-box.search', { state: 'detached' });
    assert.equal(await eventually(openPath, 'z-alfa'), 'z-alfa');
    assert.deepEqual(await eventually(selected, ['evil']), ['evil']);

    // Escape gives the focus back to the button that opened the window.
    await page.click('#topbar button[title="Buscar (Ctrl+K)"]');
    await field.waitFor();
    await page.keyboard.press('Escape');
    await page.waitForSelector('.modal-box.search', { state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement.title), 'Buscar (Ctrl+K)');
    await page.clock.resume();
  });

test('back-links: two origins in title order, each once; choosing one opens it; closing stops the reading',
  async () => {
    await page.evaluate(async () => (await import('/js/core/workspace.js')).openBoard(['beta'], { existingOnly: true }));
    await page.click('#backlinks');
    const box = page.locator('.modal-box.backlinks');
    await box.getByText('2 origens').waitFor();
    assert.equal(await box.locator('.backlinks-target').textContent(), 'Beta');
    assert.deepEqual(await box.locator('.result .r-path').allTextContents(), ['Alfa · Nota', 'Zeta · Plano']);
    assert.deepEqual(await box.locator('.result .r-text').allTextContents(),
      ['Primeiro /beta e depois /beta', 'Leia /beta antes.']);
    assert.equal(await box.locator('.result').first().locator('mark').first().textContent(), '/beta');
    await box.locator('.result').first().click();
    assert.equal(await eventually(openPath, 'z-alfa'), 'z-alfa');
    assert.deepEqual(await eventually(selected, ['twice']), ['twice']);
    assert.equal(await page.locator('.modal-box.backlinks').count(), 0);

    reads.length = 0;
    await page.evaluate(() => {
      document.querySelector('#backlinks').click();
      document.querySelector('.modal-box.backlinks .modal-close').click();
    });
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'backlinks');
    assert.ok(!reads.includes('a-zeta/docs/plano.md'), reads.join(' '));
  });

test('the document window completes [[Be with the page\'s location when its title is shared by a folder name',
  async () => {
    await page.evaluate(async () => (await import('/js/core/bus.js')).bus.emit('doc:open', { path: 'a-zeta/docs/plano.md' }));
    const source = page.locator('.modal-box.doc .doc-source');
    await source.waitFor();
    await source.press('Control+End');
    await source.pressSequentially(' [[Be');
    await page.locator('.page-suggestion', { hasText: 'Beta' }).first().waitFor();
    assert.equal(await source.getAttribute('aria-autocomplete'), 'list');
    await source.press('Enter');
    assert.equal(await page.locator('.page-suggestions').count(), 0);
    const disk = () => ipc('fs_read_text', { path: 'a-zeta/docs/plano.md' }).then((t) => t.trim().split('\n').at(-1));
    assert.equal(await eventually(disk, 'Leia [[/beta]] antes. [[/beta]]'), 'Leia [[/beta]] antes. [[/beta]]');
  });

test('back-links keep the page list between openings, and walk it again after a change made outside', async () => {
  await page.keyboard.press('Escape');
  await page.waitForSelector('.modal-box', { state: 'detached' });
  await page.evaluate(async () => (await import('/js/core/workspace.js')).openBoard(['beta'], { existingOnly: true }));
  const box = page.locator('.modal-box.backlinks');
  const origins = async () => {
    await page.click('#backlinks');
    await box.getByText(/^\d+ orige(m|ns)$/).waitFor();
    const paths = await box.locator('.result .r-path').allTextContents();
    await box.locator('.modal-close').click();
    await page.waitForSelector('.modal-box.backlinks', { state: 'detached' });
    return paths;
  };
  await origins();
  listings.length = 0;
  assert.deepEqual(await origins(), ['Alfa · Nota', 'Zeta · Plano']);
  assert.deepEqual(listings, [], 'the kept page list is used');

  // A new page holding a link, and a linking page retitled, both written outside the window.
  await ipc('fs_mkdir', { path: 'novo' });
  await ipc('fs_write_text', { path: 'novo/board.md', content: board('b-novo', 'Novo', [
    { id: 'n1', type: 'note', body: 'Também [[/beta]]' }]) });
  assert.deepEqual(await origins(), ['Alfa · Nota', 'Novo · Nota', 'Zeta · Plano']);
  assert.ok(listings.length > 0);
  const alfa = await ipc('fs_read_text', { path: 'z-alfa/board.md' });
  await ipc('fs_write_text', { path: 'z-alfa/board.md', content: alfa.replace('title: Alfa', 'title: Ômega') });
  assert.deepEqual(await origins(), ['Novo · Nota', 'Ômega · Nota', 'Zeta · Plano']);

  // A page that holds no link, added outside with a title another page has, makes that title's links ambiguous.
  await page.evaluate(async () => (await import('/js/core/workspace.js')).openBoard(['delta'], { existingOnly: true }));
  const omega = await ipc('fs_read_text', { path: 'z-alfa/board.md' });
  await ipc('fs_write_text', { path: 'z-alfa/board.md', content: omega.replace('Ver [[Beta]] ambíguo', 'Ver [[Delta]] aqui') });
  assert.deepEqual(await origins(), ['Ômega · Nota']);
  await ipc('fs_mkdir', { path: 'eco' });
  await ipc('fs_write_text', { path: 'eco/board.md', content: board('b-eco', 'Delta') });
  await page.click('#backlinks');
  await box.getByText('Nenhuma menção a esta página.').waitFor();
});
