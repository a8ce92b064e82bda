import './memory-storage.mjs';
import { test, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { api, browserApi } from '../../ui/js/core/api.js';
import {
  acquireBannerAsset, assetExtension, assetType, initWorkspace, requestAssetPoster, ws,
} from '../../ui/js/core/workspace.js';

let disk;
let reads;

beforeEach(async () => {
  disk = browserApi({ getItem: () => null, setItem() {} });
  Object.assign(api, disk);
  reads = [];
  api.readImage = async (path, type) => {
    reads.push(path);
    const size = Number((await disk.readText(path)).split(':')[1] ?? 4);
    return new Blob([new Uint8Array(size)], { type });
  };
  mock.method(console, 'log', () => {});
  await initWorkspace('x');
  ws.path = [];
});

const image = (name, bytes = 4) => disk.writeText(name, `bytes:${bytes}`);

test('cards showing one image share one read and keep it while any still shows it', async () => {
  await image('a.png');
  const first = await acquireBannerAsset('a.png');
  const second = await acquireBannerAsset('a.png');
  assert.equal(reads.length, 1);
  assert.equal(first.url, second.url);
  first.release();
  const third = await acquireBannerAsset('a.png');
  assert.equal(reads.length, 1);
  second.release();
  third.release();
  await assert.rejects(acquireBannerAsset('missing.png'), { message: 'Imagem indisponível.' });
});

test('unused images stay within twelve entries and 48 MiB', async () => {
  for (let i = 0; i < 13; i += 1) {
    await image(`i${i}.png`);
    (await acquireBannerAsset(`i${i}.png`)).release();
  }
  reads.length = 0;
  (await acquireBannerAsset('i12.png')).release();
  (await acquireBannerAsset('i1.png')).release();
  assert.deepEqual(reads, [], 'the twelve used last are still cached');
  (await acquireBannerAsset('i0.png')).release();
  assert.deepEqual(reads, ['i0.png'], 'the oldest was dropped');

  await image('big.png', 50 * 1024 * 1024);
  const big = await acquireBannerAsset('big.png');
  big.release();
  reads.length = 0;
  (await acquireBannerAsset('big.png')).release();
  assert.deepEqual(reads, ['big.png'], 'an unused image over the byte limit is dropped at once');
});

test('a rewritten file is read again', async (t) => {
  let now = 1000;
  t.mock.method(Date, 'now', () => now);
  await image('r.png');
  (await acquireBannerAsset('r.png')).release();
  now = 2000;
  await image('r.png');
  (await acquireBannerAsset('r.png')).release();
  assert.deepEqual(reads, ['r.png', 'r.png']);
});

test('stored images get their extension from the type, else the name, else png', () => {
  const cases = [
    [{ name: 'photo.JPEG', type: 'image/jpeg' }, 'jpg'],
    [{ name: 'archive', type: '' }, 'png'],
    [{ name: '.hidden', type: '' }, 'png'],
    [{ name: 'x.Tiff!', type: 'image/tiff' }, 'tiff'],
    [{ name: 'pic.jxl', type: '' }, 'jxl'],
    [{ name: 'pic', type: 'image/webp' }, 'webp'],
  ];
  for (const [file, ext] of cases) assert.equal(assetExtension(file), ext, file.name);
  assert.equal(assetType('media:abc.JXL'), 'image/jxl');
  assert.equal(assetType('notes.txt'), 'application/octet-stream');
});

test('asking twice for one poster while the first waits starts one request', async () => {
  let calls = 0;
  let answer;
  api.readPoster = () => {
    calls += 1;
    return new Promise((resolve) => { answer = resolve; });
  };
  const first = requestAssetPoster('big.png');
  const second = requestAssetPoster('big.png');
  assert.equal(first, second);
  await new Promise((r) => setImmediate(r));
  answer(null);
  assert.equal(await first, null);
  assert.equal(calls, 1);
});
