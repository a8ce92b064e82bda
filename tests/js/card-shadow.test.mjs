import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseShadow } from '../../ui/js/canvas/card-shadow.js';

test('a card shadow the template can paint is read; one it would paint wrongly is refused', () => {
  const cases = [
    ['0 1px 3px rgba(40, 38, 30, .12)', { x: 0, y: 1, blur: 3, color: 'rgba(40, 38, 30, .12)' }],
    ['  0 1px 2px rgba(0, 0, 0, .28) ', { x: 0, y: 1, blur: 2, color: 'rgba(0, 0, 0, .28)' }],
    ['#000 1px 1px', { x: 1, y: 1, blur: 0, color: '#000' }],
    ['0 1px 3px 0 black', { x: 0, y: 1, blur: 3, color: 'black' }],
    ['0 1px 3px 2px black', null],
    ['inset 0 1px 3px black', null],
    ['0 1px 3px red, 0 2px 4px blue', null],
    ['0 14px 44px rgba(0, 0, 0, .5)', null],
    ['0 1px 3px', null],
    ['none', null],
    ['', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseShadow(text), want, text);
});
