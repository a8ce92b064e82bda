// The system clipboard of the real window: what other programs hold on it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { useWindow, layoutPage, testHelper } from './window.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const w = useWindow();

w.test('Ctrl+V pastes an image another program holds on the clipboard as an image card with its picture stored', async (win) => {
  const dir = mkdtempSync(join(tmpdir(), 'vusk-webkit-offer-'));
  const picture = join(dir, 'offered.png');
  execFileSync('convert', ['-size', '40x30', 'xc:#d03030', picture]);
  // The web view's paste event carries no image from another program: the shell has to read it.
  const offer = spawn(testHelper('clipboard-targets'), ['--offer', picture], {
    env: { ...process.env, DISPLAY: win.display }, stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve, reject) => {
      offer.stdout.on('data', (d) => { if (String(d).includes('ready')) resolve(); });
      offer.once('exit', (code) => reject(new Error(`clipboard-targets ended (${code})`)));
    });
    await layoutPage(win, []);
    const spot = await win.emptySpot();
    await win.click(spot.x, spot.y);
    await win.keys(['Control', 'v']);
    const text = await win.fileWhen('board.md', (t) => parseBoard(t).cards.some((c) => c.type === 'image'));
    const card = parseBoard(text).cards.find((c) => c.type === 'image');
    const media = /^media:([0-9a-f]+\.png)$/.exec(card?.props.src ?? '')?.[1];
    assert.ok(media, `the pasted card names no stored picture: ${JSON.stringify(card)}`);
    const store = join(await win.workspace(), '.vusk', 'media');
    const found = readdirSync(store, { recursive: true }).find((f) => f.endsWith(media));
    assert.ok(found, `${media} is not in the media store`);
    const stored = join(store, found);
    assert.equal(execFileSync('identify', ['-format', '%wx%h', stored], { encoding: 'utf8' }), '40x30');
  } finally {
    offer.kill();
    rmSync(dir, { recursive: true, force: true });
  }
});
