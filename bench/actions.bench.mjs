// Input to first frame of the user's everyday actions in the real program (optimised build, its own WebKitGTK
// window under Xvfb, driven through WebKitWebDriver): a note made by double-click, the settings, the search
// window and the block menu (the selection bar's "Mais ações") opened, a page switched by its tab and a card
// dragged one step, on the welcome page and on a root page of 1,000 notes (the start-up benchmark's page). The
// time runs from the input event's own time stamp (the press, or the move) to the animation frame after the one
// whose page first holds the result, i.e. the frame that shows it (one frame of resolution). The floor is a bare
// element in the same window whose colour a press changes: the input path and one frame, nothing of ours between.
// Goal: p95 <= 100 ms each. Rounds interleave the actions; figures are medians and 95th percentiles.
// Run: VUSK_PROGRAM=build-bench/brask-loft node bench/actions.bench.mjs (ROUNDS=n, default 20; BASELINE=program adds
// another build to the same rounds, its figures marked "(baseline)"). Not a test.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { openWindow, Keys } from '../tests/webkit/window.mjs';
import { newBoard, serializeBoard } from '../ui/js/core/format.js';

const PROGRAM = process.env.VUSK_PROGRAM
  ?? (process.env.VUSK_HARNESS ? join(dirname(process.env.VUSK_HARNESS), 'brask-loft') : 'build-bench/brask-loft');
const ROUNDS = Number(process.env.ROUNDS ?? 20);
const CARDS = 1000;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The start-up benchmark's page of notes, and a small second page to switch to.
function cardsBoard() {
  const board = newBoard('Início');
  for (let i = 0; i < CARDS; i += 1) {
    board.cards.push({ id: `c${i}`, type: 'note', x: (i % 40) * 260, y: Math.floor(i / 40) * 200, w: 240, h: 180,
      props: {}, body: `Nota ${i}\n\n- [ ] tarefa ${i}\n- um item com **negrito** e _itálico_` });
  }
  return board;
}
function otherBoard() {
  const board = newBoard('Outra');
  board.cards.push({ id: 'o1', type: 'note', x: 80, y: 80, w: 240, h: 160, props: {}, body: 'Outra página' });
  return board;
}

// In the page: input events of the armed kind stamp the start; each animation frame checks the armed result,
// and the frame after the first one that holds it ends the sample.
function installProbe() {
  const p = window.__probe = { armed: null, trigger: null, t0: null, seen: false, samples: [], base: null };
  const visible = (css) => {
    const el = document.querySelector(css);
    if (!el) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const checks = {
    floor: () => document.querySelector('#bench-floor')?.style.background === 'red',
    note: () => document.querySelectorAll('#viewport .card').length > p.base,
    settings: () => visible('.modal-back.screen-back .modal-box'),
    search: () => visible('.modal-back .modal-box input'),
    menu: () => visible('.menu'),
    tab: () => Boolean(document.querySelector(`#viewport .card[data-id="${p.base}"]`)),
    drag: () => document.querySelector(`#viewport .card[data-id="${window.__dragId}"]`)?.style.left !== p.base,
  };
  p.checks = checks;
  const stamp = (e) => {
    const kind = e.type === 'pointermove' ? 'pointermove' : 'press';
    if (!p.armed || kind !== p.trigger) return;
    if (p.trigger === 'pointermove' && !e.buttons) return;
    // Double clicks and drags keep the last event before the result; a sample already taken stays.
    if (!p.seen) p.t0 = e.timeStamp;
  };
  // A press is heard as pointerdown, or as mousedown where the driver's input marks a button as still held.
  for (const type of ['pointerdown', 'mousedown', 'pointermove']) window.addEventListener(type, stamp, true);
  const tick = (ts) => {
    if (p.armed && p.t0 !== null) {
      if (p.seen) {
        p.samples.push(ts - p.t0);
        p.seen = false;
        p.t0 = null;
        if (p.armed === 'drag') p.base = document.querySelector(`#viewport .card[data-id="${window.__dragId}"]`)?.style.left;
        else p.armed = null;
      } else if (checks[p.armed]()) {
        p.seen = true;
      }
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

function arm(win, kind, trigger, base = null) {
  return win.script((k, t, b) => {
    const p = window.__probe;
    Object.assign(p, { armed: k, trigger: t, t0: null, seen: false, samples: [] });
    if (k === 'note') p.base = document.querySelectorAll('#viewport .card').length;
    else if (k === 'drag') p.base = document.querySelector(`#viewport .card[data-id="${window.__dragId}"]`)?.style.left;
    else p.base = b;
  }, kind, trigger, base);
}
async function taken(win, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await win.script(() => (window.__probe.armed ? null : window.__probe.samples));
    if (got) return got;
    if (Date.now() > end) {
      const left = await win.script(() => { const p = window.__probe; p.armed = null; return [p.t0, p.seen, p.base]; });
      if (process.env.VERBOSE) console.error('not seen', left);
      return [];
    }
    await pause(30);
  }
}
const quiet = () => pause(250);
const escape = async (win) => { await win.keys(Keys.Escape); await quiet(); };

// Clicks the element and waits for what it opens, then closes it with Escape.
async function pressAndClose(win, kind, css) {
  const box = await win.rect(css);
  await arm(win, kind, 'press');
  await win.click(box.cx, box.cy);
  const got = await taken(win);
  await escape(win);
  return got;
}

// Nothing keeps the focus from one action to the next.
async function settle(win) {
  await win.script(() => document.activeElement?.blur?.());
  await quiet();
}

const actions = {
  async floor(win) {
    const box = await win.rect('#bench-floor');
    await arm(win, 'floor', 'press');
    await win.click(box.cx, box.cy);
    const got = await taken(win);
    await win.script(() => { document.querySelector('#bench-floor').style.background = 'blue'; });
    return got;
  },
  async note(win) {
    const spot = await win.script(() => window.__spot);
    await win.pointer([{ type: 'pointerMove', ...spot }]);
    await arm(win, 'note', 'press');
    await win.click(spot.x, spot.y, { count: 2 });
    const got = await taken(win);
    await escape(win);
    // The new note goes, so the page stays as it was.
    await win.script(async () => {
      const ws = await import('/js/core/workspace.js');
      const canvas = await import('/js/canvas/canvas.js');
      const made = ws.ws.board.cards.filter((c) => !window.__kept.has(c.id)).map((c) => c.id);
      if (made.length) { ws.removeCards(made); canvas.renderBoard(); }
    });
    await quiet();
    return got;
  },
  settings: (win) => pressAndClose(win, 'settings', '#settings-button'),
  search: (win) => pressAndClose(win, 'search', '[title="Buscar (Ctrl+K)"]'),
  // Through the selection bar's "Mais ações": a right click through the driver leaves the right button marked
  // as held, and the page's later presses would come as chords.
  async menu(win) {
    const box = await win.rect(`#viewport .card[data-id="${dragId}"]`);
    await win.click(box.x + 30, box.y + 12);
    await win.waitFor(() => document.querySelector('[aria-label="Mais ações"]'));
    await quiet();
    const got = await pressAndClose(win, 'menu', '[aria-label="Mais ações"]');
    await escape(win);
    return got;
  },
  async tab(win) {
    const got = [];
    for (const [title, card] of [['Outra', 'o1'], [window0.title, dragId]]) {
      const box = await win.script((t) => {
        const el = [...document.querySelectorAll('.tab-label')].find((x) => x.textContent.includes(t));
        const r = el.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      }, title);
      await arm(win, 'tab', 'press', card);
      await win.click(box.x, box.y);
      got.push(...await taken(win));
      await pause(400);
    }
    return got;
  },
  async drag(win) {
    const box = await win.rect(`#viewport .card[data-id="${dragId}"]`);
    const from = { x: Math.round(box.x + 30), y: Math.round(box.y + 12) };
    await arm(win, 'drag', 'pointermove');
    const steps = [];
    for (let i = 1; i <= 5; i += 1) steps.push({ type: 'pointerMove', x: from.x + 12 * i, y: from.y + 6 * i }, { type: 'pause', duration: 250 });
    await win.pointer([{ type: 'pointerMove', ...from }, { type: 'pointerDown', button: 0 }, { type: 'pause', duration: 200 },
      ...steps, { type: 'pointerUp', button: 0 }]);
    await pause(100);
    const got = await win.script(() => { const p = window.__probe; p.armed = null; return p.samples; });
    // Back where it was, for the next round.
    await win.script(async () => {
      const ws = await import('/js/core/workspace.js');
      const canvas = await import('/js/canvas/canvas.js');
      Object.assign(ws.findCard(window.__dragId), window.__dragHome);
      canvas.renderBoard();
    });
    await quiet();
    return got;
  },
};
const window0 = { title: '' };
let dragId = null;

// Prepares one window: the probe, a second tab, a card to drag and a free spot for the note, the floor element.
async function prepare(win, dragId) {
  await win.script(installProbe);
  await win.script(async (id) => {
    const ws = await import('/js/core/workspace.js');
    await ws.openBoard(['outra']);
    await ws.openBoard([]);
    const card = ws.findCard(id);
    window.__dragId = id;
    window.__dragHome = { x: card.x, y: card.y };
    window.__kept = new Set(ws.ws.board.cards.map((c) => c.id));
    const floor = document.createElement('div');
    floor.id = 'bench-floor';
    floor.style.cssText = 'position:fixed;right:8px;bottom:8px;width:40px;height:40px;z-index:9999;background:blue';
    // Nothing of ours hears the press past the element itself.
    floor.addEventListener('mousedown', (e) => { e.stopPropagation(); floor.style.background = 'red'; });
    document.body.append(floor);
  }, dragId);
  await win.waitFor(() => document.querySelector(`#viewport .card[data-id="${window.__dragId}"]`));
  window0.title = await win.script(() => document.querySelector('.tab-label[aria-selected="true"]')?.textContent
    ?? document.querySelector('.tab-label').textContent);
  const spot = await win.emptySpot();
  await win.script((s) => { window.__spot = s; }, spot);
  await settle(win);
}

function makeHome(withCards) {
  const home = mkdtempSync(join(tmpdir(), 'vusk-actions-'));
  const root = join(home, 'Brask Loft');
  mkdirSync(join(root, 'outra'), { recursive: true });
  if (withCards) writeFileSync(join(root, 'board.md'), serializeBoard(cardsBoard()));
  writeFileSync(join(root, 'outra', 'board.md'), serializeBoard(otherBoard()));
  return home;
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};

const results = {};
// BASELINE=program adds another build to the same rounds: each page is open in both, and every round runs the
// actions in one window, then in the other.
const programs = [['', PROGRAM], ...(process.env.BASELINE ? [['baseline ', process.env.BASELINE]] : [])];
const names = Object.keys(actions).filter((n) => !process.env.ONLY || process.env.ONLY.split(',').includes(n));
for (const [page, withCards] of [['welcome page', false], [`${CARDS} cards`, true]]) {
  const sides = [];
  try {
    for (const [prefix, program] of programs) {
      const home = makeHome(withCards);
      const side = { prefix, home, win: null };
      sides.push(side);
      const win = side.win = await openWindow({ program, home });
      await win.waitFor(() => document.querySelector('#viewport .card'));
      await pause(1500);
      // A card wholly in view, away from the bars.
      side.dragId = dragId = await win.script(() => {
        const view = document.querySelector('#viewport').getBoundingClientRect();
        return [...document.querySelectorAll('#viewport .card')].find((c) => {
          const r = c.getBoundingClientRect();
          return r.left > view.left + 100 && r.top > view.top + 80 && r.right < view.right - 100 && r.bottom < view.bottom - 100;
        })?.dataset.id;
      });
      await prepare(win, dragId);
      side.title = window0.title;
    }
    // Round 0 warms up (first loads of the dialogs' modules and styles) and is not counted.
    for (let round = 0; round <= ROUNDS; round += 1) {
      for (const { prefix, win, dragId: id, title } of sides) {
        dragId = id;
        window0.title = title;
        for (let k = 0; k < names.length; k += 1) {
          const name = names[(k + round) % names.length];
          const samples = await actions[name](win);
          if (round > 0) (results[`${prefix}${name}|${page}`] ??= []).push(...samples);
          // The floor goes first in the warm-up round: the session's first press, with whatever it starts.
          else if (name === 'floor') (results[`${prefix}first|${page}`] ??= []).push(...samples);
          if (process.env.VERBOSE) console.error(prefix, page, round, name, samples.map(Math.round).join(' '));
          await settle(win);
        }
      }
    }
  } finally {
    for (const { win, home } of sides) {
      await win?.stop();
      rmSync(home, { recursive: true, force: true });
    }
  }
}

const label = {
  note: 'note made by double-click', settings: 'settings opened', search: 'search window opened',
  menu: 'block menu opened', tab: 'page switched by its tab', drag: 'card dragged one step',
};
console.log(`input to first frame showing the result, ${ROUNDS} rounds (goal p95 <= 100 ms)`);
for (const [prefix, program] of programs) {
  const who = prefix ? ' (baseline)' : '';
  if (prefix) console.log(`baseline: ${program}`);
  for (const page of ['welcome page', `${CARDS} cards`]) {
    const floor = results[`${prefix}floor|${page}`] ?? [];
    const f50 = quantile(floor, 0.5);
    const f95 = quantile(floor, 0.95);
    console.log(`  ${prefix}${page}: floor (bare element) median ${f50.toFixed(1)} ms, p95 ${f95.toFixed(1)} ms`);
    const first = results[`${prefix}first|${page}`]?.[0] ?? NaN;
    console.log(`    first press after the start, on the bare element: ${first.toFixed(1)} ms`);
    console.log(`@bench\tfirst press after the start, ${page}${who}\t${first.toFixed(1)} ms\tbare element, same window, median\t${f50.toFixed(1)} ms\t${(first / f50).toFixed(2)}`);
    for (const name of Object.keys(label)) {
      const xs = results[`${prefix}${name}|${page}`] ?? [];
      const missed = ROUNDS * (name === 'tab' ? 2 : name === 'drag' ? 5 : 1) - xs.length;
      const p50 = quantile(xs, 0.5);
      const p95 = quantile(xs, 0.95);
      console.log(`    ${label[name]}: median ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms${missed > 0 ? ` (${missed} not seen)` : ''}`);
      console.log(`@bench\t${label[name]}, ${page}, p95${who}\t${p95.toFixed(1)} ms\tbare element, same window, p95\t${f95.toFixed(1)} ms\t${(p95 / f95).toFixed(2)}`);
    }
  }
}
