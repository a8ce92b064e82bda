import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { blockSearch, markerLabel, stripMarkerPrefix } from '../../ui/js/core/block-search.js';

// The same page the native search's tests read; the hits must agree except where the twin differs by
// design (a card without id gets a random one).
const page = readFileSync(join(import.meta.dirname, '..', 'fixtures', 'pages', 'search', 'context-page.md'), 'utf8');

test('pages without block marks are left to the line search', () => {
  assert.equal(blockSearch('a/board.md', 'alvo\n', 'alvo', { contextual: true }), null);
  assert.equal(blockSearch('a/board.md', page, 'alvo', {}), null);
  assert.notEqual(blockSearch('.sync_ab12cd34/board.md', 'alvo\n', 'alvo', { contextual: true }), null);
  assert.deepEqual(blockSearch('a/board.md', 'alvo\n', '', { block: 'tag' }), []);
});

test('contextual lines carry their card and the labels of related cards', () => {
  const hits = blockSearch('p/board.md', page, 'alvo', { contextual: true });
  const noId = hits.find((h) => h.line === 38);
  assert.match(noId.cardId, /^c_[0-9a-z]{8}$/);
  delete noId.cardId;
  assert.deepEqual(hits, [
    { path: 'p/board.md', line: 6, text: 'intro alvo' },
    { path: 'p/board.md', line: 9, text: 'alvo no grupo', cardId: 'c_a', context: ['segundo cartão'] },
    { path: 'p/board.md', line: 35, text: 'alvo ligado à tag', cardId: 'c_x', context: ['#Work · #work · @ana'] },
    { path: 'p/board.md', line: 38, text: 'alvo sem id' },
    { path: 'p/board.md', line: 41, text: 'alvo à esquerda', cardId: 'c_l', context: ['no meio'] },
  ]);
  assert.equal(blockSearch('p/board.md', page, 'alvo', { contextual: true }, 2).length, 2);
});

test('marker searches: tags, mentions and ratings of one digit', () => {
  const texts = (query, options, limit) => blockSearch('p/board.md', page, query, options, limit).map((h) => h.text);
  assert.deepEqual(texts('', { block: 'tag' }), ['#Work', '#work']);
  assert.deepEqual(texts('@', { block: 'mention' }), ['@ana']);
  assert.deepEqual(texts('', { block: 'rating' }), ['★ 3/5']);
  assert.deepEqual(texts('★3', { block: 'rating' }), ['★ 3/5']);
  assert.deepEqual(texts('#work', { block: 'tag' }, 1), ['#Work']);
  assert.deepEqual(texts('#work', { block: 'tag', suggestions: true }, 1), ['#Work', '#work']);
  const [tag] = blockSearch('p/board.md', page, 'work', { block: 'tag' });
  assert.deepEqual(tag, { path: 'p/board.md', line: 14, text: '#Work', cardId: 'c_t', context: ['alvo ligado à tag'] });
});

test('context labels stop at eight distinct ones', () => {
  let chain = '';
  for (let i = 0; i < 40; i += 1) {
    const text = i === 0 ? 'alvo' : `rótulo ${i === 2 ? 1 : i}`;
    chain += `::: card id=c_${i} type=note groupId=g\n${text}\n:::\n`;
  }
  const [hit] = blockSearch('board.md', chain, 'alvo', { contextual: true });
  assert.deepEqual(hit.context, ['rótulo 1', 'rótulo 3', 'rótulo 4', 'rótulo 5', 'rótulo 6', 'rótulo 7', 'rótulo 8', 'rótulo 9']);
});

test('labels and marker prefixes', () => {
  assert.equal(markerLabel({ type: 'note', text: 'a \n\t b' }), 'a b');
  assert.equal(markerLabel({ type: 'rating', text: '4' }), '★ 4/5');
  assert.equal(markerLabel({ type: 'note', text: 'x'.repeat(200) }).length, 140);
  assert.equal(stripMarkerPrefix('#@★⭐# work '), 'work');
});
