import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dividerIsInfinite, rectangleFill } from '../../ui/js/cards/shapes.js';

test('a rectangle reads its fill, else its older transparency flag; a divider is infinite unless "false"', () => {
  const fills = [
    [{}, 'opaque'], [{ fill: 'translucent' }, 'translucent'], [{ fill: 'transparent' }, 'transparent'],
    [{ fill: 'bogus' }, 'opaque'], [{ transparent: 'true' }, 'transparent'],
    [{ transparent: 'true', fill: 'translucent' }, 'translucent'], [{ transparent: 'false' }, 'opaque'],
  ];
  for (const [props, expected] of fills) assert.equal(rectangleFill({ type: 'rectangle', props }), expected, JSON.stringify(props));
  const dividers = [[{}, true], [{ infinite: 'true' }, true], [{ infinite: 'sim' }, true], [{ infinite: 'false' }, false]];
  for (const [props, expected] of dividers) assert.equal(dividerIsInfinite({ type: 'divider', props }), expected, JSON.stringify(props));
});
