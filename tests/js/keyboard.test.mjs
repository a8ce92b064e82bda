import { test } from 'node:test';
import assert from 'node:assert/strict';
import { commandActions, commandForKey, registerCoreCommands, toolForKey } from '../../ui/js/main.js';
import { registerBuiltins } from '../../ui/js/cards/builtins.js';
import { coreRegistration, registry, toolsByOrder } from '../../ui/js/core/registry.js';
import { matchKeys } from '../../ui/js/core/util.js';

const core = coreRegistration();
registerBuiltins(core);
registerCoreCommands(core);

const key = (k, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
const ctrl = { ctrlKey: true };

test('chords match only with exactly the written modifiers', () => {
  const cases = [
    ['Ctrl+Z', key('z', ctrl), true],
    ['Ctrl+Z', key('Z', { ctrlKey: true, shiftKey: true }), false],
    ['Ctrl+Shift+Z', key('Z', { ctrlKey: true, shiftKey: true }), true],
    ['Ctrl+Y', key('y', { metaKey: true }), true],
    ['Cmd+Y', key('y', ctrl), true],
    ['Mod+Alt+K', key('k', { ctrlKey: true, altKey: true }), true],
    ['Ctrl+=', key('=', ctrl), true],
    ['Ctrl++', key('+', ctrl), true],
    ['Ctrl+,', key(',', ctrl), true],
    ['Escape', key('Escape'), true],
    ['Escape', key('Escape', { altKey: true }), false],
    ['F2', key('f2'), true],
    ['Shift+ArrowLeft', key('ArrowLeft', { shiftKey: true }), true],
    ['ArrowLeft', key('ArrowLeft', { shiftKey: true }), false],
  ];
  for (const [chord, event, expected] of cases) assert.equal(matchKeys(event, chord), expected, chord);
});

test('the keyboard table sends each shortcut to its command', () => {
  const cases = [
    [key('z', ctrl), 'undo'],
    [key('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [key('y', ctrl), 'redo'],
    [key('d', ctrl), 'duplicate'],
    [key('Enter', ctrl), 'task-next'],
    [key('a', ctrl), 'select-all'],
    [key('Delete'), 'delete'],
    [key('Backspace'), 'delete'],
    [key('k', ctrl), 'search'],
    [key('f', ctrl), 'search'],
    [key('t', ctrl), 'tab-picker'],
    [key('w', ctrl), 'tab-close'],
    [key('PageUp', ctrl), 'tab-prev'],
    [key('Tab', { ctrlKey: true, shiftKey: true }), 'tab-prev'],
    [key('PageDown', ctrl), 'tab-next'],
    [key('Tab', ctrl), 'tab-next'],
    [key(',', ctrl), 'settings'],
    [key('=', ctrl), 'zoom-in'],
    [key('-', ctrl), 'zoom-out'],
    [key('0', ctrl), 'zoom-reset'],
    [key('1', ctrl), 'zoom-fit'],
    [key('Escape'), 'escape'],
    [key('Enter'), 'edit'],
    [key('F2'), 'edit'],
    [key('r', ctrl), 'reload'],
    [key('F5'), 'reload'],
    [key('ArrowLeft'), 'nudge-left'],
    [key('ArrowDown', { shiftKey: true }), 'nudge-down-big'],
  ];
  for (const [event, id] of cases) assert.equal(commandForKey(event)?.id, id, `${JSON.stringify(event)}`);
  assert.equal(commandForKey(key('q', ctrl)), null);
});

test('commands run their page action, nudges scaled by the grid step', () => {
  const calls = [];
  Object.assign(commandActions, {
    undo: () => calls.push(['undo']),
    zoomBy: (f) => calls.push(['zoom', f]),
    nudgeSelection: (dx, dy) => calls.push(['nudge', dx, dy]),
    insertTaskAfter: (id) => calls.push(['task', id]),
  });
  try {
    commandForKey(key('z', ctrl)).run(key('z', ctrl));
    commandForKey(key('-', ctrl)).run(key('-', ctrl));
    commandForKey(key('ArrowRight')).run(key('ArrowRight'));
    commandForKey(key('ArrowUp', { shiftKey: true })).run(key('ArrowUp', { shiftKey: true }));
    const inCard = { closest: () => ({ dataset: { id: 'card-7' } }) };
    commandForKey(key('Enter', ctrl)).run({ ...key('Enter', ctrl), target: inCard });
    commandForKey(key('Enter', ctrl)).run({ ...key('Enter', ctrl), target: inCard, repeat: true });
  } finally {
    for (const name of ['undo', 'zoomBy', 'nudgeSelection', 'insertTaskAfter']) delete commandActions[name];
  }
  assert.deepEqual(calls, [['undo'], ['zoom', 1 / 1.2], ['nudge', 12, 0], ['nudge', 0, -48], ['task', 'card-7']]);
});

test('a bare letter picks its tool whatever the case, a shifted one does nothing', () => {
  assert.equal(toolForKey(key('N'))?.id, 'note', 'Caps Lock on');
  assert.equal(toolForKey(key('n'))?.id, 'note');
  assert.equal(toolForKey(key('N', { shiftKey: true })), null);
  assert.equal(toolForKey(key('x')), null);
});

test('the built-in tools keep their table order and their places', () => {
  const ids = [...registry.tools.values()].filter((t) => t.plugin === 'core').map((t) => t.id);
  assert.deepEqual(ids.slice(0, 5), ['select', 'note', 'text', 'title', 'board']);
  const bar = toolsByOrder().filter((t) => t.plugin === 'core' && !t.menu).map((t) => t.id);
  assert.deepEqual(bar, ['select', 'note', 'text', 'title', 'board', 'image', 'bookmark', 'doc', 'frame', 'todo',
    'rating', 'tag', 'arrow', 'format-copy', 'scratchpad']);
  assert.deepEqual(registry.tools.get('board').create, { cardType: 'board', drag: false });
  assert.equal(registry.tools.get('rating').toolbarGroup, 'metadata');
});
