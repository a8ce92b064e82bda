import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, openBooted, useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser({ browserMode: true });

const openFresh = () => openBooted(env);

const cardsOnPage = (page) => page.evaluate(async () => (await import('/js/core/workspace.js')).ws.board.cards
  .map((c) => ({ id: c.id, type: c.type, x: c.x, y: c.y, w: c.w, h: c.h })));

test('a page with a few hundred cards opens with its cards in stacking order, frames beneath', async () => {
  const page = await openFresh();
  const order = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    ws.ws.board.cards.length = 0;
    for (let i = 0; i < 300; i++) {
      ws.addCard({ type: i % 50 === 7 ? 'frame' : 'note', x: (i % 20) * 30, y: Math.floor(i / 20) * 30, w: 200, h: 120, body: `n${i}` });
    }
    ws.commit('teste');
    canvas.renderBoard();
    const levels = [...document.querySelectorAll('#cards-layer .card')].map((el) => [el.dataset.type, Number(el.style.zIndex)]);
    return levels;
  });
  assert.ok(order.length > 0);
  for (const [type, z] of order) if (type === 'frame') assert.equal(z, 0);
  const notes = order.filter(([type]) => type === 'note').map(([, z]) => z);
  assert.deepEqual(notes, [...notes].sort((a, b) => a - b));
});

test('zoom stays within its limits', async () => {
  const page = await openFresh();
  await page.mouse.move(640, 400);
  await page.keyboard.down('Control');
  for (let i = 0; i < 40; i++) await page.mouse.wheel(0, -400);
  await page.keyboard.up('Control');
  const zoom = () => page.evaluate(async () => (await import('/js/canvas/camera.js')).view.zoom);
  assert.equal(await eventually(zoom, 4), 4);
  await page.keyboard.down('Control');
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, 400);
  await page.keyboard.up('Control');
  assert.equal(await eventually(zoom, 0.1), 0.1);
});

test('a drag moves a card by the dragged distance, onto the grid', async () => {
  const page = await openFresh();
  const before = (await cardsOnPage(page)).find((c) => c.type === 'text');
  const box = await page.locator(`.card[data-id="${before.id}"]`).boundingBox();
  await page.mouse.move(box.x + 40, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + 40 + 100, box.y + 20 + 50, { steps: 6 });
  await page.mouse.up();
  const after = (await cardsOnPage(page)).find((c) => c.id === before.id);
  // 100 and 50 pixels at zoom 1, then onto the 24-unit grid.
  assert.deepEqual([after.x, after.y], [Math.round((before.x + 100) / 24) * 24, Math.round((before.y + 50) / 24) * 24]);
});

test('a double click on the background creates a note; a click on the background empties the selection', async () => {
  const page = await openFresh();
  const count = (await cardsOnPage(page)).length;
  await page.mouse.dblclick(1100, 700);
  const selected = () => page.locator('.card.selected').count();
  assert.equal(await eventually(selected, 1), 1);
  const now = await cardsOnPage(page);
  assert.equal(now.length, count + 1);
  assert.equal(now.at(-1).type, 'note');
  await page.mouse.click(1230, 150);
  assert.equal(await eventually(selected, 0), 0);
});

test('a card of a kind that is not registered shows its kind and raw body as text', async () => {
  const page = await openFresh();
  const text = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    const card = ws.addCard({ type: 'sem-tipo', x: 0, y: 0, w: 200, h: 100, body: '<b>cru</b>' });
    canvas.renderBoard();
    const el = document.querySelector(`.card[data-id="${card.id}"]`);
    return { text: el.textContent, bold: el.querySelectorAll('.card-body b').length, html: el.querySelector('pre').innerHTML };
  });
  assert.match(text.text, /Tipo "sem-tipo" não disponível/);
  assert.equal(text.html, '&lt;b&gt;cru&lt;/b&gt;');
});

test('panning with the middle button moves the view by the dragged distance', async () => {
  const page = await openFresh();
  const view = () => page.evaluate(async () => ({ ...(await import('/js/canvas/camera.js')).view }));
  const start = await view();
  await page.mouse.move(1200, 200);
  await page.mouse.down({ button: 'middle' });
  await page.mouse.move(1100, 260, { steps: 4 });
  await page.mouse.up({ button: 'middle' });
  const moved = async () => { const end = await view(); return [end.x - start.x, end.y - start.y, end.zoom]; };
  assert.deepEqual(await eventually(moved, [-100, 60, start.zoom]), [-100, 60, start.zoom]);
});

test('a page switched back to by its tab gets its own card nodes back in their order, the one beyond the view too', async () => {
  const page = await openFresh();
  const { same, count } = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    const width = document.getElementById('viewport').getBoundingClientRect().width;
    ws.ws.board.cards.length = 0;
    // The third card lies just past the right edge: built around the view, not in it.
    for (const [i, x] of [40, 120, width + 200, 200, 280].entries()) {
      ws.addCard({ type: i === 3 ? 'frame' : 'note', x, y: 40, w: 200, h: 120, body: `n${i}` });
    }
    ws.commit('teste');
    canvas.renderBoard();
    const nodes = () => [...document.querySelectorAll('#cards-layer .card')];
    const before = nodes();
    await ws.openBoard(['outra']);
    await ws.openBoard([]);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))));
    const after = nodes();
    return { same: after.length === before.length && after.every((el, i) => el === before[i]), count: after.length };
  });
  assert.equal(count, 5);
  assert.equal(same, true);
});

test('the cards keep their 100 % shadows while a zoom step runs and change them once it rests', async () => {
  const page = await openFresh();
  const during = await page.evaluate(async () => {
    const camera = await import('/js/canvas/camera.js');
    const viewport = document.getElementById('viewport');
    const before = viewport.hasAttribute('data-card-shadow');
    camera.zoomBy(1.2);
    return [before, viewport.hasAttribute('data-card-shadow')];
  });
  // A switch at the first step would paint every card anew, where the step shows the last picture scaled.
  assert.deepEqual(during, [true, true]);
  const shadowAttr = () => page.evaluate(() => document.getElementById('viewport').hasAttribute('data-card-shadow'));
  assert.equal(await eventually(shadowAttr, false), false);
  await page.evaluate(async () => (await import('/js/canvas/camera.js')).resetZoom());
  assert.equal(await eventually(shadowAttr, true), true);
});
