// A page code made and read in the real window, its module workers loaded from the page's own scheme.
import assert from 'node:assert/strict';
import { useWindow, Keys } from './window.mjs';

const w = useWindow();

w.test('the root page shared by code, the code copied and imported back, lands as a sub-page with its folder card', async (win) => {
  await win.exportEntry('Compartilhar página por código');
  await win.waitFor(() => document.querySelector('[role="dialog"] textarea')?.value.startsWith('vusk:pagina:'));
  await win.clickText('[role="dialog"] button', 'Copiar código');
  await win.keys(Keys.Escape);
  await win.waitFor(() => !document.querySelector('[role="dialog"]'));
  await win.exportEntry('Importar página por código');
  await win.waitFor(() => document.activeElement?.closest('[role="dialog"]'));
  await win.keys(['Control', 'v']);
  await win.waitFor(() => document.querySelector('[role="dialog"] textarea')?.value.startsWith('vusk:pagina:'));
  await win.clickText('[role="dialog"] .modal-foot button, [role="dialog"] button', 'Importar');
  const page = await win.fileWhen('meu-canvas/board.md', () => true);
  assert.match(page ?? '', /^title: Meu canvas$/m);
  // The parent is saved a moment after the new page.
  assert.match(await win.fileWhen('board.md', (text) => text.includes('ref=meu-canvas')), /ref=meu-canvas/);
});
