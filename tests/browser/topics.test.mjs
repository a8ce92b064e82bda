import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, layoutPage, savedRootCards, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const env = useHarnessAndBrowser({});

const TOPIC_ID = 'topic_fixture1';
const FIXTURE = ['---', 'vusk: 1', 'kind: doc', 'title: Plano', '---', '', '1. Primeiro', '   - filho a', '   - filho b',
  '2. Segundo', '', 'Parágrafo solto', ''].join('\n');

async function openPage() {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  return { page, root };
}

function writeTopic(root, id, text) {
  mkdirSync(join(root, 'topics'), { recursive: true });
  writeFileSync(join(root, 'topics', `${id}.md`), text);
}

const topicText = (root, id) => readFileSync(join(root, 'topics', `${id}.md`), 'utf8');

async function openTopic(text = FIXTURE, extra = {}) {
  const { page, root } = await openPage();
  writeTopic(root, TOPIC_ID, text);
  const [id] = await layoutPage(page, [{ type: 'doc', x: 120, y: 40, w: 600, h: 520, body: 'Plano',
    props: { topicId: TOPIC_ID, ...extra } }]);
  const card = page.locator(`.card[data-id="${id}"]`);
  await card.locator('.outline-topic').first().waitFor();
  return { page, root, id, card };
}

const cardOf = (page, id) => page.evaluate(async (cardId) => (await import('/js/core/workspace.js')).findCard(cardId), id);

test('the tool opens the chooser: Escape creates nothing, "Criar tópico novo" writes a topic file and the card', async () => {
  const { page, root } = await openPage();
  await layoutPage(page, []);
  await page.keyboard.press('d');
  await page.mouse.click(400, 300);
  const chooser = page.locator('.topic-chooser');
  await chooser.waitFor();
  await page.keyboard.press('Escape');
  await chooser.waitFor({ state: 'hidden' });
  assert.equal(await page.locator('.card[data-type="doc"]').count(), 0);
  await page.keyboard.press('d');
  await page.mouse.click(400, 300);
  await page.locator('.topic-chooser-create').click();
  const card = page.locator('.card[data-type="doc"]');
  await card.waitFor();
  const cards = await savedRootCards(page, parseBoard);
  const topicId = cards.find((c) => c.type === 'doc').props.topicId;
  assert.match(topicId, /^topic_[a-z0-9]{8}$/);
  assert.match(topicText(root, topicId), /title: Novos tópicos/);
  assert.deepEqual(readdirSync(join(root, 'topics')), [`${topicId}.md`]);
});

test('a topic shows its tree; typing a nested topic reaches the file; Ctrl+Z in the editor leaves the page history alone', async () => {
  const { page, root, card } = await openTopic();
  assert.deepEqual(await card.locator('.outliner-marker:visible').allTextContents(), ['1.', '', '', '2.']);
  assert.equal(await card.locator('.outline-topic.plain').textContent(), 'Parágrafo solto');
  await card.locator('.outliner-fold').first().click();
  assert.equal(await card.locator('.outline-topic:visible').count(), 3);
  await card.locator('.outliner-fold').first().click();
  await card.locator('.outline-topic', { hasText: 'filho b' }).locator('.outliner-view').click();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('neto');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Escape');
  assert.ok((await eventually(() => topicText(root, TOPIC_ID).includes('\n    - neto'), true)),
    topicText(root, TOPIC_ID));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const reloaded = page.locator('.card[data-type="doc"]');
  await reloaded.locator('.outline-topic', { hasText: 'neto' }).waitFor();
  const pageState = () => page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    return [ws.canUndo(), ws.canRedo(), JSON.stringify(ws.ws.board.cards)];
  });
  const before = await pageState();
  await reloaded.locator('.outline-topic', { hasText: 'neto' }).locator('.outliner-view').click();
  await page.keyboard.type('X');
  assert.equal(await reloaded.locator('.outline-topic-editor').inputValue(), 'netoX');
  await page.keyboard.press('Control+z');
  assert.equal(await reloaded.locator('.outline-topic-editor').inputValue(), 'neto');
  assert.deepEqual(await pageState(), before);
});

test('typing is written when the window goes, without waiting for the pause in typing', async () => {
  const { page, root, card } = await openTopic();
  await card.locator('.outline-topic', { hasText: 'filho b' }).locator('.outliner-view').click();
  await page.keyboard.press('End');
  // Frozen timers: only the window going can start the save.
  await page.clock.install();
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 10));
  await page.keyboard.type(' fim');
  await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  assert.ok(await eventually(() => topicText(root, TOPIC_ID).includes('filho b fim'), true), topicText(root, TOPIC_ID));
});

test('"/lin" offers only Link and writes the typed host as a link; a dragged marker moves its branch', async () => {
  const { page, root, card } = await openTopic();
  await card.locator('.outline-topic', { hasText: 'Segundo' }).locator('.outliner-view').click();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('/lin');
  const options = page.locator('.outline-command-menu [role="option"]');
  await options.first().waitFor();
  assert.deepEqual(await options.allTextContents(), ['Link']);
  await page.keyboard.press('Enter');
  const ask = page.locator('.ask-text .ask-field');
  await ask.waitFor();
  await ask.fill('example.com');
  await page.keyboard.press('Enter');
  assert.ok(await eventually(() => topicText(root, TOPIC_ID).includes('\n1. [example.com](https://example.com/)\n'), true),
    topicText(root, TOPIC_ID));
  const second = card.locator('.outline-topic', { hasText: 'Segundo' }).locator('.outliner-marker');
  const first = card.locator('.outline-topic', { hasText: 'Primeiro' }).locator('.outliner-row').first();
  await second.dragTo(first, { targetPosition: { x: 4, y: 3 } });
  const order = () => {
    const text = topicText(root, TOPIC_ID);
    return text.indexOf('Segundo') < text.indexOf('Primeiro');
  };
  assert.equal(await eventually(order, true), true, topicText(root, TOPIC_ID));
  assert.match(topicText(root, TOPIC_ID), /\n2\. Segundo\n1\. Primeiro\n {2}- filho a\n {2}- filho b\n1\. \[example/);
});

test('an outside change makes the next save fail and keeps the edit; a page file named by ref is never read', async () => {
  const { page, root, card } = await openTopic();
  writeFileSync(join(root, 'topics', `${TOPIC_ID}.md`), FIXTURE.replace('Segundo', 'Mudado fora'));
  await card.locator('.outline-topic', { hasText: 'Segundo' }).locator('.outliner-view').click();
  await page.keyboard.press('End');
  await page.keyboard.type(' editado');
  await page.keyboard.press('Escape');
  await card.locator('.outliner-status', { hasText: 'Falha ao salvar' }).waitFor();
  await page.locator('.toast', { hasText: 'Não foi possível salvar o documento. ' }).first().waitFor();
  assert.equal(await card.locator('.outline-topic', { hasText: 'Segundo editado' }).count(), 1);
  assert.match(topicText(root, TOPIC_ID), /Mudado fora/);

  const board = readFileSync(join(root, 'board.md'), 'utf8');
  const [id] = await layoutPage(page, [{ type: 'doc', x: 120, y: 40, w: 600, h: 400, body: 'Velho', props: { ref: 'board.md' } }]);
  const old = page.locator(`.card[data-id="${id}"]`);
  await old.locator('.outliner-status', { hasText: 'Tópicos indisponíveis' }).waitFor();
  assert.equal(await old.locator('.outliner-tail').isVisible(), false);
  assert.equal(await page.evaluate(async (cardId) => (await import('/js/canvas/canvas.js')).cardNode(cardId).ctrl.reveal({ line: 1 }), id), false);
  const saved = await savedRootCards(page, parseBoard);
  assert.deepEqual(saved.map((c) => c.props.ref), ['board.md']);
  assert.doesNotMatch(readFileSync(join(root, 'board.md'), 'utf8'), /kind: doc/);
  assert.notEqual(board, null);
});

test('a search hit on a folded row unfolds the topic and focuses the row', async () => {
  const { page, card } = await openTopic();
  await card.locator('.outliner-fold').first().click();
  assert.equal(await card.locator('.outline-topic', { hasText: 'filho b' }).isVisible(), false);
  await page.evaluate(async () => (await import('/js/panels/search-navigation.js'))
    .followSearchHit({ path: 'topics/topic_fixture1.md', line: 9 }));
  const row = card.locator('.outline-topic', { hasText: 'filho b' });
  await row.waitFor();
  assert.equal(await eventually(() => row.locator('.outliner-marker').evaluate((el) => el === document.activeElement), true), true);
});

test('the threads of a long document end at the markers shown, before and after scrolling to its end', async () => {
  // 3,000 rows: only the rows near the view are built.
  for (const count of [400, 3000]) await longThreads(count);
});

async function longThreads(count) {
  const lines = ['---', 'vusk: 1', 'kind: doc', 'title: Longo', '---'];
  for (let i = 0; i < count; i += 1) lines.push(`${'  '.repeat(i % 3)}${i % 5 === 0 ? '1.' : '-'} Tópico ${i}`);
  const { card } = await openTopic(`${lines.join('\n')}\n`);
  // Every shown child marker (after its numbered adjustment) ends one elbow of the guides.
  const unmatched = () => card.evaluate((el) => {
    const tree = el.querySelector('.outliner-tree');
    const box = tree.getBoundingClientRect();
    const scroll = el.querySelector('.outliner-scroll').getBoundingClientRect();
    const d = el.querySelector('.outline-thread-guides path')?.getAttribute('d') ?? '';
    const ends = [...d.matchAll(/Q[-\d.]+ [-\d.]+ [-\d.]+ ([-\d.]+)H([-\d.]+)/g)].map((m) => [Number(m[2]), Number(m[1])]);
    const missing = [];
    for (const li of el.querySelectorAll('.outline-topic')) {
      const marker = li.querySelector('.outliner-marker');
      const r = marker.getBoundingClientRect();
      if (r.bottom < scroll.top || r.top > scroll.bottom || !li.style.getPropertyValue('--depth').match(/[12]/)) continue;
      const x = r.left - box.left + Math.min(9, r.width / 2) - (marker.classList.contains('numbered') ? 7 : 0);
      const y = r.top - box.top + r.height / 2;
      if (!ends.some(([ex, ey]) => Math.abs(ex - x) < 0.6 && Math.abs(ey - y) < 0.6)) missing.push(li.textContent);
    }
    return missing;
  });
  assert.deepEqual(await eventually(unmatched, []), []);
  await card.locator('.outliner-scroll').evaluate((el) => { el.scrollTop = el.scrollHeight; });
  assert.deepEqual(await eventually(unmatched, []), []);
  await card.locator('.outline-topic', { hasText: new RegExp(`^Tópico ${count - 1}$`) }).waitFor();
}

test('in a document too long to build whole, a search hit far down shows its numbered row, which takes typing', async () => {
  const lines = ['---', 'vusk: 1', 'kind: doc', 'title: Longo', '---'];
  for (let i = 0; i < 3000; i += 1) {
    lines.push(`1. Tópico ${i}`);
    if (i % 100 === 0) lines.push(`   - filho ${i}`);
  }
  const { page, root, card } = await openTopic(`${lines.join('\n')}\n`);
  const far = card.locator('.outline-topic', { hasText: /^\d+\.Tópico 2900$/ });
  assert.equal(await far.count(), 0);
  await page.evaluate(async () => (await import('/js/panels/search-navigation.js'))
    .followSearchHit({ path: 'topics/topic_fixture1.md', line: 6 + 2900 + 29 }));
  await far.waitFor();
  assert.equal(await far.locator('.outliner-marker').textContent(), '2901.');
  assert.equal(await eventually(() => far.locator('.outliner-marker').evaluate((el) => el === document.activeElement), true), true);
  const inView = () => card.evaluate((el) => {
    const area = el.querySelector('.outliner-scroll').getBoundingClientRect();
    const row = [...el.querySelectorAll('.outline-topic')].find((li) => li.textContent.endsWith('Tópico 2900'));
    const r = row?.getBoundingClientRect();
    return Boolean(r) && r.top >= area.top && r.bottom <= area.bottom;
  });
  assert.equal(await eventually(inView, true), true);
  await far.locator('.outliner-view').click();
  await page.keyboard.press('End');
  await page.keyboard.type('Z');
  await page.keyboard.press('Escape');
  assert.ok(await eventually(() => topicText(root, TOPIC_ID).includes('\n1. Tópico 2899\n1. Tópico 2900Z\n   - filho 2900\n'), true));
});

test('undo and redo step through edits far apart in a long document', async () => {
  const lines = ['---', 'vusk: 1', 'kind: doc', 'title: Longo', '---'];
  for (let i = 0; i < 600; i += 1) lines.push(`- Tópico ${i}`);
  const { page, root, card } = await openTopic(`${lines.join('\n')}\n`);
  const outline = () => topicText(root, TOPIC_ID).replace(/^---\n[\s\S]*?\n---\n\n?/, '');
  const original = outline();
  for (const [n, typed] of [[3, 'A'], [520, 'B']]) {
    await card.locator('.outline-topic', { hasText: new RegExp(`^Tópico ${n}$`) }).locator('.outliner-view').click();
    await page.keyboard.press('End');
    await page.keyboard.type(typed);
    await page.keyboard.press('Escape');
  }
  const edited = original.replace('- Tópico 3\n', '- Tópico 3A\n').replace('- Tópico 520\n', '- Tópico 520B\n');
  assert.equal(await eventually(outline, edited), edited);
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Escape');
  assert.equal(await eventually(outline, original), original);
  await page.keyboard.press('Control+y');
  await page.keyboard.press('Escape');
  const redone = original.replace('- Tópico 3\n', '- Tópico 3A\n');
  assert.equal(await eventually(outline, redone), redone);
});

test('an outside link in the reading view is handed to the system opener', async () => {
  const text = FIXTURE.replace('Parágrafo solto', 'Veja [o site](https://example.com/guia)');
  const { page, card } = await openTopic(text);
  await card.locator('.outliner-expand').click();
  const link = page.locator('.outline-reading a[data-ext]');
  await link.waitFor();
  const opened = page.waitForRequest((request) => request.url().endsWith('/__open'), { timeout: 10_000 });
  await link.click();
  assert.deepEqual(JSON.parse((await opened).postData()), { url: 'https://example.com/guia' });
});
