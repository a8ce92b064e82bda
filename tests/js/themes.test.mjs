import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyStyle, customStyles, selectedStyle, styleCatalog } from '../../ui/js/core/themes.js';

const entry = (id, extra = {}) => ({ id, name: `Estilo ${id}`, base: 'dark', palette: {}, ...extra });
const json = (list) => JSON.stringify(list);

test('custom styles: unreadable settings give none, 24 places counted before judging, fields cleaned', () => {
  const thirty = Array.from({ length: 30 }, (_, i) => entry(`style-n${i}`));
  const cases = [
    [undefined, 0], [42, 0], ['{nope', 0], ['{"a":1}', 0], [' '.repeat(24001), 0],
    [json(thirty), 24],
    [json([entry('style-Caps'), ...thirty.slice(0, 25)]), 23],
    [json([entry('style-a'), entry('style-a'), entry('style-b', { base: 'auto' }), entry('style-c', { name: '  ' })]), 1],
    [json([entry('style-' + 'x'.repeat(33)), entry('estilo-a'), entry('style-ok')]), 1],
  ];
  for (const [raw, count] of cases) assert.equal(customStyles(raw).length, count, String(raw).slice(0, 40));
  const [style] = customStyles(json([entry('style-p', {
    name: `  ${'N'.repeat(60)} `, palette: { bg: '#ABCDEF', text: '#abc', topbar: '#000000', danger: '#ff0000', card: 7 },
  })]));
  assert.deepEqual(style, { id: 'style-p', name: 'N'.repeat(48), base: 'dark', palette: { bg: '#abcdef' } });
});

test('the catalogue is the five built-ins then the custom ones; an unknown theme selects auto', () => {
  const settings = { theme: 'style-gone', customThemes: json([entry('style-mine')]) };
  assert.deepEqual(styleCatalog(settings).map((s) => s.id), ['auto', 'dark', 'light', 'brask-forge', 'gruvbox-dark', 'style-mine']);
  assert.equal(selectedStyle(settings).id, 'auto');
  assert.equal(selectedStyle({ ...settings, theme: 'style-mine' }).id, 'style-mine');
  assert.equal(selectedStyle({ theme: 'gruvbox-dark' }).id, 'gruvbox-dark');
});

function fakeElement() {
  const vars = new Map();
  return {
    dataset: {}, vars,
    style: { setProperty: (k, v) => vars.set(k, v), removeProperty: (k) => vars.delete(k) },
  };
}

test('applyStyle sets base, palette and derived variables, and the next style starts clean', () => {
  const el = fakeElement();
  const catalog = styleCatalog({});
  const byId = (id) => catalog.find((s) => s.id === id);
  applyStyle(el, byId('brask-forge'), false);
  assert.equal(el.dataset.theme, 'dark');
  assert.equal(el.dataset.style, 'brask-forge');
  // The explicit top bar and active-tool colours come last and win over the derived ones.
  assert.deepEqual([el.vars.get('--topbar'), el.vars.get('--sel-bg'), el.vars.get('--sel-fg')], ['#01143e', '#ff5a24', '#1e120c']);
  assert.equal(el.vars.get('--c-red'), '#f2766b');
  assert.equal(el.vars.get('--danger'), 'color-mix(in srgb, var(--c-red) 74%, var(--text))');
  applyStyle(el, byId('dark'), true);
  assert.equal(el.dataset.theme, 'dark');
  assert.equal(el.dataset.style, undefined);
  assert.equal(el.vars.size, 0);
  applyStyle(el, byId('auto'), true);
  assert.equal(el.dataset.theme, 'light');
  applyStyle(el, byId('auto'), false);
  assert.equal(el.dataset.theme, 'dark');
  // A light style that sets the background mixes the top bar from it and the text, not toward black.
  applyStyle(el, { id: 'style-l', base: 'light', palette: { bg: '#eeeeee' } });
  assert.equal(el.vars.get('--topbar'), 'color-mix(in srgb, var(--bg) 88%, var(--text))');
  assert.equal(el.vars.get('--panel-edge'), 'color-mix(in srgb, var(--panel) 88%, var(--text))');
  // Text on the accent stays readable: white on a deep accent, dark on a pale one.
  for (const [accent, text] of [['#1d4fb8', '#ffffff'], ['#ffa383', '#0b1220'], ['#8ab4ff', '#0b1220']]) {
    applyStyle(el, { id: 'style-a', base: 'dark', palette: { accent } });
    assert.equal(el.vars.get('--on-accent'), text, accent);
  }
});
