// Media bodies through the test harness, each beside its floor in interleaved rounds (medians):
// put_media of 64 MiB beside sha256sum + cp + sync of the same bytes; a refused body one byte over the
// limit beside cat of it into a pipe; the raw answer of fs_read_image on a 32 MiB file beside cat of the
// file into a pipe. Both sides run as a child process (curl for the harness), so neither pays for this
// script's own buffers. Run: VUSK_HARNESS=build-bench/brask-loft-harness node bench/put_media.bench.mjs
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../tests/browser/harness.mjs';

const MiB = 1024 * 1024;
const rounds = 5;
const scratch = mkdtempSync(join(tmpdir(), 'vusk-bench-'));
const harness = await startHarness();

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const timed = (file, args) => {
  const started = performance.now();
  execFileSync(file, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  return performance.now() - started;
};
const curl = (command, args, extra = []) => [
  // No 'Expect: 100-continue' pause before a large body: a client's habit, not the harness's cost.
  '-s', '-o', '/dev/null', '-X', 'POST', '-H', 'Expect:', '-H', `x-ipc-key: ${harness.key}`, ...extra, ...args,
  new URL(`ipc/${command}`, harness.url).href,
];
// Interleaved rounds, the side that goes first alternating.
const pair = (name, ours, floorName, floor) => {
  const a = [];
  const b = [];
  for (let r = 0; r < rounds; r++) {
    if (r % 2 === 0) { a.push(ours(r)); b.push(floor(r)); } else { b.push(floor(r)); a.push(ours(r)); }
  }
  const [x, y] = [median(a), median(b)];
  console.log(`${name.padEnd(48)} ours ${x.toFixed(0).padStart(6)} ms   ${floorName} ${y.toFixed(0).padStart(6)} ms   ratio ${(x / y).toFixed(2)}`);
  console.log(`@bench\t${name}\t${x.toFixed(0)} ms\t${floorName}\t${y.toFixed(0)} ms\t${(x / y).toFixed(2)}`);
};

try {
  // ws_open takes only folders it may open without the chooser: the default workspace is one.
  const workspace = (await harness.ipc('default_workspace')).value;
  mkdirSync(workspace, { recursive: true });
  const opened = await harness.ipc('ws_open', { path: workspace });
  if (opened.status !== 200) throw new Error(`ws_open: ${JSON.stringify(opened.value)}`);

  const body = new Uint8Array(64 * MiB);
  for (let i = 0; i < body.length; i += 4096) body[i] = (i * 2654435761) >>> 24;
  const files = [];
  for (let r = 0; r < rounds; r++) {
    body[0] = r; // new content every round, so every round hashes and writes
    const file = join(scratch, `body-${r}.bin`);
    writeFileSync(file, body);
    files.push(file);
  }
  const octet = ['-H', 'content-type: application/octet-stream', '-H', 'x-vusk-extension: bin'];
  // The body streams from the file (-T), as a page sends the bytes it already holds: curl does not first
  // read all of it into fresh memory of its own, which would be the client's cost, not ours.
  pair('put_media 64 MiB', (r) => timed('curl', curl('put_media', ['-T', files[r]], octet)),
    'sha256sum + cp + sync', (r) => timed('sh', ['-c', `sha256sum '${files[r]}' > /dev/null && cp '${files[r]}' '${files[r]}.copy' && sync`]));

  const over = join(scratch, 'over.bin');
  writeFileSync(over, new Uint8Array(64 * MiB + 1));
  pair('put_media 64 MiB + 1 byte, refused', () => timed('curl', curl('put_media', ['-T', over], octet)),
    'cat to a pipe', () => timed('sh', ['-c', `cat '${over}' | cat > /dev/null`]));

  const image = join(workspace, 'big.png');
  writeFileSync(image, body.subarray(0, 32 * MiB));
  const json = ['-H', 'content-type: application/json', '-d', JSON.stringify({ path: 'big.png' })];
  pair('fs_read_image 32 MiB (raw answer)', () => timed('curl', curl('fs_read_image', json)),
    'cat to a pipe', () => timed('sh', ['-c', `cat '${image}' | cat > /dev/null`]));
} finally {
  await harness.stop();
  rmSync(scratch, { recursive: true, force: true });
}
