import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { clamp, debounce, hasIcon, icon, nowParts, pad2 } from '../../ui/js/core/util.js';

test('debounce runs once after the last call, with its arguments, and cancel drops it', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const calls = [];
    const later = debounce((...args) => calls.push(args), 100);
    later(1);
    mock.timers.tick(60);
    later(2, 'b');
    mock.timers.tick(99);
    assert.deepEqual(calls, []);
    mock.timers.tick(1);
    assert.deepEqual(calls, [[2, 'b']]);
    later(3);
    later.cancel();
    mock.timers.tick(500);
    assert.equal(calls.length, 1);
  } finally {
    mock.timers.reset();
  }
});

test('local date and time parts are zero-padded', () => {
  assert.deepEqual(nowParts(new Date(2024, 0, 5, 7, 3, 9)), { date: '2024-01-05', time: '07:03:09' });
  assert.equal(pad2(7), '07');
  assert.equal(pad2(123), '123');
  assert.deepEqual([clamp(-1, 0, 5), clamp(9, 0, 5), clamp(3, 0, 5)], [0, 5, 3]);
});

test('an unknown icon draws the note icon; folder and board share a drawing', () => {
  assert.equal(hasIcon('no-such-icon'), false);
  assert.equal(icon('no-such-icon', 16), icon('note', 16));
  assert.equal(icon('folder'), icon('board'));
  assert.match(icon('x', 18), /^<svg class="ico" width="18" height="18" viewBox="0 0 24 24" fill="none"/);
  assert.match(icon('x'), /width="20".*stroke-width="1\.6".*aria-hidden="true"/);
});
