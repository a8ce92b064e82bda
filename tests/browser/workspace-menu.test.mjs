import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { booted, useHarnessAndBrowser } from './harness.mjs';

// The harness's folder dialog answers this folder every time.
const picked = realpathSync(mkdtempSync(join(tmpdir(), 'vusk-picked-')));
const env = useHarnessAndBrowser({ env: { VUSK_HARNESS_PICK_FOLDER: picked } });
after(() => rmSync(picked, { recursive: true, force: true }));
let page;

const openRoot = (p) => p.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
const menuEntry = async (name) => {
  await page.click('#workspace-button');
  await page.getByRole('menuitem', { name }).click();
};

test('"Novo workspace…" makes the named folder in the chosen place and opens it', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  const first = await openRoot(page);
  await menuEntry('Novo workspace…');
  await page.fill('.ask-text .ask-field', 'Projeto novo');
  await Promise.all([page.waitForEvent('load'), page.click('.ask-text button.primary')]);
  await booted(page);
  assert.equal(await openRoot(page), join(picked, 'Projeto novo'));
  assert.notEqual(first, join(picked, 'Projeto novo'));
  await page.waitForFunction(() => document.querySelector('#save-state')?.dataset.state === 'saved');
  assert.ok(existsSync(join(picked, 'Projeto novo', 'board.md')));
});

test('"Abrir pasta…" opens the chosen folder', async () => {
  await Promise.all([page.waitForEvent('load'), menuEntry('Abrir pasta…')]);
  await booted(page);
  assert.equal(await openRoot(page), picked);
});
