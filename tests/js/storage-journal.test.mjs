import './memory-storage.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { api, browserApi } from '../../ui/js/core/api.js';
import {
  assertStorageReady, isRecoveryRequired, recoverStorage, storageTransaction,
} from '../../ui/js/core/storage-journal.js';

const FOLDER = '.vusk/transactions';
const quiet = () => {};

// Each case gets a fresh in-memory disk behind the shared bridge object, and a switch that makes the call
// after the first `limit` ones fail (the rest go through), or that call and all later ones never answer.
function freshDisk(files = {}) {
  const disk = browserApi({ getItem: () => null, setItem() {} });
  const calls = { count: 0, limit: Infinity, mode: 'fail', inFlight: 0, maxInFlight: 0 };
  for (const [name, method] of Object.entries(disk)) {
    if (typeof method !== 'function') continue;
    api[name] = async (...args) => {
      calls.count += 1;
      if (calls.count > calls.limit && calls.mode === 'stop') {
        calls.onStop?.();
        return new Promise(() => {});
      }
      if (calls.count === calls.limit + 1) throw new Error(`falha injetada em ${name}`);
      calls.inFlight += 1;
      calls.maxInFlight = Math.max(calls.maxInFlight, calls.inFlight);
      try {
        await new Promise((resolve) => setImmediate(resolve));
        return await method(...args);
      } finally {
        calls.inFlight -= 1;
      }
    };
  }
  return { disk, calls, ready: Promise.all(Object.entries(files).map(([p, t]) => disk.writeText(p, t))) };
}

const PATHS = ['a.md', 'b.md', 'c.md', 'd/c.md', 'e.md', 'f.md', 'g.bin', 'h.md', 'i.md'];

async function snapshot(disk) {
  const out = {};
  for (const path of PATHS) if ((await disk.stat(path))?.is_dir === false) out[path] = await disk.readB64(path);
  return out;
}

async function journalEntries(disk) {
  return (await disk.stat(FOLDER)) ? (await disk.list(FOLDER)).map((e) => e.name) : [];
}

const INITIAL = { 'a.md': 'old a', 'c.md': 'moved', 'e.md': 'removed', 'h.md': 'copied', 'd/keep.md': 'k' };

async function everyOperation(tx) {
  await tx.write('a.md', 'new a');
  await tx.create('b.md', 'created');
  await tx.rename('c.md', 'd/c.md');
  await tx.remove('e.md');
  await tx.createAll([{ path: 'f.md', text: 'f' }, { path: 'g.bin', data: 'AAEC' }]);
  await tx.copy('h.md', 'i.md');
  return 'done';
}

test('a transaction interrupted at any call leaves the state before or after it once recovered', async () => {
  const reference = freshDisk(INITIAL);
  await reference.ready;
  const before = await snapshot(reference.disk);
  assert.equal(await storageTransaction(everyOperation, { log: quiet }), 'done');
  const after = await snapshot(reference.disk);
  assert.deepEqual(await journalEntries(reference.disk), []);
  const total = reference.calls.count;
  for (const mode of ['stop', 'fail']) {
    for (let limit = 0; limit < total; limit += 1) {
      const { disk, calls, ready } = freshDisk(INITIAL);
      await ready;
      calls.count = 0;
      calls.limit = limit;
      calls.mode = mode;
      const stopped = new Promise((resolve) => { calls.onStop = () => resolve('pending'); });
      const outcome = storageTransaction(everyOperation, { log: quiet }).then(() => 'resolved', () => 'rejected');
      const settled = await Promise.race([outcome, stopped]);
      // A stop lets the calls already under way finish; nothing of the stopped page runs after them.
      while (calls.inFlight) await new Promise((r) => setImmediate(r));
      calls.limit = Infinity;
      await recoverStorage();
      const state = await snapshot(disk);
      const label = `${mode} after ${limit} calls (${settled})`;
      assert.ok([JSON.stringify(before), JSON.stringify(after)].includes(JSON.stringify(state)), label);
      if (settled === 'rejected') assert.deepEqual(state, before, label);
      assert.deepEqual(await journalEntries(disk), [], label);
      assert.equal(isRecoveryRequired(), false);
    }
  }
});

test('a failing caller leaves the journal empty and gets its own error back', async () => {
  const { disk, ready } = freshDisk({ 'a.md': 'old' });
  await ready;
  await assert.rejects(storageTransaction(async () => { throw new Error('mine'); }), { message: 'mine' });
  await assert.rejects(storageTransaction(async (tx) => {
    await tx.write('a.md', 'new');
    await tx.write('missing.md', 'x');
  }), /não encontrado: missing\.md/);
  assert.equal(await disk.readText('a.md'), 'old');
  assert.deepEqual(await journalEntries(disk), []);
});

test('handle operations refuse what would overwrite or lose files', async () => {
  const { disk, ready } = freshDisk({ 'a.md': 'a', 'b.md': 'b' });
  await ready;
  const cases = [
    [(tx) => tx.create('a.md', 'x'), 'O arquivo já existe: a.md'],
    [(tx) => tx.copy('b.md', 'a.md'), 'O arquivo já existe: a.md'],
    [(tx) => tx.rename('a.md', 'b.md'), 'Não foi possível mover: a.md'],
    [(tx) => tx.rename('zz.md', 'y.md'), 'Não foi possível mover: zz.md'],
    [(tx) => tx.createAll([{ path: 'N.md', text: '1' }, { path: 'n.md', text: '2' }]),
      'Não foi possível criar arquivos duplicados.'],
    [(tx) => tx.createAll([{ path: 'new.md', text: '1' }, { path: 'b.md', text: '2' }]), 'O arquivo já existe: b.md'],
  ];
  for (const [run, message] of cases) await assert.rejects(storageTransaction(run), { message });
  assert.equal(await disk.stat('N.md'), null);
  assert.equal(await disk.stat('new.md'), null);
  assert.deepEqual(await snapshot(disk), { 'a.md': 'a', 'b.md': 'b' });
});

test('createAll keeps at most eight calls in flight', async () => {
  const { disk, calls, ready } = freshDisk();
  await ready;
  const entries = Array.from({ length: 30 }, (_, i) => ({ path: `many/${i}.md`, text: String(i) }));
  await disk.mkdir('many');
  calls.maxInFlight = 0;
  await storageTransaction((tx) => tx.createAll(entries));
  assert.ok(calls.maxInFlight <= 8 && calls.maxInFlight > 1, `max in flight ${calls.maxInFlight}`);
  assert.equal(await disk.readText('many/29.md'), '29');
});

test('recovery refuses broken manifests and checks ambiguous renames', async () => {
  const cases = [
    ['not json', SyntaxError],
    ['{"version":2,"committed":false,"steps":[]}\n', { message: 'Diário de arquivos inválido: tx_aaaaaaaa.json' }],
    ['{"version":1,"committed":"no","steps":[]}\n', { message: 'Diário de arquivos inválido: tx_aaaaaaaa.json' }],
    ['{"version":1,"committed":false,"steps":[{"op":"rename","from":"x.md","to":"y.md"}]}\n',
      { message: 'Os caminhos da operação interrompida precisam ser verificados: x.md e y.md' }],
    ['{"version":1,"committed":false,"steps":[{"op":"restore","path":"x.md","index":-1}]}\n',
      { message: 'Operação desconhecida no diário de arquivos.' }],
  ];
  for (const [manifest, expected] of cases) {
    const { ready } = freshDisk({ 'x.md': 'x', 'y.md': 'y', [`${FOLDER}/tx_aaaaaaaa.json`]: manifest });
    await ready;
    await assert.rejects(recoverStorage(), expected, manifest);
  }
});

test('recovery keeps committed changes and drops backup copies nobody owns', async () => {
  const { disk, ready } = freshDisk({
    'a.md': 'new',
    [`${FOLDER}/tx_bbbbbbbb.json`]: '{"version":1,"committed":true,"steps":[{"op":"restore","path":"a.md","index":0}]}\n',
    [`${FOLDER}/tx_bbbbbbbb-0.backup`]: 'old',
    [`${FOLDER}/tx_cccccccc-0.backup`]: 'stray',
  });
  await ready;
  await recoverStorage();
  assert.equal(await disk.readText('a.md'), 'new');
  assert.deepEqual(await journalEntries(disk), []);
});

test('a failed roll-back blocks later changes until recovery runs', async () => {
  const { disk, calls, ready } = freshDisk({ 'a.md': 'old' });
  await ready;
  const failing = storageTransaction(async (tx) => {
    await tx.write('a.md', 'new');
    calls.count = 0;
    calls.limit = 0;
    throw new Error('caller');
  }, { log: quiet });
  await assert.rejects(failing, { message: 'caller' });
  calls.limit = Infinity;
  assert.equal(isRecoveryRequired(), true);
  assert.throws(assertStorageReady, { message: 'Reabra o workspace para recuperar a operação de arquivos.' });
  await assert.rejects(storageTransaction(async () => 'x'), { message: 'Reabra o workspace para recuperar a operação de arquivos.' });
  await recoverStorage();
  assert.equal(isRecoveryRequired(), false);
  assert.equal(await disk.readText('a.md'), 'old');
  assert.deepEqual(await journalEntries(disk), []);
});

test('the manifest is compact JSON with its keys in order and the trash entry when given', async () => {
  const { disk, ready } = freshDisk({ 'a.md': 'a' });
  await ready;
  let seen = null;
  await storageTransaction(async (tx) => {
    await tx.write('a.md', 'b');
    const [name] = await journalEntries(disk).then((names) => names.filter((n) => n.endsWith('.json')));
    seen = await disk.readText(`${FOLDER}/${name}`);
  }, { trash: '.trash/objetos_abcdefgh' });
  assert.equal(seen, '{"version":1,"committed":false,"steps":[{"op":"restore","path":"a.md","index":0}],"trash":".trash/objetos_abcdefgh"}\n');
});
