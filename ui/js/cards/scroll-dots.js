import { t } from '../i18n/i18n.js';

// Position dots for scroll areas inside canvas cards, and the wheel handover at their edges: a wheel that
// reaches an edge first marks it, then passes on to the canvas.
const EDGE_MS = 540;
const PASS_DISTANCE = 30;
const PASS_SLOW = 4;
const PASS_SLOW_MS = 100;

// How many dots a scroller of visible height h and scroll range gets (0: no rail).
export function scrollDotCount(h, range) {
  if (!(h > 0) || !(range > 2)) return 0;
  return Math.min(24, Math.max(2, Math.floor(h / 19)), Math.max(2, Math.ceil(range / (0.7 * h)) + 1));
}

// The dot that stands for the scroll position.
export function currentScrollDot(scroll, range, count) {
  if (count <= 0) return -1;
  if (scroll <= 1) return 0;
  if (scroll >= range - 1) return count - 1;
  const at = Math.round((scroll / range) * (count - 1));
  return count > 2 ? Math.max(1, Math.min(count - 2, at)) : at;
}

// The wheel's decision at an edge: 'swallow' (mark or keep the card's), 'pass' (on to the canvas).
export function edgeWheel(state, { direction, delta, now }) {
  const mark = state.mark;
  if (!mark || mark.direction !== direction || now - mark.last > EDGE_MS) {
    state.mark = { direction, at: now, last: now, distance: 0 };
    return 'mark';
  }
  mark.last = now;
  mark.distance += Math.abs(delta);
  if (mark.distance >= PASS_DISTANCE || (mark.distance >= PASS_SLOW && now - mark.at >= PASS_SLOW_MS)) return 'pass';
  return 'swallow';
}

// The edge a scroll has just reached because of a wheel movement towards it within the last 540 ms, or null.
export function scrollReachedEdge(wheel, { scrollTop, range, now }) {
  if (!wheel || now - wheel.at > EDGE_MS || range <= 2) return null;
  if (wheel.direction === 'end' && scrollTop >= range - 1) return 'end';
  if (wheel.direction === 'start' && scrollTop <= 1) return 'start';
  return null;
}

const pixels = (event, scroller, value) => {
  if (event.deltaMode === 1) return value * 18;
  if (event.deltaMode === 2) return value * scroller.clientHeight;
  return value;
};

export function createScrollDots(area, scrollers, options = {}) {
  const list = Array.isArray(scrollers) ? scrollers : [scrollers];
  const label = options.label ?? '';
  const current = () => options.current?.() ?? list[0];
  const rail = document.createElement('div');
  rail.className = `scroll-dots${options.railClass ? ` ${options.railClass}` : ''}`;
  rail.setAttribute('role', 'group');
  rail.setAttribute('aria-label', `${t('Posição ')}${label}`);
  rail.dataset.noDrag = '';
  area.append(rail);
  let frame = 0;
  let count = -1;
  const edge = { mark: null };
  let expire = 0;
  const reduced = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches;

  const go = (ratio) => {
    const scroller = current();
    const range = scroller.scrollHeight - scroller.clientHeight;
    scroller.scrollTo({ top: ratio * range, behavior: reduced() ? 'auto' : 'smooth' });
  };

  function render() {
    frame = 0;
    const scroller = current();
    if (!scroller) return;
    const h = scroller.clientHeight;
    const range = scroller.scrollHeight - h;
    const n = scrollDotCount(h, range);
    rail.hidden = n === 0;
    if (n !== count) {
      count = n;
      rail.replaceChildren();
      for (let i = 0; i < n; i++) {
        const ratio = i / (n - 1);
        const dot = document.createElement('button');
        dot.type = 'button';
        dot.className = `scroll-dot${options.dotClass ? ` ${options.dotClass}` : ''}`;
        dot.title = i === 0 ? `${t('Início ')}${label}` : i === n - 1 ? `${t('Fim ')}${label}` : `${Math.round(ratio * 100)}% ${label}`;
        dot.setAttribute('aria-label', dot.title);
        dot.addEventListener('pointerdown', (e) => {
          if (current() instanceof HTMLTextAreaElement) e.preventDefault();
        });
        dot.addEventListener('click', () => go(ratio));
        dot.addEventListener('keydown', (e) => {
          const dots = [...rail.children];
          const at = dots.indexOf(dot);
          const to = { ArrowUp: at - 1, ArrowDown: at + 1, Home: 0, End: dots.length - 1 }[e.key];
          if (e.key === 'Enter' || e.key === ' ') e.stopPropagation();
          if (to === undefined || !dots[to]) return;
          e.preventDefault();
          dots[to].focus();
          dots[to].click();
        });
        rail.append(dot);
      }
    }
    const at = currentScrollDot(scroller.scrollTop, range, n);
    [...rail.children].forEach((dot, i) => {
      dot.toggleAttribute('aria-current', i === at);
      dot.tabIndex = i === at ? 0 : -1;
    });
  }
  const refresh = () => {
    if (!frame) frame = requestAnimationFrame(render);
  };
  let lastWheel = null;
  const markEdge = (direction) => {
    rail.dataset.edge = direction;
    clearTimeout(expire);
    expire = setTimeout(() => {
      edge.mark = null;
      rail.removeAttribute('data-edge');
    }, EDGE_MS);
  };
  const onScroll = (event) => {
    refresh();
    const scroller = current();
    if (event.target !== scroller || edge.mark || !area.closest('#viewport')) return;
    const now = performance.now();
    const direction = scrollReachedEdge(lastWheel, { scrollTop: scroller.scrollTop,
      range: scroller.scrollHeight - scroller.clientHeight, now });
    if (!direction) return;
    edge.mark = { direction, at: now, last: now, distance: 0 };
    markEdge(direction);
  };

  const onWheel = (event) => {
    if (event.ctrlKey || event.metaKey) return;
    const scroller = current();
    if (!scroller) return;
    const onRail = rail.contains(event.target);
    const dx = pixels(event, scroller, event.deltaX);
    const dy = pixels(event, scroller, event.deltaY);
    const sideways = event.shiftKey || Math.abs(dx) > Math.abs(dy);
    if (sideways) {
      if (scroller.scrollWidth - scroller.clientWidth <= 0) return;
      event.stopPropagation();
      if (onRail || event.shiftKey) {
        event.preventDefault();
        scroller.scrollLeft += event.shiftKey && !dx ? dy : dx;
      }
      return;
    }
    const range = scroller.scrollHeight - scroller.clientHeight;
    if (range <= 2) return;
    const direction = dy > 0 ? 'end' : 'start';
    const atEdge = direction === 'end' ? scroller.scrollTop >= range - 1 : scroller.scrollTop <= 1;
    if (!atEdge) {
      lastWheel = { direction, at: performance.now() };
      edge.mark = null;
      rail.removeAttribute('data-edge');
      event.stopPropagation();
      if (onRail) {
        event.preventDefault();
        scroller.scrollTop += dy;
      }
      return;
    }
    if (!area.closest('#viewport')) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    lastWheel = null;
    const decision = edgeWheel(edge, { direction, delta: dy, now: performance.now() });
    markEdge(direction);
    if (decision === 'pass') return;
    event.preventDefault();
    event.stopPropagation();
  };
  const onLeave = () => {
    edge.mark = null;
    rail.removeAttribute('data-edge');
  };

  for (const scroller of list) scroller.addEventListener('scroll', onScroll, { passive: true });
  area.addEventListener('wheel', onWheel, { passive: false });
  area.addEventListener('pointerleave', onLeave);
  const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(refresh) : null;
  for (const scroller of list) resize?.observe(scroller);
  refresh();
  return {
    refresh,
    destroy() {
      cancelAnimationFrame(frame);
      clearTimeout(expire);
      resize?.disconnect();
      for (const scroller of list) scroller.removeEventListener('scroll', onScroll);
      area.removeEventListener('wheel', onWheel);
      area.removeEventListener('pointerleave', onLeave);
      rail.remove();
    },
  };
}
