import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  insertTableAxis, moveTableAxis, newTable, parseTable, readTable, removeTableAxis, tableFromMarkdown,
} from '../../ui/js/core/tables.js';

const record = (columns, rows, extra = {}) => JSON.stringify({ version: 1, columns, rows, ...extra });

test('table records are normalised, other keys kept', () => {
  const cases = [
    [record([{ color: 'red', align: 'left' }, { color: 'magenta', align: 'right' }], [{ color: 'blue', cells: ['a'] }]),
      { version: 1, columns: [{ color: 'red', align: '' }, { color: '', align: 'right' }], rows: [{ color: 'blue', cells: ['a', ''] }] }],
    [record([{}], [{ cells: [7, 'x'], note: 'kept' }], { owner: 'me' }),
      { version: 1, owner: 'me', columns: [{ color: '', align: '' }], rows: [{ color: '', cells: [''], note: 'kept' }] }],
    [record([{ color: 'teal' }], [null, { cells: 'no' }]),
      { version: 1, columns: [{ color: 'teal', align: '' }], rows: [{ color: '', cells: [''] }, { color: '', cells: [''] }] }],
  ];
  for (const [body, want] of cases) assert.deepEqual(parseTable(body), want);
  for (const body of [record([{}], [{ cells: ['a'] }], { version: 2 }), record([], [{ cells: [] }]), '{"version":1}', 'nada', '']) {
    assert.equal(parseTable(body), null, body);
  }
  assert.deepEqual(readTable('nada'), newTable());
});

test('a "__proto__" key stays a plain key', () => {
  const body = '{"version":1,"__proto__":{"polluted":true},"columns":[{"__proto__":{"x":1}}],"rows":[{"cells":["a"],"__proto__":{"y":2}}]}';
  const table = parseTable(body);
  assert.equal(({}).polluted, undefined);
  assert.equal(table.polluted, undefined);
  assert.equal(Object.getPrototypeOf(table), Object.prototype);
  assert.equal(Object.getPrototypeOf(table.rows[0]), Object.prototype);
  assert.ok(Object.hasOwn(table, '__proto__'));
  assert.equal(JSON.parse(JSON.stringify(insertTableAxis(table, 'row', 0, 0))).rows.length, 2);
});

test('Markdown tables convert when the body is exactly one table', () => {
  assert.deepEqual(tableFromMarkdown('| a | b | c |\n|:--|:-:|--:|\n| 1 | x\\|y |\n'), {
    version: 1,
    columns: [{ color: '', align: '' }, { color: '', align: 'center' }, { color: '', align: 'right' }],
    rows: [{ color: '', cells: ['a', 'b', 'c'] }, { color: '', cells: ['1', 'x|y', ''] }],
  });
  for (const body of ['| a | b |\n|---|---|\n| 1 | 2 | 3 |', 'texto\n| a |\n|---|', '| a |\n|---|\n| 1 |\nfim', 'sem tabela']) {
    assert.equal(tableFromMarkdown(body), null, body);
  }
  assert.equal(parseTable('| a |\r\n|---|\r\n| 1 |').rows[1].cells[0], '1');
});

test('rows and columns are inserted, copied, moved and removed, never the last one', () => {
  const table = parseTable(record([{ color: 'red' }, { align: 'center' }], [{ cells: ['a', 'b'] }, { color: 'green', cells: ['c', 'd'] }]));
  const column = insertTableAxis(table, 'column', 0, 1);
  assert.deepEqual(column.columns[0], { color: '', align: 'center' });
  assert.deepEqual(column.rows.map((r) => r.cells), [['b', 'a', 'b'], ['d', 'c', 'd']]);
  assert.deepEqual(insertTableAxis(table, 'row', 1).rows[1], { color: '', cells: ['', ''] });
  assert.deepEqual(insertTableAxis(table, 'row', 2, 1).rows[2], { color: 'green', cells: ['c', 'd'] });
  const moved = moveTableAxis(table, 'column', 0, 1);
  assert.deepEqual([moved.columns[1].color, moved.rows[0].cells], ['red', ['b', 'a']]);
  assert.deepEqual(moveTableAxis(table, 'row', 1, 0).rows[0].cells, ['c', 'd']);
  assert.deepEqual(table.rows[0].cells, ['a', 'b'], 'the original is untouched');
  const single = parseTable(record([{}], [{ cells: ['only'] }]));
  assert.deepEqual(removeTableAxis(single, 'row', 0), single);
  assert.deepEqual(removeTableAxis(single, 'column', 0), single);
  assert.deepEqual(removeTableAxis(table, 'column', 0).rows.map((r) => r.cells), [['b'], ['d']]);
});
