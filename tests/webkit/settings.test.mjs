// Settings chosen in the real window are kept when the program starts again.
import assert from 'node:assert/strict';
import { useWindow } from './window.mjs';

const w = useWindow();

// The centre of the first element matching `css` whose text is `text`.
const centreOf = (win, css, text) => win.waitFor((selector, label) => {
  const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === label);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}, { args: [css, text] });

w.test('a colour style and the interface language switched in the settings are both kept over a restart', async (win) => {
  const button = await win.rect('#settings-button');
  await win.click(button.cx, button.cy);
  const nav = '.modal-box.settings .settings-nav-item';
  const appearance = await centreOf(win, nav, 'Aparência');
  await win.click(appearance.x, appearance.y);
  const tile = await centreOf(win, '.style-tile', 'Forja Brask');
  await win.click(tile.x, tile.y);
  await win.waitFor(() => document.querySelector('.style-tile[data-style-id="brask-forge"]')?.getAttribute('aria-pressed') === 'true');
  const languages = await centreOf(win, nav, 'Idiomas e ortografia');
  await win.click(languages.x, languages.y);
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
