// The page exported as a picture from the real window: the shell draws it, and it must show what the card shows.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useWindow, layoutPage, eventually, testHelper } from './window.mjs';

const w = useWindow();

// The share of dark pixels in a box of the picture: text drawn there, or a plain background.
const ink = (file, { x, y, width, height }) => Number(execFileSync('convert', [file, '-crop',
  `${Math.round(width)}x${Math.round(height)}+${Math.round(x)}+${Math.round(y)}`, '+repage', '-colorspace', 'gray',
  '-threshold', '60%', '-negate', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));

w.test('the page saved as PNG decodes at twice its size with a margin, the topics card\'s rows drawn in it', async (win) => {
  const root = await win.workspace();
  mkdirSync(join(root, 'topics'), { recursive: true });
  writeFileSync(join(root, 'topics', 'topic_linhas01.md'),
    '---\nvusk: 1\nkind: doc\ntitle: Semana\n---\n\n- Segunda trabalhar\n  - relatório\n- Terça nadar\n');
  const [id] = await layoutPage(win, [{ type: 'doc', x: 0, y: 0, w: 480, h: 300, body: 'Semana', props: { topicId: 'topic_linhas01' } }]);
  await win.waitFor(() => document.querySelectorAll('.outline-topic .outliner-view').length === 3);
  // The first word of each row (every one is wider than 50 pixels), from the card's corner.
  const rows = await win.script((cardId) => {
    const card = document.querySelector(`.card[data-id="${cardId}"]`).getBoundingClientRect();
    return [...document.querySelectorAll('.outline-topic .outliner-view')].map((e) => {
      const r = e.getBoundingClientRect();
      return { text: e.textContent, x: r.x - card.x, y: r.y - card.y, width: 50, height: r.height };
    });
  }, id);
  assert.deepEqual(rows.map((r) => r.text), ['Segunda trabalhar', 'relatório', 'Terça nadar']);

  await win.exportEntry('Exportar página como PNG', 'Salvar como');
  await win.waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('PNG salvo.')));

  const file = join(win.saveFolder, 'meu-canvas.png');
  // 36 pixels of margin around the card, all at twice the size.
  assert.equal(execFileSync('identify', ['-format', '%m %wx%h', file], { encoding: 'utf8' }), 'PNG 1104x744');
  const inPicture = (r) => ({ x: 2 * (36 + r.x), y: 2 * (36 + r.y), width: 2 * r.width, height: 2 * r.height });
  for (const row of rows) assert.ok(ink(file, inPicture(row)) > 0.05, `the row "${row.text}" is not drawn in the picture`);
  // Below the rows and the tail, the card is blank: the measure tells text from an empty box.
  assert.ok(ink(file, inPicture({ x: 40, y: 230, width: 300, height: 40 })) < 0.01);
});

// The same page as the test above left it: one topics card of 480 × 300 at the origin.
w.test('the page saved as WebP decodes at the same size; a WebP copy offers the PNG and WebP types; the ZIP holds the page', async (win) => {
  await win.exportEntry('Exportar página como WebP', 'Salvar como');
  const webp = join(win.saveFolder, 'meu-canvas.webp');
  assert.equal(await eventually(() => existsSync(webp), true), true, 'nothing saved as meu-canvas.webp');
  assert.equal(await eventually(() => execFileSync('identify', ['-format', '%m %wx%h', webp], { encoding: 'utf8' }), 'WEBP 1104x744'),
    'WEBP 1104x744');

  await win.exportEntry('Copiar imagem WebP', 'Copiar');
  const clipboard = (...args) => execFileSync(testHelper('clipboard-targets'), args, { encoding: 'utf8', env: { ...process.env, DISPLAY: win.display } });
  // The helper fails until the page has taken the clipboard; GTK adds the other image types it can encode.
  const offers = () => {
    try { return clipboard().split('\n').filter((t) => t === 'image/png' || t === 'image/webp').sort(); } catch { return []; }
  };
  assert.deepEqual(await eventually(offers, ['image/png', 'image/webp']), ['image/png', 'image/webp']);
  const copied = join(win.saveFolder, 'copied.webp');
  clipboard('image/webp', copied);
  assert.equal(execFileSync('identify', ['-format', '%m %wx%h', copied], { encoding: 'utf8' }), 'WEBP 1104x744');

  await win.exportEntry('Exportar página com mídias (.zip)');
  const zip = join(win.saveFolder, 'meu-canvas.zip');
  const entries = () => (existsSync(zip) ? execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n') : []);
  assert.equal(await eventually(async () => (await entries()).includes('board.md'), true), true, `the ZIP holds ${entries()}`);
});
