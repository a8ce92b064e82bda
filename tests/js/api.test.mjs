import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { api, browserApi, desktopApi, isDesktopShell, searchLocation } from '../../ui/js/core/api.js';
import { mediaPath } from '../../ui/js/core/media.js';

function memoryStorage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return { map, getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)) };
}

const rejection = (promise) => promise.then(() => null, (e) => e.message);

test('without a shell object the page runs over the virtual disk', () => {
  assert.equal(isDesktopShell, false);
  assert.equal(api.kind, 'browser');
  for (const desktopOnly of ['workspaceStorage', 'copyImage', 'savePageZip', 'spellStatus', 'backupRun']) {
    assert.equal(api[desktopOnly], undefined, desktopOnly);
  }
});

test('browser mode: paths, folders, listing, removal, trash and rename', async () => {
  const disk = browserApi(memoryStorage());
  await disk.writeText('a/b/c.md', 'hello');
  await disk.writeText('.vusk/state', 'x');
  await disk.writeB64('a/img.png', 'AAEC');
  const cases = [
    ['a/../b is refused', () => rejection(disk.readText('a/../b')), 'caminho inválido: a/../b'],
    ['absolute is refused', () => rejection(disk.readText('/etc/passwd')), 'caminho inválido: /etc/passwd'],
    ['drive colon is refused', () => rejection(disk.stat('c:/x')), 'caminho inválido: c:/x'],
    ['root stat', () => disk.stat(''), { is_dir: true, size: 0, mtime: 0 }],
    ['parent made', async () => (await disk.stat('a/b')).is_dir, true],
    ['backslashes and dots', () => disk.readText('a\\.\\b//c.md'), 'hello'],
    ['missing', () => rejection(disk.readText('a/none.md')), 'não encontrado: a/none.md'],
    ['folder is not text', () => rejection(disk.readText('a/b')), 'não encontrado: a/b'],
    ['base64 size', async () => (await disk.stat('a/img.png')).size, 3],
    ['root hides dot entries', async () => (await disk.list('')).map((e) => e.name), ['a']],
    ['folders first', async () => (await disk.list('a')).map((e) => [e.name, e.is_dir]), [['b', true], ['img.png', false]]],
    ['remove folder refused', () => rejection(disk.removeFile('a/b')), 'O caminho é um diretório.'],
    ['remove missing is fine', () => disk.removeFile('a/none.md'), undefined],
    ['rename into itself', () => rejection(disk.rename('a', 'a/b')), 'caminho inválido'],
    ['rename onto existing', () => rejection(disk.rename('a/b', 'a/img.png')), 'já existe: a/img.png'],
    ['rename missing', () => rejection(disk.rename('zz', 'yy')), 'não encontrado: zz'],
    ['empty write', () => rejection(disk.writeText('', 'x')), 'caminho inválido'],
    ['bad purge', () => rejection(disk.purgeTrash('.trash/..')), 'caminho inválido'],
    ['bad extension', () => rejection(disk.putMedia(new Uint8Array([1]), 'PNG')), 'Extensão inválida.'],
    ['no previews', () => rejection(disk.fetchBookmark('https://example.com')),
      'Use o app desktop do Brask Loft para carregar a prévia.'],
  ];
  for (const [name, run, expected] of cases) assert.deepEqual(await run(), expected, name);
});

test('browser mode: a rename moves the folder with everything below it', async () => {
  const disk = browserApi(memoryStorage());
  await disk.writeText('p/board.md', 'page');
  await disk.writeText('p/docs/d.md', 'doc');
  await disk.rename('p', 'q/r');
  assert.equal(await disk.readText('q/r/docs/d.md'), 'doc');
  assert.equal(await disk.stat('p'), null);
  assert.equal((await disk.stat('q')).is_dir, true);
});

test('browser mode: trashing twice in one millisecond gives distinct names', async (t) => {
  t.mock.method(Date, 'now', () => 1700000000000);
  const disk = browserApi(memoryStorage());
  await disk.writeText('x', '1');
  const first = await disk.trash('x');
  await disk.writeText('x', '2');
  const second = await disk.trash('x');
  assert.deepEqual([first, second], ['.trash/1700000000000-x', '.trash/1700000000000-x-2']);
  assert.equal(await disk.readText(second), '2');
  await disk.purgeTrash(first);
  assert.equal(await disk.stat(first), null);
});

test('browser mode: the disk is stored 60 ms after the last change and read back', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const storage = memoryStorage();
    const disk = browserApi(storage);
    await disk.writeText('n.md', 'one');
    mock.timers.tick(59);
    assert.equal(storage.map.has('vusk:vfs:v1'), false);
    await disk.appendText('n.md', ' two');
    mock.timers.tick(59);
    assert.equal(storage.map.has('vusk:vfs:v1'), false);
    mock.timers.tick(1);
    assert.equal(await browserApi(storage).readText('n.md'), 'one two');
  } finally {
    mock.timers.reset();
  }
});

test('browser mode: a full local storage only warns', async (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const storage = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } };
    const disk = browserApi(storage);
    await disk.writeText('n.md', 'kept');
    mock.timers.tick(60);
    assert.equal(warn.mock.calls[0].arguments[0], '[vusk] localStorage cheio');
    assert.equal(await disk.readText('n.md'), 'kept');
  } finally {
    mock.timers.reset();
  }
});

test('browser mode: media are stored by content hash and collected when nothing references them', async () => {
  const disk = browserApi(memoryStorage());
  const bytes = new TextEncoder().encode('abc');
  const ref = await disk.putMedia(bytes, 'png');
  assert.equal(ref, 'media:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.png');
  assert.equal(await disk.putMedia(new Blob([bytes]), 'png', ref), ref);
  assert.equal(await rejection(disk.putMedia(bytes, 'png', `${ref.slice(0, -3)}jpg`)),
    'Uma mídia do código chegou corrompida.');
  const image = await disk.readImage(mediaPath(ref), 'image/png');
  assert.equal(image.type, 'image/png');
  assert.equal(await image.text(), 'abc');

  const record = await disk.putMedia(new TextEncoder().encode(`{"image":"${ref}"}`), 'json');
  const orphan = await disk.putMedia(new TextEncoder().encode('zzz'), 'jpg');
  await disk.writeText('board.md', `preview=${record}`);
  assert.deepEqual(new Set(await disk.listMedia()), new Set([ref, record, orphan]));
  assert.equal(await disk.collectMedia([ref, record, orphan], []), 1, 'the json record keeps its image alive');
  assert.deepEqual(new Set(await disk.listMedia()), new Set([ref, record]));
  await disk.writeText('board.md', 'nothing');
  assert.equal(await disk.collectMedia([record], [ref]), 1, 'a json candidate brings its references along');
  assert.deepEqual(await disk.listMedia(), [ref]);
});

test('browser mode: search walks pages line by line and link sources list linking files', async () => {
  const disk = browserApi(memoryStorage());
  await disk.writeText('board.md', 'Root\nplain Apple line');
  await disk.writeText('p/board.md', 'apple pie\n\nlinks [[Root]]');
  await disk.writeText('p/docs/n.md', 'apple doc [[p]]');
  await disk.writeText('logs/2024-01-01.md', 'apple log');
  await disk.writeText('.vusk/x.md', 'apple hidden [[x]]');
  await disk.writeText('.sync_ab12cd34/board.md', 'apple synced [[x]]');
  await disk.writeText('notes.txt', 'apple text');
  const paths = async (...args) => (await disk.search(...args)).map((h) => `${h.path}:${h.line}`);
  assert.deepEqual(await paths('APPLE '), ['board.md:2', 'logs/2024-01-01.md:1', 'p/board.md:1', 'p/docs/n.md:1']);
  assert.deepEqual(await paths('apple', 2), ['board.md:2', 'logs/2024-01-01.md:1']);
  assert.deepEqual(await paths('apple', 100, { kind: 'document' }), ['p/docs/n.md:1']);
  assert.deepEqual(await paths('apple', 100, { page: 'p' }), ['p/board.md:1', 'p/docs/n.md:1']);
  assert.deepEqual(await paths('apple', 100, { page: '.sync_ab12cd34' }), ['.sync_ab12cd34/board.md:1']);
  assert.deepEqual(await paths('', 100), []);
  assert.deepEqual(await paths('apple', 0), []);
  assert.deepEqual((await disk.linkSources()).sort(), ['.sync_ab12cd34/board.md', 'p/board.md', 'p/docs/n.md']);
});

test('page structure of workspace paths', () => {
  const cases = [
    ['logs/2024-01-01.md', { kind: 'log', board: ['logs'], name: '2024-01-01.md' }],
    ['board.md', { kind: 'page', board: [], name: 'board.md' }],
    ['a/b/board.md', { kind: 'page', board: ['a', 'b'], name: 'board.md' }],
    ['topics/topic_ab12cd34.md', { kind: 'document', board: ['topics'], name: 'topic_ab12cd34.md', topicId: 'topic_ab12cd34' }],
    ['topics/topic_AB12cd34.md', { kind: 'other', board: ['topics'], name: 'topic_AB12cd34.md' }],
    ['p/docs/note.md', { kind: 'document', board: ['p'], name: 'note.md' }],
    ['p/image.png', { kind: 'other', board: ['p'], name: 'image.png' }],
  ];
  for (const [path, expected] of cases) assert.deepEqual(searchLocation(path), expected, path);
});

function recordingShell(answers = {}) {
  const calls = [];
  const invoke = async (command, args, headers) => {
    calls.push({ command, args, headers });
    if (command in answers) return answers[command];
    return null;
  };
  return { calls, invoke };
}

test('desktop: arguments go exactly as the command table reads them', async () => {
  const { calls, invoke } = recordingShell();
  const desk = desktopApi(invoke, {});
  await desk.writeText('a.md', 'x');
  await desk.writeText('a.md', 'y', 'x');
  await desk.mcpActivity();
  await desk.search('q');
  await desk.spellSuggest('palavra');
  await desk.pickFolder();
  await desk.fetchBookmark('https://example.com');
  await desk.putMedia(new Uint8Array([1, 2]), 'png');
  await desk.putMedia(new Blob([new Uint8Array([3])]), 'png', '');
  await desk.putMedia(new Uint8Array([4]), 'png', 'media:x.png');
  await desk.savePageImage('p.png', new Blob([new Uint8Array([5])]));
  await desk.savePageImage('g.png', new Blob([new Uint8Array([6])]), { graph: true });
  await desk.copyImage(new Blob([new Uint8Array([7])]));
  assert.equal(desk.kind, 'desktop');
  assert.deepEqual(calls.map(({ command, args, headers }) =>
    [command, args instanceof Uint8Array ? [...args] : args, headers]), [
    ['fs_write_text', { path: 'a.md', content: 'x' }, undefined],
    ['fs_write_text', { path: 'a.md', content: 'y', previous: 'x' }, undefined],
    ['mcp_activity', {}, undefined],
    ['fs_search', { query: 'q', limit: 100, options: undefined }, undefined],
    ['spell_suggest', { word: 'palavra', limit: 5 }, undefined],
    ['choose_workspace', { name: null }, undefined],
    ['bookmark_fetch', { url: 'https://example.com', iconOnly: false }, undefined],
    ['put_media', [1, 2], { 'x-vusk-extension': 'png' }],
    ['put_media', [3], { 'x-vusk-extension': 'png' }],
    ['put_media', [4], { 'x-vusk-extension': 'png', 'x-vusk-media-ref': 'media:x.png' }],
    ['save_page_image', [5], { 'x-vusk-filename': 'p.png' }],
    ['save_page_image', [6], { 'x-vusk-filename': 'g.png', 'x-vusk-image-kind': 'graph' }],
    ['copy_image_to_clipboard', [7], {}],
  ]);
  assert.equal(JSON.stringify(calls[0].args), '{"path":"a.md","content":"x"}');
});

test('desktop: byte answers become typed blobs, failures reject with the sentence itself', async () => {
  const { invoke } = recordingShell({
    fs_read_image: [137, 80],
    media_poster: new Uint8Array(),
    read_audio: new Uint8Array([1]),
  });
  const desk = desktopApi(invoke, {});
  const jxl = await desk.readImage('a.jxl', 'image/jxl');
  assert.equal(jxl.type, 'image/png');
  assert.deepEqual([...new Uint8Array(await jxl.arrayBuffer())], [137, 80]);
  assert.equal((await desk.readImage('a.gif', 'image/gif')).type, 'image/gif');
  assert.equal(await desk.readPoster('big.png'), null);
  assert.equal((await desk.readAudio('media:x.mp3', 'audio/mpeg')).type, 'audio/mpeg');
  const failing = desktopApi(async () => { throw 'nenhum workspace aberto'; }, {});
  assert.equal(await failing.readText('a').catch((e) => e), 'nenhum workspace aberto');
});

test('desktop: a refused address opens in the browser only for the opener schemes', async (t) => {
  const opened = [];
  globalThis.open = (...args) => opened.push(args);
  t.after(() => delete globalThis.open);
  const refusing = { openUrl: async () => { throw 'refused'; }, reveal: async () => { throw 'refused'; } };
  const desk = desktopApi(async () => null, refusing);
  await desk.openUrl('https://example.com/');
  await desk.openUrl('javascript:alert(1)');
  await desk.openUrl('file:///etc/passwd');
  await desk.reveal('/tmp/x');
  assert.deepEqual(opened, [['https://example.com/', '_blank', 'noopener']]);
});

test('desktop: native event handlers get the payload the shell delivers inside its message', async () => {
  const handlers = new Map();
  const shell = { listen: async (event, cb) => { handlers.set(event, cb); return () => handlers.delete(event); } };
  const desk = desktopApi(async () => null, shell);
  const got = [];
  const stop = await desk.listen('spell-ready', (payload) => got.push(payload));
  handlers.get('spell-ready')({ event: 'spell-ready', payload: { active: ['pt-BR'], loading: false } });
  assert.deepEqual(got, [{ active: ['pt-BR'], loading: false }]);
  stop();
  assert.equal(handlers.size, 0);
});
