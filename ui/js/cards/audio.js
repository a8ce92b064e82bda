// The audio card: one stored sound with a title, its size, a player that loads the bytes on play and a
// free-text description.
import { t } from '../i18n/i18n.js';
import { api } from '../core/api.js';
import { audioExtension, mediaSize } from '../core/media.js';
import { ws } from '../core/workspace.js';
import { h } from '../core/util.js';
import { audioPlayer, chooseAudio } from '../dialogs/audio.js';
import { askText } from '../dialogs/modal.js';

export const AUDIO_TITLE_LIMIT = 240;
export const AUDIO_DESCRIPTION_LIMIT = 16000;

export function audioTitle(card) {
  const props = card?.props ?? {};
  return props.audioTitle || props.assetName || t('Áudio');
}

// Asks for a sound and stores it; a closed dialog or a change of workspace or page meanwhile cancels.
export async function createAudio() {
  const root = ws.root;
  const page = ws.board?.id;
  const file = await chooseAudio();
  if (!file || ws.root !== root || ws.board?.id !== page) return { cancel: true };
  const src = await api.putMedia(file, audioExtension(file.name));
  if (ws.root !== root || ws.board?.id !== page) return { cancel: true };
  return { props: { src, assetName: file.name, bytes: String(file.size) }, body: '', edit: false };
}

export function audioCard(el, initial, ctx) {
  const current = () => ctx?.card ?? initial;
  const rename = h('button', { type: 'button', class: 'audio-rename', title: t('Renomear áudio'), 'data-no-drag': '' });
  const size = h('span', { class: 'audio-size' });
  const slot = h('div', { class: 'audio-slot', 'data-no-drag': '' });
  const describe = h('button', { type: 'button', class: 'audio-description',
    'aria-label': t('Editar descrição do áudio'), 'data-no-drag': '' });
  const field = h('textarea', { class: 'audio-description-field', maxlength: String(AUDIO_DESCRIPTION_LIMIT),
    'aria-label': t('Editar descrição do áudio'), spellcheck: 'true' });
  field.hidden = true;
  el.append(h('div', { class: 'audio-meta' }, rename, size), slot, describe, field);

  let player = null;
  let playerSrc = null;
  let editing = false;

  const editable = () => {
    const card = current();
    return Boolean(card) && ctx?.isActive?.() !== false && !ws.objectBusy && card.props?.locked !== 'true';
  };

  function paint(card = current()) {
    const props = card?.props ?? {};
    rename.textContent = audioTitle(card);
    const bytes = Number(props.bytes);
    size.textContent = bytes > 0 ? mediaSize(bytes) : '';
    const src = props.src ?? '';
    if (src !== playerSrc) {
      player?.destroy();
      player = null;
      playerSrc = src;
      if (src) {
        player = audioPlayer(src);
        slot.replaceChildren(player.element);
      } else {
        slot.replaceChildren(h('div', { class: 'audio-unavailable' }, t('Áudio indisponível')));
      }
    }
    const body = String(card?.body ?? '');
    describe.textContent = body || t('Adicionar descrição');
    describe.classList.toggle('placeholder', !body);
    const locked = props.locked === 'true';
    rename.disabled = locked;
    describe.disabled = locked;
  }

  rename.addEventListener('click', async (event) => {
    event.stopPropagation();
    if (!editable()) return;
    const before = current();
    const answer = await askText(t('Renomear áudio'), { initial: audioTitle(before), okLabel: t('Salvar') });
    const card = current();
    if (!answer || card?.id !== before?.id || !editable()) return;
    const title = answer.slice(0, AUDIO_TITLE_LIMIT);
    if (title === (card.props?.audioTitle ?? '')) return;
    ctx.setProp('audioTitle', title);
    ctx.commit('renomear áudio');
  });

  function openDescription() {
    if (editing || !editable()) return;
    editing = true;
    field.value = String(current()?.body ?? '');
    describe.hidden = true;
    field.hidden = false;
    field.focus();
  }

  function closeDescription() {
    if (!editing) return;
    editing = false;
    const text = field.value.slice(0, AUDIO_DESCRIPTION_LIMIT);
    field.hidden = true;
    describe.hidden = false;
    if (text !== String(current()?.body ?? '') && editable()) {
      ctx.setBody(text);
      ctx.commit('editar descrição do áudio');
    }
    paint();
  }

  describe.addEventListener('click', (event) => {
    event.stopPropagation();
    openDescription();
  });
  field.addEventListener('blur', closeDescription);
  field.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape' || (event.key === 'Enter' && (event.ctrlKey || event.metaKey))) {
      event.preventDefault();
      field.blur();
    }
  });
  for (const type of ['pointerdown', 'dblclick', 'wheel']) field.addEventListener(type, (e) => e.stopPropagation());

  paint(initial);
  return {
    get editing() { return editing; },
    edit: openDescription,
    update: (card) => paint(card ?? current()),
    suspend: () => player?.destroy(),
    destroy: () => {
      player?.destroy();
      player = null;
    },
  };
}
