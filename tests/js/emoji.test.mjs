import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  emojiCategories, indexCatalog, isSingleEmoji, readRecentEmojis, rememberEmoji, searchEmojis,
} from '../../ui/js/dialogs/emoji-picker.js';

const catalog = JSON.parse(readFileSync(new URL('../../ui/data/emoji-catalog.json', import.meta.url), 'utf8'));
const entries = indexCatalog(catalog);

test('the catalog lists each emoji once, in the Unicode group order, tones right after their base', () => {
  assert.deepEqual(Object.keys(catalog.groups), ['Smileys & Emotion', 'People & Body', 'Component',
    'Animals & Nature', 'Food & Drink', 'Travel & Places', 'Activities', 'Objects', 'Symbols', 'Flags']);
  const all = entries.map((e) => e.emoji);
  assert.equal(new Set(all).size, all.length);
  for (const list of Object.values(catalog.groups)) {
    for (const entry of list) {
      assert.equal(entry.length, 3);
      assert.ok(entry.every((field) => typeof field === 'string' && field.length), entry.join(' '));
    }
  }
  const tone = /[\u{1F3FB}-\u{1F3FF}]/u;
  const strip = (emoji) => emoji.replace(/[\u{1F3FB}-\u{1F3FF}]/gu, '').replace(/\uFE0F/g, '');
  const people = catalog.groups['People & Body'].map(([emoji]) => emoji);
  const untoned = new Map(people.map((emoji, i) => [emoji, i]).filter(([emoji]) => !tone.test(emoji))
    .map(([emoji, i]) => [strip(emoji), i]));
  let checked = 0;
  for (const [i, emoji] of people.entries()) {
    const base = tone.test(emoji) ? untoned.get(strip(emoji)) : undefined;
    if (base === undefined) continue;
    checked += 1;
    assert.ok(base < i && people.slice(base + 1, i).every((e) => tone.test(e)), `${emoji} sits after its base`);
  }
  assert.ok(checked > 0);
  assert.equal(catalog.groups.Component.length, 9);
  const tabs = emojiCategories.map(([key]) => key).filter((key) => key !== 'recent');
  assert.deepEqual(new Set(tabs), new Set(Object.keys(catalog.groups)));
});

test('search ignores accents and case and puts an exact match first', () => {
  const hearts = searchEmojis(entries, 'coracao');
  assert.ok(hearts.length > 0 && hearts.every((e) => e.search.includes('coracao')));
  assert.ok(hearts.some((e) => e.name.startsWith('coração')));
  const wave = searchEmojis(entries, ' 👋 ');
  assert.equal(wave[0].emoji, '👋');
  const two = searchEmojis(entries, 'mão ACENANDO');
  assert.equal(two[0].name, 'mão acenando');
  assert.deepEqual(searchEmojis(entries, 'zzqqxx'), []);
  assert.deepEqual(searchEmojis(entries, '   '), []);
  assert.deepEqual(searchEmojis(entries, '👋😀'), [], 'two emoji match no entry');
});

test('a single pasted emoji is recognised, two are not', () => {
  const cases = [['🇧🇷', true], ['👋🏽', true], ['1️⃣', true], ['👨‍👩‍👧', true], ['👋😀', false], ['a', false],
    ['', false], ['🇧', true]];
  for (const [text, expected] of cases) assert.equal(isSingleEmoji(text), expected, text);
});

test('the recent list keeps 24, newest first, without repeats, and survives bad storage', (t) => {
  const store = new Map();
  globalThis.localStorage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  t.after(() => delete globalThis.localStorage);
  for (let i = 0; i < 25; i += 1) rememberEmoji(`e${i}`);
  let recent = readRecentEmojis();
  assert.equal(recent.length, 24);
  assert.equal(recent[0], 'e24');
  assert.ok(!recent.includes('e0'), 'the oldest one is pushed out');
  rememberEmoji('e10');
  recent = readRecentEmojis();
  assert.deepEqual(recent.slice(0, 2), ['e10', 'e24']);
  assert.equal(recent.filter((e) => e === 'e10').length, 1);
  for (const [stored, expected] of [['{"a":1}', []], ['not json', []], ['["x", 3, null, "y"]', ['x', 'y']]]) {
    store.set('vusk:recent-emojis:v1', stored);
    assert.deepEqual(readRecentEmojis(), expected, stored);
  }
  globalThis.localStorage = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } };
  assert.deepEqual(readRecentEmojis(), []);
  rememberEmoji('x');
});
