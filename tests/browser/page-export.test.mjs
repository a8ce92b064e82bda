import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { layoutPage, startHarness, useHarnessAndBrowser } from './harness.mjs';

const out = mkdtempSync(join(tmpdir(), 'vusk-export-'));
const zipPath = join(out, 'pagina.zip');
const env = useHarnessAndBrowser({ env: { VUSK_HARNESS_SAVE_PATH: zipPath } });

const booted = (p) => p.waitForFunction(() => document.documentElement.dataset.booted === 'true');

async function openExport(page, entry) {
  await page.click('#topbar button[title="Exportar"]');
  await page.getByRole('menuitem', { name: entry }).click();
}

test('the ZIP export saves the page with its medium, the workspace settings and the session', async () => {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  const ref = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = new OffscreenCanvas(8, 8);
    canvas.getContext('2d').fillRect(0, 0, 8, 8);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    return ws.saveAsset(new File([blob], 'foto.png', { type: 'image/png' }));
  });
  await layoutPage(page, [{ type: 'image', x: 0, y: 0, w: 120, h: 80, props: { src: ref } }]);
  await openExport(page, 'Exportar página com mídias (.zip)');
  await page.locator('.toast', { hasText: 'ZIP salvo.' }).waitFor();
  const names = execFileSync('unzip', ['-Z1', zipPath], { encoding: 'utf8' }).trim().split('\n');
  const stored = ref.slice('media:'.length);
  const media = `.vusk/media/${stored.slice(0, 2)}/${stored}`;
  for (const name of ['board.md', media, 'workspace.md', '.vusk-session.json']) assert.ok(names.includes(name), name);
  const board = execFileSync('unzip', ['-p', zipPath, 'board.md'], { encoding: 'utf8' });
  assert.ok(board.includes(ref));
  assert.equal(execFileSync('unzip', ['-p', zipPath, '.vusk-session.json'], { encoding: 'utf8' }),
    '{"paths":[[]],"active":[]}\n');
});

test('a page with one card at the origin is saved as a PNG of 544 × 344 pixels with the card in its middle', async () => {
  const pngPath = join(out, 'pagina.png');
  const harness = await startHarness({ env: { VUSK_HARNESS_SAVE_PATH: pngPath } });
  try {
    const page = await env.browser.freshPage();
    await page.goto(harness.url);
    await booted(page);
    await layoutPage(page, [{ type: 'note', x: 0, y: 0, w: 200, h: 100, body: 'Olá', props: { color: 'red' } }]);
    await openExport(page, 'Exportar página como PNG');
    const dialog = page.getByRole('dialog', { name: 'Exportar página como PNG' });
    await dialog.getByRole('button', { name: 'Salvar como…' }).click();
    await page.locator('.toast', { hasText: 'PNG salvo.' }).waitFor();
    const bytes = readFileSync(pngPath);
    assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [544, 344]);
    const pixel = (x, y) => execFileSync('convert', [pngPath, '-format', `%[pixel:p{${x},${y}}]`, 'info:'], { encoding: 'utf8' });
    // The card fills the middle of the picture, inside the margin of 72 pixels, and the band above it is the
    // page's background.
    assert.equal(pixel(272, 172), pixel(100, 250));
    assert.notEqual(pixel(272, 172), pixel(272, 30));
    assert.ok(!existsSync(join(out, '.vusk-image-')));
  } finally {
    await harness.stop();
  }
});

test.after(() => rmSync(out, { recursive: true, force: true }));
