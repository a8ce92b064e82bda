// A note written in the real window reaches the page file on disk.
import assert from 'node:assert/strict';
import { useWindow, Keys } from './window.mjs';

const w = useWindow();

w.test('a note made by double-click, typed with bold and a page link, left with Escape, is in board.md', async (win) => {
  const spot = await win.emptySpot();
  assert.ok(spot, 'no free spot on the canvas');
  await win.doubleClick(spot.x, spot.y);
  await win.waitFor(() => document.activeElement?.matches('.card-editor'));
  await win.keys('Uma **nota forte** e ', '[[Outra página]]');
  // A link typed whole may leave the page picker open: Escape closes what is open, until the editor is gone.
  for (let i = 0; i < 3 && (await win.script(() => !!document.querySelector('.card-editor'))); i++) await win.keys(Keys.Escape);
  assert.equal(await win.script(() => document.querySelectorAll('.card-editor').length), 0);
  const board = await win.fileWhen('board.md', (text) => text.includes('nota forte'));
  assert.match(board, /^Uma \*\*nota forte\*\* e \[\[Outra página\]\]$/m);
});
