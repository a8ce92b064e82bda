import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, layoutPage, useHarnessAndBrowser } from './harness.mjs';

// The desktop form with the pt-BR and en-US packs shipped beside the program.
const env = useHarnessAndBrowser({});
// The harness loads its dictionaries when it starts; a loaded machine can take many seconds.
const READY_MS = 60000;
let page;
const checked = [];

const marks = () => page.evaluate(() => [...(CSS.highlights.get('erro-ortografico') ?? [])].map((s) => {
  const live = new Range();
  live.setStart(s.startContainer, s.startOffset);
  live.setEnd(s.endContainer, s.endOffset);
  return live;
})
  .map((range) => range.toString()).sort());

async function boot() {
  // The harness hands each event to one waiting page: an earlier page left open would take the spelling
  // announcements meant for the new one.
  await page?.close();
  page = await env.browser.freshPage();
  page.on('request', (request) => {
    if (request.url().endsWith('/spell_check_words')) checked.push(...JSON.parse(request.postData()).words);
  });
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
}

const wordBox = (word) => page.evaluate((w) => {
  const range = [...CSS.highlights.get('erro-ortografico')].map((s) => {
    const live = new Range();
    live.setStart(s.startContainer, s.startOffset);
    live.setEnd(s.endContainer, s.endOffset);
    return live;
  }).find((r) => r.toString() === w);
  const box = range.getBoundingClientRect();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}, word);

async function openMenuOn(word) {
  const { x, y } = await wordBox(word);
  await page.mouse.click(x, y, { button: 'right' });
  await page.locator('.spell-menu').waitFor();
}

const root = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);

test('only a misspelt plain word is marked; code, wiki links and cards far outside the view are never sent', async () => {
  await boot();
  await layoutPage(page, [
    { type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Uma palavrra com `codigoo` e [[Paginaa]] aqui' },
    { type: 'note', x: 90000, y: 90000, w: 300, h: 120, body: 'longinquoo' },
  ]);
  assert.deepEqual(await eventually(marks, ['palavrra'], READY_MS), ['palavrra']);
  assert.ok(checked.includes('palavrra') && checked.includes('Uma'));
  for (const word of ['codigoo', 'Paginaa', 'longinquoo']) assert.ok(!checked.includes(word), word);
});

test('below half size the cards are not marked; zoomed back in, their marks return', async () => {
  const zoomBy = (factor) => page.evaluate(async (f) => (await import('/js/canvas/camera.js')).zoomBy(f), factor);
  await zoomBy(0.3);
  assert.deepEqual(await eventually(marks, [], READY_MS), []);
  await zoomBy(1 / 0.3);
  assert.deepEqual(await eventually(marks, ['palavrra'], READY_MS), ['palavrra']);
});

test('"Ignorar nesta sessão" drops a mark until the page reloads', async () => {
  await openMenuOn('palavrra');
  assert.deepEqual(await page.locator('.spell-menu').getByText('Ignorar nesta sessão').count(), 1);
  await page.locator('.spell-menu').getByText('Ignorar nesta sessão').click();
  assert.deepEqual(await eventually(marks, [], READY_MS), []);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  await layoutPage(page, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Uma palavrra aqui' }]);
  assert.deepEqual(await eventually(marks, ['palavrra'], READY_MS), ['palavrra']);
});

test('"Adicionar ao dicionário" writes the personal dictionary and the mark goes', async () => {
  await openMenuOn('palavrra');
  await page.locator('.spell-menu').getByText('Adicionar ao dicionário').click();
  assert.deepEqual(await eventually(marks, [], READY_MS), []);
  const personal = readFileSync(join(await root(), 'dicionario-pessoal.md'), 'utf8');
  assert.match(personal, /^- palavrra$/m);
});

test('the switch off clears every mark and stores "false"; "Ativar" on en-US writes the active list', async () => {
  await layoutPage(page, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Outra errrada' }]);
  assert.deepEqual(await eventually(marks, ['errrada'], READY_MS), ['errrada']);
  await page.click('#settings-button');
  const dialog = page.locator('.modal-box.settings');
  await dialog.locator('.settings-nav-item:text-is("Idiomas e ortografia")').click();
  await dialog.locator('[role="switch"][aria-label="Correção ortográfica"]').click();
  assert.deepEqual(await eventually(marks, [], READY_MS), []);
  assert.equal(await page.evaluate(() => localStorage.getItem('bras:spell-enabled')), 'false');

  const english = dialog.locator('.spell-pack', { hasText: /English|en-US|Inglês/ });
  await english.getByRole('button', { name: 'Ativar', exact: true }).click();
  // The program's own config.md, in its folder under the configuration home.
  const configText = async () => {
    const found = readdirSync(join(env.harness.home, '.config'), { recursive: true })
      .find((name) => String(name).endsWith('config.md'));
    return found ? readFileSync(join(env.harness.home, '.config', String(found)), 'utf8') : '';
  };
  const line = async () => (await configText()).match(/spell_active:.*/)?.[0] ?? '';
  assert.equal(await eventually(line, 'spell_active: ["pt-BR","en-US"]', READY_MS), 'spell_active: ["pt-BR","en-US"]');
  await english.getByRole('button', { name: 'Desativar', exact: true }).waitFor();

  // No catalogue is reachable here: the refusal is shown and logged, and the list stays.
  await dialog.getByRole('button', { name: 'Atualizar catálogo' }).click();
  await page.waitForFunction(() => !document.querySelector('.spell-packs-head .btn').disabled);
  const refusal = await dialog.locator('.settings-status.muted').textContent();
  assert.ok(refusal && refusal !== 'Operação concluída.' && refusal !== 'Carregando…', refusal);
  assert.ok(await english.count(), 'the pack list stays');
  await page.evaluate(async () => (await import('/js/core/workspace.js')).flushLogs());
  const logs = join(await root(), 'logs');
  const logged = () => readdirSync(logs, { recursive: true }).filter((name) => String(name).endsWith('.md'))
    .some((name) => readFileSync(join(logs, String(name)), 'utf8').includes(`ortografia: catálogo — ${refusal}`));
  assert.equal(await eventually(logged, true, READY_MS), true);
});

test('a suggestion replaces the word in the card, is saved, and the page\'s undo takes it back', async () => {
  await page.evaluate(() => localStorage.removeItem('bras:spell-enabled'));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const [id] = await layoutPage(page, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Uma **errrada** aqui' }]);
  // Two dictionaries are loading again since the last test turned en-US on.
  assert.deepEqual(await eventually(marks, ['errrada'], READY_MS), ['errrada']);
  await openMenuOn('errrada');
  const first = page.locator('.spell-menu [role="menuitem"], .spell-menu button').first();
  const suggestion = (await first.textContent()).trim();
  assert.notEqual(suggestion, 'Adicionar ao dicionário');
  await first.click();
  const body = () => page.evaluate(async (cardId) => (await import('/js/core/workspace.js')).findCard(cardId)?.body, id);
  const corrected = `Uma **${suggestion}** aqui`;
  assert.equal(await eventually(body, corrected), corrected);
  assert.equal(await page.locator('.card-editor').count(), 0);
  const saved = async () => readFileSync(join(await root(), 'board.md'), 'utf8').includes(corrected);
  assert.equal(await eventually(saved, true), true);
  await page.keyboard.press('Control+z');
  assert.equal(await eventually(body, 'Uma **errrada** aqui'), 'Uma **errrada** aqui');
  await page.keyboard.press('Control+y');
  assert.equal(await eventually(body, corrected), corrected);
});

test('a topics card is checked in its reading window and in its row editor with the Markdown source shown', async () => {
  await boot();
  const dir = join(await root(), 'topics');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'topic_spell001.md'), ['---', 'vusk: 1', 'kind: doc', 'title: Plano', '---', '',
    '- Um tópico errrado', ''].join('\n'));
  const [id] = await layoutPage(page, [{ type: 'doc', x: 120, y: 40, w: 600, h: 400, body: 'Plano',
    props: { topicId: 'topic_spell001' } }]);
  const card = page.locator(`.card[data-id="${id}"]`);
  await card.locator('.outline-topic').first().waitFor();
  await card.locator('.outliner-expand').click();
  await page.locator('.outline-reading .outline-topic').first().waitFor();
  assert.deepEqual(await eventually(marks, ['errrado'], READY_MS), ['errrado']);
  await page.keyboard.press('Escape');
  await page.locator('.outline-reading').waitFor({ state: 'detached' });

  await page.evaluate(async () => {
    (await import('/js/core/workspace.js')).ws.settings.showMarkdownSource = true;
  });
  await card.locator('.outline-topic .outliner-view').first().click();
  await card.locator('.outline-topic-editor').waitFor();
  // The reading view's mark stays registered on its removed text until the editor's scan replaces it.
  const inMirror = () => page.evaluate(() => [...(CSS.highlights.get('erro-ortografico') ?? [])]
    .map((s) => s.startContainer.parentElement?.closest('.visual-editor-mirror') != null));
  assert.deepEqual(await eventually(inMirror, [true], READY_MS), [true]);
  assert.deepEqual(await marks(), ['errrado']);
});
