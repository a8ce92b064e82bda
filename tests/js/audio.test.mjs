import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  audioFileProblem, microphoneEntries, recordingFormat, recordingName, RECORDING_FORMATS,
} from '../../ui/js/dialogs/audio.js';

const MiB = 1024 * 1024;

test('a sound is taken only with a known extension and a size above 0 up to 24 MiB', () => {
  const format = 'Formato de áudio incompatível.';
  const size = 'Escolha um áudio de até 24 MiB com conteúdo.';
  const cases = [
    [{ name: 'voz.wma', size: 10 }, format],
    [{ name: 'mp3', size: 10 }, format],
    [{ name: 'vazio.mp3', size: 0 }, size],
    [{ name: 'grande.wav', size: 25 * MiB }, size],
    [{ name: 'limite.wav', size: 24 * MiB }, ''],
    [{ name: 'Faixa.OGG', size: 1 }, ''],
    [{ name: 'nota.opus', size: 5 }, ''],
  ];
  for (const [file, expected] of cases) assert.equal(audioFileProblem(file), expected, file.name);
});

test('recording takes the first supported format, m4a where only MP4 records, none without any', () => {
  assert.equal(recordingFormat(() => true).suffix, 'webm');
  assert.equal(recordingFormat((mime) => mime === 'audio/mp4').suffix, 'm4a');
  assert.equal(recordingFormat((mime) => mime.startsWith('audio/ogg')).suffix, 'ogg');
  assert.equal(recordingFormat(() => false), null);
  assert.equal(recordingFormat(() => { throw new Error('no'); }), null);
  assert.deepEqual(RECORDING_FORMATS.map((f) => f.suffix), ['webm', 'ogg', 'm4a']);
});

test('a recording is named after the UTC time without colons', () => {
  const date = new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 678));
  assert.equal(recordingName(date, 'm4a'), 'Gravação 2026-01-02T03-04-05.678Z.m4a');
});

test('microphones leave out the default entry and are named by label or position', () => {
  const devices = [
    { kind: 'audioinput', deviceId: 'default', label: 'Padrão' },
    { kind: 'audioinput', deviceId: 'a', label: 'USB' },
    { kind: 'videoinput', deviceId: 'v', label: 'Câmera' },
    { kind: 'audioinput', deviceId: 'b', label: '' },
  ];
  assert.deepEqual(microphoneEntries(devices), [{ id: 'a', label: 'USB' }, { id: 'b', label: 'Microfone 2' }]);
});
