// put_media of a 64 MiB body through the test harness, beside sha256sum of the same bytes: the ratio shows
// what the transport and the write add to the hash. Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/put_media.bench.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../tests/browser/harness.mjs';

const size = 64 * 1024 * 1024;
const runs = 3;
const scratch = mkdtempSync(join(tmpdir(), 'vusk-bench-'));
const harness = await startHarness();
try {
  // ws_open takes only folders it may open without the chooser: the default workspace is one.
  const workspace = (await harness.ipc('default_workspace')).value;
  const opened = await harness.ipc('ws_open', { path: workspace });
  if (opened.status !== 200) throw new Error(`ws_open: ${JSON.stringify(opened.value)}`);

  const body = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) body[i] = (i * 2654435761) >>> 24;
  let ours = 0;
  let peer = 0;
  for (let run = 0; run < runs; run++) {
    body[0] = run; // new content every run, so every run hashes and writes
    const file = join(scratch, `body-${run}.bin`);
    writeFileSync(file, body);
    let started = performance.now();
    const answer = await harness.ipc('put_media', body, { 'x-vusk-extension': 'bin' });
    ours += performance.now() - started;
    if (answer.status !== 200) throw new Error(`put_media: ${JSON.stringify(answer.value)}`);
    started = performance.now();
    execFileSync('sha256sum', [file]);
    peer += performance.now() - started;
  }
  console.log(`put_media (harness)  ${(ours / runs).toFixed(0)} ms per 64 MiB`);
  console.log(`sha256sum            ${(peer / runs).toFixed(0)} ms per 64 MiB`);
  console.log(`ratio (put_media / sha256sum): ${(ours / peer).toFixed(2)}`);
} finally {
  await harness.stop();
  rmSync(scratch, { recursive: true, force: true });
}
