// Compares the page reader with the native dump helper on every valid UTF-8 file of a corpus folder.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { parseBoardSource } from '../../ui/js/core/format.js';

const [folder, dump] = process.argv.slice(2);
const decoder = new TextDecoder('utf-8', { fatal: true });
let compared = 0;
let differing = 0;
for (const name of readdirSync(folder)) {
  let text;
  try {
    text = decoder.decode(readFileSync(join(folder, name)));
  } catch {
    continue;
  }
  if (/[\ufeff\u0085]/.test(text.replace(/^\ufeff/, ''))) continue;
  const { preamble, ...native } = JSON.parse(execFileSync(dump, [join(folder, name)], { encoding: 'utf8' }));
  compared += 1;
  if (!isDeepStrictEqual(native, parseBoardSource(text))) {
    differing += 1;
    console.log(`differs: ${name}`);
  }
}
console.log(`${compared} compared, ${differing} differing`);
process.exitCode = differing ? 1 : 0;
