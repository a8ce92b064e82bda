import './memory-storage.mjs';
import { test, mock, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { gzipSync } from 'node:zlib';
import { guardedMemoryDisk } from './guarded-disk.mjs';
import { databaseBody, newDatabase, newQuery, readDatabase, readQuery } from '../../ui/js/core/database-model.js';
import { newBoard, parseBoard, serializeBoard, serializeDoc } from '../../ui/js/core/format.js';
import {
  codeErrors, codePrefix, encodeBundle, entryKind, exportPageCode, importPageCode, isSafe, jsonFeed, maxFiles,
  readBundle, rebaseLinks,
} from '../../ui/js/core/page-code.js';
import { initWorkspace, openBoard, ws } from '../../ui/js/core/workspace.js';

// The worker's protocol, run in this thread: node has no web workers.
globalThis.Worker = class {
  postMessage(data) {
    const answer = 'code' in data ? readBundle(data.code) : encodeBundle(data.origin, data.files);
    answer.then((result) => ({ result }), (error) => ({ error: error.message }))
      .then((message) => setTimeout(() => this.onmessage?.({ data: message }), 0));
  }
  terminate() {}
};

const board = (title, cards = [], extra = {}) => {
  const page = { ...newBoard(title), ...extra };
  page.cards = cards.map((c, i) => ({ id: `c${i}`, type: 'note', x: 0, y: 0, w: 100, h: 50, props: {}, body: '', ...c }));
  return serializeBoard(page);
};
const topicText = (title, text = '') => serializeDoc({ title, text });
const mediaFile = (bytes, ext = 'png') => {
  const hex = createHash('sha256').update(bytes).digest('hex');
  return { name: `.vusk/media/${hex.slice(0, 2)}/${hex}.${ext}`, value: Buffer.from(bytes).toString('base64'), reference: `media:${hex}.${ext}` };
};
const codeOf = (json) => codePrefix + gzipSync(Buffer.from(typeof json === 'string' ? json : JSON.stringify(json))).toString('base64');
const bundleOf = (files, origin = ['a']) => codeOf({ origin, files });
const root = { name: 'pages/board.md', value: board('Raiz') };
const rejects = (promise, message) => assert.rejects(promise, (error) => {
  assert.equal(error.message, message);
  return true;
});

beforeEach(() => {
  mock.method(console, 'log', () => {});
  mock.method(console, 'error', () => {});
});

test('portable names refuse devices, unportable characters, end dots and blanks, and overlong names', () => {
  const cases = [
    ['notas', true], ['Notas 2026.md', true], ['console', true], ['com0', true], ['a'.repeat(120), true],
    ['con', false], ['CON', false], ['con.txt', false], ['COM1.txt', false], ['lpt9', false], ['Nul.tar.gz', false],
    ['', false], ['a'.repeat(121), false], ['a.', false], ['.a', false], [' a', false], ['a ', false],
    ['a:b', false], ['a|b', false], ['a"b', false], ['a*b', false], ['a\u0007b', false], ['a\\b', false],
  ];
  for (const [name, safe] of cases) assert.equal(isSafe(name), safe, JSON.stringify(name));
});

test('bundle names have a kind only in their place and form', () => {
  const hex = 'ab' + 'c'.repeat(62);
  const cases = [
    [`.vusk/media/ab/${hex}.png`, { kind: 'media', reference: `media:${hex}.png` }],
    [`.vusk/media/cd/${hex}.png`, null],
    ['topics/topic_abcd1234.md', { kind: 'topic', id: 'topic_abcd1234' }],
    ['topics/topic_ABCD1234.md', null],
    ['pages/board.md', { kind: 'board', root: 'pages', dir: [] }],
    ['pages/a/b/board.md', { kind: 'board', root: 'pages', dir: ['a', 'b'] }],
    ['pages/docs/board.md', { kind: 'board', root: 'pages', dir: ['docs'] }],
    ['.sync_abcd1234/board.md', { kind: 'board', root: '.sync_abcd1234', dir: [] }],
    ['.sync_abcd1234/a/board.md', null],
    ['pages/docs/Leia.MD', { kind: 'document', root: 'pages', dir: [], leaf: 'docs/Leia.MD' }],
    ['pages/a/assets/foto.JPEG', { kind: 'asset', root: 'pages', dir: ['a'], leaf: 'assets/foto.JPEG' }],
    ['.sync_abcd1234/docs/x.md', { kind: 'document', root: '.sync_abcd1234', dir: [], leaf: 'docs/x.md' }],
    ['.sync_abcd1234/a/docs/x.md', null],
    ['pages/assets/run.exe', null], ['pages/docs/x.txt', null], ['pages/con/board.md', null],
    ['other/board.md', null], ['pages/a./board.md', null], [`pages/${'a'.repeat(392)}/board.md`, null],
  ];
  for (const [name, kind] of cases) assert.deepEqual(entryKind(name), kind, name);
});

test('every reading rule fails with its own sentence', async () => {
  const longA = 'a'.repeat(20);
  const page = (name, value) => ({ name, value });
  const bomb = codeOf(`{"origin":[],"files":[{"name":"pages/board.md","value":"${'A'.repeat(49 * 1024 * 1024)}"}]}`);
  assert.ok(bomb.length < 1024 * 1024, 'the bomb is a small code');
  const many = (n) => [root, ...Array.from({ length: n - 1 }, (_, i) => page(`pages/docs/d${i}.md`, 'x'))];
  const valid = codeOf({ origin: [], files: [root] });
  const cases = [
    ['x'.repeat(45 * 1024 * 1024 + 1), codeErrors.inputTooLarge],
    [new Blob([new Uint8Array(45 * 1024 * 1024 + 1)]), codeErrors.inputTooLarge],
    ['abc', codeErrors.notACode],
    ['vusk:pagina:2:AAAA', codeErrors.notACode],
    [`${codePrefix}AB$D`, codeErrors.invalid],
    [`${valid}=`, codeErrors.invalid],
    [`${codePrefix}QQ==QQ==`, codeErrors.invalid],
    [`${codePrefix}QUJD`, codeErrors.invalid],
    [codeOf('{"origin":[],"files":['), codeErrors.invalid],
    [codeOf('{"origin":[],"files":[]} x'), codeErrors.invalid],
    [bomb, codeErrors.invalid],
    [codeOf({ origin: 'a', files: [root] }), codeErrors.bundle],
    [codeOf({ origin: ['con'], files: [root] }), codeErrors.bundle],
    [codeOf({ origin: [], files: [] }), codeErrors.bundle],
    [bundleOf(many(maxFiles + 1)), codeErrors.bundle],
    [bundleOf([root, page('notes/x.md', 'x')]), codeErrors.file],
    [bundleOf([root, { name: 'pages/docs/x.md', value: 1 }]), codeErrors.file],
    [bundleOf([root, page('pages/docs/X.md', 'x'), page('pages/docs/x.md', 'y')]), codeErrors.duplicates],
    [bundleOf([page('pages/board.md', '# sem front matter')]), codeErrors.page],
    [bundleOf([page('pages/board.md', topicText('Doc'))]), codeErrors.page],
    [bundleOf([page('pages/board.md', board('T', [{ id: 'x' }, { id: 'x' }]))]), codeErrors.card],
    [bundleOf([page('pages/board.md', board('T', [{ x: 20_000_000 }]))]), codeErrors.card],
    [bundleOf([root, page('topics/topic_abcd1234.md', root.value)]), codeErrors.topic],
    [bundleOf([root, { ...mediaFile(Buffer.from('x')), value: 'eA=' }]), codeErrors.media],
    [bundleOf([root, page('pages/assets/a.png', 'e A==')]), codeErrors.asset],
    [bundleOf([page('pages/a/board.md', root.value)]), codeErrors.noPage],
    [bundleOf([root, page('pages/b/docs/x.md', longA)]), codeErrors.orphan],
    [bundleOf([root, page('pages/a/b/board.md', root.value)]), codeErrors.noParent],
  ];
  for (const [code, message] of cases) {
    await rejects(readBundle(code), message);
  }
  assert.equal((await readBundle(bundleOf(many(maxFiles)))).files.size, maxFiles);
});

test('deep nesting and long literals are refused as they arrive, and inside a code', async () => {
  // A few kilobytes of code inflate into millions of levels or digits: the reader stops at the first excess.
  for (const text of ['['.repeat(1000), `{"a":${'['.repeat(20)}`, `{"origin":${'9'.repeat(100000)}`,
    `[${'t'.repeat(1000)}`]) {
    assert.throws(() => jsonFeed().feed(text), /json/, text.slice(0, 30));
  }
  const shallow = jsonFeed();
  shallow.feed('{"origin":[[[["a"]]]],"n":-1.25e+300,"t":true}');
  assert.deepEqual(shallow.end(), { origin: [[[['a']]]], n: -1.25e+300, t: true });
  for (const bomb of [`{"origin":${'['.repeat(1_000_000)}`, `{"origin":[],"files":[],"n":${'1'.repeat(1_000_000)}}`]) {
    await rejects(readBundle(codeOf(bomb)), codeErrors.invalid);
  }
});

test('a code read back gives the same files, blanks and line breaks in the Base64 ignored', async () => {
  const media = mediaFile(Buffer.from([0, 1, 2, 250, 251]));
  const files = [
    { name: 'pages/board.md', value: board('Início "ã"\n', [{ body: 'a\\b "q" 😀 \u2028' }]) },
    { name: 'pages/docs/longo.md', value: `${'y'.repeat(200_000)}\\"` },
    { name: 'topics/topic_abcd1234.md', value: topicText('Tópico', 'texto') },
    { name: media.name, value: media.value },
  ];
  const code = await (await encodeBundle(['pasta', 'sub'], files)).text();
  assert.ok(code.startsWith(codePrefix) && !/\s/.test(code));
  const wrapped = `\n  ${codePrefix}${code.slice(codePrefix.length).replace(/(.{76})/g, '$1\r\n ')}  \n`;
  for (const input of [code, wrapped, new Blob([wrapped])]) {
    const read = await readBundle(input);
    assert.deepEqual(read.origin, ['pasta', 'sub']);
    assert.deepEqual([...read.files.keys()], files.map((f) => f.name));
    assert.equal(read.files.get('pages/board.md').page.cards[0].body, 'a\\b "q" 😀 \u2028');
    assert.equal(read.files.get('pages/docs/longo.md').value, files[1].value);
    assert.deepEqual([...read.files.get(media.name).bytes], [0, 1, 2, 250, 251]);
  }
});

test('padding split across the reader\'s pieces still reads', async () => {
  let code = '';
  for (let size = 800_000; !code.endsWith('=='); size += 1) {
    const noise = Buffer.from(Array.from({ length: size }, (_, i) => (i * 7919 + size) % 251)).toString('base64');
    code = await (await encodeBundle([], [root, { name: 'pages/assets/a.png', value: noise }])).text();
  }
  // The text is read in pieces of 1 MiB: the two "=" fall on either side of a piece boundary.
  const shifted = ' '.repeat(1024 * 1024 - 1 - code.indexOf('=')) + code;
  assert.equal(shifted.slice(1024 * 1024 - 1, 1024 * 1024 + 1), '==');
  assert.equal((await readBundle(shifted)).files.size, 2);
});

test('encoding counts the escaped bytes against the content limit', async () => {
  // 24 MiB of quotes escape to 48 MiB and more.
  const quotes = '"'.repeat(24 * 1024 * 1024);
  await rejects(encodeBundle([], [root, { name: 'pages/docs/x.md', value: quotes }]), codeErrors.tooLarge);
});

test('absolute links to imported pages follow them, outside inline code and fenced blocks', () => {
  const pages = new Map([['a', 'novo'], ['a/b', 'novo/b'], ['', 'raiz']]);
  const text = [
    'veja [[/a]] e [[/a/b]] e [[/c]] e [[a]] e [[/]]',
    'código `[[/a]]` e ``x [[/a]]`` fora [[/a]]',
    '```',
    '[[/a]]',
    '```',
    '[[/a/b]]',
  ].join('\n');
  assert.equal(rebaseLinks(text, pages), [
    'veja [[/novo]] e [[/novo/b]] e [[/c]] e [[a]] e [[/raiz]]',
    'código `[[/a]]` e ``x [[/a]]`` fora [[/novo]]',
    '```',
    '[[/a]]',
    '```',
    '[[/novo/b]]',
  ].join('\n'));
  assert.equal(rebaseLinks('sem links [[a]]', pages), 'sem links [[a]]');
});

let disk;
const read = async (path) => disk.readText(path);
const pageAt = async (path) => parseBoard(await read(path ? `${path}/board.md` : 'board.md'));

const database = databaseBody({ ...newDatabase(), records: [{ id: 'r1', name: 'R', values: {}, topicId: 'topic_abcd1234' }] });

async function sharedWorkspace() {
  ({ disk } = guardedMemoryDisk());
  Object.assign(ws, { board: null, path: [], tabs: [], dirty: false, saveState: 'saved', saveError: '', syncedDraft: null });
  const media = mediaFile(Buffer.from('imagem'));
  await disk.writeB64(media.name, media.value);
  await disk.writeText('board.md', board('Meu canvas', [{ type: 'board', props: { ref: 'proj' }, x: 0, y: 0, w: 240, h: 96 }]));
  await disk.writeText('proj/board.md', board('Projeto', [
    { id: 'n1', body: 'ir a [[/proj/sub]] ou `[[/proj]]`' },
    { id: 'n2', type: 'doc', props: { topicId: 'topic_abcd1234', ref: 'docs/leia.md' } },
    { id: 'ar', type: 'arrow', props: { from: 'n1', to: 'n2' } },
    { id: 'bd', type: 'board', props: { target: 'proj/sub' } },
    { id: 'im', type: 'image', props: { src: media.reference } },
    { id: 'sy', type: 'synced', props: { syncId: 'sync_grp12345', syncConnections: JSON.stringify({ ar: { from: 'g1', to: 'zz' }, other: { from: 'g1' } }) } },
    { id: 'db', type: 'database', body: database },
    { id: 'qr', type: 'database-query', body: databaseBody({ ...newQuery(), source: 'db' }) },
    { id: 'tb', type: 'table', body: JSON.stringify({ version: 1, columns: [{ color: '', align: '' }], rows: [{ color: '', cells: ['[[/proj]]'] }] }) },
  ], { intro: 'Intro [[/proj/sub]]' }));
  await disk.writeText('proj/sub/board.md', board('Sub'));
  await disk.writeText('proj/docs/leia.md', topicText('Leia', 'volta a [[/proj]]'));
  await disk.writeText('topics/topic_abcd1234.md', topicText('Tópico', 'ver [[/proj/sub]]'));
  await disk.writeText('.sync_grp12345/board.md', board('Grupo', [{ id: 'g1' }]));
  await initWorkspace('mem');
  await openBoard([]);
  return media;
}

test('a shared page imports twice as sibling sub-pages with new identities and links that follow it', async () => {
  const media = await sharedWorkspace();
  const code = await exportPageCode(['proj']);
  assert.ok(code.startsWith(codePrefix));
  const blob = await exportPageCode(['proj'], { asBlob: true });
  assert.equal(blob.type, 'text/plain;charset=utf-8');
  await disk.removeFile(media.name);
  const progress = [];
  const first = await importPageCode(code, [], { x: 10.4, y: 5.6 }, { onProgress: (m) => progress.push(m) });
  const second = await importPageCode(blob, [], { x: 10, y: 6 });
  assert.deepEqual([first, second], [['projeto'], ['projeto-2']]);
  assert.deepEqual(progress, ['Gravando página…']);

  const source = await pageAt('proj');
  const copy = await pageAt('projeto');
  assert.equal(copy.title, 'Projeto');
  assert.notEqual(copy.id, source.id);
  const byType = (page, type) => page.cards.find((c) => c.type === type);
  const [note, doc, arrow, folder, synced, table] = ['note', 'doc', 'arrow', 'board', 'synced', 'table'].map((t) => byType(copy, t));
  assert.ok(copy.cards.every((c, i) => c.id !== source.cards[i].id));
  assert.equal(note.body, 'ir a [[/projeto/sub]] ou `[[/proj]]`');
  assert.equal(copy.intro, 'Intro [[/projeto/sub]]');
  assert.deepEqual([arrow.props.from, arrow.props.to], [note.id, doc.id]);
  assert.deepEqual([folder.props.target, folder.props.targetId], ['projeto/sub', (await pageAt('projeto/sub')).id]);
  assert.match(doc.props.topicId, /^topic_[a-z0-9]{8}$/);
  assert.notEqual(doc.props.topicId, 'topic_abcd1234');
  assert.equal((await read(`topics/${doc.props.topicId}.md`)).includes('ver [[/projeto/sub]]'), true);
  assert.equal(JSON.parse(table.body).rows[0].cells[0], '[[/projeto]]');
  const [base, query] = ['database', 'database-query'].map((t) => byType(copy, t));
  assert.equal(readDatabase(base).records[0].topicId, doc.props.topicId);
  assert.equal(readQuery(query).source, base.id);
  assert.notEqual(synced.props.syncId, 'sync_grp12345');
  const group = await pageAt(`.${synced.props.syncId}`);
  assert.deepEqual(JSON.parse(synced.props.syncConnections), { [arrow.id]: { from: group.cards[0].id } });
  assert.match(await read('projeto/docs/leia.md'), /volta a \[\[\/projeto\]\]/);
  assert.equal(await disk.stat(media.name) !== null, true, 'the medium is stored again');

  const parent = await pageAt('');
  const cards = parent.cards.filter((c) => c.type === 'board');
  assert.deepEqual(cards.map((c) => [c.props.ref, c.body, c.x, c.y, c.w, c.h]),
    [['proj', '', 0, 0, 240, 96], ['projeto', 'Projeto', 10, 120, 240, 96],
      ['projeto-2', 'Projeto', 10, 240, 240, 96]]);
  assert.ok(cards.slice(1).every((c) => /^#[0-9a-f]{6}$/.test(c.props.borderColor)));
  assert.deepEqual(await disk.list('.vusk/transactions'), []);
});

test('the folder name moves on past any entry of that name, and a device name becomes pagina', async () => {
  await sharedWorkspace();
  await disk.writeText('projeto', 'um arquivo, não uma página');
  await disk.mkdir('PROJETO-2');
  const code = await exportPageCode(['proj']);
  assert.deepEqual(await importPageCode(code, [], { x: 0, y: 0 }), ['projeto-3']);
  await disk.writeText('con/board.md', board('con'));
  await disk.mkdir('pagina');
  const device = codeOf({ origin: [], files: [{ name: 'pages/board.md', value: board('CON') }] });
  assert.deepEqual(await importPageCode(device, [], { x: 0, y: 0 }), ['pagina-2']);
  await rejects(exportPageCode(['con']), codeErrors.unsafeOrigin);
});

test('a medium that does not hash to its name fails the import and leaves the workspace as it was', async () => {
  await sharedWorkspace();
  const media = mediaFile(Buffer.from('original'));
  const code = codeOf({ origin: ['x'], files: [root, { name: media.name, value: Buffer.from('trocado').toString('base64') }] });
  const before = new Map();
  for (const path of ['board.md', 'proj/board.md']) before.set(path, await read(path));
  await rejects(importPageCode(code, [], { x: 0, y: 0 }), codeErrors.corrupted);
  for (const [path, text] of before) assert.equal(await read(path), text);
  assert.equal(await disk.stat('raiz'), null);
  assert.equal(await disk.stat(media.name), null);
});
