import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installFakeDocument } from './fake-dom.mjs';
import { mountCanvasColor } from '../../ui/js/canvas/canvas-color.js';

// A viewport and window that record listeners, timers run by hand, and a colour reader answered by hand.
function rig() {
  installFakeDocument();
  const on = {};
  const target = () => ({ addEventListener: (name, fn) => { on[name] = fn; }, appendChild(el) { this.el = el; } });
  const viewport = target();
  const win = { innerWidth: 1000, innerHeight: 800, addEventListener: (name, fn) => { on[`win:${name}`] = fn; } };
  const timers = [];
  const calls = [];
  const picked = [];
  const reader = () => new Promise((resolve, reject) => calls.push({ resolve, reject }));
  const ctl = mountCanvasColor(viewport, reader, (c) => picked.push(c), {
    win, setTimer: (fn) => timers.push(fn) - 1, clearTimer: (i) => { timers[i] = null; },
  });
  const flush = () => new Promise((r) => setImmediate(r));
  const runTimers = () => timers.splice(0).forEach((fn) => fn?.());
  const move = (x, y, buttons = 0) => on.pointermove({ clientX: x, clientY: y, buttons });
  return { ctl, on, viewport, timers, calls, picked, flush, runTimers, move, preview: () => viewport.el };
}

test('the preview samples once per 40 ms slot, one call at a time, and sits beside the pointer', async () => {
  const r = rig();
  r.move(10, 10);
  assert.equal(r.timers.length, 0, 'nothing while off');
  r.ctl.setActive(true);
  r.move(10, 10);
  r.move(12, 12);
  assert.equal(r.timers.length, 1);
  r.runTimers();
  r.move(990, 790);
  assert.deepEqual([r.timers.length, r.calls.length], [0, 1], 'no new sample while one is in flight');
  r.calls[0].resolve('#ff0000');
  await r.flush();
  const el = r.preview();
  assert.deepEqual([el.hidden, el.style.left, el.style.top], [false, '872px', '748px']);
  assert.equal(el.children[1].textContent, '#ff0000');
  r.move(990, 790, 1);
  assert.equal(el.hidden, true, 'a pressed button hides it');
});

test('answers that are not colours, failures and answers after the switch-off show nothing; a pick hands the colour on', async () => {
  const r = rig();
  r.ctl.setActive(true);
  for (const answer of ['red', null]) {
    r.move(10, 10);
    r.runTimers();
    r.calls.shift().resolve(answer);
    await r.flush();
    assert.equal(r.preview(), undefined);
  }
  r.move(10, 10);
  r.runTimers();
  r.ctl.setActive(false);
  r.calls.shift().resolve('#00ff00');
  await r.flush();
  assert.equal(r.preview(), undefined, 'switched off while in flight');

  r.ctl.setActive(true);
  const pick = r.ctl.pick();
  r.ctl.pick();
  assert.equal(r.calls.length, 1, 'one pick at a time');
  r.calls.shift().resolve('#0a0b0c');
  await pick;
  const failed = r.ctl.pick();
  r.calls.shift().reject(new Error('no'));
  await failed;
  assert.deepEqual(r.picked, ['#0a0b0c']);
});
