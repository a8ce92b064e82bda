import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { eventually, layoutPage, openBooted, storeImage, useHarnessAndBrowser } from './harness.mjs';

const out = mkdtempSync(join(tmpdir(), 'vusk-hooks-'));
const clipboardFile = join(out, 'clipboard.png');
const env = useHarnessAndBrowser({ env: { VUSK_HARNESS_CLIPBOARD_FILE: clipboardFile } });

// The tests share one workspace: the last test's page finishes its save and goes before the next one opens, or
// its late save turns the next page's first save into a write conflict.
let previous = null;
async function openPage() {
  if (previous) {
    await previous.waitForFunction(() => ['saved', 'error'].includes(document.querySelector('#save-state')?.dataset.state),
      null, { timeout: 10000 }).catch(() => {});
    await previous.close();
  }
  previous = await openBooted(env);
  return previous;
}
test.after(() => rmSync(out, { recursive: true, force: true }));
const UI = join(dirname(fileURLToPath(import.meta.url)), '../../ui/js');

// Announced for workspace extensions, which the page itself does not hold.
const FOR_EXTENSIONS = new Set(['app:ready']);

function sources(dir = UI) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = join(dir, entry.name);
    if (entry.isDirectory()) return sources(full);
    if (!entry.name.endsWith('.js')) return [];
    const code = readFileSync(full, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
    return [{ file: relative(UI, full), code }];
  });
}

// The keys at the top level of the object literal that starts at `open`.
function literalKeys(code, open) {
  const keys = [];
  let depth = 0;
  for (let i = open; i < code.length; i++) {
    const c = code[i];
    if ('{[('.includes(c)) depth++;
    else if ('}])'.includes(c) && --depth === 0) break;
    else if (depth === 1) {
      const key = /^[\s,{]*([A-Za-z_$][\w$]*)\s*:/.exec(code.slice(i - 1, i + 80));
      if (key && /[{,\s]/.test(code[i - 1])) keys.push(key[1]);
    }
  }
  return [...new Set(keys)];
}

// Every hook set the page declares, with every field named in its literal or read or filled anywhere, and
// every event the page emits.
function declarations() {
  const files = sources();
  const hooks = new Map();
  for (const { file, code } of files) {
    for (const m of code.matchAll(/(\w+)\s*=\s*declareHooks\(\s*'(\w+)'\s*,\s*\{/g)) {
      assert.equal(m[1], m[2], `${file}: a hook set is declared under its own name`);
      hooks.set(m[2], { file, fields: new Set(literalKeys(code, m.index + m[0].length - 1)) });
    }
  }
  for (const [name, entry] of hooks) {
    for (const { code } of files) {
      for (const m of code.matchAll(new RegExp(`\\b${name}\\.(\\w+)`, 'g'))) entry.fields.add(m[1]);
      for (const m of code.matchAll(new RegExp(`Object\\.assign\\(\\s*${name}\\s*,\\s*\\{`, 'g'))) {
        for (const key of literalKeys(code, m.index + m[0].length - 1)) entry.fields.add(key);
      }
    }
  }
  const events = new Set();
  const named = new Set();
  for (const { code } of files) {
    for (const m of code.matchAll(/\bemit\(\s*'([\w:-]+)'/g)) events.add(m[1]);
    // Named anywhere but in an emit: a subscription, or a list of events subscribed to.
    for (const m of code.matchAll(/(\bemit\(\s*)?'([a-z]+:[a-z-]+)'/g)) if (!m[1]) named.add(m[2]);
  }
  return { hooks: Object.fromEntries([...hooks].map(([name, e]) => [name, { file: e.file, fields: [...e.fields] }])),
    events: [...events], subscribed: [...named] };
}

test('after boot, with every later module in and a card of every kind, every hook is filled and every event heard',
  async () => {
    const { hooks, events, subscribed } = declarations();
    assert.ok(Object.keys(hooks).includes('clipboardHooks'), 'the scan finds the declarations');
    const page = await openPage();
    const types = await page.evaluate(async () => {
      const { services } = await import('/js/main.js');
      await services.loadLater();
      const { registry } = await import('/js/core/registry.js');
      return [...registry.cardTypes.values()].filter((def) => def.plugin === 'core' && !def.fallback)
        .map((def) => ({ type: def.type, body: def.create?.()?.body ?? '' }));
    });
    assert.ok(types.some(({ type }) => type === 'database'), 'the later kinds are registered');
    await layoutPage(page, types.map(({ type, body }, i) => ({ type, body, x: (i % 8) * 420, y: Math.floor(i / 8) * 300,
      w: 400, h: 280, props: type === 'synced' ? { syncId: 'sync_abcd1234' } : {} })));
    // An event counts as heard when something listens now, a view listens while it is open, or it is announced
    // for extensions only.
    const holes = await page.evaluate(async ({ hooks, events, quiet }) => {
      const { declaredHooks } = await import('/js/core/hooks.js');
      const { bus } = await import('/js/core/bus.js');
      const present = declaredHooks();
      const found = [];
      for (const [name, { file, fields }] of Object.entries(hooks)) {
        const set = present.get(name);
        if (!set) {
          found.push(`${name} (${file}): its module is not loaded`);
          continue;
        }
        for (const field of new Set([...fields, ...Object.keys(set)])) {
          const value = set[field];
          if (value === null || value === undefined || value === false) found.push(`${name}.${field} (${file}) is never filled`);
        }
      }
      for (const event of events) if (!quiet.includes(event) && !bus.heard(event)) found.push(`nothing listens to "${event}"`);
      return found;
    }, { hooks, events, quiet: [...FOR_EXTENSIONS, ...subscribed] });
    assert.deepEqual(holes, []);
  });

const cardProps = (page, id) => page.evaluate(async (id) => ({ ...(await import('/js/core/workspace.js')).findCard(id).props }), id);

test('an image card offers "Copiar imagem" and Ctrl+C puts its picture on the system clipboard', async () => {
  const page = await openPage();
  const ref = await storeImage(page, 30, 20);
  const [image] = await layoutPage(page, [{ type: 'image', x: 96, y: 96, w: 120, h: 80, props: { src: ref } }], [0]);
  await page.locator(`.card[data-id="${image}"] img.image-content`).waitFor({ state: 'visible' });
  await page.locator('#sel-bar').getByRole('button', { name: 'Copiar imagem' }).waitFor();
  await page.keyboard.press('Control+c');
  await page.locator('.toast', { hasText: 'Imagem copiada.' }).waitFor();
  assert.ok(existsSync(clipboardFile));
  const png = readFileSync(clipboardFile);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [30, 20]);
});

test("a quote's icon comes from the gallery's library, and its removal clears it", async () => {
  const page = await openPage();
  await storeImage(page, 16, 16);
  const [quote] = await layoutPage(page, [{ type: 'quote', x: 96, y: 96, w: 288, h: 96, body: 'dito' }]);
  await page.locator(`.card[data-id="${quote}"] .quote-icon`).click();
  const gallery = page.getByRole('dialog', { name: 'Ícone do Quote Block' });
  await gallery.getByRole('tab', { name: 'Biblioteca' }).click();
  await gallery.locator('.gallery-item').first().click();
  // The library lists every stored image; the one picked is on the card.
  const picked = await eventually(async () => /^media:[0-9a-f]{64}\.png$/.test((await cardProps(page, quote)).quoteImage ?? ''), true);
  assert.equal(picked, true);
  await page.locator(`.card[data-id="${quote}"] .quote-icon img`).waitFor();
  await page.locator(`.card[data-id="${quote}"] .quote-icon`).click();
  await page.getByRole('dialog', { name: 'Ícone do Quote Block' }).getByRole('button', { name: 'Remover ícone' }).click();
  assert.equal(await eventually(async () => (await cardProps(page, quote)).quoteImage, undefined), undefined);
});

test("the formatting bar's custom swatch opens the colour editor in the bar and formats with its colour", async () => {
  const page = await openPage();
  const [text] = await layoutPage(page, [{ type: 'text', x: 120, y: 40, w: 420, h: 120, body: 'um dois três' }]);
  await page.locator(`.card[data-id="${text}"] .txt`).dblclick();
  await page.evaluate(() => document.querySelector('.card-editor').setSelectionRange(3, 7));
  const bar = page.locator('.text-format-bar');
  await bar.getByRole('button', { name: 'Escolher cor personalizada · Fonte' }).click();
  const editor = bar.getByRole('group', { name: 'Cor personalizada · Fonte' });
  await editor.getByRole('textbox', { name: 'HEX' }).fill('#123456');
  await editor.getByRole('textbox', { name: 'HEX' }).press('Enter');
  await page.keyboard.press('Escape');
  const body = () => page.evaluate(async (id) => (await import('/js/core/workspace.js')).findCard(id).body, text);
  const want = 'um <span style="color:#123456">dois</span> três';
  assert.equal(await eventually(body, want), want);
});

// Writes the group sync_abcd1234 with the given cards, made on the page with the given id.
const writeGroup = (page, cards, sourceId = '') => page.evaluate(async ({ cards, sourceId }) => {
  const { api } = await import('/js/core/api.js');
  const format = await import('/js/core/format.js');
  const board = format.newBoard('Grupo');
  if (sourceId) board.meta.syncSourceId = sourceId;
  board.cards.push(...cards.map((c, i) => ({ id: `m${i}`, x: i * 320, y: 0, w: 300, h: 160, props: {}, body: '', ...c })));
  await api.mkdir('.sync_abcd1234').catch(() => {});
  await api.writeText('.sync_abcd1234/board.md', format.serializeBoard(board));
}, { cards, sourceId });

const instance = { type: 'synced', x: 96, y: 96, w: 240, h: 120, body: 'Grupo', props: { syncId: 'sync_abcd1234' } };

test("editing a synced group's blocks disarms a page-making tool; finishing selects the instance and focuses its button",
  async () => {
    const page = await openPage();
    await writeGroup(page, [{ type: 'note', body: 'membro' }]);
    const [id] = await layoutPage(page, [instance]);
    const card = page.locator(`.card[data-id="${id}"]`);
    await card.locator('.synced-member').first().waitFor();
    // The instance grows to hold the group's 300 × 160 note before its button is pressed, or the press could land
    // where the button was.
    const width = () => page.evaluate(async (cardId) => (await import('/js/core/workspace.js')).findCard(cardId).w, id);
    assert.equal(await eventually(width, 326), 326);
    const tool = () => page.evaluate(async () => (await import('/js/canvas/canvas-state.js')).state.tool);
    await page.evaluate(async () => (await import('/js/canvas/canvas.js')).setTool('board'));
    assert.equal(await tool(), 'board');
    // The grown instance is saved and drawn again; a press before that can land on the button being replaced.
    await page.waitForFunction(() => document.querySelector('#save-state').dataset.state === 'saved');
    await card.locator('.synced-edit').click();
    await page.locator('.synced-bar').waitFor();
    assert.equal(await tool(), 'select');
    await page.locator('.synced-bar .synced-cancel').click();
    await page.locator('.synced-bar').waitFor({ state: 'detached' });
    const after = () => page.evaluate(async (cardId) => ({
      selected: [...(await import('/js/canvas/canvas-state.js')).selection],
      focused: document.activeElement?.matches(`.card[data-id="${cardId}"] .synced-edit`) ?? false,
    }), id);
    assert.deepEqual(await eventually(after, { selected: [id], focused: true }), { selected: [id], focused: true });
  });

test("a synced preview's members are read-only: no table controls, a disabled code size button", async () => {
  const page = await openPage();
  await writeGroup(page, [{ type: 'code', body: 'x = 1', props: { language: 'python' } },
    { type: 'table', body: '| a | b |\n| --- | --- |\n| 1 | 2 |' }]);
  const [id] = await layoutPage(page, [instance]);
  const card = page.locator(`.card[data-id="${id}"]`);
  await card.locator('.synced-member[data-type="table"] table').waitFor();
  await card.locator('.synced-member[data-type="code"] .code-card-size').waitFor();
  assert.equal(await card.locator('.synced-member[data-type="code"] .code-card-size').isDisabled(), true);
  assert.equal(await card.locator('.synced-member .table-add, .synced-member .card-grip-top').count(), 0);
});

test("a page link and an older document inside a synced preview are read from the group's page", async () => {
  const page = await openPage();
  const alfa = await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const format = await import('/js/core/format.js');
    const pages = [['a', 'Alfa'], ['a/sub', 'Sub'], ['b', 'Beta'], ['b/sub', 'Sub']];
    const ids = {};
    for (const [path, title] of pages) {
      const board = format.newBoard(title);
      ids[path] = board.id;
      await api.mkdir(path);
      await api.writeText(`${path}/board.md`, format.serializeBoard(board));
    }
    await api.mkdir('docs').catch(() => {});
    await api.writeText('docs/nota.md', '---\ntitle: Da raiz\n---\nerrado\n');
    return ids.a;
  });
  await writeGroup(page, [{ type: 'note', body: 'ver [[Sub]]' }, { type: 'doc', body: 'Nota', props: { ref: 'docs/nota.md' } }],
    alfa);
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    await api.mkdir('.sync_abcd1234/docs').catch(() => {});
    await api.writeText('.sync_abcd1234/docs/nota.md', '---\ntitle: Do grupo\n---\ncerto\n');
  });
  await page.evaluate(async () => (await import('/js/core/workspace.js')).listBoards({ refresh: true }).catch(() => {}));
  const [id] = await layoutPage(page, [{ ...instance, w: 700, h: 240 }]);
  const card = page.locator(`.card[data-id="${id}"]`);
  await card.locator('.synced-member[data-type="doc"]').dblclick();
  const source = page.locator('.modal-box textarea.doc-source');
  await source.waitFor();
  assert.equal(await source.inputValue(), 'certo');
  await page.keyboard.press('Escape');
  await source.waitFor({ state: 'detached' });
  await card.locator('.synced-member a[data-wiki]').click();
  const path = () => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.path);
  assert.deepEqual(await eventually(path, ['a', 'sub']), ['a', 'sub']);
});

test('the drag grips of topics, code and table cards sit on their top and left edges', async () => {
  const page = await openPage();
  await page.evaluate(async () => (await import('/js/main.js')).services.loadLater());
  const ids = await layoutPage(page, [
    { type: 'doc', x: 40, y: 40, w: 320, h: 240, body: 'Tópicos' },
    { type: 'code', x: 400, y: 40, w: 400, h: 220, body: 'x = 1' },
    { type: 'table', x: 40, y: 320, w: 320, h: 160, body: '| a | b |\n| --- | --- |\n| 1 | 2 |' },
  ]);
  for (const id of ids) {
    const card = page.locator(`.card[data-id="${id}"]`);
    await card.locator('.card-grip-top').waitFor({ state: 'attached' });
    const place = await card.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const top = el.querySelector('.card-grip-top').getBoundingClientRect();
      const left = el.querySelector('.card-grip-left').getBoundingClientRect();
      // Inside the card's border, whatever its width.
      return { atTop: Math.abs(top.top - box.top) <= 2, tab: Math.round(top.height),
        atLeft: Math.abs(left.left - box.left) <= 2, fullHeight: left.height >= box.height - 4 };
    });
    assert.deepEqual(place, { atTop: true, tab: 8, atLeft: true, fullHeight: true },
      `${await card.getAttribute('data-type')}: ${JSON.stringify(place)}`);
  }
});

test('the exported picture takes the chosen colour style, the grid setting and the rows of a topics card', async () => {
  const page = await openPage();
  const topicId = await page.evaluate(async () => {
    const ops = await import('/js/core/page-operations.js');
    return ops.createTopic('Lista', '- primeiro tópico longo\n- segundo tópico longo\n- terceiro tópico longo');
  });
  await page.evaluate(async () => {
    const { ws } = await import('/js/core/workspace.js');
    const { bus } = await import('/js/core/bus.js');
    Object.assign(ws.settings, { theme: 'gruvbox-dark', grid: 40 });
    bus.emit('settings:changed', ws.settings);
  });
  // The topics card lies far out of view, so the picture builds it and must wait for its rows.
  await layoutPage(page, [{ type: 'note', x: 0, y: 0, w: 120, h: 80, body: 'n' },
    { type: 'doc', x: 2400, y: 1600, w: 360, h: 240, body: 'Lista', props: { topicId } }]);
  const seen = await page.evaluate(async () => {
    const png = await import('/js/canvas/export-png.js');
    const { ws } = await import('/js/core/workspace.js');
    const markup = png.exportMarkup({ frame: { left: 0, top: 0, width: 100, height: 100 }, sheets: '',
      sceneCopy: document.createElement('div'), settings: ws.settings, theme: 'dark' });
    const blob = await png.pageImage(ws.board, document.querySelector('#world-scale'), ws.settings);
    const frame = png.exportFrame(ws.board.cards);
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    // The share of pixels of a board box that differ from the colour at its lower right corner.
    const inked = (x, y, w, h) => {
      const px = (v, o) => Math.round((v - o) * frame.scale);
      const data = g.getImageData(px(x, frame.left), px(y, frame.top), px(w, 0), px(h, 0)).data;
      const base = data.slice(data.length - 4);
      let differing = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (Math.abs(data[i] - base[0]) + Math.abs(data[i + 1] - base[1]) + Math.abs(data[i + 2] - base[2]) > 90) differing++;
      }
      return differing / (data.length / 4);
    };
    const [r, gr, b] = g.getImageData(Math.round(6 * frame.scale), Math.round(30 * frame.scale), 1, 1).data;
    const card = document.querySelector('.card[data-type="doc"]').getBoundingClientRect();
    const rows = [...document.querySelectorAll('.card[data-type="doc"] .outliner-view')].map((el) => {
      const box = el.getBoundingClientRect();
      return inked(2400 + box.left - card.left, 1600 + box.top - card.top, 120, box.height) > 0.05;
    });
    return { bg: markup.style.getPropertyValue('--bg'), step: markup.querySelector('#canvas-grid')?.style.getPropertyValue('--gs'),
      margin: `rgb(${r}, ${gr}, ${b})`, rows };
  });
  assert.deepEqual(seen, { bg: '#1d2021', step: '40px', margin: 'rgb(29, 32, 33)', rows: [true, true, true] });
});
