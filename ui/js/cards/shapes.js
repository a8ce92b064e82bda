// The drawing kinds rectangle and divider: the rectangle's fill, the divider's track, its width toggle and the
// band that carries an infinite divider across the page.
import { icon } from '../core/util.js';

export const RECTANGLE_FILLS = Object.freeze({ opaque: 'Opaco', translucent: 'Semitransparente', transparent: 'Transparente' });

// A valid `fill` wins; an older card without one reads its `transparent` flag.
export function rectangleFill(card) {
  const fill = card?.props?.fill;
  if (Object.hasOwn(RECTANGLE_FILLS, fill ?? '')) return fill;
  return card?.props?.transparent === 'true' ? 'transparent' : 'opaque';
}

// Only "false" keeps a divider to its own width, so a new divider spans the page.
export function dividerIsInfinite(card) {
  return card?.props?.infinite !== 'false';
}

export function createDividerBand() {
  const band = document.createElement('div');
  band.className = 'divider-extension';
  band.setAttribute('aria-hidden', 'true');
  return band;
}

export function placeDividerBand(band, card, y = card.y) {
  band.style.top = `${y + card.h / 2}px`;
  const color = card.props?.color;
  if (color && /^#[0-9a-fA-F]{6}$/.test(color)) {
    band.style.setProperty('--object-color', color);
    delete band.dataset.color;
  } else if (color) {
    band.dataset.color = color;
    band.style.removeProperty('--object-color');
  } else {
    delete band.dataset.color;
    band.style.removeProperty('--object-color');
  }
  band.hidden = !dividerIsInfinite(card);
}

export function mountRectangle(el, card, ctx) {
  const paint = (next) => {
    el.dataset.fill = rectangleFill(next);
  };
  paint(card);
  return { update: (next) => paint(ctx?.card ?? next) };
}

export function mountDivider(el, card, ctx) {
  const track = document.createElement('div');
  track.className = 'divider-track';
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.className = 'divider-toggle';
  toggle.dataset.noDrag = '';
  toggle.setAttribute('aria-label', 'Largura infinita');
  toggle.innerHTML = icon('infinity', 16);
  el.replaceChildren(track, toggle);
  let current = card;
  const paint = (next) => {
    current = next;
    const infinite = dividerIsInfinite(next);
    track.hidden = infinite;
    toggle.setAttribute('aria-pressed', infinite ? 'true' : 'false');
    toggle.title = infinite ? 'Limitar largura do divisor' : 'Estender o divisor por toda a tela';
  };
  toggle.addEventListener('click', (event) => {
    event.stopPropagation();
    if (!ctx?.isActive?.()) return;
    ctx.setProp('infinite', dividerIsInfinite(current) ? 'false' : 'true');
    ctx.commit('ajustar largura do divisor');
  });
  paint(card);
  return { update: (next) => paint(ctx?.card ?? next) };
}
