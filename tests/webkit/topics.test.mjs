// A topics card written row by row in the real window, and a new one taking its title edit once its file is in.
import assert from 'node:assert/strict';
import { useWindow, layoutPage, eventually, Keys } from './window.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

const w = useWindow();

// A topics card on a new topic, by its tool and the chooser's "create" button.
async function newTopicsCard(win) {
  const view = await win.rect('#viewport');
  await win.keys('d');
  await win.click(view.x + 300, view.y + 100);
  const create = await win.waitFor(() => {
    const r = document.querySelector('.topic-chooser-create')?.getBoundingClientRect();
    return r && { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await win.click(create.x, create.y);
}

w.test('three topics rows written with Enter, Tab and Shift+Tab each stay visible and all reach the topic file', async (win) => {
  await layoutPage(win, []);
  await newTopicsCard(win);
  // A new card puts its title in edit first, a moment after it shows: click the rows once that has happened.
  await win.waitFor(() => document.activeElement?.matches('.card[data-type="doc"] .outliner-title'));
  const tail = await win.waitFor(() => {
    const r = document.querySelector('.card[data-type="doc"] .outliner-tail')?.getBoundingClientRect();
    return r && { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await win.click(tail.x, tail.y);
  await win.waitFor(() => document.activeElement?.closest('.card[data-type="doc"] .outline-topic'));
  // The rows' text as the card shows it, and whether the editor is still in the card.
  const shown = () => win.script(() => ({
    rows: [...document.querySelectorAll('.card[data-type="doc"] .outline-topic')]
      .filter((e) => !e.contains(document.activeElement))
      .map((e) => (e.getBoundingClientRect().height > 0 ? e.innerText.trim() : '(hidden)')),
    editing: !!document.activeElement?.closest('.card[data-type="doc"] .outline-topic'),
  }));
  // A frame or two may pass before the written row is drawn again; a blank row that stays is the fault.
  const settles = (want) => eventually(shown, want, 3000);
  await win.keys('Quarta ler', Keys.Enter);
  let want = { rows: ['Quarta ler'], editing: true };
  assert.deepEqual(await settles(want), want);
  await win.keys(Keys.Tab, 'artigo', Keys.Enter);
  want = { rows: ['Quarta ler', 'artigo'], editing: true };
  assert.deepEqual(await settles(want), want);
  await win.keys(['Shift', Keys.Tab], 'Quinta descansar');
  want = { rows: ['Quarta ler', 'artigo'], editing: true };
  assert.deepEqual(await settles(want), want);
  await win.keys(Keys.Escape);
  const board = parseBoard(await win.fileWhen('board.md', (text) => text.includes('type=doc')));
  const topicId = board.cards.find((c) => c.type === 'doc').props.topicId;
  const topic = await win.fileWhen(`topics/${topicId}.md`, (text) => text.includes('Quinta'), 15000);
  assert.match(topic, /^- Quarta ler\n {2}- artigo\n- Quinta descansar$/m);
});

w.test('a new topics card whose file is slow to read takes the title typed at once, and it reaches the file', async (win) => {
  await layoutPage(win, []);
  // The topic file's read answers late, as on a busy machine: the title is typed and left before it is in.
  await win.script(() => {
    const fetchNow = window.fetch;
    window.fetch = async (url, init) => {
      if (String(url).includes('fs_read_text') && String(init?.body ?? '').includes('topics/')) {
        await new Promise((resolve) => setTimeout(resolve, 3000));
      }
      return fetchNow(url, init);
    };
  });
  await newTopicsCard(win);
  await win.waitFor(() => document.activeElement?.matches('.card[data-type="doc"] .outliner-title'), { ms: 2500 });
  await win.keys('Plano da semana', Keys.Escape);
  const topicId = await win.script(async () => {
    const { ws } = await import('/js/core/workspace.js');
    return ws.board.cards.find((c) => c.type === 'doc').props.topicId;
  });
  const topic = await win.fileWhen(`topics/${topicId}.md`, (text) => text.includes('Plano da semana'), 15000);
  assert.match(topic, /^title: Plano da semana$/m);
  await win.fileWhen('board.md', (text) => /type=doc[^\n]*\n+Plano da semana/.test(text));
});
