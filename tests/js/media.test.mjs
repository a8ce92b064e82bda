import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  mediaPath,
  mediaReferences,
  mediaSize,
  isAnimatedImage,
  audioMime,
  audioExtension,
  AUDIO_ACCEPT,
  AUDIO_LIMIT,
  isImageType,
} from '../../ui/js/core/media.js';

const table = JSON.parse(readFileSync(new URL('../fixtures/media-references.json', import.meta.url), 'utf8'));
const fill = (s) => (s == null ? s : s.replaceAll('{h}', table.hash).replaceAll('{H}', table.hash.toUpperCase()));

test('references are found in texts as the shared table says', () => {
  for (const row of table.scan) {
    assert.deepEqual(mediaReferences(fill(row.text)), row.page.map(fill), row.name);
  }
  assert.deepEqual(mediaReferences(undefined), []);
  assert.deepEqual(mediaReferences(null), []);
});

test('only a text that is exactly one reference has a store path', () => {
  for (const row of table.paths) {
    assert.equal(mediaPath(fill(row.text)), fill(row.path), JSON.stringify(row.text));
  }
  assert.equal(mediaPath(), null);
  assert.equal(mediaPath(null), null);
});

test('sizes are labelled in the document language and stop at MiB', () => {
  const cases = [
    { lang: undefined, bytes: 0, label: '0 B' },
    { lang: undefined, bytes: 1023, label: '1.023 B' },
    { lang: undefined, bytes: 1536, label: '1,5 KiB' },
    { lang: 'en', bytes: 1536, label: '1.5 KiB' },
    { lang: 'en', bytes: 1024 * 1024 * 3.25, label: '3.3 MiB' },
    { lang: 'pt-BR', bytes: 5 * 1024 ** 3, label: '5.120 MiB' },
    { lang: 'en', bytes: 5 * 1024 ** 3, label: '5,120 MiB' },
  ];
  const saved = globalThis.document;
  try {
    for (const { lang, bytes, label } of cases) {
      globalThis.document = lang ? { documentElement: { lang } } : undefined;
      assert.equal(mediaSize(bytes), label, `${lang} ${bytes}`);
    }
  } finally {
    globalThis.document = saved;
  }
});

function webp(chunk, flags = 0) {
  const bytes = new Uint8Array(30);
  bytes.set(new TextEncoder().encode('RIFF'), 0);
  bytes.set(new TextEncoder().encode('WEBP'), 8);
  bytes.set(new TextEncoder().encode(chunk), 12);
  bytes[20] = flags;
  return new Blob([bytes], { type: 'image/webp' });
}

test('animation is read from the type and the WebP extended header', async () => {
  const cases = [
    { blob: new Blob([new Uint8Array(4)], { type: 'image/gif' }), animated: true },
    { blob: webp('VP8 ', 0x12), animated: false },
    { blob: webp('VP8L', 0x12), animated: false },
    { blob: webp('VP8X', 0x10), animated: false },
    { blob: webp('VP8X', 0x12), animated: true },
    { blob: new Blob([new Uint8Array(14)], { type: 'image/webp' }), animated: false },
    { blob: new Blob([webp('VP8X', 0x12)], { type: 'image/png' }), animated: false },
  ];
  for (const [i, { blob, animated }] of cases.entries()) {
    assert.equal(await isAnimatedImage(blob), animated, `case ${i}`);
  }
});

test('audio types follow the extension without letter case', () => {
  assert.equal(audioMime('Gravação.MP3'), 'audio/mpeg');
  assert.equal(audioMime(`media:${table.hash}.opus`), 'audio/ogg');
  assert.equal(audioMime('notes.png'), '');
  assert.equal(audioExtension('noext'), 'noext');
  assert.equal(AUDIO_ACCEPT, '.mp3,.wav,.m4a,.aac,.ogg,.oga,.opus,.webm,.flac');
  assert.equal(AUDIO_LIMIT, 25165824);
  assert.deepEqual(['image', 'image-frame', 'banner', 'note'].map(isImageType), [true, true, true, false]);
});
