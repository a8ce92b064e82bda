import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clampColumnWidth, openableAddress, recordCount, sharedColumns } from '../../ui/js/cards/database.js';
import { operatorsFor } from '../../ui/js/cards/database-dialogs.js';

test('column widths stay between 76 (104 for the name) and 720', () => {
  const cases = [['name', 5, 104], ['p', 5, 76], ['p', 2000, 720], ['name', 2000, 720], ['p', 130.4, 130]];
  for (const [id, width, want] of cases) assert.equal(clampColumnWidth(id, width), want, `${id} ${width}`);
});

test('the count reads a range only with several pages', () => {
  const cases = [[0, 0, '0 registros'], [1, 0, '1 registro'], [40, 0, '40 registros'], [85, 1, '41–80 de 85 registros'],
    [85, 2, '81–85 de 85 registros']];
  for (const [total, page, want] of cases) assert.equal(recordCount(total, page), want);
});

test('only http and https addresses without white space open', () => {
  const cases = [['https://a.b', true], ['HTTP://A.B/x', true], ['javascript:alert(1)', false], ['https://a b', false],
    ['ftp://a', false], [' https://a', false], [3, false]];
  for (const [value, want] of cases) assert.equal(openableAddress(value), want, String(value));
});

test('a query over a shared property keeps the columns every source has, with all options', () => {
  const a = { data: { properties: [{ id: 'x', name: 'Zeta', type: 'select', options: ['A'] }, { id: 'y', name: 'Alfa', type: 'text' },
    { id: 'only', name: 'Só A', type: 'text' }] } };
  const b = { data: { properties: [{ id: 'y', name: 'Alfa', type: 'text' }, { id: 'x', name: 'Zeta', type: 'select', options: ['B', 'A'] }] } };
  assert.deepEqual(sharedColumns([a, b]).map((c) => [c.id, c.options]), [['y', undefined], ['x', ['A', 'B']]]);
  assert.deepEqual(a.data.properties[0].options, ['A']);
});

test('filter operators follow the property type, the first being the default', () => {
  assert.deepEqual(operatorsFor({ type: 'checkbox' }), ['equals', 'notEquals']);
  assert.equal(operatorsFor({ type: 'rollup' }).includes('greater'), true);
  assert.deepEqual(operatorsFor({ type: 'multi' }), ['equals', 'notEquals', 'empty', 'filled']);
  assert.equal(operatorsFor({ id: 'name', type: 'text' })[0], 'contains');
});
