// Card types, tools and commands that the rest of the page looks up by name.
// Maps keep the order of first registration; registering a key again replaces it in place.
import { bus } from './bus.js';

export const registry = {
  cardTypes: new Map(),
  tools: new Map(),
  commands: new Map(),
};

const CARD_DEFAULTS = {
  icon: 'note',
  size: { w: 288, h: 192 },
  minSize: { w: 72, h: 48 },
  resizable: true,
};

const TOOL_DEFAULTS = { icon: 'note', order: 100 };

export function registerCardType(def) {
  if (!def || !def.type || typeof def.mount !== 'function') {
    throw new Error('registerCardType: precisa de { type, mount }');
  }
  registry.cardTypes.set(def.type, { ...CARD_DEFAULTS, label: def.type, ...def });
  bus.emit('registry:changed', { kind: 'card', id: def.type });
}

export function registerTool(def) {
  if (!def || !def.id) throw new Error('registerTool: precisa de { id }');
  registry.tools.set(def.id, { ...TOOL_DEFAULTS, label: def.id, ...def });
  bus.emit('registry:changed', { kind: 'tool', id: def.id });
}

export function registerCommand(def) {
  if (!def || !def.id || typeof def.run !== 'function') {
    throw new Error('registerCommand: precisa de { id, run }');
  }
  registry.commands.set(def.id, { title: def.id, keys: [], ...def });
  bus.emit('registry:changed', { kind: 'command', id: def.id });
}

// The registration object of built-in code: card types and tools it registers are marked as core.
export function coreRegistration() {
  return {
    registerCardType: (def) => registerCardType({ ...def, plugin: 'core' }),
    registerTool: (def) => registerTool({ ...def, plugin: 'core' }),
    registerCommand,
  };
}

export function cardType(type) {
  return registry.cardTypes.get(type);
}

export function tool(id) {
  return registry.tools.get(id);
}

// Bar and menu order; registration order only decides the bare-key lookup.
export function toolsByOrder() {
  return [...registry.tools.values()].sort((a, b) => a.order - b.order);
}
