// The screen colour sampler's preview: while on, a swatch follows the pointer with the colour under it,
// sampled at most every 40 ms and one call at a time; a pick samples once more and hands the colour on.
import { h } from '../core/util.js';

const SAMPLE_DELAY = 40;
const COLOUR = /^#[0-9a-f]{6}$/;

export function mountCanvasColor(viewport, readColor, onPick, { win = window, setTimer = setTimeout,
  clearTimer = clearTimeout } = {}) {
  let active = false;
  let picking = false;
  let generation = 0;
  let inFlight = false;
  let timer = null;
  let pointer = null;
  let preview = null;
  let swatch = null;
  let label = null;

  const read = async () => {
    try {
      const value = await readColor();
      return typeof value === 'string' && COLOUR.test(value) ? value : null;
    } catch {
      return null;
    }
  };

  const hide = () => {
    if (preview) preview.hidden = true;
  };

  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };

  const show = (colour) => {
    if (!preview) {
      swatch = h('span', { class: 'canvas-color-swatch' });
      label = h('span', {});
      preview = h('div', { class: 'canvas-color-preview', 'aria-hidden': 'true' }, swatch, label);
      viewport.appendChild(preview);
    }
    const { x, y } = pointer;
    preview.style.left = `${x > win.innerWidth - 124 ? x - 118 : x + 18}px`;
    preview.style.top = `${y > win.innerHeight - 48 ? y - 42 : y + 18}px`;
    swatch.style.background = colour;
    label.textContent = colour;
    preview.hidden = false;
  };

  const sample = async () => {
    timer = null;
    inFlight = true;
    const at = generation;
    const colour = await read();
    inFlight = false;
    if (!active || picking || at !== generation || !pointer || !colour) hide();
    else show(colour);
  };

  const onMove = (ev) => {
    if (!active) return;
    if (picking || ev.buttons) {
      hide();
      return;
    }
    pointer = { x: ev.clientX, y: ev.clientY };
    if (inFlight || timer !== null) return;
    timer = setTimer(sample, SAMPLE_DELAY);
  };

  const onLeave = () => {
    pointer = null;
    cancel();
    hide();
  };

  viewport.addEventListener('pointermove', onMove);
  viewport.addEventListener('pointerleave', onLeave);
  win.addEventListener('blur', onLeave);

  return {
    setActive(on) {
      active = Boolean(on);
      generation++;
      if (!active) {
        cancel();
        hide();
      }
    },
    async pick() {
      if (!active || picking) return;
      picking = true;
      hide();
      const at = generation;
      const colour = await read();
      picking = false;
      if (colour && active && at === generation) onPick(colour);
    },
  };
}
