import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cardAtLine, classifyHit } from '../../ui/js/panels/search-navigation.js';
import { docOwnerPage, docTarget } from '../../ui/js/dialogs/doc-editor.js';

test('hits are classified by their path', () => {
  const cases = [
    ['topics/topic_ab12cd34.md', 'topic'],
    ['.sync_ab12cd34/board.md', 'synced-page'],
    ['.sync_ab12cd34/docs/nota.md', 'synced-document'],
    ['board.md', 'page'],
    ['projetos/board.md', 'page'],
    ['projetos/docs/plano.md', 'document'],
    ['logs/2026-12-16.md', 'other'],
    ['plugins/LEIA-ME.md', 'other'],
    ['topics/nota.md', 'other'],
  ];
  for (const [path, kind] of cases) assert.equal(classifyHit(path).kind, kind, path);
  assert.equal(classifyHit('.sync_ab12cd34/board.md').syncId, 'sync_ab12cd34');
  assert.deepEqual(classifyHit('projetos/docs/plano.md').board, ['projetos']);
});

test('the card of a line is the one whose fenced block spans it', () => {
  const text = ['---', 'vusk: 1', 'kind: board', 'title: P', '---', '', '::: card id=a type=note x=0 y=0 w=1 h=1',
    'um', 'dois', ':::', '', '::: card type=note x=0 y=0 w=1 h=1', 'três', ':::', ''].join('\n');
  const cases = [[7, { id: 'a', index: 0 }], [9, { id: 'a', index: 0 }], [10, { id: 'a', index: 0 }], [11, null],
    [13, 1], [2, null]];
  for (const [line, want] of cases) {
    const got = cardAtLine(text, line);
    if (typeof want === 'number') assert.equal(got?.index, want, `line ${line}`);
    else assert.deepEqual(got, want, `line ${line}`);
  }
});

test('the document editor finds topics, page documents and plain paths', () => {
  assert.deepEqual(docTarget({ card: { props: { topicId: 'topic_ab12cd34' } } }),
    { path: 'topics/topic_ab12cd34.md', topicId: 'topic_ab12cd34' });
  assert.deepEqual(docTarget({ path: 'topics/topic_ab12cd34.md' }), { path: 'topics/topic_ab12cd34.md', topicId: 'topic_ab12cd34' });
  assert.deepEqual(docTarget({ path: 'logs/2026-12-16.md' }), { path: 'logs/2026-12-16.md', topicId: null });
  assert.deepEqual(docTarget({ card: { props: { ref: 'board.md' } } }), { path: '', topicId: null });
  assert.deepEqual(docOwnerPage('projetos/fase/docs/plano.md'), ['projetos', 'fase']);
});
