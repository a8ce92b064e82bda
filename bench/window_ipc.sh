#!/usr/bin/env bash
# Round trip of one page call in the real desktop window under Xvfb: a page script calls the bridge
# (fs_read_text of a 1 KiB note) in a loop, one call at a time and 16 in flight, beside a fetch of a page file
# on the page scheme (the window's own floor), in interleaved rounds compared by medians.
# Run: bench/window_ipc.sh [build-dir]; the program must come from a test build (-DVUSK_TESTS=ON), which runs
# the script it is given in VUSK_PAGE_SCRIPT. Not a test.
set -euo pipefail

BUILD=${1:-build-test}
PROGRAM="$BUILD/brask-loft"
CALLS=${CALLS:-1000}
ROUNDS=${ROUNDS:-5}
[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

. "$(dirname "$0")/xvfb.sh"
start_xvfb "$work" 1280x800x24

# The page opens its default workspace at start; the script writes its note there, measures, and leaves its
# figures (milliseconds per call of every round) in window-ipc.json beside it.
cat > "$work/script.js" <<EOF
(async () => {
  const shell = window.__VUSK_SHELL__;
  if (!shell) return;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const note = 'a'.repeat(1024);
  for (let i = 0; ; i++) {
    try { await shell.invoke('fs_write_text', { path: 'note.md', content: note }); break; } catch (e) {
      if (i > 600) return;
      await sleep(100);
    }
  }
  const calls = ${CALLS};
  const ours = () => shell.invoke('fs_read_text', { path: 'note.md' });
  const floor = () => fetch('vusk://localhost/css/app.css').then((r) => r.text());
  const perCall = async (fn, inFlight) => {
    let next = 0;
    const started = performance.now();
    await Promise.all(Array.from({ length: inFlight }, async () => { while (next++ < calls) await fn(); }));
    return (performance.now() - started) / calls;
  };
  const figures = {};
  for (const inFlight of [1, 16]) {
    const a = [], b = [];
    for (let r = 0; r < ${ROUNDS}; r++) {
      if (r % 2 === 0) { a.push(await perCall(ours, inFlight)); b.push(await perCall(floor, inFlight)); }
      else { b.push(await perCall(floor, inFlight)); a.push(await perCall(ours, inFlight)); }
    }
    figures[inFlight] = { ours: a, floor: b };
  }
  await shell.invoke('fs_write_text', { path: 'window-ipc.json', content: JSON.stringify(figures) });
})();
EOF

VUSK_PAGE_SCRIPT=$work/script.js ASAN_OPTIONS=detect_leaks=0 "$PROGRAM" >"$work/app.log" 2>&1 &
app_pid=$!
result=""
for _ in $(seq 1 1800); do
  result=$(find "$HOME" -name window-ipc.json 2>/dev/null | head -n 1)
  [ -n "$result" ] && [ -s "$result" ] && break
  result=""
  kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:" >&2; tail -n 20 "$work/app.log" >&2; exit 1; }
  sleep 0.5
done
[ -n "$result" ] || { echo "no figures from the window" >&2; exit 1; }

node -e '
  const figures = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const median = (v) => { const s = [...v].sort((x, y) => x - y); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  for (const [inFlight, { ours, floor }] of Object.entries(figures)) {
    const [x, y] = [median(ours) * 1000, median(floor) * 1000];
    const name = `window: fs_read_text 1 KiB, ${inFlight} in flight, per call`;
    console.log(`${name.padEnd(52)} ours ${x.toFixed(0).padStart(6)} µs   page file ${y.toFixed(0).padStart(6)} µs   ratio ${(x / y).toFixed(2)}`);
    console.log(`@bench\t${name}\t${x.toFixed(0)} µs\tfetch of a page file\t${y.toFixed(0)} µs\t${(x / y).toFixed(2)}`);
  }' "$result"
