import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  classifyPastedText, copyCards, exceedsPageCap, pasteTakesClipboard, placeImage, planDuplication, PAGE_WRITE_CAP,
} from '../../ui/js/canvas/block-clipboard.js';

const card = (id, type, x, y, w, h, props = {}) => ({ id, type, x, y, w, h, props, body: '' });

test('pasted text becomes a colour, a bookmark, a note, or nothing for markers and blanks', () => {
  const cases = [
    ['#ABC', { kind: 'hex-color', body: '#aabbcc' }],
    ['abc', { kind: 'hex-color', body: '#aabbcc' }],
    ['  #12ab9F ', { kind: 'hex-color', body: '#12ab9f' }],
    ['abcd', { kind: 'note', body: 'abcd' }],
    ['#12345', { kind: 'note', body: '#12345' }],
    ['https://example.com/a?b=1', { kind: 'bookmark', body: 'example.com', url: 'https://example.com/a?b=1' }],
    ['HTTP://Example.COM', { kind: 'bookmark', body: 'example.com', url: 'HTTP://Example.COM' }],
    ['https://user:secret@example.com/', { kind: 'note', body: 'https://user:secret@example.com/' }],
    ['https://user@example.com/', { kind: 'note', body: 'https://user@example.com/' }],
    ['https://example.com/a b', { kind: 'note', body: 'https://example.com/a b' }],
    ['ftp://example.com', { kind: 'note', body: 'ftp://example.com' }],
    ['https://', { kind: 'note', body: 'https://' }],
    ['   \n ', { kind: 'none' }],
    ['vusk:objetos:clip_abcd1234', { kind: 'marker' }],
    ['vusk:sync:sync_abcd1234', { kind: 'marker' }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(classifyPastedText(text), expected, JSON.stringify(text));
});

test('the remembered blocks answer their marker, an empty clipboard, and the text that stood at a failed copy', () => {
  const blocks = { marker: 'vusk:objetos:clip_aaaaaaaa', ids: ['a'] };
  const reference = { syncId: 'sync_abcdefgh', marker: 'vusk:sync:sync_abcdefgh' };
  const failed = { ...blocks, unwritten: true, standing: 'old text' };
  const cases = [
    [blocks, blocks.marker, false, true],
    [blocks, '', false, true],
    [blocks, '', true, false],
    [blocks, 'other text', false, false],
    [blocks, 'vusk:objetos:clip_bbbbbbbb', false, false],
    [reference, 'vusk:objetos:clip_bbbbbbbb', false, true],
    [failed, 'old text', false, true],
    [failed, 'newer text', false, false],
    [{ ...failed, standing: null }, 'old text', false, false],
    [null, '', false, false],
  ];
  for (const [entry, text, images, expected] of cases) {
    assert.equal(pasteTakesClipboard(entry, text, images), expected, `${JSON.stringify(entry)} ${text}`);
  }
});

test('a paste that would pass the page write cap is refused, counting UTF-8 bytes', () => {
  assert.equal(exceedsPageCap(PAGE_WRITE_CAP - 3, 'abc'), false);
  assert.equal(exceedsPageCap(PAGE_WRITE_CAP - 3, 'abcd'), true);
  assert.equal(exceedsPageCap(PAGE_WRITE_CAP - 3, 'é'), false);
  assert.equal(exceedsPageCap(PAGE_WRITE_CAP - 3, 'é€'), true);
  assert.equal(exceedsPageCap(PAGE_WRITE_CAP - 4, '😀'), false);
});

test('images are placed at most 360 wide, framed ones 18 larger, never under the minimum', () => {
  const snap = (v) => Math.floor(v / 24 + 0.5) * 24;
  const cases = [
    [{ w: 1200, h: 800 }, 'image', {}, { x: 100, y: 100, w: 360, h: 240 }],
    [{ w: 1200, h: 800 }, 'image-frame', {}, { x: 100, y: 100, w: 378, h: 258 }],
    [{ w: 200, h: 100 }, 'image', {}, { x: 100, y: 100, w: 200, h: 100 }],
    [{ w: 20, h: 10 }, 'image', {}, { x: 100, y: 100, w: 20, h: 48 }],
    [{ w: 20, h: 10 }, 'image-frame', {}, { x: 100, y: 100, w: 64, h: 64 }],
    [{ w: 1200, h: 800 }, 'image', { center: true, snap }, { x: -72, y: -24, w: 360, h: 240 }],
    [{ w: 288, h: 192 }, 'image', { snap }, { x: 96, y: 96, w: 288, h: 192 }],
  ];
  const minimums = { image: { w: 48, h: 48 }, 'image-frame': { w: 64, h: 64 } };
  for (const [natural, type, options, expected] of cases) {
    const got = placeImage(natural, { x: 100, y: 100 }, { type, minSize: minimums[type], ...options });
    assert.deepEqual(got, expected, `${natural.w}×${natural.h} ${type} ${JSON.stringify(options)}`);
  }
});

test('duplication: stacked tasks go below themselves and push their column, a grouped task and others go +24', () => {
  const a = card('a', 'todo', 0, 0, 288, 96);
  const b = card('b', 'todo', 0, 96, 288, 96);
  const below = card('n', 'note', 0, 192, 288, 96);
  const grouped = card('g', 'todo', 600, 0, 288, 96, { groupId: 'grupo_x' });
  const note = card('m', 'note', 600, 400, 100, 100);
  const arrow = card('r', 'arrow', 0, 0, 0, 0, { from: 'a', to: 'm' });
  const list = [a, b, below, grouped, note, arrow];
  const { order, places, moves } = planDuplication([note, b, a, grouped, arrow], list);
  assert.deepEqual(order.map((c) => c.id), ['a', 'g', 'b', 'm']);
  assert.deepEqual(places.get('a'), { x: 0, y: 96 });
  assert.deepEqual(places.get('b'), { x: 0, y: 288 });
  assert.deepEqual(places.get('g'), { x: 624, y: 24 });
  assert.deepEqual(places.get('m'), { x: 624, y: 424 });
  assert.deepEqual(Object.fromEntries(moves), { b: 192, n: 384 });
  assert.deepEqual([a.y, b.y, below.y], [0, 96, 192], 'the page is not touched by the plan');
});

test('copies share one fresh group id per old one and take only the arrows between copies', () => {
  const list = [
    card('a', 'note', 0, 0, 10, 10, { groupId: 'grupo_old', contactId: 'contato_old' }),
    card('b', 'note', 20, 0, 10, 10, { groupId: 'grupo_old', contactId: 'contato_old' }),
    card('c', 'note', 40, 0, 10, 10, { groupId: 'grupo_two' }),
    card('out', 'note', 80, 0, 10, 10),
    card('r1', 'arrow', 0, 0, 0, 0, { from: 'a', to: 'b', bends: '[[5,5]]' }),
    card('r2', 'arrow', 0, 0, 0, 0, { from: 'a', to: 'out' }),
  ];
  const added = [];
  let n = 0;
  const add = (c) => {
    const placed = { ...c, id: `new${++n}` };
    added.push(placed);
    return placed;
  };
  const copies = copyCards(list.slice(0, 3), (c) => ({ x: c.x + 24, y: c.y + 24 }), { list, add });
  assert.equal(copies.length, 4);
  const [ca, cb, cc, arrow] = copies;
  assert.match(ca.props.groupId, /^grupo_[0-9a-z]{8}$/);
  assert.notEqual(ca.props.groupId, 'grupo_old');
  assert.equal(ca.props.groupId, cb.props.groupId);
  assert.notEqual(cc.props.groupId, ca.props.groupId);
  assert.match(ca.props.contactId, /^contato_[0-9a-z]{8}$/);
  assert.equal(ca.props.contactId, cb.props.contactId);
  assert.deepEqual([ca.x, ca.y], [24, 24]);
  assert.deepEqual([arrow.type, arrow.props.from, arrow.props.to, arrow.props.bends], ['arrow', ca.id, cb.id, '[[5,5]]']);
  assert.equal(list[0].props.groupId, 'grupo_old', 'the sources keep their ids');
});
