// Writes the page as it is served: every file under UI_DIR copied as it stands, except the scripts, which go
// out minified, as few files as keep each module once. A page built from 80-odd module files spends most of its
// start fetching, linking and parsing them one by one; bundled, the first page needs a handful.
//
// usage: node tools/bundle-page.mjs UI_DIR OUT_DIR [--entries-from DIR]...
//
// Modules keep their own paths where something outside the page's own imports reaches them by path: the entry
// script of index.html, every module worker, and every `/js/...` module named in the --entries-from folders
// (the browser tests and benchmarks drive the page through its modules). Each of those stays a module of its
// own at its path, sharing the page's single instance of every module it holds, so a test and the page see one
// state. Modules loaded with import() split off into files of their own, loaded when asked for.
import { build } from 'esbuild';
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path, out);
    else out.push(path);
  }
  return out;
}

function parseArgs(argv) {
  const [ui, out, ...rest] = argv;
  if (!ui || !out) throw new Error('usage: bundle-page.mjs UI_DIR OUT_DIR [--entries-from DIR]...');
  const from = [];
  for (let i = 0; i < rest.length; i += 2) {
    if (rest[i] !== '--entries-from' || !rest[i + 1]) throw new Error(`bad argument: ${rest[i]}`);
    from.push(resolve(rest[i + 1]));
  }
  return { ui: resolve(ui), out: resolve(out), from };
}

// The module scripts index.html loads.
function pageScripts(ui) {
  const html = readFileSync(join(ui, 'index.html'), 'utf8');
  return [...html.matchAll(/<script\b[^>]*\btype="module"[^>]*\bsrc="([^"]+)"/g)].map((m) => join(ui, m[1]));
}

// A module's `new URL(path, import.meta.url)` names a file from the page's root: bundled, the module's code no
// longer lives at its own path, so a relative path would point elsewhere.
function relativeURLs(scripts, ui) {
  const found = [];
  for (const file of scripts) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/new URL\(\s*[`'"](\.[^`'"]*)[`'"]\s*,\s*import\.meta\.url/g)) {
      found.push(`${relative(ui, file)}: ${m[1]}`);
    }
  }
  return found;
}

// Module workers: `new Worker(new URL('/js/x.js', import.meta.url), ...)`.
function workerScripts(scripts, ui) {
  const found = [];
  for (const file of scripts) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/new Worker\(\s*new URL\(\s*['"](\/[^'"]+)['"]\s*,\s*import\.meta\.url/g)) {
      found.push(join(ui, m[1]));
    }
  }
  return found;
}

// `/js/...` modules named by the files of the given folders.
function namedModules(ui, folders) {
  const found = new Set();
  for (const folder of folders) {
    if (!existsSync(folder)) continue;
    for (const file of walk(folder)) {
      if (!/\.(mjs|js|cjs)$/.test(file) || file.includes(`${sep}node_modules${sep}`)) continue;
      const text = readFileSync(file, 'utf8');
      for (const m of text.matchAll(/['"`](\/js\/[\w/.-]+\.js)['"`]/g)) {
        const path = join(ui, m[1]);
        if (existsSync(path)) found.add(path);
      }
    }
  }
  return [...found];
}

async function main() {
  const { ui, out, from } = parseArgs(process.argv.slice(2));
  const files = walk(ui);
  const scripts = files.filter((f) => f.startsWith(join(ui, 'js') + sep) && f.endsWith('.js'));
  const relativeNames = relativeURLs(scripts, ui);
  if (relativeNames.length) {
    throw new Error(`a path relative to import.meta.url, name it from the page's root:\n  ${relativeNames.join('\n  ')}`);
  }
  const entries = [...new Set([...pageScripts(ui), ...workerScripts(scripts, ui), ...namedModules(ui, from)])].sort();

  rmSync(out, { recursive: true, force: true });
  for (const file of files) {
    if (scripts.includes(file)) continue;
    const target = join(out, relative(ui, file));
    mkdirSync(dirname(target), { recursive: true });
    cpSync(file, target);
  }
  await build({
    entryPoints: entries,
    outbase: ui,
    outdir: out,
    entryNames: '[dir]/[name]',
    chunkNames: 'js/chunks/[name]-[hash]',
    bundle: true,
    splitting: true,
    format: 'esm',
    target: 'es2022',
    charset: 'utf8',
    legalComments: 'none',
    // The web view parses every script the first page imports before the page starts: minified, that is
    // some 370 KB instead of 670 KB. Exported names stay as written, so the modules reached by path keep them.
    minify: true,
    logLevel: 'warning',
  });
}

main().catch((error) => {
  console.error(`bundle-page: ${error.message}`);
  process.exit(1);
});
