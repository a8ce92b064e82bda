import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  NAME, addChoice, choiceColor, databaseBody, fieldValue, incomingRelations, newDatabase, newQuery, propertyText,
  queryRecords, readDatabase, readQuery, selectDatabaseView, setRecordValue, columnWidth,
} from '../../ui/js/core/database-model.js';

const db = (fields = {}) => ({ version: 1, name: 'Base', properties: [], records: [], view: { id: 'v1' }, ...fields });
const body = (object) => databaseBody(object);

test('readDatabase answers null for every malformed field and reads the fenced and the bare forms', () => {
  const invalid = [
    ['not json', '# X\n\n```json\n{oops\n```'],
    ['version 2', JSON.stringify(db({ version: 2 }))],
    ['name not a string', JSON.stringify(db({ name: 3 }))],
    ['properties not an array', JSON.stringify(db({ properties: {} }))],
    ['property without id', JSON.stringify(db({ properties: [{ name: 'a', type: 'text' }] }))],
    ['unknown property type', JSON.stringify(db({ properties: [{ id: 'p', name: 'a', type: 'color' }] }))],
    ['records missing', JSON.stringify(db({ records: undefined }))],
    ['record without name', JSON.stringify(db({ records: [{ id: 'r', values: {} }] }))],
    ['record values an array', JSON.stringify(db({ records: [{ id: 'r', name: 'a', values: [] }] }))],
    ['a bare array', '[]'],
    ['empty body', ''],
  ];
  for (const [label, text] of invalid) assert.equal(readDatabase({ body: text }), null, label);
  const bare = readDatabase({ body: `  ${JSON.stringify(db())}\n` });
  assert.equal(bare.name, 'Base');
  assert.deepEqual(readDatabase(body(bare)), bare);
  assert.equal(readQuery({ body: JSON.stringify({ version: 1, name: '', source: 's' }) }), null);
  assert.equal(readQuery(body(newQuery())).source, '');
});

test('views are completed: unknown layouts read as table, names default to the layout, lists keep first ids', () => {
  const object = readDatabase(JSON.stringify(db({
    view: { layout: 'timeline', columnWidths: [3], filters: [{ field: 'name', value: 1 }, { field: 'name', value: 'a' }],
      sort: 'x', hidden: null },
    views: [{ id: 'b', layout: 'board' }, { id: 'b', name: 'dup' }, { id: 'g', layout: 'gallery', name: 'Fotos' }],
  })));
  assert.deepEqual([object.view.id, object.view.layout, object.view.name, object.view.sort, object.view.hidden],
    ['default', 'table', 'Tabela', [], []]);
  assert.deepEqual(object.view.columnWidths, {});
  assert.deepEqual(object.view.filters, [{ field: 'name', operator: 'contains', value: 'a' }]);
  assert.deepEqual(object.views.map((v) => [v.id, v.name]), [['b', 'Kanban'], ['g', 'Fotos'], ['default', 'Tabela']]);
  object.view.match = 'any';
  assert.equal(selectDatabaseView(object, 'g'), true);
  assert.equal(object.views.at(-1).match, 'any');
  assert.equal(selectDatabaseView(object, 'missing'), false);
});

test('the body is one heading line, the fence and the current view written into its list entry', () => {
  const object = readDatabase(JSON.stringify(db({ name: 'Linha\r\n\nquebrada', views: [{ id: 'v1', name: 'velha' }] })));
  object.view.name = 'nova';
  const text = databaseBody(object);
  assert.match(text, /^# Linha quebrada\n\n```json\n/);
  assert.ok(text.endsWith('\n```'));
  assert.equal(readDatabase(text).views[0].name, 'nova');
  assert.match(databaseBody({ ...newQuery(), name: '' }), /^# Consulta de dados\n/);
});

test('choices ignore case but keep accents, and colours follow positions unless saved', () => {
  const property = { id: 'p', name: 'Cor', type: 'select', options: ['Verde'] };
  assert.equal(addChoice(property, ' verde '), 'Verde');
  assert.equal(addChoice(property, 'Vêrde'), 'Vêrde');
  assert.equal(addChoice(property, '  '), '');
  assert.deepEqual(property.options, ['Verde', 'Vêrde']);
  assert.deepEqual([choiceColor(property, 'Verde'), choiceColor(property, 'Vêrde'), choiceColor(property, 'x')],
    ['blue', 'green', 'neutral']);
  property.optionColors.Verde = 'pink';
  property.optionColors.constructor = 'red';
  assert.equal(choiceColor(property, 'Verde'), 'pink');
  assert.equal(choiceColor({ options: [], optionColors: {} }, 'constructor'), 'neutral');
});

// Two databases: tasks relate to people; a rollup sums and averages their ages.
function catalogue() {
  const people = {
    id: 'db_people', path: [], page: 'P',
    data: readDatabase(JSON.stringify(db({
      name: 'Pessoas',
      properties: [{ id: 'age', name: 'Idade', type: 'number' }, { id: 'city', name: 'Cidade', type: 'text' }],
      records: [
        { id: 'r1', name: 'Ana', values: { age: 30, city: 'São Paulo' } },
        { id: 'r2', name: '', values: { age: 'x' } },
        { id: 'r3', name: 'Bia', values: { age: 40 } },
      ],
    }))),
  };
  const tasks = {
    id: 'db_tasks', path: [], page: 'P',
    data: readDatabase(JSON.stringify(db({
      name: 'Tarefas',
      properties: [
        { id: 'who', name: 'Quem', type: 'relation', target: 'db_people' },
        { id: 'gone', name: 'Antiga', type: 'relation', target: 'db_deleted' },
        { id: 'n', name: 'Pessoas', type: 'rollup', relation: 'who', aggregate: 'count' },
        { id: 'sum', name: 'Soma', type: 'rollup', relation: 'who', aggregate: 'sum', field: 'age' },
        { id: 'avg', name: 'Média', type: 'rollup', relation: 'who', aggregate: 'average', field: 'age' },
        { id: 'vals', name: 'Cidades', type: 'rollup', relation: 'who', aggregate: 'values', field: 'city' },
        { id: 'lost', name: 'Perdida', type: 'rollup', relation: 'gone', aggregate: 'count' },
        { id: 'bad', name: 'Sem relação', type: 'rollup', relation: 'n', aggregate: 'count' },
      ],
      records: [
        { id: 't1', name: 'Um', values: { who: ['r1', 'constructor', 'r3', 'missing'], gone: ['r1'] } },
        { id: 't2', name: 'Dois', values: { who: ['r2'] } },
      ],
    }))),
  };
  return new Map([[people.id, people], [tasks.id, tasks]]);
}

test('relations and rollups drop missing and inherited ids; averages without numbers give nothing', () => {
  const catalog = catalogue();
  const tasks = catalog.get('db_tasks');
  const [one, two] = tasks.data.records;
  const value = (record, id) => fieldValue(tasks, record, tasks.data.properties.find((p) => p.id === id), catalog);
  const cases = [
    [one, 'who', ['Ana', 'Bia']], [two, 'who', ['Sem nome']], [one, 'n', 2], [one, 'sum', 70], [one, 'avg', 35],
    [two, 'avg', undefined], [two, 'sum', undefined], [one, 'vals', ['São Paulo']], [one, 'lost', 0],
    [one, 'bad', undefined],
  ];
  for (const [record, id, want] of cases) assert.deepEqual(value(record, id), want, `${record.name} ${id}`);
  assert.deepEqual(incomingRelations(catalog, 'db_people', 'r1').map((hit) => [hit.record.id, hit.property.id]),
    [['t1', 'who']]);
});

test('display texts: lists, yes and no, Brazilian numbers with six decimals at most', () => {
  const cases = [[['a', 2.5], 'a, 2,5'], [true, 'Sim'], [false, 'Não'], [1234.1234567, '1.234,123457'], [undefined, '']];
  for (const [value, want] of cases) assert.equal(propertyText(value), want);
});

test('queryRecords: accents and case ignored, dates as text, empties last both ways, content searched', () => {
  const object = readDatabase(JSON.stringify(db({
    properties: [
      { id: 'city', name: 'Cidade', type: 'text' }, { id: 'n', name: 'N', type: 'number' },
      { id: 'd', name: 'Dia', type: 'date' }, { id: 'ok', name: 'Ok', type: 'checkbox' },
      { id: 'tags', name: 'Tags', type: 'multi', options: ['a', 'b'] },
    ],
    records: [
      { id: 'a', name: 'A', content: 'anotação secreta', values: { city: 'São Paulo', n: 3, d: '2024-05-01', tags: ['a'] } },
      { id: 'b', name: 'B', topicId: 'topic_aaaaaaaa', values: { city: 'Recife', d: '2023-12-31', ok: true } },
      { id: 'c', name: 'C', values: { n: 1, tags: ['a', 'b'] } },
    ],
  })));
  const entry = { id: 'db', data: object };
  const fields = [NAME, ...object.properties];
  const run = (view, search = '') => queryRecords([entry], fields, { match: 'all', filters: [], sort: [], ...view },
    new Map([['db', entry]]), search).map((row) => row.record.id).join('');
  const f = (field, operator, value) => ({ field, operator, value });
  const cases = [
    [{ filters: [f('city', 'contains', 'sao')] }, '', 'a'],
    [{ filters: [f('city', 'equals', 'SAO PAULO')] }, '', 'a'],
    [{ filters: [f('city', 'notEquals', 'sao paulo')] }, '', 'bc'],
    [{ filters: [f('d', 'greater', '2024-01-01')] }, '', 'a'],
    [{ filters: [f('d', 'less', '2024')] }, '', 'b'],
    [{ filters: [f('n', 'greater', '2')] }, '', 'a'],
    [{ filters: [f('n', 'equals', '1')] }, '', 'c'],
    [{ filters: [f('ok', 'equals', 'true')] }, '', 'b'],
    [{ filters: [f('ok', 'equals', 'false')] }, '', 'ac'],
    [{ filters: [f('tags', 'equals', 'b')] }, '', 'c'],
    [{ filters: [f('tags', 'empty', '')] }, '', 'b'],
    [{ filters: [f('city', 'filled', '')] }, '', 'ab'],
    [{ filters: [f('ok', 'equals', 'true'), f('n', 'equals', '1')] }, '', ''],
    [{ match: 'any', filters: [f('ok', 'equals', 'true'), f('n', 'equals', '1')] }, '', 'bc'],
    [{ filters: [f('vanished', 'equals', 'x')] }, '', 'abc'],
    [{ sort: [{ field: 'n', direction: 'asc' }] }, '', 'cab'],
    [{ sort: [{ field: 'n', direction: 'desc' }] }, '', 'acb'],
    [{ sort: [{ field: 'city', direction: 'desc' }] }, '', 'abc'],
    [{ sort: [{ field: 'ok', direction: 'desc' }, { field: 'name', direction: 'desc' }] }, '', 'bca'],
    [{}, 'SECRETA', 'a'],
    [{}, 'recife', 'b'],
    [{}, 'topic', ''],
  ];
  for (const [view, search, want] of cases) assert.equal(run(view, search), want, JSON.stringify([view, search]));
});

test('values are own entries: __proto__ and constructor are stored and read as plain keys', () => {
  const record = { id: 'r', name: 'x', values: {} };
  setRecordValue(record, { id: '__proto__', type: 'text' }, 'valor');
  assert.equal(Object.getPrototypeOf(record.values), Object.prototype);
  const round = readDatabase(JSON.stringify(db({ properties: [{ id: '__proto__', name: 'P', type: 'text' }],
    records: [record], view: { columnWidths: { constructor: 'wide', name: 200 } } })));
  assert.deepEqual(Object.keys(round.records[0].values), ['__proto__']);
  assert.equal(fieldValue({ data: round }, round.records[0], round.properties[0], new Map()), 'valor');
  assert.equal(fieldValue({ data: round }, round.records[0], { id: 'constructor', type: 'text' }, new Map()), undefined);
  assert.equal(columnWidth(round.view, 'constructor'), undefined);
  assert.equal(columnWidth(round.view, 'toString'), undefined);
  assert.equal(columnWidth(round.view, 'name'), 200);
  setRecordValue(record, { id: '__proto__', type: 'text' }, '');
  setRecordValue(record, { id: 'ok', type: 'checkbox' }, false);
  assert.deepEqual(Object.keys(record.values), []);
});

test('a new database reads back as itself', () => {
  const object = newDatabase();
  const read = readDatabase(databaseBody(object));
  assert.equal(read.name, 'Nova base de dados');
  assert.deepEqual(read.views.map((v) => v.id), [object.view.id]);
});
