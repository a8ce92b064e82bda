import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, layoutPage, savedRootCards, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

// The desktop form: the page saves into a real workspace folder, so the test can read the file on disk.
const env = useHarnessAndBrowser({});
let page;
let origin;

const cardsOnPage = () => page.evaluate(async () => structuredClone((await import('/js/core/workspace.js')).ws.board.cards));
const ofType = async (type) => (await cardsOnPage()).filter((c) => c.type === type);
const at = (x, y) => ({ x: origin.x + x, y: origin.y + y });
const tool = () => page.evaluate(async () => (await import('/js/canvas/canvas-state.js')).state.tool);
const variant = (id) => page.evaluate(async (v) => (await import('/js/canvas/line-tool.js')).setLineTool(v), id);
const undo = () => page.evaluate(async () => (await import('/js/core/workspace.js')).undo());
const pathOf = (id) => page.locator(`#arrows [data-arrow="${id}"] .line`).getAttribute('d');
const numbers = (d) => d.match(/-?\d+(\.\d+)?/g).map(Number);

async function drag(from, to, steps = 6) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

// The page's cards replaced, with the select tool on.
async function layout(cards) {
  const ids = await layoutPage(page, cards);
  await page.evaluate(async () => (await import('/js/canvas/canvas.js')).setTool('select'));
  return ids;
}

const savedCards = () => savedRootCards(page, parseBoard);

const TWO_NOTES = [
  { type: 'note', x: 96, y: 96, w: 144, h: 96 },
  { type: 'note', x: 480, y: 96, w: 144, h: 96 },
];

test('an arrow joins two cards, follows them, is drawn once per pair and survives a reload', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  origin = await page.locator('#viewport').boundingBox();
  const [a, b] = await layout(TWO_NOTES);

  // The tool bar's line button offers the variants; the straight arrow is the default.
  await page.click('#toolbar .tool[data-tool="arrow"]');
  await page.getByRole('menuitem', { name: 'Seta reta' }).click();
  await drag(at(168, 144), at(552, 144));
  const [arrow] = await ofType('arrow');
  assert.deepEqual([arrow.props.from, arrow.props.to, arrow.props.points, arrow.props.head], [a, b, '[]', 'arrow']);
  assert.equal(await tool(), 'select');
  assert.deepEqual(numbers(await pathOf(arrow.id)), [245, 144, 473, 144]);

  // Moving the end card re-attaches the arrow, during the drag already.
  // Escape drops the arrow's selection, so its bar does not cover the card.
  await page.keyboard.press('Escape');
  await page.mouse.move(origin.x + 552, origin.y + 110);
  await page.mouse.down();
  await page.mouse.move(origin.x + 552, origin.y + 110 + 96, { steps: 5 });
  assert.ok(numbers(await pathOf(arrow.id))[3] > 144, 'the arrow follows while the card is dragged');
  await page.mouse.up();
  const moved = (await cardsOnPage()).find((c) => c.id === b);
  const end = numbers(await pathOf(arrow.id)).slice(2);
  assert.ok(end[1] > 144 && end[0] < moved.x, `the end follows the moved card: ${end}`);

  // The same straight arrow again adds nothing; a moldable one twice adds two.
  await page.keyboard.press('a');
  await drag(at(168, 144), at(moved.x + 72, moved.y + 48));
  assert.equal((await ofType('arrow')).length, 1);
  for (let i = 0; i < 2; i++) {
    await variant('curve');
    await page.mouse.click(origin.x + 168, origin.y + 144);
    await page.mouse.click(origin.x + 360, origin.y + 312);
    await page.mouse.click(origin.x + moved.x + 72, origin.y + moved.y + 48);
    await page.keyboard.press('Enter');
  }
  const arrows = await ofType('arrow');
  assert.equal(arrows.length, 3);
  assert.deepEqual(arrows.slice(1).map((c) => [c.props.route, c.props.head, JSON.parse(c.props.points).length]),
    [['curve', 'none', 1], ['curve', 'none', 1]]);

  const onDisk = await savedCards();
  assert.deepEqual(onDisk.filter((c) => c.type === 'arrow').map((c) => c.props.points), arrows.map((c) => c.props.points));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  await page.waitForSelector(`#arrows [data-arrow="${arrow.id}"]`);
  assert.equal(await page.locator('#arrows .arrow').count(), 3);
});

test('lines without two cards are free; a tiny drag makes nothing; a context link needs two cards', async () => {
  const [a] = await layout(TWO_NOTES);
  await variant('arrow');
  await drag(at(168, 144), at(170, 144), 2);
  assert.equal((await cardsOnPage()).length, 2);

  await variant('arrow');
  await drag(at(168, 384), at(552, 144));
  const [line] = await ofType('line');
  assert.deepEqual([line.x, line.y, line.w, line.h, line.props.points, line.props.head],
    [168, 144, 384, 240, '[[0,240],[384,0]]', 'arrow']);
  assert.equal(await page.locator(`.card[data-id="${line.id}"] .shape-line .line`).getAttribute('marker-end'), 'url(#arrowhead)');

  await variant('context');
  await drag(at(168, 144), at(312, 384));
  await page.getByText('Arraste de um bloco até outro para ligar o contexto.').waitFor();
  assert.equal(await tool(), 'arrow');
  await drag(at(168, 144), at(552, 144));
  const [link] = await ofType('arrow');
  assert.deepEqual([link.props.from, link.props.context, link.props.head], [a, 'true', 'none']);
  const classes = (await page.locator(`#arrows [data-arrow="${link.id}"]`).getAttribute('class')).split(' ');
  assert.deepEqual(classes.sort(), ['arrow', 'context-link', 'selected']);
});

test('bends: a double click adds one, Delete on its handle removes it, a dragged handle snaps and saves', async () => {
  await layout(TWO_NOTES);
  await variant('arrow');
  await drag(at(168, 144), at(552, 144));
  const [arrow] = await ofType('arrow');
  await page.mouse.dblclick(origin.x + 360, origin.y + 145);
  let [bent] = await ofType('arrow');
  assert.deepEqual([bent.props.route, bent.props.points], ['curve', '[[264,49]]']);

  const handle = page.locator('#line-controls .line-handle');
  assert.equal(await handle.count(), 1);
  assert.equal(await handle.getAttribute('aria-label'), 'Ponto de curva 1');
  const box = await handle.boundingBox();
  await drag({ x: box.x + box.width / 2, y: box.y + box.height / 2 }, { x: box.x + box.width / 2 + 10, y: box.y + 100 });
  [bent] = await ofType('arrow');
  assert.deepEqual(JSON.parse(bent.props.points), [[264, 144]]);
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Ponto de curva 1');
  assert.equal((await savedCards()).find((c) => c.id === arrow.id).props.points, '[[264,144]]');

  await page.keyboard.press('Delete');
  [bent] = await ofType('arrow');
  assert.deepEqual([bent.props.points, bent.props.route], ['[]', 'curve']);

  // Undo walks back: the removal, the drag, the bend, the arrow.
  const steps = [];
  for (let i = 0; i < 4; i++) {
    await undo();
    steps.push((await ofType('arrow'))[0]?.props.points ?? null);
  }
  assert.deepEqual(steps, ['[[264,144]]', '[[264,49]]', '[]', null]);
});

test('the pen draws a stroke into a drawing card and stays on; a moldable line ends with Enter', async () => {
  await layout([]);
  await page.keyboard.press('p');
  await drag(at(100, 100), at(300, 200), 20);
  const [drawing] = await ofType('draw');
  assert.equal(drawing.props.sw, '3');
  assert.deepEqual([drawing.x, drawing.y], [96, 96]);
  assert.equal(drawing.body.split(' ')[0], '4,4');
  assert.equal(await tool(), 'draw');
  await page.mouse.click(origin.x + 400, origin.y + 400);
  const dots = await ofType('draw');
  assert.deepEqual([dots.length, dots[1].w, dots[1].h, dots[1].body], [2, 8.1, 8, '4,4 4.1,4']);

  await variant('curve');
  assert.ok(await page.getByText('Clique para marcar cada ponto. Enter ou duplo clique para concluir.').isVisible());
  for (const [x, y] of [[120, 480], [240, 600], [360, 480]]) await page.mouse.click(origin.x + x, origin.y + y);
  await page.keyboard.press('Enter');
  const [curve] = await ofType('line');
  assert.deepEqual([curve.props.route, curve.props.points, curve.x, curve.y], ['curve', '[[0,0],[120,120],[240,0]]', 120, 480]);
  await eventually(async () => (await savedCards()).filter((c) => c.type === 'draw' || c.type === 'line').length, 3);
  await undo();
  assert.equal((await ofType('line')).length, 0);
});
