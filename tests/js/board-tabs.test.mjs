import './memory-storage.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { api, browserApi } from '../../ui/js/core/api.js';
import { boardTabGroups, initWorkspace, lastUsedTab, openBoard, stackBoardTabs, ws } from '../../ui/js/core/workspace.js';
import {
  TAB_WIDTHS, switchTabBy, tabDropMode, tabKeyIndex, tabWidth, titleMarquee,
} from '../../ui/js/shell/tabs.js';

test('the tab width setting counts only when it is one of the offered widths', () => {
  assert.deepEqual(TAB_WIDTHS, [120, 160, 192, 224, 256, 304]);
  for (const [setting, width] of [[200, 160], [224, 224], [undefined, 160], [0, 160], [304, 304], [305, 160]]) {
    assert.equal(tabWidth({ tabWidth: setting }), width, `tabWidth ${setting}`);
  }
});

test('dropping a tab stacks it in the middle of a stack, else places it beside an unpinned group', () => {
  const cases = [
    // dragged, target, p, expected
    ['single', 'single', 0.1, 'before'],
    ['single', 'single', 0.5, 'after'],
    ['stack', 'single', 0.49, 'before'],
    ['stack', 'single', 0.9, 'after'],
    ['single', 'stack', 0.28, 'before'],
    ['single', 'stack', 0.29, 'stack'],
    ['single', 'stack', 0.71, 'stack'],
    ['single', 'stack', 0.72, 'after'],
    ['stack', 'stack', 0.5, 'after'],
    ['stack', 'stack', 0.3, 'before'],
    ['single', 'pinned single', 0.5, null],
    ['single', 'pinned single', 0.1, null],
    ['stack', 'pinned stack', 0.5, null],
    ['single', 'pinned stack', 0.5, 'stack'],
    ['single', 'pinned stack', 0.9, null],
    ['single', 'itself', 0.5, null],
    ['stack', 'itself', 0.9, null],
  ];
  for (const [dragged, target, p, expected] of cases) {
    const mode = tabDropMode({
      self: target === 'itself', draggedStack: dragged === 'stack', targetStack: target.endsWith('stack'),
      targetPinned: target.startsWith('pinned'), p,
    });
    assert.equal(mode, expected, `${dragged} onto ${target} at ${p}`);
  }
});

test('a clipped title scrolls with the given key frames; nothing moves for a tiny clip or reduced motion', () => {
  assert.equal(titleMarquee(1), null);
  assert.equal(titleMarquee(0), null);
  assert.equal(titleMarquee(80, true), null);
  const short = titleMarquee(2);
  assert.equal(short.options.duration, 2300);
  const long = titleMarquee(100);
  assert.deepEqual(long.options, { duration: 3600, easing: 'linear', iterations: Infinity });
  assert.deepEqual(long.keyframes.map((f) => [f.offset, f.transform]), [
    [0, 'translateX(0)'], [0.13, 'translateX(0)'], [0.58, 'translateX(-100px)'], [0.72, 'translateX(-100px)'],
    [1, 'translateX(0)'],
  ]);
});

test('Ctrl+Tab walks every tab, stacked members included; the arrow keys walk the shown tabs only', async (t) => {
  t.mock.method(console, 'log', () => {});
  Object.assign(api, browserApi({ getItem: () => null, setItem() {} }));
  ws.tabs = [];
  ws.board = null;
  await initWorkspace('abas');
  for (const path of [[], ['a'], ['b'], ['c']]) await openBoard(path);
  await stackBoardTabs(['b'], ['c']);
  await openBoard([]);

  const visited = [];
  for (let i = 0; i < 4; i += 1) {
    await switchTabBy(1);
    visited.push(ws.path.join('/'));
  }
  assert.deepEqual(visited, ['a', 'b', 'c', '']);
  await switchTabBy(-1);
  assert.deepEqual(ws.path, ['c']);

  // The bar shows one tab per group: the stack by its last-used member, so the arrows never reach 'b'.
  const shown = boardTabGroups().map((group) => lastUsedTab(group).path.join('/'));
  assert.deepEqual(shown, ['', 'a', 'c']);
  assert.deepEqual(shown.map((_, at) => shown[tabKeyIndex('ArrowRight', at, shown.length)]), ['a', 'c', '']);
  assert.deepEqual(['ArrowLeft', 'Home', 'End', 'ArrowUp'].map((key) => tabKeyIndex(key, 0, shown.length)), [2, 0, 2, null]);
});
