// The page's modules import one way only: main.js, then shell/, panels/, canvas/, cards/, editor/, dialogs/,
// core/ and i18n/. A folder may import from its own folder and the ones after it, and no modules import each
// other in a circle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../../ui/js');
export const LAYERS = ['main.js', 'shell', 'panels', 'canvas', 'cards', 'editor', 'dialogs', 'core', 'i18n'];

function modules(dir = ROOT) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = join(dir, entry.name);
    if (entry.isDirectory()) return modules(full);
    return entry.name.endsWith('.js') ? [relative(ROOT, full)] : [];
  });
}

// Static imports, re-exports and dynamic imports of a literal path; comments are left out first.
export function importsOf(source) {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const found = new Set();
  const patterns = [/\b(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g, /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g];
  for (const pattern of patterns) {
    for (const match of code.matchAll(pattern)) found.add(match[1].replace(/[?#].*$/, ''));
  }
  return [...found];
}

export function layerOf(module) {
  const top = module.split('/')[0];
  const rank = LAYERS.indexOf(module.includes('/') ? top : module);
  return rank < 0 ? null : rank;
}

// Every edge from one module to another of ui/js, as paths relative to ui/js.
export function importGraph(sources) {
  const graph = new Map();
  for (const [module, source] of sources) {
    const targets = importsOf(source).filter((spec) => spec.startsWith('.'))
      .map((spec) => normalize(join(dirname(module), spec)))
      .filter((target) => sources.has(target));
    graph.set(module, targets);
  }
  return graph;
}

export function layerViolations(graph) {
  const wrong = [];
  for (const [module, targets] of graph) {
    for (const target of targets) {
      if (layerOf(target) < layerOf(module)) wrong.push(`${module} imports ${target}`);
    }
  }
  return wrong;
}

// Each circle once, as the list of its modules in import order (strongly connected components of two or more
// modules, or a module that imports itself).
export function importCycles(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const cycles = [];
  let next = 0;
  const visit = (module) => {
    index.set(module, next);
    low.set(module, next++);
    stack.push(module);
    onStack.add(module);
    for (const target of graph.get(module) ?? []) {
      if (!index.has(target)) {
        visit(target);
        low.set(module, Math.min(low.get(module), low.get(target)));
      } else if (onStack.has(target)) {
        low.set(module, Math.min(low.get(module), index.get(target)));
      }
    }
    if (low.get(module) !== index.get(module)) return;
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.unshift(member);
    } while (member !== module);
    if (component.length > 1 || (graph.get(module) ?? []).includes(module)) cycles.push(component);
  };
  for (const module of graph.keys()) if (!index.has(module)) visit(module);
  return cycles;
}

const sources = new Map(modules().map((m) => [m, readFileSync(join(ROOT, m), 'utf8')]));

test('every page module lies in one of the known folders', () => {
  assert.deepEqual([...sources.keys()].filter((m) => layerOf(m) === null), []);
});

test('no folder imports from a folder before it', () => {
  assert.deepEqual(layerViolations(importGraph(sources)), []);
});

test('no modules import each other in a circle', () => {
  assert.deepEqual(importCycles(importGraph(sources)).map((c) => c.join(' → ')), []);
});

test('the checks see upward imports and circles of any length, naming every module', () => {
  const fixture = new Map([
    ['core/a.js', "import { b } from '../canvas/b.js';"],
    ['canvas/b.js', "export { c } from './c.js';"],
    ['canvas/c.js', "const m = await import('../core/a.js?fresh');"],
    ['core/d.js', "// import { x } from '../shell/x.js';\nimport './d.js';"],
    ['i18n/e.js', "import { f } from './f.js';"],
  ]);
  const graph = importGraph(fixture);
  assert.deepEqual(layerViolations(graph), ['core/a.js imports canvas/b.js']);
  assert.deepEqual(importCycles(graph), [['core/a.js', 'canvas/b.js', 'canvas/c.js'], ['core/d.js']]);
});
