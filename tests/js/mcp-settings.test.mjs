import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserApi, desktopApi } from '../../ui/js/core/api.js';
import { mcpSettings } from '../../ui/js/panels/mcp-settings.js';
import { installPanelDocument } from './panel-dom.mjs';


const copied = [];
installPanelDocument();
Object.defineProperty(globalThis, 'navigator', {
  value: { clipboard: { writeText: async (text) => { copied.push(text); } } },
  configurable: true,
});

const settle = () => new Promise((resolve) => setImmediate(resolve));
const elements = (node) => node.all();
const byText = (section, tag, text) =>
  elements(section).find((el) => el.tagName === tag && el.textContent === text);

// The real bridge over a fake native side: each command answers from `answers` (a value, a function of the
// arguments, or a rejected promise) and every call is recorded.
function desktop(answers) {
  const calls = [];
  const bridge = desktopApi(async (command, args) => {
    calls.push([command, args]);
    const answer = answers[command];
    return typeof answer === 'function' ? answer(args) : answer;
  });
  return { bridge, calls };
}

function controls(section) {
  const boxes = elements(section).filter((el) => el.attributes.type === 'checkbox');
  return {
    block: boxes[0],
    edit: boxes[1],
    codex: byText(section, 'BUTTON', 'Copiar configuração Codex'),
    client: byText(section, 'BUTTON', 'Copiar configuração Claude / Gemini'),
    status: elements(section).find((el) => el.attributes.role === 'status'),
  };
}
const enabled = (c) => ['block', 'edit', 'codex', 'client'].filter((k) => !c[k].disabled);

test('in a plain browser the section only says it needs the desktop program', () => {
  const section = mcpSettings(browserApi({ getItem: () => null, setItem() {} }));
  assert.deepEqual(section.children.map((el) => [el.tagName, el.textContent]),
    [['H3', 'Integração MCP'], ['P', 'Disponível no Brask Loft desktop.']]);
});

test('the section starts busy and then follows the access it was told', async () => {
  const cases = [
    ['allowed', true, { ticked: false, enabled: ['block', 'edit', 'codex', 'client'], status: '' }],
    ['blocked', false, { ticked: true, enabled: ['block'], status: 'Acesso MCP bloqueado neste workspace.' }],
    ['unreadable', () => Promise.reject('Permissão MCP inválida. Redefina o acesso nas configurações do Brask Loft.'),
      { ticked: true, enabled: ['block'],
        status: 'Permissão MCP inválida. Redefina o acesso nas configurações do Brask Loft.' }],
    ['not a boolean', 'yes', { ticked: true, enabled: ['block'], status: 'Resposta de acesso MCP inválida.' }],
  ];
  for (const [what, answer, expected] of cases) {
    let answerNow;
    const pending = new Promise((resolve) => { answerNow = resolve; });
    const { bridge } = desktop({ mcp_workspace_access: () => pending.then(() => (typeof answer === 'function' ? answer() : answer)) });
    const section = mcpSettings(bridge);
    const c = controls(section);
    assert.equal(byText(section, 'H3', 'Integração MCP') !== undefined, true, what);
    assert.deepEqual(enabled(c), [], `${what}: busy at first`);
    answerNow();
    await settle();
    assert.deepEqual({ ticked: c.block.checked, enabled: enabled(c), status: c.status.textContent }, expected, what);
  }
});

test('ticking and unticking the box sets the opposite access and a refusal puts the box back', async () => {
  const busyLog = [];
  let refuse = null;
  const { bridge, calls } = desktop({
    mcp_workspace_access: true,
    set_mcp_workspace_access: () => {
      busyLog.push(enabled(c));
      return refuse ? Promise.reject(refuse) : null;
    },
  });
  const section = mcpSettings(bridge);
  const c = controls(section);
  await settle();

  c.block.checked = true;
  await c.block.fire('change');
  assert.deepEqual([c.block.checked, enabled(c), c.status.textContent],
    [true, ['block'], 'Acesso MCP bloqueado neste workspace.']);

  c.block.checked = false;
  await c.block.fire('change');
  assert.deepEqual([c.block.checked, enabled(c), c.status.textContent],
    [false, ['block', 'edit', 'codex', 'client'], 'Acesso MCP permitido neste workspace.']);

  refuse = 'O workspace está ocupado com outra gravação. Tente novamente.';
  c.block.checked = true;
  await c.block.fire('change');
  assert.deepEqual([c.block.checked, enabled(c), c.status.textContent],
    [false, ['block', 'edit', 'codex', 'client'], refuse]);

  assert.deepEqual(calls.filter(([name]) => name === 'set_mcp_workspace_access').map(([, args]) => args),
    [{ allowed: false }, { allowed: true }, { allowed: false }]);
  assert.deepEqual(busyLog, [[], [], []], 'every control is disabled while the change runs');
});

test('the copied configurations are exactly the client texts, with and without the edit permission', async () => {
  const config = { args: ['--workspace', '/home/ana/Documentos/Brask Loft'], command: '/opt/brask loft/brask-loft-mcp' };
  const windows = { args: ['--workspace', 'C:\\Users\\Ana\\Brask Loft'], command: 'C:\\Brask\\brask-loft-mcp.exe' };
  const cases = [
    ['codex', config, false,
      '[mcp_servers.brask_loft]\n' +
      'command = "/opt/brask loft/brask-loft-mcp"\n' +
      'args = ["--workspace","/home/ana/Documentos/Brask Loft"]\n'],
    ['codex', config, true,
      '[mcp_servers.brask_loft]\n' +
      'command = "/opt/brask loft/brask-loft-mcp"\n' +
      'args = ["--workspace","/home/ana/Documentos/Brask Loft","--write"]\n'],
    ['codex', windows, false,
      '[mcp_servers.brask_loft]\n' +
      'command = "C:\\\\Brask\\\\brask-loft-mcp.exe"\n' +
      'args = ["--workspace","C:\\\\Users\\\\Ana\\\\Brask Loft"]\n'],
    ['codex', { args: ['--workspace', '/ws/a\u007fb'], command: '/p' }, false,
      '[mcp_servers.brask_loft]\ncommand = "/p"\nargs = ["--workspace","/ws/a\\u007fb"]\n'],
    ['client', config, false,
      '{\n' +
      '  "mcpServers": {\n' +
      '    "brask_loft": {\n' +
      '      "args": [\n' +
      '        "--workspace",\n' +
      '        "/home/ana/Documentos/Brask Loft"\n' +
      '      ],\n' +
      '      "command": "/opt/brask loft/brask-loft-mcp"\n' +
      '    }\n' +
      '  }\n' +
      '}'],
    ['client', config, true,
      '{\n' +
      '  "mcpServers": {\n' +
      '    "brask_loft": {\n' +
      '      "args": [\n' +
      '        "--workspace",\n' +
      '        "/home/ana/Documentos/Brask Loft",\n' +
      '        "--write"\n' +
      '      ],\n' +
      '      "command": "/opt/brask loft/brask-loft-mcp"\n' +
      '    }\n' +
      '  }\n' +
      '}'],
  ];
  for (const [button, answer, write, text] of cases) {
    const { bridge } = desktop({ mcp_workspace_access: true, mcp_configuration: () => structuredClone(answer) });
    const c = controls(mcpSettings(bridge));
    await settle();
    c.edit.checked = write;
    copied.length = 0;
    await c[button].fire('click');
    assert.deepEqual(copied, [text], `${button} write=${write}`);
    assert.equal(c.status.textContent, 'Configuração copiada.');
  }
});

test('a configuration that cannot be had is reported and nothing is copied', async () => {
  const cases = [
    [() => Promise.reject('Desbloqueie o acesso MCP para copiar a configuração.'),
      'Desbloqueie o acesso MCP para copiar a configuração.'],
    [() => Promise.reject('O executável MCP não está ao lado do Brask Loft.'),
      'O executável MCP não está ao lado do Brask Loft.'],
    [() => ({ args: ['--workspace', 7], command: '/p' }), 'Configuração MCP inválida.'],
    [() => '<b>/p</b>', 'Configuração MCP inválida.'],
  ];
  for (const [answer, status] of cases) {
    const { bridge } = desktop({ mcp_workspace_access: true, mcp_configuration: answer });
    const c = controls(mcpSettings(bridge));
    await settle();
    copied.length = 0;
    await c.codex.fire('click');
    assert.deepEqual([copied, c.status.textContent], [[], status]);
  }
});
