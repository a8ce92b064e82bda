// The shell around the canvas in the real window: the search window and the workspace panel.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useWindow, Keys } from './window.mjs';
import { serializeBoard } from '../../ui/js/core/format.js';

const w = useWindow();

w.test('Ctrl+K and Ctrl+F open the search window with its field focused; Escape closes it', async (win) => {
  const spot = await win.emptySpot();
  await win.click(spot.x, spot.y);
  for (const chord of [['Control', 'k'], ['Control', 'f']]) {
    await win.keys(chord);
    await win.waitFor(() => document.activeElement?.closest('.modal-box.search'));
    await win.keys(Keys.Escape);
    await win.waitFor(() => !document.querySelector('.modal-box.search'));
  }
});

w.test('Ctrl+K finds a note on another page and Enter opens that page with the note selected', async (win) => {
  const root = await win.workspace();
  mkdirSync(join(root, 'jardim'), { recursive: true });
  writeFileSync(join(root, 'jardim', 'board.md'), serializeBoard({ id: 'b-jardim', title: 'Jardim',
    created: '2026-01-01T00:00:00.000Z', intro: '', meta: {},
    cards: [{ id: 'flor', type: 'note', x: 40, y: 40, w: 360, h: 120, props: {}, body: 'Um girassol amarelo' }] }));
  // A click on the spot the last test clicked could make a double click: the keys go to the canvas as they are.
  await win.keys(['Control', 'k']);
  await win.waitFor(() => document.activeElement?.closest('.modal-box.search'));
  await win.keys('girassol');
  await win.waitFor(() => document.querySelector('.modal-box.search .result'));
  await win.keys(Keys.Enter);
  const opened = () => win.script(async () => ({
    path: (await import('/js/core/workspace.js')).ws.path.join('/'),
    selected: [...document.querySelectorAll('#cards-layer .card.selected')].map((e) => e.dataset.id),
    search: !!document.querySelector('.modal-box.search'),
  }));
  await win.waitFor(() => document.querySelector('#cards-layer .card.selected[data-id="flor"]'));
  assert.deepEqual(await opened(), { path: 'jardim', selected: ['flor'], search: false });
});

w.test('with the workspace panel open, every tool of the tool bar is on screen and takes a click', async (win) => {
  await win.keys(Keys.Escape);
  const rail = await win.rect('.activity-rail');
  await win.click(rail.cx, rail.cy);
  await win.waitFor(() => document.querySelector('#activity-dock[data-open="true"]'));
  // The drawer slides in: measure once the tool bar has stopped moving.
  let last = null;
  for (;;) {
    const now = JSON.stringify(await win.rect('#toolbar'));
    if (now === last) break;
    last = now;
    await new Promise((r) => setTimeout(r, 300));
  }
  // Each tool's centre, and whether the tool is what a click there reaches.
  const tools = await win.script(() => [...document.querySelectorAll('#toolbar button')].map((b) => {
    const r = b.getBoundingClientRect();
    const x = r.x + r.width / 2;
    const y = r.y + r.height / 2;
    const hit = x < innerWidth && y < innerHeight ? document.elementFromPoint(x, y) : null;
    return { title: b.title, x, y, reached: !!hit && b.contains(hit) };
  }));
  assert.deepEqual(tools.filter((t) => !t.reached).map((t) => t.title), []);
  const frame = tools.find((t) => t.title.startsWith('Quadro'));
  await win.click(frame.x, frame.y);
  assert.equal(await win.waitFor(() => document.querySelector('#viewport').dataset.tool === 'frame' && 'frame'), 'frame');
});
