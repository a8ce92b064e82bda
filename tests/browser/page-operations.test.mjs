import { test } from 'node:test';
import assert from 'node:assert/strict';
import { booted, useHarnessAndBrowser } from './harness.mjs';

const env = useHarnessAndBrowser();
let page;

const saved = (p) => p.waitForFunction(() => document.querySelector('#save-state')?.dataset.state === 'saved');

const ipc = env.ipc;

// Log lines are written 400 ms after the last entry, so the test waits for them rather than for a time.
// A run that crosses midnight writes into two day files: `texts` holds each, `text` all of them.
async function dayLog(lines) {
  for (;;) {
    const files = (await ipc('fs_list', { path: 'logs' })).filter((e) => /^\d{4}-\d\d-\d\d\.md$/.test(e.name))
      .sort((a, b) => a.name.localeCompare(b.name));
    const texts = [];
    for (const file of files) texts.push(await ipc('fs_read_text', { path: `logs/${file.name}` }));
    const text = texts.join('');
    if (lines.every((re) => (text.match(re) || []).length >= (re.count ?? 1))) return { files, texts, text };
    await new Promise((r) => setTimeout(r, 50));
  }
}

const nextDay = (name) => {
  const day = new Date(`${name.slice(0, 10)}T12:00:00Z`);
  day.setUTCDate(day.getUTCDate() + 1);
  return `${day.toISOString().slice(0, 10)}.md`;
};

test('a page made from the tab bar and its edit come back with the tabs after a reload; the day log has the boots', async () => {
  page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await booted(page);
  await page.click('#tab-add');
  const picker = page.getByRole('dialog', { name: 'Abrir uma aba' });
  await picker.getByRole('button', { name: 'Meu canvas' }).waitFor();
  await picker.getByRole('button', { name: 'Novo Space' }).click();
  await page.fill('.ask-text .ask-field', 'Ideias soltas');
  await page.click('.ask-text button.primary');
  await page.waitForFunction(() => document.querySelector('#board-path .crumb.current')?.textContent === 'Ideias soltas');
  await page.click('#toolbar .tool[data-tool="note"]');
  await page.mouse.click(700, 400);
  await saved(page);
  const parent = await ipc('fs_read_text', { path: 'board.md' });
  assert.match(parent, /type=board[^\n]*ref=ideias-soltas|ref=ideias-soltas[^\n]*type=board/);
  assert.match(await ipc('fs_read_text', { path: 'ideias-soltas/board.md' }), /type=note/);

  await page.reload();
  await booted(page);
  assert.deepEqual(await page.locator('#board-tabs .tab-title').allTextContents(), ['Meu canvas', 'Ideias soltas']);
  assert.equal(await page.textContent('#board-path .crumb.current'), 'Ideias soltas');
  assert.equal(await page.locator('#cards-layer .card[data-type="note"]').count(), 1);

  const boot = Object.assign(/`info` workspace aberto: /g, { count: 2 });
  const { files, texts } = await dayLog([boot, /`info` board criado: ideias-soltas/]);
  // One file a day: a second one only when the run crossed midnight, for the next day.
  assert.ok(files.length === 1 || (files.length === 2 && files[1].name === nextDay(files[0].name)),
    files.map((f) => f.name).join(', '));
  for (const [i, text] of texts.entries()) {
    assert.match(text, new RegExp(`^---\\nvusk: 1\\nkind: log\\ndate: ${files[i].name.slice(0, 10)}\\n---\\n\\n# Log `));
  }
});

test('the last crumb renames the page through its actions menu', async () => {
  await page.click('#board-path .crumb.current');
  await page.getByRole('menuitem', { name: 'Renomear página…' }).click();
  assert.equal(await page.inputValue('.ask-text .ask-field'), 'Ideias soltas');
  await page.fill('.ask-text .ask-field', 'Ideias guardadas');
  await page.getByRole('button', { name: 'Renomear' }).click();
  await page.waitForFunction(() => document.querySelector('#board-path .crumb.current')?.textContent === 'Ideias guardadas');
  assert.match(await ipc('fs_read_text', { path: 'ideias-soltas/board.md' }), /\ntitle: Ideias guardadas\n/);
  assert.match(await ipc('fs_read_text', { path: 'board.md' }), /\nIdeias guardadas\n/, 'the folder card follows');
});

test('the media clean-up dialog removes a medium no page references and keeps one that is shown', async () => {
  const [shown, loose] = await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const one = await api.putMedia(new Blob(['mostrada']), 'png');
    const two = await api.putMedia(new Blob(['solta']), 'png');
    await api.writeText('fotos.md', `![](${one})\n`);
    return [one, two];
  });
  await page.click('#workspace-button');
  await page.getByRole('menuitem', { name: 'Limpar mídia sem referências…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Limpar mídia sem referências' });
  assert.equal(await dialog.getByRole('button', { name: 'Cancelar' }).evaluate((b) => b === document.activeElement), true);
  await dialog.getByRole('button', { name: 'Limpar' }).click();
  await dialog.getByText('1 arquivo(s) sem referência removido(s).').waitFor();
  const left = await ipc('list_media', {});
  assert.ok(left.includes(shown));
  assert.ok(!left.includes(loose));
});

test('a child page renamed while the agent changed its file keeps the agent\'s change and gets the new title', async () => {
  const file = await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    const format = await import('/js/core/format.js');
    const workspace = await import('/js/core/workspace.js');
    const ops = await import('/js/core/page-operations.js');
    const path = workspace.boardFile([...workspace.ws.path, 'filha']);
    await api.writeText(path, format.serializeBoard(format.newBoard('Filha')));
    // The agent's write lands between the page's read and its write, once.
    const read = api.readText;
    let raced = false;
    api.readText = async (p) => {
      const text = await read(p);
      if (p === path && !raced) {
        raced = true;
        const board = format.parseBoard(text);
        board.intro = 'Nota do agente';
        await api.writeText(p, format.serializeBoard(board));
      }
      return text;
    };
    try {
      await ops.renameChildBoard('filha', 'Filha renomeada');
    } finally {
      api.readText = read;
    }
    return path;
  });
  const text = await ipc('fs_read_text', { path: file });
  assert.match(text, /\ntitle: Filha renomeada\n/);
  assert.match(text, /\nNota do agente\n/);
});
