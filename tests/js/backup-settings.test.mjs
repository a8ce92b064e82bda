import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bus } from '../../ui/js/core/bus.js';
import {
  backupSettings, backupSummary, cloudRequest, historyTime, resultLine,
} from '../../ui/js/panels/backup-settings.js';
import { installPanelDocument } from './panel-dom.mjs';

installPanelDocument();

const settle = () => new Promise((resolve) => setImmediate(resolve));
const buttonNamed = (panel, name) => panel.all().find((el) => el.tagName === 'BUTTON' && el.textContent === name);
const inputs = (panel) => panel.all().filter((el) => el.tagName === 'INPUT');
const statusOf = (panel) => panel.all().find((el) => el.attributes.role === 'status').textContent;

function setup({ destinations = [], history = [], run, restore, ws = { saveState: 'saved', dirty: false } } = {}) {
  const calls = [];
  const profile = { destinations, history };
  const api = {
    backupSettings: async () => { calls.push('backupSettings'); return profile; },
    backupAddDestination: async () => { calls.push('backupAddDestination'); return profile; },
    backupRemoveDestination: async (path) => { calls.push(`remove ${path}`); return profile; },
    backupRun: async (local, cloud) => {
      calls.push(`run ${local} ${cloud ? cloud.url : null}`);
      return run ? run() : [];
    },
    backupRestore: async (cloud) => { calls.push(`restore ${cloud ? cloud.url : null}`); return restore ?? null; },
  };
  const flushes = { flush: async () => { calls.push('flush'); }, ws };
  const opened = [];
  const made = backupSettings((path) => opened.push(path), { api, flushes, desktop: true });
  return { ...made, calls, opened };
}

test('backup actions: native calls and the status they leave', async () => {
  let finishRun = () => {};
  const cases = [
    {
      name: 'no destinations: backup disabled, R2 still sends',
      setup: {},
      act: async (p) => {
        assert.equal(buttonNamed(p.panel, 'Fazer backup agora').disabled, true);
        const [url, password] = inputs(p.panel);
        url.value = ' https://r2/objeto ';
        password.value = 'doze-caracte';
        await buttonNamed(p.panel, 'Enviar para R2').click();
        assert.equal(url.value, '');
        assert.equal(password.value, '');
      },
      calls: ['backupSettings', 'flush', 'run false https://r2/objeto', 'backupSettings'],
      status: '0 de 0 destinos concluídos.',
    },
    {
      name: 'an unsaved page stops before any native call',
      setup: { destinations: ['/d'], ws: { saveState: 'error', dirty: true } },
      act: (p) => buttonNamed(p.panel, 'Fazer backup agora').click(),
      calls: ['backupSettings', 'flush'],
      status: 'Salve o workspace antes do backup.',
    },
    {
      name: 'eleven code points are refused even when they are twelve UTF-16 units; fields keep their text',
      setup: {},
      act: async (p) => {
        const [url, password] = inputs(p.panel);
        url.value = 'https://r2/x';
        password.value = 'senha-1234😀';
        await buttonNamed(p.panel, 'Enviar para R2').click();
        assert.equal(password.value, 'senha-1234😀');
        assert.equal(url.value, 'https://r2/x');
      },
      calls: ['backupSettings'],
      status: 'Informe a URL assinada e uma senha com pelo menos 12 caracteres.',
    },
    {
      name: 'two destinations, one failed',
      setup: { destinations: ['/a', '/b'], run: () => [{ destination: '/a', path: '/a/x.zip' },
        { destination: '/b', error: 'Disco cheio.' }] },
      act: (p) => buttonNamed(p.panel, 'Fazer backup agora').click(),
      calls: ['backupSettings', 'flush', 'run true null', 'backupSettings'],
      status: '1 de 2 destinos concluídos. /b — Disco cheio.',
    },
    {
      name: 'a cancelled restore',
      setup: {},
      act: (p) => buttonNamed(p.panel, 'Restaurar backup ZIP').click(),
      calls: ['backupSettings', 'restore null'],
      status: 'Restauração cancelada.',
    },
    {
      name: 'a restore into a folder offers to open it',
      setup: { restore: '/restaurado' },
      act: async (p) => {
        await buttonNamed(p.panel, 'Restaurar backup ZIP').click();
        await buttonNamed(p.panel, 'Abrir workspace restaurado').click();
        assert.deepEqual(p.opened, ['/restaurado']);
      },
      calls: ['backupSettings', 'restore null'],
      status: 'Workspace restaurado.',
    },
    {
      name: 'a second click while busy does nothing',
      // The backup ends only when the test lets it, however slow the machine.
      setup: { destinations: ['/a'], run: () => new Promise((resolve) => { finishRun = () => resolve([]); }) },
      act: async (p) => {
        const first = buttonNamed(p.panel, 'Fazer backup agora').click();
        await settle();
        await buttonNamed(p.panel, 'Restaurar backup ZIP').click();
        assert.equal(p.panel.getAttribute('aria-busy'), 'true');
        finishRun();
        await first;
        await new Promise((resolve) => setTimeout(resolve, 40));
      },
      calls: ['backupSettings', 'flush', 'run true null', 'backupSettings'],
      status: '0 de 0 destinos concluídos.',
    },
  ];
  for (const c of cases) {
    const p = setup(c.setup);
    p.open();
    await settle();
    p.open();
    await c.act(p);
    await settle();
    assert.deepEqual(p.calls, c.calls, c.name);
    assert.equal(statusOf(p.panel), c.status, c.name);
  }
});

test('backup:transfer brackets a run that rejects, and the dot hides again', async () => {
  const seen = [];
  const off = bus.on('backup:transfer', (on) => seen.push(on));
  const p = setup({ destinations: ['/a'], run: () => Promise.reject(new Error('Já há um backup ou restauração em andamento.')) });
  p.open();
  await settle();
  await buttonNamed(p.panel, 'Fazer backup agora').click();
  off?.();
  assert.deepEqual(seen, [true, false]);
  assert.equal(statusOf(p.panel), 'Já há um backup ou restauração em andamento.');
  assert.equal(p.panel.all().find((el) => el.className === 'dot').hidden, true);
  assert.equal(buttonNamed(p.panel, 'Fazer backup agora').disabled, false);
});

test('history lines: error, path, nothing; a date out of range shows nothing', () => {
  const cases = [
    [{ destination: '/a', error: 'Falhou.' }, '/a — Falhou.'],
    [{ destination: '/a', path: '/a/b.zip' }, '/a — /a/b.zip'],
    [{ destination: '/a', path: null, error: null }, '/a — '],
  ];
  for (const [result, want] of cases) assert.equal(resultLine(result), want);
  assert.match(historyTime(1700000000), /^\d\d\/\d\d\/\d{4},? \d\d:\d\d$/);
  assert.equal(historyTime(2 ** 62), '');
  assert.equal(backupSummary([{ destination: '/a', error: 'x' }, { destination: '/b', error: 'y' }]),
    '0 de 2 destinos concluídos. /a — x · /b — y');
  const url = { value: '  ' };
  const password = { value: 'uma senha bem longa' };
  assert.throws(() => cloudRequest(url, password), /Informe a URL assinada/);
  assert.equal(password.value, 'uma senha bem longa');
});

test('without the desktop shell the panel only says where it is available', () => {
  const made = backupSettings(() => {}, { desktop: false });
  assert.equal(made.panel.textContent, 'Backup e restauraçãoDisponível no Brask Loft desktop.');
  made.open();
});
