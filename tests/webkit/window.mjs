// Shared by the WebKit tests: the real program, in its own WebKitGTK window under Xvfb, driven through
// WebKitWebDriver. A small W3C WebDriver client over fetch: the handful of commands used here does not need a
// client library and its dependencies.
import { execFile, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { test, before, after } from 'node:test';
import { fileURLToPath } from 'node:url';
import { canvasMarks, eventually, layoutPage, savedRootCards, storeImage } from '../browser/harness.mjs';

// The browser tier's page helpers take any object with Playwright's `evaluate` and `waitForFunction`, which the
// window below offers too.
export { canvasMarks, eventually, layoutPage, savedRootCards, storeImage };

// Clicks the centre of the first element matching `css` whose text includes `text`, once there is one.
export async function clickText(win, css, text = '') {
  const at = await win.waitFor((selector, label) => {
    const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(label));
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }, { args: [css, text] });
  await win.click(at.x, at.y);
}

// In the page: the spelling marks registered with the page's highlight, each with its word and its box on screen.
// The marks are static ranges, read through a live range over the same text.
export function spellMarks() {
  return [...(CSS.highlights.get('erro-ortografico') ?? [])].map((mark) => {
    const range = new Range();
    range.setStart(mark.startContainer, mark.startOffset);
    range.setEnd(mark.endContainer, mark.endOffset);
    const r = range.getBoundingClientRect();
    return { word: String(range), x: r.x, y: r.y, width: r.width, height: r.height };
  });
}

// The first mark on `word`, once there is one.
export async function spellMark(win, word, ms = WAIT_TIMEOUT) {
  const end = Date.now() + ms;
  for (;;) {
    const mark = (await win.script(spellMarks)).find((m) => m.word === word);
    if (mark) return mark;
    if (Date.now() > end) throw new Error(`no spelling mark on "${word}"`);
    await pause(50);
  }
}

// W3C key values for the keys that are not characters.
export const Keys = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Escape: '\uE00C', Space: '\uE00D', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010', Home: '\uE011',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015', Delete: '\uE017',
};

// How long a start or a wait may take before it counts as failed: a busy two-core machine running every tier
// at once takes tens of seconds to start the program and its web process.
const START_TIMEOUT = 120000;
const WAIT_TIMEOUT = 60000;

// The sanitizer build's settings as ctest gives them, for a file run by hand: the program and the helpers
// started from here inherit them.
process.env.ASAN_OPTIONS ??= 'detect_leaks=0';
process.env.UBSAN_OPTIONS ??= `print_stacktrace=1:suppressions=${fileURLToPath(new URL('../ubsan.supp', import.meta.url))}`;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The web process may still be writing its caches as the program ends: retry, and never fail a test for it.
function removeFolder(dir) {
  try { rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); } catch { /* left in tmp */ }
}

// Children of this process that must not outlive it, whatever ends the run.
const children = new Set();
const killChildren = () => { for (const child of children) child.kill('SIGKILL'); };
process.on('exit', killChildren);
// The test runner stops a file that outlives its timeout with a signal, which skips 'exit'.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    killChildren();
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  });
}
function track(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}

async function stopChild(child, ms = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  if (await Promise.race([exited.then(() => true), pause(ms).then(() => false)])) return;
  child.kill('SIGKILL');
  await exited;
}

// An X server on a display it picks itself, so runs side by side never take the same number. Without -noreset
// the server resets when its last client leaves, dropping a program that connects meanwhile.
async function startDisplay() {
  const xvfb = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] }));
  let log = '';
  xvfb.stderr.on('data', (d) => { log += d; });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb reported no display: ${log}`)), START_TIMEOUT);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); resolve(text.trim()); }
    });
    xvfb.once('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code}): ${log}`)); });
  });
  return { display: `:${number}`, stop: () => stopChild(xvfb) };
}

// WebKitWebDriver on a free port; its standard error carries the program's, which it starts.
async function startDriver(env, output) {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    const driver = track(spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] }));
    driver.stdout.on('data', (d) => output.push(d));
    driver.stderr.on('data', (d) => output.push(d));
    const url = `http://127.0.0.1:${port}`;
    const end = Date.now() + START_TIMEOUT;
    while (driver.exitCode === null && Date.now() < end) {
      try {
        if ((await fetch(`${url}/status`)).ok) return { url, stop: () => stopChild(driver) };
      } catch { /* not listening yet */ }
      await pause(100);
    }
    await stopChild(driver);
    // The port can be taken between the check and the driver's start: try another.
    if (attempt >= 2) throw new Error(`WebKitWebDriver did not start: ${Buffer.concat(output)}`);
  }
}

async function wire(url, method, path, body) {
  const res = await fetch(url + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let answer;
  try { answer = JSON.parse(text); } catch { throw new Error(`${method} ${path}: ${res.status} ${text}`); }
  if (!res.ok || answer.value?.error) {
    const e = answer.value ?? {};
    throw new Error(`${method} ${path}: ${e.error ?? res.status}: ${e.message ?? text}`);
  }
  return answer.value;
}

// A helper program's standard output, or an error with its standard error.
function run(program, args, env = {}) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { env: { ...process.env, ...env } }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${program} ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout.trim());
    });
  });
}

function alive(pid) {
  try { process.kill(pid, 0); return true; } catch { return false; }
}

// Chords are arrays of keys held together (['Control', 'z']); key names from `Keys` are accepted in them.
const keyValue = (key) => Keys[key] ?? key;

// The W3C key actions for a sequence: strings are typed character by character, arrays are chords.
function keyActions(sequence) {
  const actions = [];
  for (const item of sequence) {
    if (Array.isArray(item)) {
      const keys = item.map(keyValue);
      for (const k of keys) actions.push({ type: 'keyDown', value: k });
      for (const k of [...keys].reverse()) actions.push({ type: 'keyUp', value: k });
    } else {
      for (const ch of item) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
    }
  }
  return actions;
}

// A test helper program built beside the program (test-helpers/NAME).
export function testHelper(name, program = process.env.VUSK_PROGRAM) {
  return join(dirname(program), 'test-helpers', name);
}

// Starts the program with `--automation` in a window of its own, with a throw-away home, configuration, data and
// documents folder; `home` reuses one (a restart keeps the settings), `env` adds variables.
export async function openWindow({ program = process.env.VUSK_PROGRAM, home, env: extra = {}, booted = true } = {}) {
  if (!program) throw new Error('VUSK_PROGRAM is not set (the path of the test build of brask-loft)');
  // The desktop tier's helper that sends a window manager's close request, built beside the program.
  const closeWindow = process.env.VUSK_CLOSE_WINDOW || testHelper('close-window', program);
  const ownHome = !home;
  home ??= mkdtempSync(join(tmpdir(), 'vusk-webkit-'));
  const runtimeDir = join(home, '.run');
  for (const dir of ['.config', '.local/share', '.cache', 'Documents', 'saved', '.run']) mkdirSync(join(home, dir), { recursive: true });
  chmodSync(runtimeDir, 0o700);
  const screen = await startDisplay();
  const output = [];
  const env = {
    ...process.env,
    DISPLAY: screen.display,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_DOCUMENTS_DIR: join(home, 'Documents'),
    // Save dialogs are answered with this folder and the suggested name (test builds only).
    VUSK_HARNESS_SAVE_PATH: join(home, 'saved'),
    ...extra,
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  let driver;
  try {
    driver = await startDriver(env, output);
  } catch (e) {
    await screen.stop();
    throw e;
  }
  const session = await wire(driver.url, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
  }).catch(async (e) => {
    await driver.stop();
    await screen.stop();
    throw new Error(`${e.message}\n${Buffer.concat(output)}`);
  });
  const base = `/session/${session.sessionId}`;
  const call = (method, path, body) => wire(driver.url, method, base + path, body);
  await call('POST', '/timeouts', { script: WAIT_TIMEOUT * 2 });

  const win = {
    home,
    display: screen.display,
    saveFolder: join(home, 'saved'),
    // The program's (and the driver's) output so far.
    stderr: () => Buffer.concat(output).toString(),

    // Runs `fn` in the page with the given arguments (JSON values) and resolves to its result; `fn` may be async.
    async script(fn, ...args) {
      const source = `const done = arguments[arguments.length - 1];
Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
  .then((value) => done({ value: value === undefined ? null : value }),
        (error) => done({ error: String(error && error.stack || error) }));`;
      const answer = await call('POST', '/execute/async', { script: source, args });
      if (answer?.error) throw new Error(`in the page: ${answer.error}`);
      return answer?.value;
    },
    // Playwright's shape of the two, for the browser tier's helpers: one argument, passed as it is.
    evaluate(fn, arg) { return win.script(fn, arg); },
    waitForFunction(fn, arg) { return win.waitFor(fn, { args: [arg] }); },
    // Waits until `fn` in the page gives a truthy value, and gives it.
    async waitFor(fn, { ms = WAIT_TIMEOUT, args = [] } = {}) {
      const end = Date.now() + ms;
      for (;;) {
        const got = await win.script(fn, ...args).catch((e) => { if (Date.now() > end) throw e; return null; });
        if (got) return got;
        if (Date.now() > end) throw new Error(`timed out waiting for ${fn}`);
        await pause(50);
      }
    },

    // W3C Actions: raw input sources, then released.
    async actions(sources) {
      await call('POST', '/actions', { actions: sources });
      await call('DELETE', '/actions');
    },
    // Pointer steps (pointerMove/Down/Up/pause) of the mouse; moves are in CSS pixels of the viewport.
    pointer(steps) {
      return win.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: steps.map((s) => (s.type === 'pointerMove' ? { origin: 'viewport', duration: 0, ...s, x: Math.round(s.x), y: Math.round(s.y) } : s)) }]);
    },
    click(x, y, { button = 0, count = 1 } = {}) {
      const press = [{ type: 'pointerDown', button }, { type: 'pointerUp', button }];
      return win.pointer([{ type: 'pointerMove', x, y }, ...Array.from({ length: count }, () => press).flat()]);
    },
    // Through the X server rather than WebDriver: the driver's clicks are timed as the window takes them, and
    // on a busy machine the page's work on the first one splits a double click in two. The X server stamps
    // both clicks as they are made. The view fills the window, so window pixels are viewport pixels.
    async doubleClick(x, y) {
      await run('xdotool', ['mousemove', '--window', await win.windowId(), String(Math.round(x)), String(Math.round(y)),
        'click', '--repeat', '2', '--delay', '60', '1'], { DISPLAY: screen.display });
    },
    // Presses at `from`, moves to `to` in `steps` moves, releases.
    drag(from, to, { steps = 8, button = 0 } = {}) {
      const moves = Array.from({ length: steps }, (_, i) => ({
        type: 'pointerMove', duration: 16,
        x: from.x + ((to.x - from.x) * (i + 1)) / steps, y: from.y + ((to.y - from.y) * (i + 1)) / steps,
      }));
      return win.pointer([{ type: 'pointerMove', ...from }, { type: 'pointerDown', button }, ...moves, { type: 'pointerUp', button }]);
    },
    // A wheel turn at (x, y); `keys` are held during it (['Control'] zooms).
    wheel(x, y, deltaX, deltaY, { keys = [] } = {}) {
      const held = keys.map(keyValue);
      const pad = (n) => Array.from({ length: n }, () => ({ type: 'pause', duration: 0 }));
      return win.actions([
        { type: 'key', id: 'keyboard', actions: [...held.map((value) => ({ type: 'keyDown', value })), ...pad(1), ...held.map((value) => ({ type: 'keyUp', value }))] },
        { type: 'wheel', id: 'wheel', actions: [...pad(held.length), { type: 'scroll', origin: 'viewport', x: Math.round(x), y: Math.round(y), deltaX, deltaY, duration: 0 }] },
      ]);
    },
    // Types strings and presses chords, in order: keys('a**b**', Keys.Enter, ['Control', 'z']).
    keys(...sequence) {
      return win.actions([{ type: 'key', id: 'keyboard', actions: keyActions(sequence) }]);
    },

    // The first element matching `css` (its WebDriver id), or an error.
    async find(css) {
      const found = await call('POST', '/element', { using: 'css selector', value: css });
      return Object.values(found)[0];
    },
    // Types `text` into the element through WebDriver's element value command.
    async type(element, text) {
      await call('POST', `/element/${element}/value`, { text });
    },
    async clickElement(element) {
      await call('POST', `/element/${element}/click`, {});
    },
    // The box of the first element matching `css`, in viewport CSS pixels, once it is there and laid out
    // (kinds loaded on first use mount their cards' insides a moment later).
    rect(css, { ms = WAIT_TIMEOUT } = {}) {
      return win.waitFor((selector) => {
        const el = document.querySelector(selector);
        const r = el?.getBoundingClientRect();
        if (!r || !(r.width > 0 && r.height > 0)) return null;
        return { x: r.x, y: r.y, width: r.width, height: r.height, cx: r.x + r.width / 2, cy: r.y + r.height / 2 };
      }, { ms, args: [css] });
    },

    // Clicks the centre of the first enabled element matching `css` whose text includes `text`, once there is one.
    async clickText(css, text) {
      const at = await win.waitFor((selector, label) => {
        const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(label) && !e.disabled);
        const r = el?.getBoundingClientRect();
        return r && r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;
      }, { args: [css, text] });
      await win.click(at.x, at.y);
    },
    // An entry of the top bar's export menu, then its dialog's button when it has one.
    async exportEntry(entry, button) {
      const menu = await win.rect('#topbar button[title="Exportar"]');
      await win.click(menu.cx, menu.cy);
      await win.clickText('[role="menuitem"]', entry);
      if (button) await win.clickText('[role="dialog"] button', button);
    },
    // A point of the canvas's background, clear of cards and of the page's bars, in viewport CSS pixels.
    emptySpot() {
      return win.script(() => {
        const viewport = document.querySelector('#viewport');
        const box = viewport.getBoundingClientRect();
        for (let y = box.bottom - 60; y > box.top + 60; y -= 40) {
          for (let x = box.right - 80; x > box.left + 80; x -= 40) {
            const hit = document.elementFromPoint(x, y);
            if (hit && viewport.contains(hit) && !hit.closest('.card, [data-arrow], button, input, textarea')) return { x, y };
          }
        }
        return null;
      });
    },

    // Loads the page again, as F5 does, and waits for its boot.
    async reload() {
      await call('POST', '/refresh', {});
      await win.waitFor(() => document.documentElement.dataset.booted === 'true', { ms: START_TIMEOUT });
    },

    // The window as PNG bytes.
    async screenshot() {
      return Buffer.from(await call('GET', '/screenshot'), 'base64');
    },

    // The open workspace's folder on disk.
    workspace() {
      return win.script(async () => (await import('/js/core/workspace.js')).ws.root);
    },
    // A workspace file's text, or null while it is missing.
    async readFile(relative) {
      const file = join(await win.workspace(), relative);
      return existsSync(file) ? readFileSync(file, 'utf8') : null;
    },
    // The workspace file's text once `accept(text)` holds; after the wait, the last text, for the assertion.
    async fileWhen(relative, accept, ms = WAIT_TIMEOUT) {
      const end = Date.now() + ms;
      for (;;) {
        const text = await win.readFile(relative);
        if ((text !== null && accept(text)) || Date.now() > end) return text;
        await pause(100);
      }
    },
    // Resolves once the page says everything is saved.
    saved() {
      return win.waitFor(() => document.querySelector('#save-state')?.dataset.state === 'saved');
    },

    // Keeps a screenshot and the program's output under the evidence folder; gives their paths.
    async keepEvidence(name) {
      const dir = process.env.VUSK_WEBKIT_EVIDENCE || join(tmpdir(), 'brask-loft-webkit');
      mkdirSync(dir, { recursive: true });
      const stem = join(dir, `${basename(process.argv[1] ?? 'webkit', '.test.mjs')}-${name.replace(/[^\w-]+/g, '-').slice(0, 80)}`);
      try { writeFileSync(`${stem}.png`, await win.screenshot()); } catch (e) { writeFileSync(`${stem}.png.txt`, String(e)); }
      writeFileSync(`${stem}.stderr.log`, win.stderr());
      return [`${stem}.png`, `${stem}.stderr.log`];
    },

    // The program's X window.
    async windowId() {
      const id = (await run('xdotool', ['search', '--name', '^Brask Loft$'], { DISPLAY: screen.display })).split('\n')[0];
      if (!id) throw new Error('no window named Brask Loft');
      return id;
    },
    // Closes the window as its close button does (the page flushes its saves, the program ends itself);
    // resolves once the program's process is gone.
    async close() {
      const id = await win.windowId();
      const pid = Number(await run('xdotool', ['getwindowpid', id], { DISPLAY: screen.display }));
      await run(closeWindow, [id], { DISPLAY: screen.display });
      const end = Date.now() + WAIT_TIMEOUT;
      while (alive(pid)) {
        if (Date.now() > end) throw new Error(`the program (${pid}) did not end after its window was closed`);
        await pause(100);
      }
    },

    // Ends the session (the driver ends the program), the driver and the display; `keepHome` leaves the
    // folders for a next start.
    async stop({ keepHome = false } = {}) {
      await call('DELETE', '').catch(() => {});
      await driver.stop();
      await screen.stop();
      if (ownHome && !keepHome) removeFolder(home);
    },
    // Closes the window, and starts the program again on the same folders.
    async restart() {
      await win.close();
      await win.stop({ keepHome: true });
      const next = await openWindow({ program, home, env: extra, booted });
      const stopNext = next.stop;
      // The first start made the folder: the last stop removes it.
      next.stop = async (options = {}) => {
        await stopNext(options);
        if (ownHome && !options.keepHome) removeFolder(home);
      };
      return next;
    },
  };
  if (booted) {
    await win.waitFor(() => document.documentElement.dataset.booted === 'true', { ms: START_TIMEOUT }).catch(async (e) => {
      await win.stop();
      throw new Error(`${e.message}\n${Buffer.concat(output)}`);
    });
  }
  return win;
}

// One window for the file's tests: opened before the first, closed after the last. `w.window` is the window;
// `w.test` is node's test, keeping a screenshot and the program's output when the test fails.
export function useWindow(options) {
  const w = { window: null };
  before(async () => { w.window = await openWindow(options); });
  after(async () => { await w.window?.stop(); });
  // The program ended and started again on the same folders (settings kept over a restart).
  w.restart = async () => { w.window = await w.window.restart(); return w.window; };
  w.test = (name, ...rest) => {
    const fn = rest.pop();
    return test(name, ...rest, async (t) => {
      try {
        await fn(w.window, t);
      } catch (error) {
        if (w.window) {
          const kept = await w.window.keepEvidence(name).catch(() => []);
          t.diagnostic(`kept: ${kept.join(' ')}`);
        }
        throw error;
      }
    });
  };
  return w;
}

// Playwright key names ("Control+k", "Enter") as a chord of W3C key values.
const chordOf = (name) => name.split(/\+(?=.)/).map((k) => Keys[k] ?? k);

// The part of Playwright's page that the browser tier's files which run in both engines use, over the window:
// selectors are CSS, waits are the window's.
export function playwrightPage(win) {
  const centre = (css) => win.rect(css);
  const page = {
    goto: () => win.reload(),
    reload: () => win.reload(),
    evaluate: (fn, arg) => win.script(fn, arg),
    waitForFunction: (fn, arg) => win.waitFor(fn, { args: [arg] }),
    waitForTimeout: (ms) => pause(ms),
    async click(css) { const r = await centre(css); await win.click(r.cx, r.cy); },
    async hover(css) { const r = await centre(css); await win.pointer([{ type: 'pointerMove', x: r.cx, y: r.cy }]); },
    focus: (css) => win.waitFor((s) => { const e = document.querySelector(s); e?.focus(); return !!e; }, { args: [css] }),
    async fill(css, text) {
      const element = await win.find(css);
      await win.script((s) => { const e = document.querySelector(s); e.focus(); e.select(); }, css);
      await win.keys(Keys.Backspace);
      if (text) await win.type(element, text);
    },
    async press(css, key) { await page.focus(css); await win.keys(chordOf(key)); },
    getAttribute: (css, name) => win.script((s, n) => document.querySelector(s)?.getAttribute(n) ?? null, css, name),
    textContent: (css) => win.script((s) => document.querySelector(s)?.textContent ?? null, css),
    waitForSelector: (css, { state = 'visible' } = {}) => win.waitFor((s, wanted) => {
      const e = document.querySelector(s);
      const shown = !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
      return wanted === 'hidden' ? !shown : wanted === 'attached' ? !!e : shown;
    }, { args: [css, state] }),
    keyboard: { press: (key) => win.keys(chordOf(key)), type: (text) => win.keys(text) },
    mouse: { move: (x, y) => win.pointer([{ type: 'pointerMove', x, y }]) },
  };
  return page;
}
