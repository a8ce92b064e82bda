import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openBrowser } from './harness.mjs';

let desktop;
let plain;
let browser;

before(async () => {
  [desktop, plain, browser] = await Promise.all([startHarness(), startHarness({ browserMode: true }), openBrowser()]);
});
after(async () => {
  await browser?.stop();
  await desktop?.stop();
  await plain?.stop();
});

// A page in a context of its own, so no storage is carried over from another test.
async function openFresh(url, language) {
  const page = await browser.freshPage();
  await page.goto(url);
  if (language) {
    await page.evaluate((id) => localStorage.setItem('bras:interface-language', id), language);
    await page.reload();
  }
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  return page;
}

test('in the shell the bridge is the desktop one and leaves out a missing guard', async () => {
  const page = await openFresh(desktop.url);
  const sent = [];
  const listener = (request) => {
    if (request.url().includes('/ipc/fs_write_text')) sent.push(request.postData());
  };
  page.on('request', listener);
  const mode = await page.evaluate(async () => {
    const { api, isDesktopShell } = await import('/js/core/api.js');
    await api.writeText('nota.md', 'oi').catch(() => {});
    return { kind: api.kind, isDesktopShell, copyImage: typeof api.copyImage };
  });
  page.off('request', listener);
  assert.deepEqual(mode, { kind: 'desktop', isDesktopShell: true, copyImage: 'function' });
  assert.deepEqual(sent, ['{"path":"nota.md","content":"oi"}']);
});

test('in a plain browser the page boots in order over the virtual disk', async () => {
  const page = await openFresh(plain.url);
  const state = await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const { bootTrace } = await import('/js/main.js');
    return {
      kind: api.kind,
      ready: document.querySelector('#app').classList.contains('ready'),
      done: bootTrace.filter((s) => s.status === 'done').map((s) => s.step),
      order: bootTrace.map((s) => s.step),
      fatal: Boolean(document.querySelector('.fatal')),
    };
  });
  assert.equal(state.kind, 'browser');
  assert.equal(state.fatal, false);
  assert.equal(state.ready, true);
  assert.deepEqual(state.order, ['language', 'registry', 'canvas', 'choose-workspace', 'open-workspace',
    'remember-workspace', 'style', 'extensions', 'shell', 'spell', 'activity', 'tabs', 'listeners', 'ready',
    'trash-sweep']);
  for (const step of ['language', 'registry', 'canvas', 'open-workspace', 'extensions', 'tabs', 'ready']) {
    assert.ok(state.done.includes(step), step);
  }
  assert.ok(!state.done.includes('remember-workspace'), 'a plain browser remembers nothing');
});

test('a toast shows outside text as text and leaves after its time', async () => {
  const page = await openFresh(plain.url);
  // The toast lives 300 ms: what it shows is read in the same task that makes it, and its leaving mark is
  // watched for rather than polled for, so a slow machine cannot miss either.
  const shown = await page.evaluate(async () => {
    const { toast } = await import('/js/core/util.js');
    const el = toast('<img src=x onerror="window.__ran=1">', 'error', 300);
    new MutationObserver(() => { if (el.classList.contains('out')) window.__leaving = true; })
      .observe(el, { attributes: true, attributeFilter: ['class'] });
    return { text: el.textContent, shownIn: el.parentElement?.id, error: el.matches('.toast.error') };
  });
  assert.deepEqual(shown, { text: '<img src=x onerror="window.__ran=1">', shownIn: 'toasts', error: true });
  await page.waitForSelector('#toasts .toast', { state: 'detached' });
  assert.equal(await page.evaluate(() => window.__leaving), true);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
});

test('a modal keeps the focus inside, Escape closes only the top one, and keys stay off the canvas', async () => {
  const page = await openFresh(plain.url);
  await page.evaluate(async () => {
    const { modal } = await import('/js/dialogs/modal.js');
    const { commandActions } = await import('/js/main.js');
    window.__deleted = 0;
    commandActions.deleteSelection = () => { window.__deleted += 1; };
    const lower = modal({ title: 'Baixo' });
    lower.body.append(Object.assign(document.createElement('button'), { textContent: 'b1' }));
    const upper = modal({ title: 'Cima', trapFocus: true });
    const first = Object.assign(document.createElement('input'), { id: 'first' });
    const local = Object.assign(document.createElement('input'), { id: 'local' });
    local.dataset.escapeLocal = '';
    upper.body.append(first, local);
  });
  await page.focus('#local');
  await page.keyboard.press('Tab');
  const wrapped = await page.evaluate(() => document.activeElement.className || document.activeElement.id);
  assert.equal(wrapped, 'modal-close', 'Tab on the last item wraps to the first of the box');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'local');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.modal-back').count(), 2, 'Escape in a local field closes nothing');
  await page.focus('#first');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.$$eval('.modal-box h2', (hs) => hs.map((h) => h.textContent)), ['Baixo']);
  await page.keyboard.press('Delete');
  assert.equal(await page.evaluate(() => window.__deleted), 0, 'Delete does nothing while a modal is open');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.modal-back').count(), 0);
  await page.keyboard.press('Delete');
  assert.equal(await page.evaluate(() => window.__deleted), 1);
});

test('the text prompt answers the trimmed text, or null for blanks', async () => {
  const page = await openFresh(plain.url);
  for (const [typed, expected] of [['  Nome novo  ', 'Nome novo'], ['   ', null]]) {
    const answer = page.evaluate(async () => (await import('/js/dialogs/modal.js')).askText('Nome da página'));
    await page.waitForSelector('.ask-field:focus');
    await page.keyboard.type(typed);
    await page.keyboard.press('Enter');
    assert.equal(await answer, expected);
  }
});

test('switching the interface language changes the shell texts after the reload', async () => {
  const page = await openFresh(plain.url, 'en-US');
  const texts = await page.evaluate(async () => {
    const { modal } = await import('/js/dialogs/modal.js');
    const box = modal({ title: 'x' });
    const close = box.el.querySelector('.modal-close');
    const out = {
      lang: document.documentElement.lang,
      tabs: document.querySelector('#board-tabs').getAttribute('aria-label'),
      close: [close.title, close.getAttribute('aria-label')],
    };
    box.close();
    return out;
  });
  assert.deepEqual(texts, { lang: 'en-US', tabs: 'Page tabs', close: ['Close (Esc)', 'Close'] });
});

test('in English the backup and agent sections, the storage figures and the page icon editor are in English', async () => {
  const english = await openFresh(desktop.url, 'en-US');
  await english.click('#settings-button');
  const settings = '.modal-box.settings';
  await english.locator(settings).waitFor();
  const nav = await english.locator(`${settings} .settings-nav-item`).allTextContents();
  assert.deepEqual(nav.slice(-3), ['Backup and restore', 'MCP integration', 'Languages and spelling']);
  const figures = await english.locator(`${settings} .workspace-storage-figure dt`).allTextContents();
  assert.deepEqual(figures, ['Folder size', 'Files', 'Folders', 'Spaces', 'Media', 'Trash']);
  await english.keyboard.press('Escape');
  await english.evaluate(async () => {
    const { editBoardIcon } = await import('/js/dialogs/board-dialogs.js');
    editBoardIcon({ path: [], title: 'Meu canvas', icon: { iconEmoji: '🙂' } });
  });
  const editor = english.locator('.icon-editor');
  await editor.getByRole('tab', { name: 'Image' }).waitFor();
  const modes = editor.getByRole('tablist', { name: 'Icon type' });
  assert.deepEqual(await modes.getByRole('tab').allTextContents(), ['Emoji', 'Image']);
  await editor.getByRole('button', { name: 'Remove icon' }).waitFor();
});
