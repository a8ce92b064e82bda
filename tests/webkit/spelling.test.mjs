// The page's own spelling marks and menu in the real window.
import assert from 'node:assert/strict';
import { useWindow, layoutPage, Keys, spellMark } from './window.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const w = useWindow();

// The dictionaries load as the program starts; a busy machine takes many seconds.
const READY_MS = 60000;

const bodyOnDisk = async (win, id, accept, ms) => {
  let body;
  await win.fileWhen('board.md', (text) => accept((body = parseBoard(text).cards.find((c) => c.id === id)?.body)), ms);
  return body;
};

w.test('a suggestion chosen on a note that is not being edited is saved as one step that Ctrl+Z takes back', async (win) => {
  const [id] = await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Uma **errrada** aqui' }]);
  const mark = await spellMark(win, 'errrada', READY_MS);
  const word = { x: mark.x + mark.width / 2, y: mark.y + mark.height / 2 };
  await win.click(word.x, word.y, { button: 2 });
  const first = await win.waitFor(() => {
    const item = document.querySelector('.spell-menu [role="menuitem"], .spell-menu button');
    const r = item?.getBoundingClientRect();
    return r && { text: item.textContent.trim(), x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  assert.notEqual(first.text, 'Adicionar ao dicionário');
  await win.click(first.x, first.y);
  assert.equal(await bodyOnDisk(win, id, (b) => b !== 'Uma **errrada** aqui', 15000), `Uma **${first.text}** aqui`);
  assert.equal(await win.script(() => document.querySelector('#undo').disabled), false);
  await win.keys(Keys.Escape, ['Control', 'z']);
  assert.equal(await bodyOnDisk(win, id, (b) => b === 'Uma **errrada** aqui', 15000), 'Uma **errrada** aqui');
});
