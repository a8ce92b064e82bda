// The page exported as a picture from the real window: the shell draws it, and it must show what the card shows.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useWindow, layoutPage } from './window.mjs';

const w = useWindow();

// Clicks the centre of the first element matching `css` whose text includes `text`, once there is one.
async function clickText(win, css, text) {
  const at = await win.waitFor((selector, label) => {
    const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(label));
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }, { args: [css, text] });
  await win.click(at.x, at.y);
}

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

  const exportButton = await win.rect('#topbar button[title="Exportar"]');
  await win.click(exportButton.cx, exportButton.cy);
  await clickText(win, '[role="menuitem"]', 'Exportar página como PNG');
  await clickText(win, '[role="dialog"] button', 'Salvar como');
  await win.waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('PNG salvo.')));

  const file = join(win.saveFolder, 'meu-canvas.png');
  // 36 pixels of margin around the card, all at twice the size.
  assert.equal(execFileSync('identify', ['-format', '%m %wx%h', file], { encoding: 'utf8' }), 'PNG 1104x744');
  const inPicture = (r) => ({ x: 2 * (36 + r.x), y: 2 * (36 + r.y), width: 2 * r.width, height: 2 * r.height });
  for (const row of rows) assert.ok(ink(file, inPicture(row)) > 0.05, `the row "${row.text}" is not drawn in the picture`);
  // Below the rows and the tail, the card is blank: the measure tells text from an empty box.
  assert.ok(ink(file, inPicture({ x: 40, y: 230, width: 300, height: 40 })) < 0.01);
});
