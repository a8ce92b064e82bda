import { test } from 'node:test';
import assert from 'node:assert/strict';
import { registerBuiltins } from '../../ui/js/cards/builtins.js';
import { loader, mountLater, titleLevel, textAlign, supportsTextAlign } from '../../ui/js/cards/kinds.js';
import { tagEntries } from '../../ui/js/cards/metadata.js';
import { responsiveCardSize } from '../../ui/js/core/card-size.js';
import { registerCardType, registry } from '../../ui/js/core/registry.js';

test('the built-in kinds and tools register in their fixed orders', () => {
  const recorded = [];
  registerBuiltins({
    registerCardType: (d) => recorded.push(['kind', d.type, d.label, d.icon, d.size && `${d.size.w}x${d.size.h}`,
      d.minSize && `${d.minSize.w}x${d.minSize.h}`]),
    registerTool: (d) => recorded.push(['tool', d.id, d.key ?? '', d.order]),
  });
  assert.deepEqual(recorded.slice(0, 28).map((r) => r[1]), ['note', 'text', 'title', 'todo', 'quote', 'hex-color',
    'rating', 'tag', 'code', 'alarm', 'board', 'doc', 'image', 'image-frame', 'banner', 'frame', 'link', 'bookmark',
    'button-mark', 'rectangle', 'divider', 'draw', 'line', 'synced', 'table', 'database', 'database-query', 'audio']);
  assert.equal(recorded.length, 55);
  assert.deepEqual(recorded[0], ['kind', 'note', 'Nota', 'note', '288x192', '96x72']);
  assert.deepEqual(recorded.find((r) => r[1] === 'line'), ['kind', 'line', 'Linha', 'line', undefined, undefined]);
  assert.deepEqual(recorded.find((r) => r[1] === 'doc').slice(2), ['Tópicos', 'doc', '790x920', '188x108']);
  assert.deepEqual(recorded[28], ['tool', 'select', 'v', 0]);
  assert.deepEqual(recorded.at(-1), ['tool', 'table', '', 110]);
});

test('tools drawn with another kind\'s icon', () => {
  const tools = new Map();
  registerBuiltins({ registerCardType: () => {}, registerTool: (d) => tools.set(d.id, d) });
  assert.deepEqual(['image-frame', 'hex-color', 'database-query'].map((id) => tools.get(id).icon), ['image', 'rectangle', 'link']);
});

test('a bare definition gets the registry defaults', () => {
  registerCardType({ type: 'bare-kind', mount: () => ({}) });
  const def = registry.cardTypes.get('bare-kind');
  assert.deepEqual([def.label, def.icon, def.size, def.minSize, def.resizable],
    ['bare-kind', 'note', { w: 288, h: 192 }, { w: 72, h: 48 }, true]);
});

test('responsive preset sizes', () => {
  const preset = { w: 1000, h: 500 };
  const min = { w: 100, h: 100 };
  const cases = [
    [{ width: 1750, height: 1040 }, { w: 1000, h: 500 }],
    [{ width: 875, height: 2000 }, { w: 500, h: 250 }],
    [{ width: 700, height: 400 }, { w: 480, h: 240 }],
    [{ width: 5120, height: 2720 }, { w: 1280, h: 640 }],
    [{ width: 1750, height: 1040 }, { w: 1666, h: 1008 }, { w: 3000, h: 3000 }],
  ];
  for (const [viewport, expected, p = preset] of cases) assert.deepEqual(responsiveCardSize(p, viewport, min), expected);
  assert.deepEqual(responsiveCardSize(preset, { width: 100, height: 50 }, { w: 300, h: 200 }), { w: 300, h: 200 });
});

test('tag entries and text typography', () => {
  assert.deepEqual(tagEntries('#a\r\n  @b \n#\nplain\n'), ['#a', '@b']);
  assert.equal(titleLevel({ type: 'title', props: { level: 'h4' } }), 'h2');
  assert.equal(textAlign({ type: 'text', props: {} }), 'center');
  assert.equal(textAlign({ type: 'note', props: {} }), 'left');
  assert.equal(textAlign({ type: 'note', props: { align: 'right' } }), 'right');
  assert.equal(supportsTextAlign({ type: 'todo' }), false);
});

test('a kind whose view loads later mounts the latest view once it arrives, and none for a removed card', async () => {
  const host = () => ({ children: ['old'], textContent: '', busy: false, replaceChildren() { this.children = []; },
    setAttribute(name, value) { if (name === 'aria-busy') this.busy = value === 'true'; },
    removeAttribute(name) { if (name === 'aria-busy') this.busy = false; } });
  let arrive;
  const arrived = new Promise((resolve) => { arrive = resolve; });
  const mounted = [];
  const view = (h, card) => {
    mounted.push([h, card.id]);
    return { update: () => `updated ${card.id}`, destroy: () => mounted.push(['destroyed', card.id]) };
  };
  const mount = mountLater(() => arrived, (module) => module.view);

  const shown = host();
  const first = mount(shown, { id: 'a' });
  assert.equal(first.update, undefined, 'nothing to forward to before the module arrives');
  assert.equal(shown.busy, true, 'a host waiting for its view says it is busy');
  const again = host();
  mount(again, { id: 'stale' });
  const latest = mount(again, { id: 'b' });
  const removed = host();
  mount(removed, { id: 'gone' }).destroy();
  arrive({ view });
  await arrived;
  await null;
  assert.deepEqual(mounted.map(([h, id]) => [h === shown ? 'shown' : h === again ? 'again' : 'other', id]),
    [['shown', 'a'], ['again', 'b']]);
  assert.deepEqual(shown.children, [], 'the empty body is cleared for the view');
  assert.deepEqual([shown.busy, again.busy, removed.busy], [false, false, false]);
  assert.equal(first.update(), 'updated a');
  latest.destroy();
  assert.deepEqual(mounted.at(-1), ['destroyed', 'b']);
  // Once loaded, a mount is the view's own, at once.
  const now = host();
  assert.equal(mount(now, { id: 'c' }).update(), 'updated c');

  // A module loaded ahead (after the first paint) mounts its first view at once too, and loads only once.
  let imports = 0;
  const ahead = loader(async () => {
    imports += 1;
    return { view };
  });
  await Promise.all([ahead(), ahead()]);
  assert.equal(mountLater(ahead, (module) => module.view)(host(), { id: 'd' }).update(), 'updated d');
  assert.equal(imports, 1);

  const broken = mountLater(() => Promise.reject(new Error('sem rede')), (module) => module.view);
  const failing = host();
  broken(failing, { id: 'x', type: 'database' });
  await new Promise((resolve) => setTimeout(resolve));
  assert.equal(failing.textContent, 'Erro ao exibir card (database): sem rede');
});
