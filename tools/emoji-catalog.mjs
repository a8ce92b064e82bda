// Writes ui/data/emoji-catalog.json from the emojibase-data package (CLDR names and keywords):
// Portuguese name, Portuguese keywords plus the English name, Unicode order, skin tones after their base.
// Usage: node tools/emoji-catalog.mjs [path to the emojibase-data package folder]
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const data = process.argv[2] || join(root, 'node_modules', 'emojibase-data');
const read = (file) => JSON.parse(readFileSync(join(data, file), 'utf8'));

const GROUPS = ['Smileys & Emotion', 'People & Body', 'Component', 'Animals & Nature', 'Food & Drink',
  'Travel & Places', 'Activities', 'Objects', 'Symbols', 'Flags'];

const portuguese = read('pt/data.json');
const englishNames = new Map();
for (const entry of read('en/data.json')) {
  englishNames.set(entry.hexcode, entry.label);
  for (const skin of entry.skins || []) englishNames.set(skin.hexcode, skin.label);
}

const groups = Object.fromEntries(GROUPS.map((name) => [name, []]));
const seen = new Set();
let version = 0;
const entryOf = (e, tags) => {
  if (seen.has(e.emoji)) throw new Error(`emoji listed twice: ${e.emoji}`);
  seen.add(e.emoji);
  version = Math.max(version, e.version || 0);
  const keywords = [...tags, englishNames.get(e.hexcode) || ''].filter(Boolean).join(' ');
  return [e.emoji, e.label, keywords];
};
// Regional indicator letters carry no group: they are parts of flags, not emoji to pick.
for (const e of portuguese.filter((x) => x.group !== undefined).sort((a, b) => a.order - b.order)) {
  const list = groups[GROUPS[e.group]];
  list.push(entryOf(e, e.tags || []));
  for (const skin of [...(e.skins || [])].sort((a, b) => a.order - b.order)) {
    list.push(entryOf(skin, e.tags || []));
  }
}

const catalog = { version: version.toFixed(1), groups };
writeFileSync(join(root, 'ui', 'data', 'emoji-catalog.json'), `${JSON.stringify(catalog)}\n`);
console.log(`${seen.size} emoji, version ${catalog.version}`);
