import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entriesWith, ratingValue, tagValue } from '../../ui/js/cards/metadata.js';

test('a rating reads whole numbers clamped into 0 … 5 and anything else as 0', () => {
  const cases = [['0', 0], ['3', 3], [' 5 ', 5], ['7', 5], ['-2', 0], ['abc', 0], ['2.5', 0], ['', 0], [undefined, 0]];
  for (const [body, value] of cases) assert.equal(ratingValue(body), value, String(body));
});

test('a typed tag keeps its own mark, drops repeated marks and collapses blanks', () => {
  const cases = [
    [['##  big   idea', '@'], '#big idea'],
    [['ideia', '#'], '#ideia'],
    [['ideia', '@'], '@ideia'],
    [['@ ana  maria ', '#'], '@ana maria'],
    [['  #  ', '#'], ''],
    [['', '@'], ''],
    [['x'.repeat(120), '#'], `#${'x'.repeat(100)}`],
  ];
  for (const [[field, mode], value] of cases) assert.equal(tagValue(field, mode), value, field);
});

test('saving an entry appends or replaces it, and one equal ignoring case changes nothing', () => {
  assert.deepEqual(entriesWith(['#ideia'], '#nova'), ['#ideia', '#nova']);
  assert.equal(entriesWith(['#ideia'], '#Ideia'), null);
  assert.deepEqual(entriesWith(['#ideia', '@ana'], '#Ideia', 0), ['#Ideia', '@ana']);
  assert.equal(entriesWith(['#ideia', '@ana'], '@ANA', 0), null);
  assert.equal(entriesWith(['#a'], ''), null);
});
