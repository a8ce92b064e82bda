// Settings section for agent access: the per-workspace block switch and the client configuration texts
// that start the agent program on this workspace.
import { api } from '../core/api.js';
import { h, writeClipboardText } from '../core/util.js';
import { t } from '../i18n/i18n.js';

const BLOCKED = 'Acesso MCP bloqueado neste workspace.';
const ALLOWED = 'Acesso MCP permitido neste workspace.';

function errorText(error) {
  if (typeof error?.message === 'string') return error.message;
  return String(error);
}

// Only a configuration of the expected shape is written out: the program path and its argument strings.
function validConfig(answer) {
  const valid = answer && typeof answer === 'object' && typeof answer.command === 'string' &&
    Array.isArray(answer.args) && answer.args.every((arg) => typeof arg === 'string');
  if (!valid) throw new Error('Configuração MCP inválida.');
  return { args: [...answer.args], command: answer.command };
}

// DEL is a valid character in a JSON string but not in a TOML one; its escape is valid in both.
const tomlString = (value) => JSON.stringify(value).replace(/\u007f/g, '\\u007f');

function codexConfigText({ args, command }) {
  return `[mcp_servers.brask_loft]\ncommand = ${tomlString(command)}\nargs = ${tomlString(args)}\n`;
}

function clientConfigText(config) {
  return JSON.stringify({ mcpServers: { brask_loft: { args: config.args, command: config.command } } }, null, 2);
}

function checkbox(label) {
  const input = h('input', { type: 'checkbox' });
  return { input, row: h('label', { class: 'settings-check' }, input, h('span', null, label)) };
}

export function mcpSettings(bridge = api) {
  const heading = h('h3', null, t('Integração MCP'));
  if (typeof bridge.mcpWorkspaceAccess !== 'function') {
    return h('section', { class: 'settings-section mcp-settings' }, heading,
      h('p', { class: 'settings-note' }, t('Disponível no Brask Loft desktop.')));
  }

  const block = checkbox(t('Bloquear acesso MCP a este workspace'));
  const edit = checkbox(t('Incluir permissão de edição na configuração copiada'));
  const codex = h('button', { type: 'button', class: 'btn' }, t('Copiar configuração Codex'));
  const client = h('button', { type: 'button', class: 'btn' }, t('Copiar configuração Claude / Gemini'));
  const status = h('p', { class: 'settings-status', role: 'status', 'aria-live': 'polite' });
  let allowed = null; // true, false, or null while unknown
  let busy = true;

  const say = (text) => { status.textContent = text; };
  const render = () => {
    block.input.checked = allowed !== true;
    block.input.disabled = busy;
    for (const control of [edit.input, codex, client]) control.disabled = busy || allowed !== true;
  };

  const changeAccess = async () => {
    const wanted = !block.input.checked;
    busy = true;
    render();
    try {
      await bridge.setMcpWorkspaceAccess(wanted);
      allowed = wanted;
      say(t(wanted ? ALLOWED : BLOCKED));
    } catch (error) {
      say(errorText(error));
    }
    busy = false;
    render();
  };

  const copy = (format) => async () => {
    const write = edit.input.checked;
    try {
      await writeClipboardText((async () => {
        const config = validConfig(await bridge.mcpConfiguration());
        if (write) config.args.push('--write');
        return format(config);
      })());
      say(t('Configuração copiada.'));
    } catch (error) {
      say(errorText(error));
    }
  };

  block.input.addEventListener('change', changeAccess);
  codex.addEventListener('click', copy(codexConfigText));
  client.addEventListener('click', copy(clientConfigText));

  const section = h('section', { class: 'settings-section mcp-settings' }, heading,
    h('p', { class: 'settings-note' },
      t('Conecte o workspace aberto a clientes MCP. O servidor usa a pasta deste workspace.')),
    block.row,
    h('p', { class: 'settings-note' },
      t('O bloqueio vale para leitura e edição, inclusive em conexões MCP já abertas.')),
    edit.row,
    h('div', { class: 'settings-actions' }, codex, client),
    status);
  render();

  (async () => {
    try {
      const answer = await bridge.mcpWorkspaceAccess();
      if (typeof answer !== 'boolean') throw new Error('Resposta de acesso MCP inválida.');
      allowed = answer;
      if (!allowed) say(t(BLOCKED));
    } catch (error) {
      say(errorText(error));
    }
    busy = false;
    render();
  })();

  return section;
}
