import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openBrowser } from './harness.mjs';

let harness;
let browser;

before(async () => {
  harness = await startHarness();
  browser = await openBrowser();
});
after(async () => {
  await browser?.stop();
  await harness?.stop();
});

test('the page loads under its security policy with the shell object', async () => {
  const { page } = browser;
  const response = await page.goto(harness.url);
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-security-policy'], /^default-src 'self'; script-src 'self' 'wasm-unsafe-eval';/);
  await page.waitForFunction(() => document.documentElement.dataset.loaded === 'true');
  assert.equal(await page.evaluate(() => typeof window.__VUSK_SHELL__?.invoke), 'function');
  assert.equal(await page.evaluate(() => window.__VUSK_SHELL__.appVersion()), '0.7.0-test.28');
});

test('an inline script does not run and a fetch to another origin is blocked', async () => {
  const { page } = browser;
  await page.goto(harness.url);
  const outcome = await page.evaluate(async () => {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.append(s);
    await new Promise((r) => setTimeout(r, 50));
    let fetched = 'allowed';
    try {
      await fetch('http://127.0.0.2:9/');
    } catch {
      fetched = 'blocked';
    }
    return { inline: window.__inlineRan === true, fetched };
  });
  assert.deepEqual(outcome, { inline: false, fetched: 'blocked' });
});

test('a call without the launch key is refused, an unknown command is not found', async () => {
  const bare = await fetch(new URL('ipc/fs_read_text', harness.url), { method: 'POST', body: '{"path":"x"}' });
  assert.equal(bare.status, 403);
  const wrong = await fetch(new URL('ipc/fs_read_text', harness.url), {
    method: 'POST', headers: { 'x-ipc-key': 'nope' }, body: '{"path":"x"}',
  });
  assert.equal(wrong.status, 403);
  const unknown = await harness.ipc('no_such_command');
  assert.deepEqual(unknown, { status: 404, value: 'Command no_such_command not found' });
});

test('the page rejects a failed call with the sentence itself', async () => {
  const { page } = browser;
  await page.goto(harness.url);
  const rejection = await page.evaluate(() => window.__VUSK_SHELL__.invoke('NO_SUCH').then(() => null, (e) => e));
  assert.equal(rejection, 'Command NO_SUCH not found');
});
