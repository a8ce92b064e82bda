// Typing in the table and code cards of the real window: the engine's own keys, and what reaches the file.
import assert from 'node:assert/strict';
import { useWindow, layoutPage, Keys } from './window.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const w = useWindow();

// The card's body in board.md once `accept(body)` holds (or the last one read).
async function bodyOnDisk(win, id, accept) {
  let body;
  await win.fileWhen('board.md', (text) => {
    body = parseBoard(text).cards.find((c) => c.id === id)?.body;
    return body !== undefined && accept(body);
  });
  return body;
}

const record = (rows) => JSON.stringify({ version: 1, columns: rows[0].map(() => ({ color: '', align: '' })),
  rows: rows.map((cells) => ({ color: '', cells })) });

w.test('table cells typed with Tab between them are saved; Ctrl+Z in a cell takes its typing back', async (win) => {
  const [id] = await layoutPage(win, [{ type: 'table', x: 120, y: 40, w: 520, h: 300, body: record([['a', 'b'], ['c', 'd']]) }]);
  const cell = (r, c) => win.rect(`.card[data-id="${id}"] .table-cell-view[data-row="${r}"][data-col="${c}"]`);
  let box = await cell(1, 0);
  await win.click(box.cx, box.cy);
  await win.waitFor(() => document.activeElement?.matches('textarea, input, [contenteditable="true"]'));
  await win.keys('X', Keys.Tab, 'Y', Keys.Enter);
  const rows = async (accept) => JSON.parse(await bodyOnDisk(win, id, (b) => accept(JSON.parse(b).rows))).rows.map((r) => r.cells);
  assert.deepEqual(await rows((r) => r[1].cells[1] !== 'd'), [['a', 'b'], ['cX', 'dY']]);
  box = await cell(0, 0);
  await win.click(box.cx, box.cy);
  await win.waitFor(() => document.activeElement?.matches('textarea, input, [contenteditable="true"]'));
  await win.keys('QQ', ['Control', 'z']);
  const field = await win.script(() => document.activeElement.value ?? document.activeElement.textContent);
  assert.equal(field, 'a');
  await win.keys(Keys.Enter);
  await win.saved();
  assert.deepEqual(await rows(() => true), [['a', 'b'], ['cX', 'dY']]);
});

w.test('in a code card Tab indents the line and Ctrl+Z takes the indent back; the typed line is saved', async (win) => {
  const [id] = await layoutPage(win, [{ type: 'code', x: 40, y: 40, w: 400, h: 220, body: 'const a = 1;', props: { language: 'js' } }]);
  const preview = await win.rect(`.card[data-id="${id}"] .code-card-preview`);
  await win.click(preview.cx, preview.cy);
  await win.waitFor(() => document.activeElement?.matches('.code-card-editor'));
  const value = () => win.script(() => document.activeElement.value);
  await win.keys(Keys.Home, Keys.Tab);
  assert.equal(await value(), '  const a = 1;');
  await win.keys(['Control', 'z']);
  assert.equal(await value(), 'const a = 1;');
  await win.keys('// ', Keys.Escape);
  assert.equal(await bodyOnDisk(win, id, (b) => b !== 'const a = 1;'), '// const a = 1;');
});
