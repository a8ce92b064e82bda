import { test } from 'node:test';
import assert from 'node:assert/strict';
import { codeHighlighter, codeLanguage, filterCodeLanguages, paintCode } from '../../ui/js/cards/code.js';
import { currentScrollDot, edgeWheel, scrollDotCount, scrollReachedEdge } from '../../ui/js/cards/scroll-dots.js';

test('language keys of a value', () => {
  const cases = [['JS', 'javascript'], ['js extra', 'javascript'], ['  Rust ', 'rust'], ['zig', 'zig'], ['ps1', 'powershell'], ['', '']];
  for (const [value, key] of cases) assert.equal(codeLanguage(value), key, value);
});

test('the picker filters without case or accents and ranks the exact match first', () => {
  assert.deepEqual(filterCodeLanguages('c#').map((e) => e.key), ['csharp']);
  assert.equal(filterCodeLanguages('ts')[0].key, 'typescript');
  assert.equal(filterCodeLanguages('TEXTO')[0].key, '');
  assert.deepEqual(filterCodeLanguages('zig', 'zig').map((e) => e.key), ['zig']);
  assert.deepEqual(filterCodeLanguages('nada'), []);
  assert.equal(filterCodeLanguages('').length, 24);
});

test('scroll dots: count, current dot and the wheel at an edge', () => {
  assert.equal(scrollDotCount(190, 2), 0, 'an overflow of 2 px gets no dots');
  assert.equal(scrollDotCount(190, 1000), 9);
  assert.equal(scrollDotCount(0, 1000), 0);
  assert.equal(scrollDotCount(1000, 100000), 24);
  assert.deepEqual([0.5, 500, 999.5].map((s) => currentScrollDot(s, 1000, 9)), [0, 4, 8]);
  assert.equal(currentScrollDot(10, 1000, 9), 1, 'near the top but not at it: an inner dot');
  const edge = { mark: null };
  assert.equal(edgeWheel(edge, { direction: 'end', delta: 40, now: 0 }), 'mark');
  assert.equal(edgeWheel(edge, { direction: 'end', delta: 40, now: 16 }), 'pass', 'a notch of 30 px passes at once');
  const slow = { mark: null };
  edgeWheel(slow, { direction: 'end', delta: 2, now: 0 });
  assert.equal(edgeWheel(slow, { direction: 'end', delta: 2, now: 50 }), 'swallow');
  assert.equal(edgeWheel(slow, { direction: 'end', delta: 2, now: 120 }), 'pass', '4 px once 100 ms have passed');
  assert.equal(edgeWheel(slow, { direction: 'start', delta: 2, now: 130 }), 'mark', 'another direction marks again');
  assert.equal(edgeWheel(slow, { direction: 'start', delta: 50, now: 800 }), 'mark', 'a pause of 540 ms marks again');
  // A scroll that lands on the edge soon after a wheel towards it marks the edge too.
  const wheel = { direction: 'end', at: 1000 };
  const cases = [
    [{ scrollTop: 999.5, range: 1000, now: 1200 }, 'end'],
    [{ scrollTop: 999.5, range: 1000, now: 1541 }, null],
    [{ scrollTop: 500, range: 1000, now: 1200 }, null],
    [{ scrollTop: 0, range: 1000, now: 1200 }, null],
    [{ scrollTop: 2, range: 2, now: 1200 }, null],
  ];
  for (const [scroll, want] of cases) assert.equal(scrollReachedEdge(wheel, scroll), want, JSON.stringify(scroll));
  assert.equal(scrollReachedEdge({ direction: 'start', at: 0 }, { scrollTop: 0, range: 500, now: 10 }), 'start');
  assert.equal(scrollReachedEdge(null, { scrollTop: 0, range: 500, now: 10 }), null);
});

test('painting skips unchanged text, leaves long text plain and retries a failed load', async () => {
  const made = [];
  globalThis.document = {
    createDocumentFragment: () => {
      const parts = [];
      return { parts, append: (x) => parts.push(x) };
    },
    createElement: (tag) => {
      const el = { tag, className: '', textContent: '', append() {} };
      made.push(el);
      return el;
    },
  };
  const target = { dataset: {}, textContent: '', replaced: 0, replaceChildren() { this.replaced++; } };
  let loads = 0;
  let fail = true;
  codeHighlighter.prism = null;
  codeHighlighter.loading = null;
  codeHighlighter.load = async () => {
    loads++;
    if (fail) throw new Error('offline');
    return { languages: { javascript: {} }, tokenize: (text) => [text, { type: 'keyword', content: 'x' }] };
  };
  paintCode(target, 'let a', 'js');
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(target.textContent, 'let a', 'a failed load leaves the plain text');
  fail = false;
  paintCode(target, 'let a', 'js');
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(loads, 1, 'the same text and language are not painted again');
  paintCode(target, 'let b', 'js');
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(loads, 2, 'the next paint retries the load');
  assert.equal(target.replaced, 1);
  paintCode(target, 'x'.repeat(90001), 'js');
  assert.equal(target.replaced, 1, 'over 90,000 characters stays plain');
  paintCode(target, 'texto', '');
  assert.equal(target.dataset.language, '');
  delete globalThis.document;
});
