// What a new user meets in the real window: the window repaints what another window uncovered, the agent
// configuration reaches the system clipboard, and an image file dropped from another program becomes a card.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { useWindow } from './window.mjs';

const w = useWindow();
const helpers = join(dirname(process.env.VUSK_PROGRAM ?? ''), 'test-helpers');
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function run(program, args, display) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { env: { ...process.env, DISPLAY: display, ASAN_OPTIONS: 'detect_leaks=0' }, encoding: 'buffer', maxBuffer: 1 << 26 },
      (error, stdout, stderr) => (error ? reject(new Error(`${program}: ${error.message} ${stderr}`)) : resolve(stdout)));
  });
}

// The screen's pixels of a rectangle, as raw RGB bytes.
async function screenPixels(display, { x, y, width, height }) {
  const png = await run('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, 'rgb:-'], display);
  return png;
}

const differing = (a, b) => {
  let count = 0;
  for (let i = 0; i < a.length; i += 3) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) count += 1;
  return count;
};

// Another program's window: drag-files shows a small window at (x, y) offering `file` by drag and drop.
async function otherWindow(display, file, x, y) {
  const child = spawn(join(helpers, 'drag-files'), [file, String(x), String(y)],
    { env: { ...process.env, DISPLAY: display, ASAN_OPTIONS: 'detect_leaks=0' }, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  child.stdout.on('data', (chunk) => lines.push(...String(chunk).split('\n').filter(Boolean)));
  const end = Date.now() + 20000;
  while (!lines.includes('ready')) {
    if (Date.now() > end) throw new Error('the drag-files window did not map');
    await pause(50);
  }
  const id = String(await run('xdotool', ['search', '--onlyvisible', '--name', '^drag-files$'], display)).split('\n')[0];
  return { child, id, lines };
}

w.test('an area another window uncovered is painted again', async (win) => {
  const spot = { x: 400, y: 300, width: 120, height: 120 };
  // The window at rest first: two looks a moment apart agree.
  let before = await screenPixels(win.display, spot);
  for (let i = 0; i < 40; i += 1) {
    await pause(250);
    const now = await screenPixels(win.display, spot);
    if (differing(before, now) === 0) break;
    before = now;
  }
  const other = await otherWindow(win.display, '/dev/null', spot.x, spot.y);
  try {
    let covered = 0;
    for (let i = 0; i < 40 && covered <= 1000; i += 1) {
      await pause(150);
      covered = differing(before, await screenPixels(win.display, spot));
    }
    assert.ok(covered > 1000, 'the other window covers the spot');
    await run('xdotool', ['windowmove', other.id, '1460', '860'], win.display);
    let left = Infinity;
    for (let i = 0; i < 20 && left > 0; i += 1) {
      await pause(150);
      left = differing(before, await screenPixels(win.display, spot));
    }
    assert.equal(left, 0);
  } finally {
    other.child.kill();
  }
});

w.test('"Copiar configuração Codex" puts the agent configuration on the system clipboard', async (win) => {
  await win.keys(['Control', ',']);
  await win.waitFor(() => document.querySelector('.modal-box.settings .settings-nav'));
  const nav = await win.script(() => {
    const item = [...document.querySelectorAll('.settings-nav-item')].find((b) => b.textContent === 'Integração MCP');
    item.scrollIntoView({ block: 'center' });
    const r = item.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await win.click(nav.x, nav.y);
  await win.waitFor(() => [...document.querySelectorAll('.mcp-settings button')]
    .some((b) => b.textContent === 'Copiar configuração Codex' && !b.disabled));
  const copy = await win.script(() => {
    const button = [...document.querySelectorAll('.mcp-settings button')].find((b) => b.textContent === 'Copiar configuração Codex');
    const r = button.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await win.click(copy.x, copy.y);
  const status = await win.waitFor(() => document.querySelector('.mcp-settings .settings-status')?.textContent);
  assert.equal(status, 'Configuração copiada.');
  const folder = mkdtempSync(join(tmpdir(), 'vusk-clip-'));
  try {
    await run(join(helpers, 'clipboard-targets'), ['UTF8_STRING', join(folder, 'copied.txt')], win.display);
    const text = readFileSync(join(folder, 'copied.txt'), 'utf8');
    assert.match(text, /^\[mcp_servers\.brask_loft\]\ncommand = ".*brask-loft-mcp"\nargs = \["--workspace",".+"\]\n$/);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  await win.keys('\uE00C');
});

w.test('an image file dragged from another program onto the canvas becomes an image card there', async (win) => {
  const folder = mkdtempSync(join(tmpdir(), 'vusk-drop-'));
  const file = join(folder, 'azul.png');
  await run('convert', ['-size', '64x48', 'xc:#3366cc', file], win.display);
  const spot = await win.emptySpot();
  const other = await otherWindow(win.display, file, 1420, 60);
  try {
    const x = (args) => run('xdotool', args, win.display);
    await x(['mousemove', '1480', '120', 'mousedown', '1']);
    for (let i = 1; i <= 12; i += 1) {
      await x(['mousemove', String(Math.round(1480 + ((spot.x - 1480) * i) / 12)), String(Math.round(120 + ((spot.y - 120) * i) / 12))]);
      await pause(60);
    }
    await pause(300);
    await x(['mouseup', '1']);
    const board = await win.fileWhen('board.md', (t) => /type=image .*assetName=azul\.png/.test(t));
    assert.match(board, /type=image .*assetName=azul\.png/);
  } finally {
    other.child.kill();
    rmSync(folder, { recursive: true, force: true });
  }
});

// A control's centre by its accessible name or its text, scrolled into view.
const centreOf = (win, css, text) => win.waitFor((selector, wanted) => {
  const el = [...document.querySelectorAll(selector)].find((e) => (e.getAttribute('aria-label') ?? e.textContent) === wanted);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}, { args: [css, text] });

w.test('"Baixar esta página (.md)" saves the page under its own name in the folder the save dialog gives', async (win) => {
  const target = join(win.saveFolder, 'meu-canvas.md');
  const exporter = await centreOf(win, '#topbar button', 'Exportar');
  await win.click(exporter.x, exporter.y);
  const row = await centreOf(win, '.export-menu button', 'Baixar esta página (.md)');
  await win.click(row.x, row.y);
  // The file can show before its text is in.
  const text = () => (existsSync(target) ? readFileSync(target, 'utf8') : '');
  const end = Date.now() + 20000;
  while (!/^---\nvusk: 1\n/.test(text()) && Date.now() < end) await pause(100);
  assert.match(text(), /^---\nvusk: 1\n/);
});


w.test('the web view takes the interface language for its own, so its date and time fields read in it', async (win) => {
  // The window's process runs in the C locale here: without the page's language the engine says en-US.
  assert.equal(await win.script(() => navigator.language), 'pt-BR');
});
