// The canvas under the screen's own pointer, in the window the program ships in.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { useWindow, layoutPage } from './window.mjs';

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

