// Shared by the browser tests: starts the test harness and a headless Chromium driven by Playwright.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { before, after } from 'node:test';

// Starts brask-loft-harness with a throw-away home folder; resolves to { url, key, home, ipc, stop }.
export async function startHarness({ browserMode = false, env = {} } = {}) {
  const program = process.env.VUSK_HARNESS;
  if (!program) throw new Error('VUSK_HARNESS is not set');
  const home = mkdtempSync(join(tmpdir(), 'vusk-browser-'));
  for (const dir of ['.config', '.local/share', '.cache', 'Documents']) mkdirSync(join(home, dir), { recursive: true });
  const child = spawn(program, browserMode ? ['--browser-mode'] : [], {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_DOCUMENTS_DIR: join(home, 'Documents'),
      ...env,
    },
  });
  const first = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`harness exited with ${code}`)));
  });
  const match = /^(http:\/\/127\.0\.0\.1:\d+\/) key=(\S+)$/.exec(first);
  if (!match) throw new Error(`unexpected first line: ${first}`);
  const [, base, key] = match;
  // The page's address carries the key: the harness hands the shell object only to the page opened with it.
  const url = `${base}?launch=${key}`;
  const ipc = async (command, body = {}, headers = {}) => {
    const raw = body instanceof Uint8Array;
    const res = await fetch(new URL(`ipc/${command}`, url), {
      method: 'POST',
      headers: { 'x-ipc-key': key, 'content-type': raw ? 'application/octet-stream' : 'application/json', ...headers },
      body: raw ? body : JSON.stringify(body),
    });
    const type = res.headers.get('content-type') || '';
    const value = type.startsWith('application/octet-stream') ? new Uint8Array(await res.arrayBuffer()) : await res.json();
    return { status: res.status, value };
  };
  const stop = async () => {
    if (child.exitCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.stdin.end();
      await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    rmSync(home, { recursive: true, force: true });
  };
  return { url, key, home, ipc, stop };
}

const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// How long a start-up or a wait may take before it counts as failed: generous, since a machine with two cores
// running every tier at once can take tens of seconds to start Chromium and the page.
const LAUNCH_TIMEOUT = 120000;
const WAIT_TIMEOUT = 60000;

// A headless Chromium; `page` lives in its own context, and `freshPage()` gives a page with empty storage.
// `args` adds switches, such as the fake microphone.
export async function openBrowser({ args = [] } = {}) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: [...CHROMIUM_ARGS, ...args], timeout: LAUNCH_TIMEOUT });
  const contexts = [];
  // The tests of a file share one workspace: a page the last test left finishes its save and goes before the
  // next one opens, or its late save turns the next page's first save into a write conflict, and it would still
  // take native announcements meant for the new page.
  const retire = async (context) => {
    for (const open of context.pages()) {
      await open.waitForFunction(() => ['saved', 'error', undefined]
        .includes(document.querySelector('#save-state')?.dataset.state), null, { timeout: 15000 }).catch(() => {});
    }
    await context.close().catch(() => {});
  };
  const freshPage = async (options = {}) => {
    for (const old of contexts.slice(1)) await retire(old);
    contexts.splice(1);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
    context.setDefaultTimeout(WAIT_TIMEOUT);
    context.setDefaultNavigationTimeout(WAIT_TIMEOUT);
    contexts.push(context);
    return context.newPage();
  };
  const page = await freshPage();
  const stop = async () => {
    for (const context of contexts) await context.close().catch(() => {});
    await browser.close();
  };
  return { browser, page, freshPage, stop };
}

// Starts a harness and a browser before the file's tests and stops both after them; the returned object's
// `harness` and `browser` are set once the tests run.
export function useHarnessAndBrowser(options) {
  // A file that runs in both engines drives the real program's WebKitGTK window instead (tests/webkit/).
  if (process.env.VUSK_ENGINE === 'webkit') return useEngine();
  const env = { harness: null, browser: null };
  // A command's value, asserting that the native side accepted it.
  env.ipc = async (command, body) => {
    const { status, value } = await env.harness.ipc(command, body);
    assert.equal(status, 200, `${command}: ${JSON.stringify(value)}`);
    return value;
  };
  before(async () => {
    env.harness = await startHarness(options);
    env.browser = await openBrowser({ args: options?.browserArgs });
  });
  after(async () => {
    await env.browser?.stop();
    await env.harness?.stop();
  });
  return env;
}

function useEngine() {
  const env = { harness: null, browser: null };
  before(async () => {
    const { openWindow, playwrightPage } = await import('../webkit/window.mjs');
    const win = await openWindow();
    const page = playwrightPage(win);
    env.harness = { url: 'vusk://localhost/' };
    env.browser = { page, freshPage: async () => page, stop: () => win.stop() };
  });
  after(async () => { await env.browser?.stop(); });
  return env;
}

// What `read` gives once it equals `want`; after `ms` without that, the last value seen, for the assertion
// to report. For states the page reaches a frame or a task after the input that causes them.
export async function eventually(read, want, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await read();
    if (isDeepStrictEqual(got, want) || Date.now() > end) return got;
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Replaces the open page's cards, selects the ones at the given positions and puts the camera at the origin,
// at 100 %; resolves to the new cards' ids.
export function layoutPage(page, cards, chosen = []) {
  return page.evaluate(async ({ list, picked }) => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    const camera = await import('/js/canvas/camera.js');
    ws.ws.board.cards.length = 0;
    const ids = list.map((c) => ws.addCard(c).id);
    ws.commit('teste');
    Object.assign(camera.view, { x: 0, y: 0, zoom: 1 });
    camera.applyView();
    canvas.renderBoard();
    if (picked.length) canvas.select(picked.map((i) => ids[i]));
    return ids;
  }, { list: cards, picked: chosen });
}

// The root page's cards as the file on disk holds them, once the page says it saved.
export async function savedRootCards(page, parse) {
  await page.waitForFunction(() => document.querySelector('#save-state').dataset.state === 'saved');
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  return parse(readFileSync(join(root, 'board.md'), 'utf8')).cards;
}

// Resolves once the page has finished its boot.
export const booted = (page) => page.waitForFunction(() => document.documentElement.dataset.booted === 'true');

// A new page of the shared browser on the harness, booted.
export async function openBooted(env) {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  return page;
}

// How many separate marks the canvas shows: pixels that are saturated (or, with `ink`, far from the background)
// grouped into blobs of touching 4 px cells.
export const canvasMarks = (p, selector, ink = false) => p.evaluate(([sel, anyInk]) => {
  const canvas = document.querySelector(sel);
  const { width, height } = canvas;
  const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
  const cells = new Set();
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      const far = Math.max(Math.abs(r - data[0]), Math.abs(g - data[1]), Math.abs(b - data[2])) > 50;
      if (anyInk ? far : Math.max(r, g, b) - Math.min(r, g, b) > 60) cells.add(`${x >> 2}:${y >> 2}`);
    }
  }
  let blobs = 0;
  const seen = new Set();
  for (const start of cells) {
    if (seen.has(start)) continue;
    blobs++;
    const stack = [start];
    seen.add(start);
    while (stack.length) {
      const [cx, cy] = stack.pop().split(':').map(Number);
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1], [1, 1], [-1, -1], [1, -1], [-1, 1]]) {
        const key = `${cx + dx}:${cy + dy}`;
        if (cells.has(key) && !seen.has(key)) {
          seen.add(key);
          stack.push(key);
        }
      }
    }
  }
  return blobs;
}, [selector, ink]);

// Stores a w × h PNG of one colour in the media store and answers its reference.
export const storeImage = (p, w, h, colour = '#c33') => p.evaluate(async ([width, height, fill]) => {
  const ws = await import('/js/core/workspace.js');
  const canvas = new OffscreenCanvas(width, height);
  const g = canvas.getContext('2d');
  g.fillStyle = fill;
  g.fillRect(0, 0, width, height);
  const blob = await canvas.convertToBlob({ type: 'image/png' });
  return ws.saveAsset(new File([blob], 'foto.png', { type: 'image/png' }));
}, [w, h, colour]);
