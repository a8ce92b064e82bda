// Small builders shared by the shell's bars: buttons that keep Enter and Space to themselves, icon markup and
// the text of a failure.
import { h, icon } from '../core/util.js';

export const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

// Enter and Space on the shell's buttons stop there, so the window's keys do not also run a command.
export function keepButtonActivation(el) {
  el.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') e.stopPropagation();
  });
  return el;
}

export function button(props, ...children) {
  return keepButtonActivation(h('button', { type: 'button', ...props }, ...children));
}

export const iconHtml = (name, size) => ({ html: icon(name, size) });
