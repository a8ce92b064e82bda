#!/usr/bin/env bash
# Start-up and memory of the desktop program beside a bare WebKitGTK window (bench/bare_webview.c, built here
# from the same packages) that loads a static page. Each launch gets a fresh home folder under one Xvfb
# server; the time is launch → first card painted (the program reports it under VUSK_PAINT_PROBE, the bare
# window reports its page's first frame the same way), the memory is the PSS of the whole process tree once
# it has gone idle. Both also report their page's start (its navigation's time origin), which splits the
# time into the processes' start, much the same for both and the noisiest part, and the page's own share.
# Cases: the welcome page of a fresh workspace, and a root page of 1,000 cards. Once idle, the program is
# also reloaded with F5 and timed to the first card again, beside its own launch on the same page.
# Run: bench/startup_memory.sh [build-dir] (default build-bench: an optimised build with brask-loft, as
# `make bench` makes it). ROUNDS=n (default 5) interleaved rounds, compared by medians; BASELINE=program adds
# another build of the program to the same rounds (before and after a change); SMAPS=dir keeps each idle tree's
# mappings there (dir/<side>-<round>/<pid>.smaps), which bench/smaps-summary.mjs sums by process and kind. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-bench}
[[ "$BUILD" = /* ]] || BUILD="$PWD/$BUILD"
PROGRAM="$BUILD/brask-loft"
BARE="$BUILD/bench/bare_webview"
ROUNDS=${ROUNDS:-5}
CARDS=${CARDS:-1000}
[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM (cmake --build $BUILD --target brask-loft)" >&2; exit 1; }
. "$(dirname "$0")/xvfb.sh"
build_bare "$BUILD"

WORK=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

start_xvfb "$WORK" 1600x1000x24

# The bare window's page: a heading and a paragraph, and the same two-frame report the program's probe makes.
cat > "$WORK/bare.html" <<'EOF'
<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>bare</title></head>
<body><h1>Bem-vindo</h1><p>Uma página estática.</p>
<script>requestAnimationFrame(() => requestAnimationFrame(
  () => webkit.messageHandlers.painted.postMessage(performance.timeOrigin)));</script>
</body></html>
EOF

# A root page of $CARDS notes in a grid, written by the page's own serialiser.
mkdir -p "$WORK/cards"
node --input-type=module - "$WORK/cards/board.md" "$CARDS" <<'EOF'
import { writeFileSync } from 'node:fs';
import { newBoard, serializeBoard } from './ui/js/core/format.js';
const [file, count] = process.argv.slice(2);
const board = newBoard('Início');
for (let i = 0; i < Number(count); i += 1) {
  board.cards.push({ id: `c${i}`, type: 'note', x: (i % 40) * 260, y: Math.floor(i / 40) * 200, w: 240, h: 180,
    props: {}, body: `Nota ${i}\n\n- [ ] tarefa ${i}\n- um item com **negrito** e _itálico_` });
}
writeFileSync(file, serializeBoard(board));
EOF

# The pids of a process and all its descendants.
tree() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid" 2> /dev/null || true); do tree "$child"; done
}
cpu_ticks() {  # utime + stime of the tree
  local total=0 pid stat
  for pid in $(tree "$1"); do
    stat=$(cat "/proc/$pid/stat" 2> /dev/null) || continue
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    total=$((total + ${12} + ${13}))
  done
  echo "$total"
}
pss_kib() {
  local total=0 pid value
  for pid in $(tree "$1"); do
    value=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2> /dev/null || true)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}
# keep_smaps PID DIR: each process of the tree's name and mappings, for reading where the memory lies.
keep_smaps() {
  local pid
  mkdir -p "$2"
  for pid in $(tree "$1"); do
    { cat "/proc/$pid/comm"; tr '\0' ' ' < "/proc/$pid/cmdline"; echo; cat "/proc/$pid/smaps"; } \
      > "$2/$pid.smaps" 2> /dev/null || true
  done
}

# launch PAGE COMMAND...: prints "ms MiB page-ms F5-ms" for one launch in a fresh home (page-ms: from the page's
# start; F5-ms: once idle, F5 pressed to the reloaded page's first card, 0 for the bare window); PAGE cards
# starts on the 1,000 cards.
launch() {
  local name=$1
  shift
  local home="$WORK/home-$name"
  rm -rf "$home"
  mkdir -p "$home/.config" "$home/run"
  chmod 700 "$home/run"
  # The machine-wide caches (plugin registry, fonts, shaders) stay warm, as on any second launch; the
  # windows' own web caches start empty, with the workspace.
  find "$WORK/cache" -mindepth 1 -maxdepth 1 ! -name gstreamer-1.0 ! -name fontconfig ! -name mesa_shader_cache \
    -exec rm -rf {} +
  if [ "$name" = cards ]; then mkdir -p "$home/Brask Loft" && cp "$WORK/cards/board.md" "$home/Brask Loft/"; fi
  local start pid painted="" page_start=""
  start=$(date +%s%N)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$WORK/cache" \
    XDG_RUNTIME_DIR="$home/run" VUSK_PAINT_PROBE=1 "$@" > "$home/out.log" 2> "$home/err.log" &
  pid=$!
  for _ in $(seq 1 6000); do
    read -r painted page_start < <(awk '/^painted / { print $2, $3; exit }' "$home/err.log") || true
    [ -n "$painted" ] && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.01
  done
  if [ -z "$painted" ]; then
    echo "$name: no first paint reported" >&2
    tail -n 20 "$home/err.log" >&2
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    return 1
  fi
  # Idle: at least 3 s after the paint, then until half a second passes with under 5% of one core busy.
  sleep 3
  local before after
  before=$(cpu_ticks "$pid")
  for _ in $(seq 1 40); do
    sleep 0.5
    after=$(cpu_ticks "$pid")
    [ $((after - before)) -le 2 ] && break
    before=$after
  done
  local pss
  pss=$(pss_kib "$pid")
  [ -z "${SMAPS:-}" ] || keep_smaps "$pid" "$SMAPS/${side:-warm}-${round:-0}"
  # The program again: F5 in its window, to the first card of the reloaded page (the probe reports it anew).
  local reload=0
  if [ "$1" != "$BARE" ]; then
    local window pressed again=""
    window=$(xdotool search --name '^Brask Loft$' | head -n 1)
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    pressed=$(date +%s%N)
    xdotool key --clearmodifiers F5
    for _ in $(seq 1 6000); do
      again=$(awk '/^painted / { n += 1; if (n == 2) { print $2; exit } }' "$home/err.log")
      [ -n "$again" ] && break
      sleep 0.01
    done
    [ -n "$again" ] && reload=$(( (again * 1000 - pressed) / 1000000 ))
  fi
  local pids
  pids=$(tree "$pid")
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  # shellcheck disable=SC2086
  kill $pids 2> /dev/null || true
  # A program built before the probe reported its page's start gives 0 there; its page figures are left out.
  echo "$(( (painted * 1000 - start) / 1000000 )) $((pss / 1024)) $(( (painted - ${page_start:-$painted}) / 1000 )) $reload"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

mkdir -p "$WORK/cache"
launch welcome "$BARE" "$WORK/bare.html" > /dev/null

SIDES=(bare welcome cards)
[ -n "${BASELINE:-}" ] && SIDES+=(baseline-welcome baseline-cards)
for side in "${SIDES[@]}"; do : > "$WORK/$side.txt"; done
printf '%-6s %-18s %10s %10s %10s %10s\n' round launch ms "PSS MiB" "page ms" "F5 ms"
for round in $(seq "$ROUNDS"); do
  # The side that goes first turns with each round.
  n=${#SIDES[@]}
  for k in $(seq 0 $((n - 1))); do
    side=${SIDES[$(((k + round) % n))]}
    case $side in
      bare) command=("$BARE" "$WORK/bare.html") ;;
      welcome | cards) command=("$PROGRAM") ;;
      baseline-*) command=("$BASELINE") ;;
    esac
    case $side in *cards) page=cards ;; *) page=welcome ;; esac
    line=$(launch "$page" "${command[@]}") || continue
    echo "$line" >> "$WORK/$side.txt"
    printf '%-6s %-18s %10s %10s %10s %10s\n' "$round" "$side" $line
  done
done

col() { awk -v c="$1" '{ print $c }' "$WORK/$2.txt" | median; }
bare_ms=$(col 1 bare) bare_mib=$(col 2 bare) bare_page_ms=$(col 3 bare)
emit() {  # figure, ours, floor, unit[, floor's name]
  printf '@bench\t%s\t%s %s\t%s\t%s %s\t%.2f\n' "$1" "$2" "$4" "${5:-bare WebKitGTK window}" "$3" "$4" \
    "$(echo "$2 / $3" | bc -l)"
}
for prefix in "" baseline-; do
  [ -z "$prefix" ] || [ -n "${BASELINE:-}" ] || continue
  label=${prefix:+baseline, }
  emit "${label}launch to first card, welcome page" "$(col 1 "${prefix}welcome")" "$bare_ms" ms
  emit "${label}PSS once idle, welcome page" "$(col 2 "${prefix}welcome")" "$bare_mib" MiB
  emit "${label}launch to first card, $CARDS cards" "$(col 1 "${prefix}cards")" "$bare_ms" ms
  emit "${label}PSS once idle, $CARDS cards" "$(col 2 "${prefix}cards")" "$bare_mib" MiB
  for page in welcome cards; do
    ours=$(col 3 "${prefix}$page")
    [ "$ours" != 0 ] || continue
    name=$([ $page = welcome ] && echo "welcome page" || echo "$CARDS cards")
    emit "${label}page start to first card, $name" "$ours" "$bare_page_ms" ms "bare window, page start to first frame"
  done
  # F5 beside the same program's own first start on the same page (goal <= 1.2x).
  for page in welcome cards; do
    ours=$(col 4 "${prefix}$page")
    [ "$ours" != 0 ] || continue
    name=$([ $page = welcome ] && echo "welcome page" || echo "$CARDS cards")
    emit "${label}F5 to first card, $name" "$ours" "$(col 1 "${prefix}$page")" ms "launch to first card, same page"
  done
done
