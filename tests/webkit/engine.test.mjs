// What WebKitGTK draws differently from other engines, seen in the real window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { useWindow, layoutPage, eventually, canvasMarks, spellMark } from './window.mjs';

const w = useWindow();

w.test('a misspelt word is underlined in the danger colour by the page\'s highlight', async (win) => {
  await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body: 'Uma errrada aqui' }]);
  const word = await spellMark(win, 'errrada', 60000);
  const danger = await win.script(() => getComputedStyle(document.documentElement).getPropertyValue('--danger').trim());
  const dir = mkdtempSync(join(tmpdir(), 'vusk-webkit-shot-'));
  try {
    // The underline is painted a frame after the mark is set: look again for a moment.
    const marked = async () => {
      const shot = join(dir, 'shot.png');
      writeFileSync(shot, await win.screenshot());
      // The word's box and the few pixels under it where the wavy line runs.
      const box = `${Math.round(word.width)}x${Math.round(word.height + 6)}+${Math.round(word.x)}+${Math.round(word.y)}`;
      return Number(execFileSync('convert', [shot, '-crop', box, '+repage', '-fuzz', '15%', '-fill', 'black', '+opaque', danger,
        '-fill', 'white', '-opaque', danger, '-format', '%[fx:round(mean*w*h)]', 'info:'], { encoding: 'utf8' }));
    };
    assert.equal(await eventually(async () => (await marked()) > 10, true), true,
      `no ${danger} mark under "errrada": ${await marked()} pixels`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

w.test('at 100% a note\'s shadow drawn from the painted template looks as its box-shadow does, in both themes', async (win) => {
  const [id] = await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 240, h: 160, body: 'Sombra' }]);
  const box = await win.rect(`.card[data-id="${id}"]`);
  const area = `${Math.round(box.width) + 24}x${Math.round(box.height) + 24}+${Math.round(box.x) - 12}+${Math.round(box.y) - 12}`;
  const dir = mkdtempSync(join(tmpdir(), 'vusk-webkit-shadow-'));
  const theme = await win.script(() => document.documentElement.dataset.theme);
  const shot = async (name) => {
    const file = join(dir, `${name}.png`);
    writeFileSync(file, await win.screenshot());
    execFileSync('convert', [file, '-crop', area, '+repage', file]);
    return file;
  };
  try {
    for (const look of ['light', 'dark']) {
      const template = await win.script((t) => {
        document.documentElement.dataset.theme = t;
        return document.getElementById('viewport').hasAttribute('data-card-shadow');
      }, look);
      assert.equal(template, true, 'the template is not in use at 100%');
      await new Promise((r) => setTimeout(r, 300));
      const drawn = await shot(`${look}-template`);
      await win.script(() => document.getElementById('viewport').removeAttribute('data-card-shadow'));
      await new Promise((r) => setTimeout(r, 300));
      const blurred = await shot(`${look}-box-shadow`);
      await win.script(() => document.getElementById('viewport').setAttribute('data-card-shadow', ''));
      // Rounding in the 8-bit template leaves a level or two on the edge pixels, never a visible step.
      const most = Number(execFileSync('convert', [drawn, blurred, '-compose', 'difference', '-composite', '-separate',
        '-evaluate-sequence', 'max', '-format', '%[fx:round(maxima*255)]', 'info:'], { encoding: 'utf8' }));
      assert.ok(most <= 12, `${look}: a pixel differs by ${most} levels`);
      const stepped = Number(execFileSync('convert', [drawn, blurred, '-compose', 'difference', '-composite', '-separate',
        '-evaluate-sequence', 'max', '-threshold', `${(3 / 255) * 100}%`, '-format', '%[fx:round(mean*w*h)]', 'info:'],
      { encoding: 'utf8' }));
      assert.ok(stepped <= 20, `${look}: ${stepped} pixels differ by more than 3 levels`);
    }
  } finally {
    await win.script((t) => { document.documentElement.dataset.theme = t; }, theme);
    rmSync(dir, { recursive: true, force: true });
  }
});

w.test('the graph view draws a dot for each page', async (win) => {
  await win.script(async () => {
    const ops = await import('/js/core/page-operations.js');
    const workspace = await import('/js/core/workspace.js');
    await ops.createBoardTab('Receitas', { x: 96, y: 600, w: 240, h: 96 });
    await workspace.openBoard([], { existingOnly: true });
    await ops.createBoardTab('Viagens', { x: 400, y: 600, w: 240, h: 96 });
    await workspace.openBoard([], { existingOnly: true });
  });
  const toggle = await win.rect('#graph-toggle');
  await win.click(toggle.cx, toggle.cy);
  await win.waitFor(() => document.querySelector('#workspace-graph:not([hidden]) .graph-points'));
  assert.equal(await eventually(async () => (await canvasMarks(win, '.graph-points')) >= 3, true), true,
    `${await canvasMarks(win, '.graph-points')} dots for three pages`);
});
