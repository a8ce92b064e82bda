// Reads a JSON array of page texts and prints the page reader's record of each, for the native tests.
import { readFileSync } from 'node:fs';
import { parseBoardSource } from '../../ui/js/core/format.js';

const texts = JSON.parse(readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(texts.map((t) => parseBoardSource(t))));
