// Workspace extensions: plugins/<id>/plugin.json picks one of two built-in templates (a clock or a fixed text
// label) and names it. Extensions are data only: no code from the workspace ever runs.
import { bus } from './bus.js';
import { registerCardType, registerTool } from './registry.js';
import { interfaceLanguage } from '../i18n/i18n.js';

export const pluginState = { list: [] };

export const MANIFEST_LIMIT = 8192;
const MAX_FOLDERS = 128;
const FOLDER_ID = /^[a-z0-9][a-z0-9-]{0,47}$/;
const KEYS = new Set(['schema', 'name', 'version', 'description', 'enabled', 'template', 'text']);

export const MANIFEST_ERRORS = {
  size: 'O manifesto deve ser um arquivo de até 8 KiB.',
  bytes: 'O manifesto excede 8 KiB.',
  json: 'JSON inválido.',
  invalid: 'Manifesto de extensão inválido.',
};

export function isPluginFolderId(name) {
  return FOLDER_ID.test(String(name ?? ''));
}

const optionalText = (v, max) => v === undefined || (typeof v === 'string' && v.length <= max);

// True when the parsed JSON is a manifest this program accepts.
export function isValidManifest(m) {
  if (!m || typeof m !== 'object' || Array.isArray(m)) return false;
  if (Object.keys(m).some((k) => !KEYS.has(k))) return false;
  if (m.schema !== 1) return false;
  if (typeof m.name !== 'string' || !m.name.trim() || m.name.length > 80) return false;
  if (!optionalText(m.version, 32) || !optionalText(m.description, 300)) return false;
  if (m.enabled !== undefined && typeof m.enabled !== 'boolean') return false;
  if (m.template === 'label') {
    return typeof m.text === 'string' && Boolean(m.text.trim()) && m.text.length <= 500;
  }
  return m.template === 'clock' && m.text === undefined;
}

// The manifest of a text, or an Error with the sentence the settings show.
export function parseManifest(text) {
  if (new TextEncoder().encode(text).length > MANIFEST_LIMIT) throw new Error(MANIFEST_ERRORS.bytes);
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(MANIFEST_ERRORS.json);
  }
  if (!isValidManifest(parsed)) throw new Error(MANIFEST_ERRORS.invalid);
  return parsed;
}

function mountClock(el) {
  const box = document.createElement('div');
  box.className = 'extension-widget clock';
  const time = document.createElement('b');
  time.className = 'extension-clock-time';
  const date = document.createElement('small');
  date.className = 'muted';
  box.append(time, document.createElement('br'), date);
  el.replaceChildren(box);
  const paint = () => {
    const now = new Date();
    time.textContent = now.toLocaleTimeString(interfaceLanguage());
    date.textContent = now.toLocaleDateString(interfaceLanguage(), { weekday: 'long', day: 'numeric', month: 'long' });
  };
  paint();
  const timer = setInterval(paint, 1000);
  return { destroy: () => clearInterval(timer) };
}

const CLOCK = { label: 'Relógio', icon: 'clock', size: { w: 240, h: 96 }, minSize: { w: 144, h: 72 }, mount: mountClock };

// The built-in clock card, registered before the built-in kinds.
export function registerLegacyPluginCards(core = { registerCardType }) {
  core.registerCardType({ type: 'clock', ...CLOCK });
}

function labelMount(text) {
  return (el) => {
    const box = document.createElement('div');
    box.className = 'extension-widget extension-label';
    box.textContent = text;
    el.replaceChildren(box);
    return {};
  };
}

// The card type and tool of an enabled extension.
export function extensionDefinitions(id, manifest) {
  const type = `extension-${id}`;
  const card = manifest.template === 'clock'
    ? { ...CLOCK, type, label: manifest.name, plugin: type }
    : { type, label: manifest.name, plugin: type, icon: 'text', size: { w: 240, h: 96 }, mount: labelMount(manifest.text) };
  const tool = {
    id: type, label: manifest.name, icon: card.icon, menu: true, order: 200, plugin: type,
    create: { cardType: type, drag: false },
  };
  return { card, tool };
}

async function examine(api, id) {
  const record = { id, name: id, status: 'error' };
  const manifestPath = `plugins/${id}/plugin.json`;
  const stat = await api.stat(manifestPath);
  if (!stat) {
    const legacy = await api.stat(`plugins/${id}/plugin.js`).catch(() => null);
    return legacy ? { id, name: id, status: 'legacy' } : null;
  }
  if (stat.is_dir || stat.size > MANIFEST_LIMIT) throw Object.assign(new Error(MANIFEST_ERRORS.size), { record });
  const manifest = parseManifest(await api.readText(manifestPath));
  return { record, manifest };
}

// Examines the extension folders and registers the enabled ones. Returns the records, or nothing when the
// workspace changed meanwhile. `api` is the command bridge, `currentRoot` reads the open workspace's root.
export async function loadPlugins({ api, currentRoot, register = { registerCardType, registerTool } } = {}) {
  const root = currentRoot();
  let entries = [];
  try {
    entries = await api.list('plugins');
  } catch {
    entries = [];
  }
  const folders = entries.filter((e) => e.is_dir && isPluginFolderId(e.name)).slice(0, MAX_FOLDERS);
  const records = [];
  const pending = [];
  for (const { name: id } of folders) {
    let record = { id, name: id, status: 'error' };
    try {
      const found = await examine(api, id);
      if (currentRoot() !== root) return undefined;
      if (!found) continue;
      if (!found.manifest) {
        records.push(found);
        continue;
      }
      const { manifest } = found;
      record = { id, name: manifest.name, status: 'error' };
      if (manifest.version !== undefined) record.version = manifest.version;
      if (manifest.description !== undefined) record.description = manifest.description;
      record.status = manifest.enabled === false ? 'disabled' : 'ok';
      if (record.status === 'ok') pending.push(extensionDefinitions(id, manifest));
    } catch (error) {
      record.error = error?.message ?? String(error);
    }
    records.push(record);
  }
  if (currentRoot() !== root) return undefined;
  for (const { card, tool } of pending) {
    register.registerCardType(card);
    register.registerTool(tool);
  }
  pluginState.list = records;
  bus.emit('plugins:loaded', records);
  return records;
}
