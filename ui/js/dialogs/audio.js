// Sounds: the player that fetches a stored sound only when asked to play, and the dialog that takes one
// from a file or records it from a microphone.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { AUDIO_ACCEPT, AUDIO_LIMIT, audioMime } from '../core/media.js';
import { h, toast } from '../core/util.js';
import { modal } from './modal.js';

// In order of preference; a window whose recorder knows only MP4 records .m4a.
export const RECORDING_FORMATS = Object.freeze([
  { mime: 'audio/webm;codecs=opus', suffix: 'webm' },
  { mime: 'audio/ogg;codecs=opus', suffix: 'ogg' },
  { mime: 'audio/mp4', suffix: 'm4a' },
]);

const UNAVAILABLE = 'A gravação está indisponível nesta janela.';

// The refusal for a chosen or recorded file, or '' when it can be stored.
export function audioFileProblem(file) {
  if (!audioMime(file?.name ?? '') || !/\./.test(String(file?.name ?? ''))) return t('Formato de áudio incompatível.');
  const size = Number(file?.size) || 0;
  if (size <= 0 || size > AUDIO_LIMIT) return t('Escolha um áudio de até 24 MiB com conteúdo.');
  return '';
}

// The first format the recorder supports, or null.
export function recordingFormat(isTypeSupported) {
  for (const format of RECORDING_FORMATS) {
    try {
      if (isTypeSupported(format.mime)) return format;
    } catch {
      // A recorder that throws on the question does not support the type.
    }
  }
  return null;
}

export function recordingName(date, suffix) {
  return `${t('Gravação')} ${date.toISOString().replaceAll(':', '-')}.${suffix}`;
}

// The microphones other than the system's default entry, each named by its label or its position.
export function microphoneEntries(devices) {
  const inputs = (devices || []).filter((d) => d.kind === 'audioinput' && d.deviceId !== 'default');
  return inputs.map((d, i) => ({ id: d.deviceId, label: d.label || `${t('Microfone')} ${i + 1}` }));
}

// ---- player ----

export function audioPlayer(reference) {
  const button = h('button', { type: 'button', class: 'audio-play' }, t('Reproduzir'));
  const audio = h('audio', { controls: true, preload: 'none', 'aria-label': t('Reprodutor de áudio') });
  audio.hidden = true;
  const element = h('div', { class: 'audio-player' }, button, audio);
  let request = 0;
  let loading = false;
  let url = '';

  function reset() {
    request += 1;
    loading = false;
    try {
      audio.pause();
    } catch {
      // Nothing is playing.
    }
    audio.removeAttribute('src');
    try {
      audio.load();
    } catch {
      // An element that never had a source has nothing to unload.
    }
    if (url) URL.revokeObjectURL(url);
    url = '';
    audio.hidden = true;
    button.hidden = false;
    button.disabled = false;
  }

  button.addEventListener('click', async () => {
    if (loading || !reference) return;
    loading = true;
    button.disabled = true;
    const mine = ++request;
    try {
      const blob = await api.readAudio(reference, audioMime(reference));
      if (mine !== request || !element.isConnected) return;
      url = URL.createObjectURL(blob);
      audio.src = url;
      button.hidden = true;
      audio.hidden = false;
      loading = false;
      await audio.play();
    } catch {
      if (mine !== request) return;
      reset();
      toast(t('Não foi possível reproduzir este áudio.'), 'error');
    } finally {
      if (mine === request) loading = false;
    }
  });

  return { element, destroy: reset };
}

// ---- the choosing dialog ----

export function chooseAudio() {
  return new Promise((resolve) => {
    const returnFocus = document.activeElement;
    let taken = null;
    let stream = null;
    let recorder = null;
    let recording = false;
    let discard = false;
    let settled = false;

    const releaseMicrophone = () => {
      for (const track of stream?.getTracks?.() ?? []) track.stop();
      stream = null;
    };

    const dialog = modal({
      title: t('Adicionar áudio'),
      className: 'audio-dialog',
      onClose: () => {
        discard = true;
        if (recorder && recorder.state !== 'inactive') {
          try {
            recorder.stop();
          } catch {
            // Already stopping.
          }
        }
        recorder = null;
        recording = false;
        releaseMicrophone();
        if (returnFocus?.isConnected) returnFocus.focus?.();
        if (!settled) {
          settled = true;
          resolve(taken);
        }
      },
    });

    const status = h('p', { class: 'audio-status', role: 'status', 'aria-live': 'polite' });
    const say = (text) => { status.textContent = text; };

    const take = (file) => {
      const problem = audioFileProblem(file);
      if (problem) {
        say(problem);
        return;
      }
      taken = file;
      dialog.close();
    };

    // File tab.
    const input = h('input', { type: 'file', accept: AUDIO_ACCEPT, hidden: true });
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      input.value = '';
      if (file) take(file);
    });
    const pick = h('button', { type: 'button', class: 'primary audio-pick' }, t('Escolher arquivo de áudio'));
    pick.addEventListener('click', () => input.click());
    const filePanel = h('div', { class: 'audio-panel', role: 'tabpanel' }, pick, input);

    // Record tab.
    const deviceList = h('select', { class: 'audio-device' });
    const deviceLabel = h('label', { class: 'audio-device-label' }, t('Microfone'), deviceList);
    const identify = h('button', { type: 'button', class: 'audio-identify' }, t('Identificar microfones'));
    const start = h('button', { type: 'button', class: 'primary audio-start' }, t('Iniciar gravação'));
    const stop = h('button', { type: 'button', class: 'audio-stop' }, t('Parar gravação'));
    stop.hidden = true;
    const recordPanel = h('div', { class: 'audio-panel', role: 'tabpanel' },
      deviceLabel, h('div', { class: 'modal-actions' }, identify, start, stop));
    recordPanel.hidden = true;

    async function listDevices() {
      const chosen = deviceList.value;
      let devices = [];
      try {
        devices = (await navigator.mediaDevices?.enumerateDevices?.()) ?? [];
      } catch {
        devices = [];
      }
      const options = [h('option', { value: '' }, t('Microfone padrão'))];
      for (const entry of microphoneEntries(devices)) options.push(h('option', { value: entry.id }, entry.label));
      deviceList.replaceChildren(...options);
      if ([...deviceList.options].some((o) => o.value === chosen)) deviceList.value = chosen;
    }

    async function openMicrophone() {
      const id = deviceList.value;
      return navigator.mediaDevices.getUserMedia({ audio: id ? { deviceId: { exact: id } } : true });
    }

    identify.addEventListener('click', async () => {
      if (!navigator.mediaDevices?.getUserMedia) {
        say(t(UNAVAILABLE));
        return;
      }
      try {
        stream = await openMicrophone();
      } catch (error) {
        say(`${t('Não foi possível acessar o microfone.')} ${error?.message ?? String(error)}`.trim());
        return;
      } finally {
        // Access is only asked for the names; the microphone is let go at once.
        releaseMicrophone();
      }
      await listDevices();
    });

    const lockControls = (locked) => {
      for (const control of [...tabs, pick, deviceList, identify, start]) control.disabled = locked;
      stop.hidden = !locked;
      start.hidden = locked;
    };

    start.addEventListener('click', async () => {
      if (recording) return;
      if (!navigator.mediaDevices?.getUserMedia || typeof MediaRecorder === 'undefined') {
        say(t(UNAVAILABLE));
        return;
      }
      const format = recordingFormat((mime) => MediaRecorder.isTypeSupported(mime));
      if (!format) {
        say(t(UNAVAILABLE));
        return;
      }
      recording = true;
      discard = false;
      try {
        stream = await openMicrophone();
      } catch (error) {
        recording = false;
        say(`${t('Não foi possível acessar o microfone.')} ${error?.message ?? String(error)}`.trim());
        return;
      }
      if (settled) {
        releaseMicrophone();
        return;
      }
      const chunks = [];
      let bytes = 0;
      let failure = '';
      try {
        recorder = new MediaRecorder(stream, { mimeType: format.mime });
      } catch (error) {
        recording = false;
        releaseMicrophone();
        say(`${t('Não foi possível acessar o microfone.')} ${error?.message ?? String(error)}`.trim());
        return;
      }
      const mine = recorder;
      mine.addEventListener('dataavailable', (event) => {
        if (!event.data?.size || failure) return;
        chunks.push(event.data);
        bytes += event.data.size;
        if (bytes > AUDIO_LIMIT) {
          failure = t('A gravação ultrapassou 24 MiB.');
          mine.stop();
        }
      });
      mine.addEventListener('error', () => {
        failure ||= t('Não foi possível gravar pelo microfone.');
        if (mine.state !== 'inactive') mine.stop();
      });
      mine.addEventListener('stop', () => {
        releaseMicrophone();
        recording = false;
        if (recorder === mine) recorder = null;
        if (discard || settled) return;
        lockControls(false);
        if (failure) {
          say(failure);
          return;
        }
        say('');
        const type = format.mime.split(';')[0];
        take(new File(chunks, recordingName(new Date(), format.suffix), { type }));
      });
      mine.start(1000);
      lockControls(true);
      say(t('Gravando…'));
      stop.focus();
    });

    stop.addEventListener('click', () => {
      if (recorder && recorder.state !== 'inactive') recorder.stop();
    });

    // Tabs.
    const tabList = h('div', { class: 'audio-tabs', role: 'tablist', 'aria-label': t('Origem do áudio') });
    const tabs = [t('Arquivo'), t('Gravar')].map((label, index) => {
      const tab = h('button', { type: 'button', role: 'tab', class: 'audio-tab' }, label);
      tab.addEventListener('click', () => showTab(index));
      tabList.append(tab);
      return tab;
    });
    const panels = [filePanel, recordPanel];
    let current = -1;
    function showTab(index, focus = false) {
      if (recording || index === current) return;
      current = index;
      tabs.forEach((tab, i) => {
        tab.setAttribute('aria-selected', i === index ? 'true' : 'false');
        tab.tabIndex = i === index ? 0 : -1;
        panels[i].hidden = i !== index;
      });
      if (focus) tabs[index].focus();
      say('');
      if (index === 1) listDevices();
    }
    tabList.addEventListener('keydown', (event) => {
      if (recording || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
      event.preventDefault();
      showTab((current + (event.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length, true);
    });

    dialog.body.append(tabList, filePanel, recordPanel, status);
    showTab(0);
    setTimeout(() => pick.focus(), 20);
  });
}
