import './memory-storage.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { api } from '../../ui/js/core/api.js';
import { newBoard, parseBoard, serializeBoard } from '../../ui/js/core/format.js';
import { PACKAGE_TOO_LARGE, pagePackageEntries } from '../../ui/js/core/export-page.js';

const hash = (c) => c.repeat(64);
const page = (title, cards = []) => {
  const board = newBoard(title);
  board.cards = cards.map((card, i) => ({ id: `c_${i}`, x: 0, y: 0, w: 100, h: 50, body: '', ...card }));
  return serializeBoard(board);
};

async function writePages(files) {
  for (const [path, text] of Object.entries(files)) {
    const folder = path.split('/').slice(0, -1);
    for (let i = 1; i <= folder.length; i++) await api.mkdir(folder.slice(0, i).join('/')).catch(() => {});
    await api.writeText(path, text);
  }
}

test('a page deep in the tree packs itself, its sub-pages, documents and media, with empty ancestors', async () => {
  await writePages({
    'board.md': page('Raiz'),
    'a/board.md': page('Ana'),
    'a/b/board.md': page('Bento', [
      { type: 'doc', props: { ref: 'docs/nota.md', topicId: 'topic_abcd1234' } },
      { type: 'image', props: { src: `media:${hash('a')}.png` } },
      { type: 'bookmark', props: { preview: `media:${hash('b')}.json` } },
    ]),
    'a/b/docs/nota.md': `---\ntitle: Nota\n---\nveja media:${hash('c')}.webp\n`,
    'a/b/c/board.md': page('Sub'),
    'a/b/.escondida/board.md': page('Escondida'),
    'topics/topic_abcd1234.md': '---\ntitle: Tópico\n---\n',
    [`.vusk/media/bb/${hash('b')}.json`]: JSON.stringify({ image: `media:${hash('d')}.jpg` }),
  });
  const entries = await pagePackageEntries(['a', 'b'], { settings: { name: 'Meu', grid: 24 } });
  assert.deepEqual(entries.map((e) => e.name), [
    'a/b/board.md',
    'a/b/docs/nota.md',
    'a/b/c/board.md',
    'topics/topic_abcd1234.md',
    `.vusk/media/aa/${hash('a')}.png`,
    `.vusk/media/bb/${hash('b')}.json`,
    `.vusk/media/cc/${hash('c')}.webp`,
    `.vusk/media/dd/${hash('d')}.jpg`,
    'board.md',
    'a/board.md',
    'workspace.md',
    '.vusk-session.json',
  ]);
  const byName = Object.fromEntries(entries.map((e) => [e.name, e]));
  assert.deepEqual(byName['a/b/board.md'], { name: 'a/b/board.md', source: 'a/b/board.md' });
  assert.equal(parseBoard(byName['board.md'].text).title, 'Raiz');
  assert.equal(parseBoard(byName['a/board.md'].text).cards.length, 0);
  assert.match(byName['workspace.md'].text, /^name: Bento$/m);
  assert.equal(byName['.vusk-session.json'].text, '{"paths":[["a","b"]],"active":["a","b"]}\n');
});

test('the portable package holds texts and stops at its entry and text limits', async () => {
  const assets = (n) => Array.from({ length: n }, (_, i) => ({ type: 'image', props: { src: `assets/i${i}.png` } }));
  await writePages({ 'p/board.md': page('Cheia', assets(1499)), 'q/board.md': page('Demais', assets(1500)) });
  const full = await pagePackageEntries(['p'], { portable: true, maxEntries: 1500 });
  assert.equal(full.length, 1500);
  assert.equal(full[0].text, await api.readText('p/board.md'));
  assert.deepEqual(full[1], { name: 'p/assets/i0.png', source: 'p/assets/i0.png' });
  await assert.rejects(pagePackageEntries(['q'], { portable: true, maxEntries: 1500 }), { message: PACKAGE_TOO_LARGE });

  const length = (await api.readText('p/board.md')).length;
  assert.equal((await pagePackageEntries(['p'], { portable: true, maxText: length })).length, 1500);
  await assert.rejects(pagePackageEntries(['p'], { portable: true, maxText: length - 1 }), { message: PACKAGE_TOO_LARGE });
});

test('an abort stops the package with its reason and an unreadable page rejects it', async () => {
  await writePages({ 'r/board.md': page('R') });
  const controller = new AbortController();
  controller.abort(new Error('cancelado'));
  await assert.rejects(pagePackageEntries(['r'], { signal: controller.signal }), { message: 'cancelado' });
  await assert.rejects(pagePackageEntries(['nada']));
});

test("a database card's records bring their topic documents, and a record without a valid topic brings none", async () => {
  const records = [
    { id: 'r_1', name: 'Um', values: {}, topicId: 'topic_rec00001' },
    { id: 'r_2', name: 'Dois', values: {}, topicId: 'topic_rec00001' },
    { id: 'r_3', name: 'Três', values: {}, topicId: '../board' },
    { id: 'r_4', name: 'Quatro', values: {} },
    { id: 'r_5', name: 'Cinco', values: {}, topicId: 'topic_rec00002' },
  ];
  const body = JSON.stringify({ version: 1, name: 'Base', properties: [], records });
  await writePages({
    'db/board.md': page('Base', [{ type: 'database', body }, { type: 'database', body: 'não é uma base' }]),
    'topics/topic_rec00001.md': '---\ntitle: Um\n---\n',
    'topics/topic_rec00002.md': '---\ntitle: Cinco\n---\n',
  });
  const entries = await pagePackageEntries(['db'], { portable: true });
  assert.deepEqual(entries.map((e) => e.name).filter((name) => name.startsWith('topics/')),
    ['topics/topic_rec00001.md', 'topics/topic_rec00002.md']);
});
