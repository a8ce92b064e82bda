import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addressForFetch, automaticTitle, failedPreviews, fetchPreview, previewQueueState, previewsBackOnline, rememberFailure,
  submittedAddress,
  webAddress,
} from '../../ui/js/cards/bookmark.js';

test('addresses: a missing scheme becomes https, only http and https without credentials pass', () => {
  const cases = [
    ['exemplo.com/a b', 'https://exemplo.com/a%20b', 'https://exemplo.com/a%20b'],
    ['  https://Exemplo.com/Caminho#parte ', 'https://exemplo.com/Caminho#parte', 'https://exemplo.com/Caminho'],
    ['http://a.b', 'http://a.b/', 'http://a.b/'],
    ['javascript:alert(1)', null, null],
    ['file:///etc/passwd', null, null],
    ['ftp://a.b', null, null],
    ['https://user:senha@a.b', null, null],
    ['', null, null],
  ];
  for (const [text, href, fetched] of cases) {
    assert.equal(webAddress(text)?.href ?? null, href, text);
    assert.equal(addressForFetch(text), fetched, text);
  }
});

test('a submitted address is kept as typed with its scheme, normalised without, refused when odd', () => {
  const long = `https://a.b/${'x'.repeat(2048 - 12)}`;
  const cases = [
    ['Exemplo.com/Pagina', '', 'https://exemplo.com/Pagina'],
    ['HTTP://Exemplo.COM/Pagina', '', 'HTTP://Exemplo.COM/Pagina'],
    ['exemplo.com', 'exemplo.com', 'exemplo.com'],
    [long, '', long],
    [`${long}x`, '', null],
    ['https://a.b/c d', '', null],
    ['https://a.b/\tc', '', null],
    ['https://a.b/c\u007f', '', null],
    ['javascript:alert(1)', '', null],
  ];
  for (const [typed, current, stored] of cases) {
    assert.equal(submittedAddress(typed, current), stored, JSON.stringify(typed).slice(0, 40));
  }
});

test('a title is the page own only when it is more than the host name', () => {
  assert.equal(automaticTitle('Notícias', 'https://www.site.com/x'), 'Notícias');
  assert.equal(automaticTitle('www.site.com', 'https://www.site.com/x'), '');
  assert.equal(automaticTitle('site.com', 'https://www.site.com/x'), '');
  assert.equal(automaticTitle('  ', 'https://site.com'), '');
});

function stubBridge() {
  const calls = [];
  let live = 0;
  let most = 0;
  return {
    calls,
    most: () => most,
    fetchBookmark(url) {
      live += 1;
      most = Math.max(most, live);
      calls.push(url);
      return new Promise((resolve) => setTimeout(() => {
        live -= 1;
        resolve({ url, title: url });
      }, 5));
    },
  };
}

test('equal requests share one call and no more than three run at once', async () => {
  const bridge = stubBridge();
  const workspace = { ws: { root: '/w' } };
  const same = await Promise.all([1, 2, 3].map(() => fetchPreview(workspace, 'https://a.b/', bridge)));
  assert.equal(bridge.calls.length, 1);
  assert.equal(same[0], same[2]);
  const many = Array.from({ length: 10 }, (_, i) => fetchPreview(workspace, `https://a.b/${i}`, bridge));
  assert.ok(previewQueueState().running <= 3);
  await Promise.all(many);
  assert.equal(bridge.calls.length, 11);
  assert.equal(bridge.most(), 3);
  assert.deepEqual(previewQueueState(), { running: 0, queued: 0 });
});

test('a request started after the workspace changed fails without a call', async () => {
  const bridge = stubBridge();
  const workspace = { ws: { root: '/w' } };
  const blockers = [1, 2, 3].map((i) => fetchPreview(workspace, `https://b.c/${i}`, bridge));
  const late = fetchPreview(workspace, 'https://b.c/late', bridge);
  workspace.ws.root = '/outro';
  await assert.rejects(late, { message: 'O workspace mudou.' });
  await Promise.all(blockers);
  assert.equal(bridge.calls.includes('https://b.c/late'), false);
});

test('failures are remembered up to 256, the oldest dropped first, and all forgotten when online', () => {
  failedPreviews.clear();
  for (let i = 0; i < 257; i += 1) rememberFailure(`k${i}`, `falha ${i}`);
  assert.equal(failedPreviews.size, 256);
  assert.equal(failedPreviews.has('k0'), false);
  assert.equal(failedPreviews.get('k256'), 'falha 256');
  previewsBackOnline();
  assert.equal(failedPreviews.size, 0);
});
