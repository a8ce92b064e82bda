// Settings chosen in the real window are kept when the program starts again.
import assert from 'node:assert/strict';
import { useWindow } from './window.mjs';

const w = useWindow();

w.test('a colour style and the interface language switched in the settings are both kept over a restart', async (win) => {
  const button = await win.rect('#settings-button');
  await win.click(button.cx, button.cy);
  const nav = '.modal-box.settings .settings-nav-item';
  await win.clickText(nav, 'Aparência');
  await win.clickText('.style-tile', 'Forja Brask');
  await win.waitFor(() => document.querySelector('.style-tile[data-style-id="brask-forge"]')?.getAttribute('aria-pressed') === 'true');
  await win.clickText(nav, 'Idiomas e ortografia');
  // A closed list takes the typed letter as a choice; the page reloads in the new language.
  await win.script(() => document.querySelector('select[aria-label="Idioma da interface"]').focus());
  await win.keys('E');
  await win.waitFor(() => document.documentElement.lang === 'en-US' && document.documentElement.dataset.booted === 'true');

  const again = await w.restart();
  const look = () => again.script(() => ({
    lang: document.documentElement.lang,
    theme: document.documentElement.dataset.theme,
    select: document.querySelector('#toolbar button').title,
  }));
  assert.deepEqual(await look(), { lang: 'en-US', theme: 'dark', select: 'Select (V)' });
  assert.match(await again.readFile('workspace.md'), /^theme: brask-forge$/m);
});
