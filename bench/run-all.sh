#!/usr/bin/env bash
# Runs every benchmark of bench/ against an optimised build and writes one table of figures:
# bench/run-all.sh [build-dir] (default build-bench, as `make bench` configures it). BENCH=regex picks some.
# Each benchmark's own output is kept in <build-dir>/bench/results/<name>.txt; the table, in
# <build-dir>/bench/results/table.md, takes each `@bench` line (figure, ours, floor, ratio) and, for the
# benchmarks that print none, their lines that name a ratio. A benchmark that fails is listed as failed.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
OUT="$BUILD/bench/results"
PICK=${BENCH:-.}
mkdir -p "$OUT"
export VUSK_HARNESS="$PWD/$BUILD/brask-loft-harness" ASAN_OPTIONS=detect_leaks=0

run() {  # name, command...
  local name=$1
  shift
  [[ "$name" =~ $PICK ]] || return 0
  echo "== $name" >&2
  if timeout 1800 "$@" > "$OUT/$name.txt" 2>&1; then
    echo ok > "$OUT/$name.status"
  else
    echo "failed ($?)" > "$OUT/$name.status"
  fi
  tail -n 12 "$OUT/$name.txt" >&2
}

rm -f "$OUT"/*.txt "$OUT"/*.status
for bin in "$BUILD"/bench/*_bench; do
  # The poster benchmark needs photos, which posters.sh makes and hands it.
  [ "$(basename "$bin")" = posters_bench ] && continue
  [ -x "$bin" ] && run "$(basename "$bin")" "$bin"
done
for script in bench/*.sh; do
  # This script, and the Xvfb helpers the window benchmarks source.
  case "$(basename "$script")" in run-all.sh | xvfb.sh) continue ;; esac
  run "$(basename "$script" .sh)" bash "$script" "$BUILD"
done
for script in bench/*.bench.mjs; do
  run "$(basename "$script" .bench.mjs)" node "$script"
done

{
  echo "| benchmark | figure | ours | floor | floor's figure | ratio |"
  echo "|---|---|---|---|---|---|"
  for status in "$OUT"/*.status; do
    [ -e "$status" ] || continue
    name=$(basename "$status" .status)
    log="$OUT/$name.txt"
    if [ "$(cat "$status")" != ok ]; then
      echo "| $name | $(cat "$status") | | | | |"
    elif grep -q '^@bench' "$log"; then
      grep '^@bench' "$log" | while IFS=$'\t' read -r _ figure ours floor_name floor ratio; do
        echo "| $name | $figure | $ours | $floor_name | $floor | $ratio |"
      done
    else
      grep -i 'ratio\|×\|floor' "$log" | head -n 6 | while IFS= read -r line; do
        echo "| $name | ${line//|//} | | | | |"
      done
    fi
  done
} > "$OUT/table.md"
cat "$OUT/table.md"
