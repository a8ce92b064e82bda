import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isPluginFolderId, parseManifest, loadPlugins, pluginState, MANIFEST_ERRORS } from '../../ui/js/core/plugins.js';

test('folder ids', () => {
  for (const [name, ok] of [['a', true], ['a'.repeat(48), true], ['a'.repeat(49), false], ['Abc', false],
    ['-a', false], ['my-clock2', true], ['a_b', false], ['', false]]) assert.equal(isPluginFolderId(name), ok, name);
});

test('manifest rules', () => {
  const base = { schema: 1, name: 'Meu relógio', template: 'clock' };
  const cases = [
    [base, null],
    [{ ...base, icon: 'x' }, MANIFEST_ERRORS.invalid],
    [{ ...base, schema: 2 }, MANIFEST_ERRORS.invalid],
    [{ ...base, text: 'hi' }, MANIFEST_ERRORS.invalid],
    [{ ...base, name: '   ' }, MANIFEST_ERRORS.invalid],
    [{ schema: 1, name: 'L', template: 'label' }, MANIFEST_ERRORS.invalid],
    [{ schema: 1, name: 'L', template: 'label', text: '<b>x</b>' }, null],
    [[base], MANIFEST_ERRORS.invalid],
  ];
  for (const [manifest, error] of cases) {
    const run = () => parseManifest(JSON.stringify(manifest));
    if (error) assert.throws(run, { message: error }, JSON.stringify(manifest));
    else assert.doesNotThrow(run);
  }
  assert.throws(() => parseManifest('{nope'), { message: MANIFEST_ERRORS.json });
  const exact = JSON.stringify({ ...base, description: '' });
  const padded = exact.slice(0, -1) + ' '.repeat(8192 - exact.length) + '}';
  assert.equal(new TextEncoder().encode(padded).length, 8193);
  assert.throws(() => parseManifest(padded), { message: MANIFEST_ERRORS.bytes });
  const fits = exact.slice(0, -1) + ' '.repeat(8191 - exact.length) + '}';
  assert.equal(new TextEncoder().encode(fits).length, 8192);
  assert.doesNotThrow(() => parseManifest(fits));
});

function fakeApi(files, folders) {
  return {
    list: async () => folders.map((name) => ({ name, is_dir: true, size: 0, mtime: 0 })),
    stat: async (path) => (path in files ? { is_dir: false, size: new TextEncoder().encode(files[path]).length, mtime: 0 } : null),
    readText: async (path) => files[path],
  };
}

test('loading registers enabled extensions and records the rest', async () => {
  const files = {
    'plugins/clock/plugin.json': JSON.stringify({ schema: 1, name: 'Hora', template: 'clock' }),
    'plugins/off/plugin.json': JSON.stringify({ schema: 1, name: 'Off', template: 'clock', enabled: false }),
    'plugins/bad/plugin.json': '{',
    'plugins/old/plugin.js': 'export {}',
    'plugins/note/plugin.json': JSON.stringify({ schema: 1, name: 'Aviso', template: 'label', text: '<b>oi</b>' }),
  };
  const registered = [];
  const records = await loadPlugins({
    api: fakeApi(files, ['clock', 'off', 'bad', 'old', 'empty', 'Upper', 'note']),
    currentRoot: () => '/ws',
    register: { registerCardType: (d) => registered.push(d.type), registerTool: (d) => registered.push(`tool:${d.id}`) },
  });
  assert.deepEqual(records.map((r) => [r.id, r.status, r.error ?? '']), [
    ['clock', 'ok', ''], ['off', 'disabled', ''], ['bad', 'error', 'JSON inválido.'], ['old', 'legacy', ''],
    ['note', 'ok', ''],
  ]);
  assert.deepEqual(registered, ['extension-clock', 'tool:extension-clock', 'extension-note', 'tool:extension-note']);
  assert.equal(pluginState.list, records);
});

test('a workspace switch while loading leaves no records', async () => {
  let root = '/a';
  const api = fakeApi({ 'plugins/x/plugin.json': JSON.stringify({ schema: 1, name: 'X', template: 'clock' }) }, ['x']);
  const stat = api.stat;
  api.stat = async (p) => { root = '/b'; return stat(p); };
  pluginState.list = [];
  assert.equal(await loadPlugins({ api, currentRoot: () => root, register: { registerCardType() {}, registerTool() {} } }), undefined);
  assert.deepEqual(pluginState.list, []);
});
