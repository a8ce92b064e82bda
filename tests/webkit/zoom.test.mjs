// Spelling marks and the zoom bar in the real window: a far-out view carries no marks, a view back at full size
// has them again.
import assert from 'node:assert/strict';
import { useWindow, layoutPage, eventually, spellMark, spellMarks } from './window.mjs';

const w = useWindow();

// The dictionaries load as the program starts: a loaded machine takes many seconds.
const READY_MS = 90000;
const marks = async (win) => (await win.script(spellMarks)).map((mark) => mark.word);
const zoom = (win) => win.script(() => document.getElementById('zoom-label').textContent.trim());

w.test('zoomed out with the zoom bar past half size the marks go; "Voltar a 100%" brings them back', async (win) => {
  await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Uma palavrra aqui' }]);
  await spellMark(win, 'palavrra', READY_MS);
  const out = await win.rect('.zoom-btn[aria-label="Reduzir"]');
  for (let i = 0; i < 12 && parseInt(await zoom(win), 10) >= 50; i += 1) await win.click(out.cx, out.cy);
  assert.ok(parseInt(await zoom(win), 10) < 50, `the zoom bar reads ${await zoom(win)}`);
  assert.deepEqual(await eventually(() => marks(win), []), []);
  const back = await win.rect('#zoom-label');
  await win.click(back.cx, back.cy);
  assert.equal(await eventually(() => zoom(win), '100%'), '100%');
  assert.deepEqual(await eventually(() => marks(win), ['palavrra']), ['palavrra']);
});
