import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { bus } from '../../ui/js/core/bus.js';
import {
  coreRegistration, registerCardType, registerCommand, registerTool, registry, toolsByOrder,
} from '../../ui/js/core/registry.js';

test('handlers run in subscription order, once each, and a throwing one does not stop the rest', (t) => {
  const errors = mock.method(console, 'error', () => {});
  t.after(() => errors.mock.restore());
  const heard = [];
  const first = (d) => heard.push(`first:${d}`);
  const offs = [
    bus.on('order-test', first),
    bus.on('order-test', first),
    bus.on('order-test', () => { throw new Error('boom'); }),
    bus.on('order-test', (d) => heard.push(`last:${d}`)),
  ];
  bus.emit('order-test', 7);
  assert.deepEqual(heard, ['first:7', 'last:7']);
  assert.equal(errors.mock.callCount(), 1);
  assert.equal(errors.mock.calls[0].arguments[0], '[vusk] erro no handler de "order-test"');
  offs.forEach((off) => off());
  bus.emit('order-test', 8);
  assert.equal(heard.length, 2);
});

test('a delivery goes to the handlers subscribed when it started', () => {
  const heard = [];
  let late = null;
  const offLate = () => late?.();
  const offB = bus.on('snapshot-test', () => {
    heard.push('a');
    late = bus.on('snapshot-test', () => heard.push('late'));
    offC();
  });
  const offC = bus.on('snapshot-test', () => heard.push('c'));
  bus.emit('snapshot-test');
  assert.deepEqual(heard, ['a', 'c'], 'added one waits for the next emit; removed one still hears this one');
  bus.emit('snapshot-test');
  assert.deepEqual(heard, ['a', 'c', 'a', 'late']);
  offB();
  offLate();
});

test('registering lays the definition over the defaults and announces it', () => {
  const changes = [];
  const off = bus.on('registry:changed', (c) => changes.push(c));
  const mount = () => ({});
  registerCardType({ type: 'reg-card', mount, size: { w: 10, h: 20 } });
  registerTool({ id: 'reg-tool' });
  off();
  assert.deepEqual(changes, [{ kind: 'card', id: 'reg-card' }, { kind: 'tool', id: 'reg-tool' }]);
  const card = registry.cardTypes.get('reg-card');
  assert.deepEqual(
    { label: card.label, icon: card.icon, size: card.size, minSize: card.minSize, resizable: card.resizable },
    { label: 'reg-card', icon: 'note', size: { w: 10, h: 20 }, minSize: { w: 72, h: 48 }, resizable: true });
  const tool = registry.tools.get('reg-tool');
  assert.deepEqual({ label: tool.label, icon: tool.icon, order: tool.order }, { label: 'reg-tool', icon: 'note', order: 100 });
});

test('incomplete definitions are refused with their sentence', () => {
  const cases = [
    [() => registerCardType({ type: 'x' }), 'registerCardType: precisa de { type, mount }'],
    [() => registerCardType({ mount() {} }), 'registerCardType: precisa de { type, mount }'],
    [() => registerTool({ label: 'x' }), 'registerTool: precisa de { id }'],
    [() => registerCommand({ id: 'x' }), 'registerCommand: precisa de { id, run }'],
    [() => registerCommand({ run() {} }), 'registerCommand: precisa de { id, run }'],
  ];
  for (const [call, message] of cases) assert.throws(call, { message });
});

test('registering an existing id again replaces it in its original place', () => {
  registerCommand({ id: 'again-a', keys: ['Ctrl+Q'], run() {} });
  registerCommand({ id: 'again-b', run() {} });
  const run = () => 'new';
  registerCommand({ id: 'again-a', keys: ['Ctrl+J'], run });
  const ids = [...registry.commands.keys()];
  assert.ok(ids.indexOf('again-a') < ids.indexOf('again-b'));
  assert.deepEqual(registry.commands.get('again-a').keys, ['Ctrl+J']);
  assert.equal(registry.commands.get('again-a').run, run);
});

test('built-in registrations are stamped core and the tool bar sorts by order', () => {
  const core = coreRegistration();
  core.registerTool({ id: 'late-tool', order: 0.5, plugin: 'other' });
  core.registerCardType({ type: 'core-card', mount() {} });
  assert.equal(registry.tools.get('late-tool').plugin, 'core');
  assert.equal(registry.cardTypes.get('core-card').plugin, 'core');
  const orders = toolsByOrder().map((tool) => tool.order);
  assert.deepEqual(orders, [...orders].sort((a, b) => a - b));
});
