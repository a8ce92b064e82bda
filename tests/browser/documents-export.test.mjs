import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser();
let page;

const booted = (p) => p.waitForFunction(() => document.documentElement.dataset.booted === 'true');

async function ipc(command, body) {
  const { status, value } = await env.harness.ipc(command, body);
  assert.equal(status, 200, `${command}: ${JSON.stringify(value)}`);
  return value;
}

const openDoc = (options) => page.evaluate(async (o) => {
  const { bus } = await import('/js/core/bus.js');
  bus.emit('doc:open', o);
}, options);
const editor = '.modal-box.doc';
const status = () => page.locator(`${editor} .doc-status`).textContent();

test('a document edit reaches the disk after the pause; a conflict keeps the editor open until a confirmed close', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  await ipc('fs_write_text', { path: 'docs/nota.md', content: '---\nvusk: 1\nkind: doc\ntitle: Nota\n---\nPrimeira linha\n' });
  await openDoc({ path: 'docs/nota.md' });
  await page.locator(`${editor} .doc-source`).waitFor();
  assert.equal(await page.inputValue(`${editor} .doc-title`), 'Nota');
  assert.equal(await page.locator(`${editor} .doc-preview`).textContent(), 'Primeira linha');
  // The field fills its half of the window, also when the visual editor wraps it.
  const fit = await page.evaluate((sel) => {
    const field = document.querySelector(`${sel} .doc-source`);
    const pane = document.querySelector(`${sel} .doc-editor-pane`).getBoundingClientRect();
    const box = field.getBoundingClientRect();
    return { width: box.width / pane.width, height: box.height / pane.height };
  }, editor);
  assert.ok(fit.width > 0.98 && fit.height > 0.98, JSON.stringify(fit));
  await page.locator(`${editor} .doc-source`).press('End');
  await page.locator(`${editor} .doc-source`).pressSequentially(' e mais');
  await eventually(async () => (await ipc('fs_read_text', { path: 'docs/nota.md' })).includes('Primeira linha e mais'),
    true);
  assert.equal(await eventually(status, 'Salvo'), 'Salvo');
  assert.match(await page.locator(`${editor} .doc-preview`).textContent(), /e mais/);

  // Someone else changes the file: the next save is refused, and closing does not drop the edit silently.
  await ipc('fs_write_text', { path: 'docs/nota.md', content: '---\nvusk: 1\nkind: doc\ntitle: Nota\n---\nOutra versão\n' });
  await page.locator(`${editor} .doc-source`).pressSequentially('!');
  assert.equal(await eventually(status, 'Erro ao salvar'), 'Erro ao salvar');
  await page.keyboard.press('Escape');
  await page.locator('.toast.error', { hasText: 'Não foi possível salvar' }).waitFor();
  assert.equal(await page.locator(editor).count(), 1);
  await page.keyboard.press('Escape');
  await page.getByText('As alterações não foram salvas. Fechar mesmo assim?').waitFor();
  await page.click('.doc-confirm button.primary');
  assert.equal(await eventually(() => page.locator(editor).count(), 0), 0);
  assert.match(await ipc('fs_read_text', { path: 'docs/nota.md' }), /Outra versão/);
});

test('the export menu downloads the page as Markdown and opens today\'s log read-only', async () => {
  await page.click('#topbar button[title="Exportar"]');
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.getByRole('menuitem', { name: 'Baixar esta página (.md)' }).click()]);
  assert.equal(download.suggestedFilename(), 'meu-canvas.md');
  const text = await (await download.createReadStream()).toArray();
  assert.match(Buffer.concat(text).toString('utf8'), /^---\n[\s\S]*title: Meu canvas/);

  await page.click('#topbar button[title="Exportar"]');
  await page.getByRole('menuitem', { name: 'Ver log de hoje' }).click();
  await page.locator(editor).waitFor();
  assert.equal(await status(), 'somente leitura');
  assert.equal(await page.inputValue(`${editor} .doc-title`), 'Log de hoje');
  assert.equal(await page.locator(`${editor} .doc-source`).evaluate((el) => el.readOnly), true);
  assert.match(await page.locator(`${editor} .doc-source`).inputValue(), /workspace aberto/);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator(editor).count(), 0);
});

test('page codes: a large paste and a file are held aside, an oversized file is refused, a text that is no code is refused', async () => {
  await page.click('#topbar button[title="Exportar"]');
  await page.getByRole('menuitem', { name: 'Importar página por código' }).click();
  const dialog = page.getByRole('dialog', { name: 'Importar página por código' });
  await dialog.getByRole('textbox', { name: 'Código da página' }).waitFor();
  const field = dialog.locator('textarea.page-code');
  await field.evaluate((el) => {
    const data = new DataTransfer();
    data.setData('text/plain', 'x'.repeat(300 * 1024));
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  assert.equal(await dialog.getByRole('status').textContent(), 'Código colado.');
  assert.equal(await field.inputValue(), '');
  assert.equal(await field.isHidden(), true);
  await dialog.getByRole('button', { name: 'Limpar código' }).click();
  assert.equal(await field.isVisible(), true);
  await dialog.locator('input[type="file"]').evaluate((input) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(46 * 1024 * 1024)], 'grande.vusk.txt', { type: 'text/plain' }));
    input.files = data.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.equal(await dialog.getByRole('status').textContent(), 'O arquivo de código é grande demais.');
  assert.equal(await field.isVisible(), true);
  await field.fill('abc');
  await dialog.getByRole('button', { name: 'Importar página' }).click();
  const refused = 'Cole um código de página válido do Brask Loft.';
  assert.equal(await eventually(() => dialog.getByRole('status').textContent(), refused), refused);
  assert.equal(await field.isEnabled(), true);
  await page.keyboard.press('Escape');
});

test('the Workspace settings show the version and measure the folder', async () => {
  await page.click('#settings-button');
  const settings = page.locator('.modal-box.settings');
  await settings.waitFor();
  assert.match(await settings.locator('.settings-version').textContent(), /^Versão /);
  const size = settings.locator('.workspace-storage-figure', { hasText: 'Tamanho da pasta' }).locator('dd');
  await eventually(async () => (await size.textContent()) !== '—', true);
  assert.match(await size.textContent(), /^\d[\d,.]* (B|KiB|MiB)$/);
  const spaces = settings.locator('.workspace-storage-figure', { hasText: 'Spaces' }).locator('dd');
  assert.equal(await spaces.textContent(), '1');
  await page.keyboard.press('Escape');
});
