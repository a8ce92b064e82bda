#!/usr/bin/env bash
# Zoom and pan in the real desktop window under Xvfb, beside a bare WebKitGTK window (bench/bare_webview.c,
# the same packages and the same rendering choices the program makes without a GPU) showing the same cards as
# positioned boxes with three lines of text under one transform. A root page of 1,000 notes is fitted to the
# window (about 10%); then zoom bar steps in and out (1.2× in the program, 1.15× in the bare page), each
# timed from the click to the frame after the first changed one ("shown") and to the page's thread going
# quiet again ("quiet"); then a wheel zoom in and out again, a pan, and from a view rested at 100% a wheel zoom
# out and in again, one event per frame, timed per frame (p95). Two pages:
# every note holding one word the checker marks, and none. Interleaved rounds, one launch per side and round,
# compared by medians. Run: bench/window_zoom.sh [build-dir] (default build-bench); the program must come
# from a build with -DVUSK_TESTS=ON (it runs the script given in VUSK_PAGE_SCRIPT). ROUNDS=n (default 3),
# STEPS=n zoom steps per launch (default 8), CARDS=n (default 1000); BASELINE=program adds another build of
# the program to the same rounds. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-bench}
[[ "$BUILD" = /* ]] || BUILD="$PWD/$BUILD"
PROGRAM="$BUILD/brask-loft"
BARE="$BUILD/bench/bare_webview"
ROUNDS=${ROUNDS:-3}
STEPS=${STEPS:-8}
CARDS=${CARDS:-1000}
[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM (cmake --build $BUILD --target brask-loft)" >&2; exit 1; }
. "$(dirname "$0")/xvfb.sh"
build_bare "$BUILD"

WORK=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

start_xvfb "$WORK" 1600x1000x24

# The two root pages, written by the page's own serialiser.
node --input-type=module - "$WORK" "$CARDS" <<'EOF2'
import { mkdirSync, writeFileSync } from 'node:fs';
import { newBoard, serializeBoard } from './ui/js/core/format.js';
const [dir, count] = process.argv.slice(2);
for (const [name, word] of [['marked', '_itálico_'], ['plain', 'itálico']]) {
  const board = newBoard('Início');
  for (let i = 0; i < Number(count); i += 1) {
    board.cards.push({ id: `c${i}`, type: 'note', x: (i % 40) * 260, y: Math.floor(i / 40) * 200, w: 240, h: 180,
      props: {}, body: `Nota ${i}\n\n- [ ] tarefa ${i}\n- um item com **negrito** e ${word}` });
  }
  mkdirSync(`${dir}/${name}`, { recursive: true });
  writeFileSync(`${dir}/${name}/board.md`, serializeBoard(board));
}
EOF2

# The bare page: the same grid of boxes under one transform, at the fitted scale.
{
  cat <<EOF2
<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>bare</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; font: 14px sans-serif; }
#world { position: absolute; left: 0; top: 0; transform-origin: 0 0; }
.box { position: absolute; width: 240px; height: 180px; box-sizing: border-box; padding: 10px;
  background: #fff8c4; border: 1px solid #d8cf8a; border-radius: 8px; }
.box p { margin: 0 0 6px; }
</style></head>
<body><div id="world"></div>
<script>
EOF2
  cat bench/window-frames.js
  cat <<EOF2
const world = document.getElementById('world');
const parts = [];
for (let i = 0; i < $CARDS; i += 1) {
  parts.push('<div class="box" style="left:' + (i % 40) * 260 + 'px;top:' + Math.floor(i / 40) * 200 +
    'px"><p>Nota ' + i + '</p><p>☐ tarefa ' + i + '</p><p>• um item com <b>negrito</b> e <i>itálico</i></p></div>');
}
world.innerHTML = parts.join('');
const cam = { x: 0, y: 0, zoom: 1 };
const apply = () => { world.style.transform = 'translate(' + cam.x + 'px, ' + cam.y + 'px) scale(' + cam.zoom + ')'; };
const about = (factor) => {
  const cx = innerWidth / 2, cy = innerHeight / 2;
  cam.x = cx - (cx - cam.x) * factor;
  cam.y = cy - (cy - cam.y) * factor;
  cam.zoom *= factor;
  apply();
};
const fit = () => {
  const w = 40 * 260, h = Math.ceil($CARDS / 40) * 200;
  cam.zoom = Math.max(0.1, Math.min((innerWidth - 200) / w, (innerHeight - 200) / h, 1));
  cam.x = (innerWidth - w * cam.zoom) / 2;
  cam.y = (innerHeight - h * cam.zoom) / 2;
  apply();
};
fit();
const side = {
  zoomIn: () => about(1.15), zoomOut: () => about(1 / 1.15),
  wheelZoom: (delta) => about(Math.exp(-delta * 0.01)),
  pan: (delta) => { cam.y -= delta; apply(); },
  fullSize: () => about(1 / cam.zoom),
};
frames.run(side, $STEPS).then((figures) => webkit.messageHandlers.report.postMessage(JSON.stringify(figures)));
</script></body></html>
EOF2
} > "$WORK/bare.html"

# The program's side: the zoom bar's buttons, and wheel events on the canvas.
{
  cat bench/window-frames.js
  cat <<EOF2
(async () => {
  const shell = window.__VUSK_SHELL__;
  if (!shell) return;
  for (let i = 0; i < 1200 && !document.querySelector('#viewport .card'); i += 1) await frames.sleep(100);
  const buttons = [...document.querySelectorAll('#zoombar .zoom-btn')];
  // The marked page waits for its marks at 100%, then fits.
  const marked = () => globalThis.CSS?.highlights?.get('erro-ortografico')?.size ?? 0;
  let marks = 0;
  if (MARKED) {
    document.getElementById('zoom-label').click();
    for (let i = 0; i < 600 && !marked(); i += 1) await frames.sleep(100);
    marks = marked();
  }
  buttons[2].click();
  await frames.quiet(1000);
  const viewport = document.getElementById('viewport');
  const r = viewport.getBoundingClientRect();
  const wheel = (init) => viewport.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true,
    clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, deltaMode: 0, ...init }));
  const side = {
    zoomIn: () => buttons[1].click(), zoomOut: () => buttons[0].click(),
    wheelZoom: (delta) => wheel({ deltaY: delta, ctrlKey: true }),
    pan: (delta) => wheel({ deltaY: delta }),
    fullSize: () => document.getElementById('zoom-label').click(),
  };
  const figures = await frames.run(side, $STEPS);
  figures.cards = document.querySelectorAll('#viewport .card').length;
  figures.marks = marks;
  figures.marksFitted = marked();
  await shell.invoke('fs_write_text', { path: 'window-zoom.json', content: JSON.stringify(figures) });
})();
EOF2
} > "$WORK/program.js"
sed 's/MARKED/true/' "$WORK/program.js" > "$WORK/program-marked.js"
sed 's/MARKED/false/' "$WORK/program.js" > "$WORK/program-plain.js"

# launch SIDE PROGRAM: one launch in a fresh home; its figures (JSON) on standard output.
launch() {
  local side=$1 program=$2 home="$WORK/home"
  rm -rf "$home"
  mkdir -p "$home/.config" "$home/Documents" "$home/run" "$home/cache"
  chmod 700 "$home/run"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
  if [ "$side" = bare ]; then
    GDK_RENDERING=image WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 "$BARE" "$WORK/bare.html" > "$home/out.log" 2> "$home/err.log" &
  else
    local page=${side#*-}
    mkdir -p "$home/Brask Loft" && cp "$WORK/$page/board.md" "$home/Brask Loft/"
    VUSK_PAGE_SCRIPT="$WORK/program-$page.js" "$program" > "$home/out.log" 2> "$home/err.log" &
  fi
  app_pid=$!
  local result=""
  for _ in $(seq 1 2400); do
    if [ "$side" = bare ]; then
      [ -s "$home/out.log" ] && result="$home/out.log" && break
    else
      result=$(find "$home/Brask Loft" -name window-zoom.json 2>/dev/null | head -n 1)
      [ -n "$result" ] && [ -s "$result" ] && break
      result=""
    fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.25
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  [ -n "$result" ] || { echo "$side: no figures from the window" >&2; tail -n 20 "$home/err.log" >&2; return 1; }
  head -n 1 "$result"
}

SIDES=(bare ours-marked ours-plain)
[ -n "${BASELINE:-}" ] && SIDES+=(baseline-marked baseline-plain)
for side in "${SIDES[@]}"; do : > "$WORK/$side.jsonl"; done
for round in $(seq "$ROUNDS"); do
  n=${#SIDES[@]}
  for k in $(seq 0 $((n - 1))); do
    side=${SIDES[$(((k + round) % n))]}
    case $side in baseline-*) program=$BASELINE ;; *) program=$PROGRAM ;; esac
    line=$(launch "$side" "$program") || continue
    echo "$line" >> "$WORK/$side.jsonl"
    echo "round $round $side: $line" | cut -c1-240
  done
done

CARDS=$CARDS node - "$WORK" "${SIDES[@]}" <<'EOF2'
const fs = require('fs');
const [dir, ...sides] = process.argv.slice(2);
const runs = Object.fromEntries(sides.map((s) => [s, fs.readFileSync(`${dir}/${s}.jsonl`, 'utf8').trim().split('\n')
  .filter(Boolean).map((l) => JSON.parse(l))]));
const all = (side, key) => runs[side].flatMap((r) => r[key]);
const median = (v) => { const s = [...v].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
const p95 = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)]; };
const figures = [
  ['zoom bar step, click to first changed frame', 'shown', median],
  ['zoom bar step, click to the page quiet again', 'settled', median],
  ['wheel zoom, frame p95', 'wheel', p95],
  ['pan, frame p95', 'pan', p95],
  ['wheel zoom out from 100% and back, frame p95', 'wheelOut', p95],
];
if (!runs.bare.length) { console.log('no figures from the bare window'); process.exit(1); }
for (const side of sides.filter((s) => s !== 'bare' && runs[s].length)) {
  const last = runs[side].at(-1);
  const label = `${side.startsWith('baseline') ? 'baseline, ' : ''}${side.endsWith('marked') ? 'a marked word per note' : 'no marked word'}`;
  console.log(`${side}: ${last.cards} cards built, ${last.marks} marks at 100%, ${last.marksFitted} once fitted`);
  for (const [name, key, stat] of figures) {
    const ours = stat(all(side, key)), floor = stat(all('bare', key));
    const figure = `window, ${name}, ${process.env.CARDS ?? 1000} cards, ${label}`;
    console.log(`${figure.padEnd(96)} ${ours.toFixed(0).padStart(6)} ms  bare ${floor.toFixed(0).padStart(5)} ms  ratio ${(ours / floor).toFixed(2)}`);
    console.log(`@bench\t${figure}\t${ours.toFixed(0)} ms\tbare WebKitGTK window, same boxes\t${floor.toFixed(0)} ms\t${(ours / floor).toFixed(2)}`);
  }
}
EOF2
