// Opening the open workspace again through the test harness, with the Brazilian Portuguese dictionary loaded:
// how long ws_open holds its caller (the goal is 5 ms at most, whatever the old spell engine costs to free),
// beside default_workspace, a short command on the same path, in interleaved rounds (medians). Each round
// waits for the new engine before the next. Run: VUSK_HARNESS=build-bench/brask-loft-harness node bench/ws_open.bench.mjs
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../tests/browser/harness.mjs';

const rounds = 9;
const config = mkdtempSync(join(tmpdir(), 'vusk-bench-config-'));
const pack = join(config, 'dev.vusk.app', 'dicionarios', 'pt-BR');
mkdirSync(pack, { recursive: true });
for (const ext of ['aff', 'dic']) copyFileSync(`/usr/share/hunspell/pt_BR.${ext}`, join(pack, `pt-BR.${ext}`));
const harness = await startHarness({ env: { XDG_CONFIG_HOME: config } });

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const timed = async (command, args) => {
  const started = performance.now();
  const answer = await harness.ipc(command, args);
  if (answer.status !== 200) throw new Error(`${command}: ${JSON.stringify(answer.value)}`);
  return performance.now() - started;
};
const loaded = async () => {
  for (let i = 0; i < 1200; i++) {
    const status = (await harness.ipc('spell_status')).value;
    if (!status.loading) {
      if (!status.active.includes('pt-BR')) throw new Error(`no dictionary: ${JSON.stringify(status)}`);
      return;
    }
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('the dictionary never loaded');
};

try {
  const workspace = (await harness.ipc('default_workspace')).value;
  mkdirSync(workspace, { recursive: true });
  await timed('ws_open', { path: workspace });
  await loaded();
  const ours = [];
  const floor = [];
  for (let r = 0; r < rounds; r++) {
    if (r % 2) floor.push(await timed('default_workspace', {}));
    ours.push(await timed('ws_open', { path: workspace }));
    if (!(r % 2)) floor.push(await timed('default_workspace', {}));
    await loaded();
  }
  const [x, y] = [median(ours), median(floor)];
  console.log(`ws_open of the open workspace    ours ${x.toFixed(2)} ms (slowest ${Math.max(...ours).toFixed(2)})   default_workspace ${y.toFixed(2)} ms   goal 5 ms`);
  console.log(`@bench\tws_open again, dictionary loaded (goal 5 ms)\t${x.toFixed(2)} ms\tdefault_workspace\t${y.toFixed(2)} ms\t${(x / y).toFixed(2)}`);
} finally {
  await harness.stop();
  rmSync(config, { recursive: true, force: true });
}
