import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, useHarnessAndBrowser } from './harness.mjs';
import { parseBoard } from '../../ui/js/core/format.js';

// Chromium's fake microphone answers without asking, so recording runs headless.
const env = useHarnessAndBrowser({
  browserArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'],
});

async function openFresh() {
  const page = await env.browser.freshPage();
  await page.goto(env.harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const camera = await import('/js/canvas/camera.js');
    ws.ws.board.cards.length = 0;
    ws.commit('teste');
    Object.assign(camera.view, { x: 0, y: 0, zoom: 1 });
    camera.applyView();
  });
  return page;
}

// A short silent 8 kHz mono WAV.
function wav(samples = 800) {
  const data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + samples * 2, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(8000, 24);
  data.writeUInt32LE(16000, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(samples * 2, 40);
  return data;
}

const savedCards = async (page) => {
  await page.waitForFunction(() => document.querySelector('#save-state').dataset.state === 'saved');
  const root = await page.evaluate(async () => (await import('/js/core/workspace.js')).ws.root);
  return parseBoard(readFileSync(join(root, 'board.md'), 'utf8')).cards;
};

// Starts the audio tool's creation; the promise settles with the new card's id or null.
const startAudioCard = (page) => page.evaluate(async () => {
  const canvas = await import('/js/canvas/canvas.js');
  window.audioCreation = canvas.createCard('audio', { x: 48, y: 48 }).then((card) => card?.id ?? null);
});
const createdCard = (page) => page.evaluate(() => window.audioCreation);

test('a sound from a file is refused until it fits, then stored, played on demand, renamed and described', async () => {
  const page = await openFresh();
  await startAudioCard(page);
  const dialog = page.getByRole('dialog', { name: 'Adicionar áudio' });
  const input = dialog.locator('input[type=file]');
  const status = dialog.locator('.audio-status');
  await input.setInputFiles({ name: 'voz.wma', mimeType: 'audio/x-ms-wma', buffer: Buffer.from('x') });
  assert.equal(await status.textContent(), 'Formato de áudio incompatível.');
  await input.setInputFiles({ name: 'vazio.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(0) });
  assert.equal(await status.textContent(), 'Escolha um áudio de até 24 MiB com conteúdo.');
  const bytes = wav();
  await input.setInputFiles({ name: 'Voz.WAV', mimeType: 'audio/wav', buffer: bytes });
  const id = await createdCard(page);
  assert.ok(id);
  let stored = (await savedCards(page)).find((c) => c.id === id);
  assert.match(stored.props.src, /^media:[a-f0-9]{64}\.wav$/);
  assert.deepEqual([stored.props.assetName, stored.props.bytes], ['Voz.WAV', String(bytes.length)]);
  const card = page.locator(`.card[data-id="${id}"]`);
  assert.equal(await card.locator('.audio-rename').textContent(), 'Voz.WAV');
  assert.equal(await card.locator('.audio-size').textContent(), '1,6 KiB');

  let reads = 0;
  page.on('request', (request) => {
    if (request.url().endsWith('/ipc/read_audio')) reads += 1;
  });
  const play = card.getByRole('button', { name: 'Reproduzir' });
  await play.evaluate((button) => {
    button.click();
    button.click();
  });
  await card.getByLabel('Reprodutor de áudio').waitFor({ state: 'visible' });
  assert.equal(reads, 1);
  assert.equal(await play.isHidden(), true);

  await card.locator('.audio-rename').click();
  await page.locator('.ask-field').fill('x'.repeat(300));
  await page.keyboard.press('Enter');
  await card.locator('.audio-description').click();
  await card.locator('.audio-description-field').fill('Entrevista <b>gravada</b>');
  await page.keyboard.press('Escape');
  assert.equal(await card.locator('.audio-description').textContent(), 'Entrevista <b>gravada</b>');
  stored = (await savedCards(page)).find((c) => c.id === id);
  assert.deepEqual([stored.props.audioTitle, stored.body], ['x'.repeat(240), 'Entrevista <b>gravada</b>']);
});

test('closing the dialog creates nothing; a read that fails shows its message and the button again', async () => {
  const page = await openFresh();
  await startAudioCard(page);
  await page.getByRole('dialog', { name: 'Adicionar áudio' }).waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await createdCard(page), null);
  const ids = await page.evaluate(async () => {
    const ws = await import('/js/core/workspace.js');
    const canvas = await import('/js/canvas/canvas.js');
    const card = ws.addCard({ type: 'audio', x: 0, y: 0, w: 360, h: 176,
      props: { src: `media:${'b'.repeat(64)}.mp3`, assetName: 'sumiu.mp3' } });
    ws.commit('teste');
    canvas.renderBoard();
    return [card.id, ws.ws.board.cards.length];
  });
  assert.equal(ids[1], 1);
  const card = page.locator(`.card[data-id="${ids[0]}"]`);
  await card.getByRole('button', { name: 'Reproduzir' }).click();
  await page.locator('.toast', { hasText: 'Não foi possível reproduzir este áudio.' }).waitFor();
  assert.equal(await card.getByRole('button', { name: 'Reproduzir' }).isEnabled(), true);
});

test('a recording from the fake microphone becomes a webm card; closing while recording lets the microphone go', async () => {
  const page = await openFresh();
  await page.evaluate(() => {
    // Keep every stream the page opens, to see that none is left live.
    const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    window.openedStreams = [];
    navigator.mediaDevices.getUserMedia = async (c) => {
      const stream = await open(c);
      window.openedStreams.push(stream);
      return stream;
    };
  });
  const liveTracks = () => page.evaluate(() => window.openedStreams.flatMap((s) => s.getTracks())
    .filter((track) => track.readyState === 'live').length);
  await startAudioCard(page);
  const dialog = page.getByRole('dialog', { name: 'Adicionar áudio' });
  await dialog.getByRole('tab', { name: 'Arquivo' }).focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await dialog.getByRole('tab', { name: 'Gravar' }).getAttribute('aria-selected'), 'true');
  await dialog.getByRole('button', { name: 'Identificar microfones' }).click();
  // The fake device is listed beside the default entry, and the microphone is let go again.
  const listed = async () => (await dialog.locator('.audio-device option').count()) >= 2;
  assert.equal(await eventually(listed, true), true);
  assert.equal(await dialog.locator('.audio-device option').first().textContent(), 'Microfone padrão');
  assert.equal(await eventually(liveTracks, 0), 0);
  await dialog.getByRole('button', { name: 'Iniciar gravação' }).click();
  const stop = dialog.getByRole('button', { name: 'Parar gravação' });
  await stop.waitFor({ state: 'visible' });
  assert.equal(await dialog.locator('.audio-status').textContent(), 'Gravando…');
  assert.equal(await dialog.getByRole('tab', { name: 'Arquivo' }).isDisabled(), true);
  await page.waitForTimeout(1300);
  await stop.click();
  const id = await createdCard(page);
  assert.ok(id);
  const stored = (await savedCards(page)).find((c) => c.id === id);
  assert.match(stored.props.src, /^media:[a-f0-9]{64}\.webm$/);
  assert.match(stored.props.assetName, /^Gravação \d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}Z\.webm$/);
  assert.ok(Number(stored.props.bytes) > 0);
  assert.equal(await liveTracks(), 0);

  await startAudioCard(page);
  await dialog.getByRole('tab', { name: 'Gravar' }).click();
  await dialog.getByRole('button', { name: 'Iniciar gravação' }).click();
  await dialog.getByRole('button', { name: 'Parar gravação' }).waitFor({ state: 'visible' });
  assert.ok(await liveTracks() > 0);
  await page.keyboard.press('Escape');
  assert.equal(await createdCard(page), null);
  assert.equal(await eventually(liveTracks, 0), 0);
});
