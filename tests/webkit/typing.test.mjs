// What the user types reaches the disk and stays on screen in WebKitGTK: topics rows, spelling corrections and
// marks, and an edit kept after a refused save.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useWindow, Keys, eventually, layoutPage, spellMark, spellMarks } from './window.mjs';

const w = useWindow();

// Whether the window shows dark ink (text) and red (the spelling mark) inside `box`, read from a screenshot.
async function paintIn(win, box) {
  const png = (await win.screenshot()).toString('base64');
  return win.script(async (data, r) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const scale = bitmap.width / innerWidth;
    const px = context.getImageData(Math.floor(r.x * scale), Math.floor(r.y * scale),
      Math.max(1, Math.ceil(r.width * scale)), Math.max(1, Math.ceil(r.height * scale))).data;
    let ink = false;
    let red = false;
    for (let i = 0; i < px.length; i += 4) {
      const [R, G, B] = [px[i], px[i + 1], px[i + 2]];
      if (R + G + B < 300) ink = true;
      if (R > 150 && R - G > 70 && R - B > 70) red = true;
    }
    return { ink, red };
  }, png, box);
}

const TOPIC = 'topic_digitar1';

w.test('topics rows typed with Enter, Tab and Shift+Tab stay painted and all reach the topic file', async (win) => {
  const root = await win.workspace();
  mkdirSync(join(root, 'topics'), { recursive: true });
  writeFileSync(join(root, 'topics', `${TOPIC}.md`), '---\nvusk: 1\nkind: doc\ntitle: Semana\n---\n\n');
  const [id] = await layoutPage(win, [{ type: 'doc', x: 120, y: 40, w: 600, h: 520, body: 'Semana', props: { topicId: TOPIC } }]);
  const card = `.card[data-id="${id}"]`;
  const tail = await eventually(() => win.rect(`${card} .outliner-tail`).then((r) => r && r.width > 0), true);
  assert.equal(tail, true);
  const box = await win.rect(`${card} .outliner-tail`);
  await win.click(box.cx, box.cy);
  await win.waitFor((sel) => document.activeElement?.matches(`${sel} .outline-topic-editor`), { args: [card] });
  await win.keys('Quarta ler', Keys.Enter);
  await win.waitFor((sel) => document.querySelectorAll(`${sel} .outline-topic`).length === 2, { args: [card] });
  const written = await win.rect(`${card} .outline-topic .outliner-view`);
  assert.deepEqual(await eventually(async () => (await paintIn(win, written)).ink, true), true, 'the row just written is painted');
  await win.keys(Keys.Tab, 'artigo', Keys.Enter, [Keys.Shift, Keys.Tab], 'Quinta descansar', Keys.Escape);
  const rows = '\n- Quarta ler\n  - artigo\n- Quinta descansar\n';
  const file = await win.fileWhen(`topics/${TOPIC}.md`, (text) => text.endsWith(rows));
  assert.ok(file.endsWith(rows), file);
  // A row that already has text moves too: Shift+Tab lifts "artigo", Tab puts it back.
  const artigo = await win.script((sel) => {
    const view = [...document.querySelectorAll(`${sel} .outliner-view`)].find((v) => v.textContent === 'artigo');
    const r = view.querySelector('p')?.getBoundingClientRect() ?? view.getBoundingClientRect();
    return { x: r.x + 8, y: r.y + r.height / 2 };
  }, card);
  await win.click(artigo.x, artigo.y);
  await win.waitFor((sel) => document.activeElement?.matches(`${sel} .outline-topic-editor`), { args: [card] });
  await win.keys([Keys.Shift, Keys.Tab]);
  const lifted = await win.fileWhen(`topics/${TOPIC}.md`, (text) => text.endsWith('\n- Quarta ler\n- artigo\n- Quinta descansar\n'));
  assert.ok(lifted.endsWith('\n- Quarta ler\n- artigo\n- Quinta descansar\n'), lifted);
  await win.keys(Keys.Tab, Keys.Escape);
  const back = await win.fileWhen(`topics/${TOPIC}.md`, (text) => text.endsWith(rows));
  assert.ok(back.endsWith(rows), back);
});

// The mark's box: the word's range and the wavy line just below it.
function markOf(r) {
  return r && { x: r.x, y: r.y + r.height * 0.6, width: r.width, height: r.height * 0.7, cx: r.x + r.width / 2, cy: r.y + r.height / 2 };
}
const markBox = async (win, word) => markOf((await win.script(spellMarks)).find((m) => m.word === word));

// The dictionaries load as the program starts: a loaded machine takes many seconds.
const READY_MS = 90000;

async function markedNote(win, body, word) {
  const [id] = await layoutPage(win, [{ type: 'note', x: 40, y: 40, w: 460, h: 160, body }]);
  const box = markOf(await spellMark(win, word, READY_MS));
  assert.equal(await eventually(async () => (await paintIn(win, box)).red, true), true, 'the mark is painted');
  return { id, box };
}

w.test('a correction on a note not being edited is saved at once, and Ctrl+Z takes it back', async (win) => {
  const { box } = await markedNote(win, 'Uma errrada aqui', 'errrada');
  // The engine's own context menu would be a window of its own beside the page's menu.
  const windows = () => execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8', env: { ...process.env, DISPLAY: win.display } })
    .split('\n').filter((line) => line.includes('"')).length;
  const before = windows();
  await win.click(box.cx, box.cy, { button: 2 });
  await win.waitFor(() => document.querySelector('.spell-menu button'));
  assert.equal(windows(), before, 'a right-click on a marked word opened a native popup window');
  const choice = await win.script(() => {
    const button = document.querySelector('.spell-menu button');
    const r = button.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, text: button.textContent.trim() };
  });
  assert.notEqual(choice.text, 'Adicionar ao dicionário');
  await win.click(choice.x, choice.y);
  const corrected = `Uma ${choice.text} aqui`;
  const board = await win.fileWhen('board.md', (text) => text.includes(corrected));
  assert.ok(board.includes(corrected), board);
  assert.equal(await win.script(() => document.querySelectorAll('.card-editor').length), 0);
  await win.keys(['Control', 'z']);
  const undone = await win.fileWhen('board.md', (text) => text.includes('Uma errrada aqui'));
  assert.ok(undone.includes('Uma errrada aqui'), undone);
});

w.test('an ignored word and spelling switched off lose their marks on screen at once', async (win) => {
  const { box } = await markedNote(win, 'Outra palavrra aqui', 'palavrra');
  await win.click(box.cx, box.cy, { button: 2 });
  const ignore = await win.waitFor(() => {
    const button = [...document.querySelectorAll('.spell-menu button')].find((b) => b.textContent.includes('Ignorar nesta sessão'));
    if (!button) return null;
    const r = button.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await win.click(ignore.x, ignore.y);
  assert.equal(await eventually(async () => (await paintIn(win, box)).red, false), false, 'the ignored word keeps no mark');
  const { box: other } = await markedNote(win, 'Mais textoo aqui', 'textoo');
  await win.script(async () => (await import('/js/editor/spell-checker.js')).saveSpellingPreference(false));
  assert.equal(await eventually(async () => (await paintIn(win, other)).red, false), false, 'no mark once spelling is off');
  await win.script(async () => (await import('/js/editor/spell-checker.js')).saveSpellingPreference(true));
});

w.test('after a write conflict F5 asks first: Cancelar keeps the typed text and the outside file', async (win) => {
  const [id] = await layoutPage(win, [{ type: 'note', x: 120, y: 40, w: 420, h: 200, body: '**Primeira**' }]);
  await win.saved();
  const bold = await win.rect(`.card[data-id="${id}"] strong`);
  await win.doubleClick(bold.cx, bold.cy);
  await win.waitFor(() => document.activeElement?.matches('.card-editor'));
  await win.keys(Keys.End, ' minha');
  const file = join(await win.workspace(), 'board.md');
  const outside = (await win.readFile('board.md')).replace('**Primeira**', '**De fora**');
  writeFileSync(file, outside);
  await win.keys(Keys.Escape);
  await win.waitFor(() => document.querySelector('#save-state')?.dataset.state === 'error');
  await win.script(() => { window.stillHere = true; });
  await win.keys('\uE035'); // F5
  const ask = await win.waitFor(() => {
    const box = [...document.querySelectorAll('.modal-box')].find((b) => b.textContent.includes('Recarregar mesmo assim?'));
    const cancel = box && [...box.querySelectorAll('button')].find((b) => b.textContent === 'Cancelar');
    if (!cancel) return null;
    const r = cancel.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await win.click(ask.x, ask.y);
  await win.waitFor(() => !document.querySelector('.modal-box'));
  assert.equal(await win.script(() => window.stillHere === true), true, 'the page was not reloaded');
  const body = await win.script(async (cardId) => (await import('/js/core/workspace.js')).findCard(cardId)?.body, id);
  assert.equal(body, '**Primeira** minha');
  assert.equal(await win.readFile('board.md'), outside);
});
