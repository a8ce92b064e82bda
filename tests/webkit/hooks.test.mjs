// What the real window does with an image card's copy, a quote's image and the page picture.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { clickText, Keys, layoutPage, storeImage, useWindow } from './window.mjs';

const w = useWindow();

const toast = (win, text) => win.waitFor((t) => [...document.querySelectorAll('.toast')].some((el) => el.textContent.includes(t)),
  { args: [text] });

w.test('Ctrl+C on an image card puts its picture on the system clipboard, as "Copiar imagem" offers', async (win) => {
  const ref = await storeImage(win, 30, 20);
  const [id] = await layoutPage(win, [{ type: 'image', x: 160, y: 120, w: 120, h: 80, props: { src: ref } }], [0]);
  await win.waitFor((cardId) => document.querySelector(`.card[data-id="${cardId}"] img.image-content`)?.complete, { args: [id] });
  await win.waitFor(() => [...document.querySelectorAll('#sel-bar button')].some((b) => b.title === 'Copiar imagem'
    || b.getAttribute('aria-label') === 'Copiar imagem'));
  await win.keys(['Control', 'c']);
  await toast(win, 'Imagem copiada.');
  // Read back off the GTK clipboard, as another program would paste it.
  const size = await win.script(async () => {
    const { api } = await import('/js/core/api.js');
    const file = await api.readClipboardImage();
    if (!file) return null;
    const bitmap = await createImageBitmap(file);
    return `${bitmap.width}×${bitmap.height}`;
  });
  assert.equal(size, '30×20');
});

w.test("a quote's icon is picked from the gallery's library and shows on the card", async (win) => {
  await storeImage(win, 16, 16);
  // The library lists every stored image; whichever comes first becomes the icon.
  const [id] = await layoutPage(win, [{ type: 'quote', x: 160, y: 120, w: 288, h: 96, body: 'dito' }]);
  await clickText(win, `.card[data-id="${id}"] .quote-icon`);
  await clickText(win, '.image-gallery [role="tab"]', 'Biblioteca');
  await clickText(win, '.image-gallery .gallery-item');
  const shown = await win.waitFor((cardId) => {
    const img = document.querySelector(`.card[data-id="${cardId}"] .quote-icon img`);
    return img?.complete && img.naturalWidth > 0;
  }, { args: [id] });
  assert.equal(shown, true);
  const stored = /quoteImage=media:[0-9a-f]{64}\.png/;
  assert.match(await win.fileWhen('board.md', (text) => stored.test(text)), stored);
});

w.test('the page saved as PNG and as WebP has the colour style, and the rows of a topics card out of view', async (win) => {
  const topicId = await win.script(async () => {
    const ops = await import('/js/core/page-operations.js');
    const { ws } = await import('/js/core/workspace.js');
    const { bus } = await import('/js/core/bus.js');
    Object.assign(ws.settings, { theme: 'gruvbox-dark', grid: 40 });
    bus.emit('settings:changed', ws.settings);
    return ops.createTopic('Lista', '- primeiro tópico longo\n- segundo tópico longo\n- terceiro tópico longo');
  });
  const [, doc] = await layoutPage(win, [{ type: 'note', x: 0, y: 0, w: 120, h: 80, body: 'n' },
    { type: 'doc', x: 2400, y: 1600, w: 360, h: 240, body: 'Lista', props: { topicId } }]);
  for (const [entry, file] of [['Exportar página como PNG', 'meu-canvas.png'], ['Exportar página como WebP', 'meu-canvas.webp']]) {
    await clickText(win, '#topbar button[title="Exportar"]');
    await clickText(win, '[role="menuitem"]', entry);
    await clickText(win, '[role="dialog"] button', 'Salvar como');
    await toast(win, entry.endsWith('PNG') ? 'PNG salvo.' : 'WebP salvo.');
    await win.script(() => document.querySelectorAll('.toast').forEach((el) => el.remove()));
    const path = join(win.saveFolder, file);
    // 2760 × 1840 of cards with a margin of 36, at twice the size.
    assert.equal(execFileSync('identify', ['-format', '%wx%h', path], { encoding: 'utf8' }), '5664x3824', file);
    const pixel = (x, y) => execFileSync('convert', [path, '-format', `%[pixel:p{${x},${y}}]`, 'info:'], { encoding: 'utf8' });
    // WebP is lossy: a channel may stray a little.
    const [r, g, b] = pixel(12, 60).match(/[\d.]+/g).map(Number);
    assert.ok(Math.abs(r - 29) + Math.abs(g - 32) + Math.abs(b - 33) <= 6, `${file}: the style's canvas colour (${r}, ${g}, ${b})`);
    const rows = await win.script((cardId) => {
      const card = document.querySelector(`.card[data-id="${cardId}"]`).getBoundingClientRect();
      return [...document.querySelectorAll(`.card[data-id="${cardId}"] .outliner-view`)].map((el) => {
        const r = el.getBoundingClientRect();
        return { text: el.textContent, x: 2 * (2436 + r.x - card.x), y: 2 * (1636 + r.y - card.y), width: 200,
          height: Math.round(2 * r.height) };
      });
    }, doc);
    assert.deepEqual(rows.map((r) => r.text), ['primeiro tópico longo', 'segundo tópico longo', 'terceiro tópico longo']);
    for (const r of rows) {
      const spread = Number(execFileSync('convert', [path, '-crop', `${r.width}x${r.height}+${Math.round(r.x)}+${Math.round(r.y)}`,
        '+repage', '-colorspace', 'gray', '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' }));
      assert.ok(spread > 0.05, `${file}: a row is drawn (${spread})`);
    }
  }
});

w.test("the formatting bar's custom swatch opens the colour editor in the bar; its colour formats the selection", async (win) => {
  const [id] = await layoutPage(win, [{ type: 'text', x: 160, y: 120, w: 420, h: 120, body: 'um dois três' }]);
  // The edit opens as a double click opens it; the selection is made with the keys.
  await win.script(async (cardId) => (await import('/js/canvas/canvas.js')).editCard(cardId), id);
  await win.waitFor(() => document.activeElement?.matches('.card-editor'));
  const right = Keys.ArrowRight;
  await win.keys(Keys.Home, right, right, right, ['Shift', right], ['Shift', right], ['Shift', right], ['Shift', right]);
  await win.waitFor(() => document.querySelector('.text-format-bar')?.hidden === false);
  // The bar docks into the selection bar, which slides in: the swatch is pressed once it stands still.
  await win.waitFor(async () => {
    const at = () => JSON.stringify(document.querySelector('.format-palette-color .format-swatch-custom').getBoundingClientRect());
    const before = at();
    await new Promise((r) => setTimeout(r, 300));
    return before === at();
  });
  await clickText(win, '.text-format-bar .format-palette-color .format-swatch-custom');
  const hex = await win.waitFor(() => {
    const field = document.querySelector('.text-format-bar [aria-label="Cor personalizada · Fonte"] input[aria-label="HEX"]');
    return field && document.activeElement === field;
  });
  assert.equal(hex, true);
  await win.keys(['Control', 'a'], '#123456', Keys.Enter, Keys.Escape);
  const board = await win.fileWhen('board.md', (t) => t.includes('color:#123456'));
  assert.match(board, /um <span style="color:#123456">dois<\/span> três/);
});
