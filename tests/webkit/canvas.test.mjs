// The canvas under the screen's own pointer, in the window the program ships in.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { useWindow, layoutPage, eventually, Keys } from './window.mjs';

const w = useWindow();

// The window fills the display from its top-left corner, so viewport pixels are screen pixels.
const movePointer = (win, { x, y }) => promisify(execFile)('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y))],
  { env: { ...process.env, DISPLAY: win.display } });

w.test('the eyedropper reads the colour the page shows under the pointer', async (win) => {
  const [id] = await layoutPage(win, [{ type: 'rectangle', x: 100, y: 100, w: 300, h: 200, props: { color: '#ff0000' } }]);
  const box = await win.rect(`.card[data-id="${id}"]`);
  await movePointer(win, { x: box.cx, y: box.cy });
  const [sampled, shown] = await win.script(async (selector) => {
    const { api } = await import('/js/core/api.js');
    const canvas = new OffscreenCanvas(1, 1);
    const g = canvas.getContext('2d');
    g.fillStyle = getComputedStyle(document.querySelector(selector)).backgroundColor;
    g.fillRect(0, 0, 1, 1);
    const [r, gr, b] = g.getImageData(0, 0, 1, 1).data;
    return [await api.sampleCanvasColor(), `#${[r, gr, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`];
  }, `.card[data-id="${id}"]`);
  assert.equal(sampled, shown);
});


w.test('a card opened from the 3D view is centred on its page', async (win) => {
  await win.script(async () => {
    const workspace = await import('/js/core/workspace.js');
    workspace.addCard({ id: 'far-note', type: 'note', x: 2400, y: 1800, w: 288, h: 192, props: {}, body: 'Passagens de trem' });
    workspace.commit('criar nota');
    await workspace.flush();
    (await import('/js/canvas/canvas.js')).renderBoard();
  });
  const toggle = await win.rect('#graph-toggle');
  await win.click(toggle.cx, toggle.cy);
  await win.waitFor(() => document.querySelector('#workspace-graph:not([hidden]) .graph-views button[data-view="spatial"]'));
  await win.script(() => document.querySelector('.graph-views button[data-view="spatial"]').click());
  await win.waitFor(() => /objeto/.test(document.querySelector('.graph-legend')?.textContent ?? ''), { ms: 60000 });
  // The search field sits in the drawer, which the pointer would have to open.
  await win.script(() => {
    const search = document.querySelector('.graph-search');
    search.value = 'passagens de trem';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  await win.waitFor(() => /Passagens de trem/.test(document.querySelector('.graph-stage')?.getAttribute('aria-label') ?? ''));
  await win.script(() => document.querySelector('.graph-stage').focus());
  await win.keys(Keys.Enter);
  await win.waitFor(() => document.querySelector('.card[data-id="far-note"]')?.classList.contains('selected'), { ms: 30000 });
  const [card, view] = [await win.rect('.card[data-id="far-note"]'), await win.rect('#viewport')];
  assert.deepEqual([Math.round(card.cx - view.cx), Math.round(card.cy - view.cy)], [0, 0]);
});

w.test('a page switched back to by its tab shows its own cards, the one beyond the view too, and saves nothing', async (win) => {
  const width = (await win.rect('#viewport')).width;
  // The third card lies past the right edge: put back after the first frame, in its place among the others.
  const ids = await layoutPage(win, [40, 120, width + 200, 200].map((x, i) => ({ type: 'note', x, y: 40, w: 200,
    h: 120, body: `nota ${i}` })));
  const order = () => win.script(() => [...document.querySelectorAll('#cards-layer .card')].map((el) => el.dataset.id));
  const before = await order();
  assert.deepEqual([...before].sort(), [...ids].sort());
  await win.script(async () => (await import('/js/core/workspace.js')).openBoard(['outra']));
  await win.waitFor(() => document.querySelectorAll('#board-tabs .tab-label').length === 2);
  const tab = await win.waitFor(() => {
    const el = [...document.querySelectorAll('#board-tabs .tab-label')].find((e) => !e.closest('.active'));
    const r = el?.getBoundingClientRect();
    return r && { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await win.click(tab.x, tab.y);
  assert.deepEqual(await eventually(order, before), before);
  assert.equal(await win.script(() => document.querySelector('#save-state').dataset.state), 'saved');
});
