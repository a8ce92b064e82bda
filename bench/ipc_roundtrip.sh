#!/usr/bin/env bash
# Round trip of one page call through the test harness's HTTP IPC: fs_read_text on a 1 KiB file, from one
# client and from 16 at once, beside curl fetching a static page file from the same harness (the transport's
# own floor), in interleaved rounds compared by medians. The same curl process serves both sides,
# keep-alive, so the ratio (time per call over the static file's) is the router's cost.
# Run: bench/ipc_roundtrip.sh [build-dir]. The harness exists only in a test build; measure an optimised one
# without sanitizers: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUSK_TESTS=ON &&
# cmake --build build-bench --target brask-loft-harness && bench/ipc_roundtrip.sh build-bench. Not a test.
set -euo pipefail

BUILD=${1:-build-test}
HARNESS="$BUILD/brask-loft-harness"
CALLS=${CALLS:-2000}
[ -x "$HARNESS" ] || { echo "no harness at $HARNESS (configure with -DVUSK_TESTS=ON)" >&2; exit 1; }

HOME_DIR=$(mktemp -d)
FIFO="$HOME_DIR/stdin"
mkfifo "$FIFO"
cleanup() { exec 3>&- 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$HOME_DIR"; }
trap cleanup EXIT

mkdir -p "$HOME_DIR/.config" "$HOME_DIR/Documents"

HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_DOCUMENTS_DIR="$HOME_DIR/Documents" \
  ASAN_OPTIONS=detect_leaks=0 "$HARNESS" < "$FIFO" > "$HOME_DIR/out" &
exec 3> "$FIFO"  # the harness lives while this stays open
for _ in $(seq 100); do [ -s "$HOME_DIR/out" ] && break; sleep 0.05; done
read -r LINE < "$HOME_DIR/out"
URL=${LINE% key=*}
KEY=${LINE#*key=}

ipc() {
  local command=$1 body=$2
  shift 2
  curl -s -X POST -H "x-ipc-key: $KEY" -H 'content-type: application/json' -d "$body" "$@" "${URL}ipc/$command"
}

# Open the default workspace with a 1 KiB note; without it the call measured is the router's refusal instead.
CALL='fs_read_text'
WS=$(ipc default_workspace '{}' | sed -e 's/^"//' -e 's/"$//')
mkdir -p "$WS"
head -c 1024 /dev/zero | tr '\0' 'a' > "$WS/note.md"
OPENED=$(ipc ws_open "{\"path\":\"$WS\"}" -o /dev/null -w '%{http_code}' || true)
PROBE=$(ipc fs_read_text '{"path":"note.md"}')
if [ "${#PROBE}" -ne 1026 ]; then
  echo "note: ws_open answered $OPENED and fs_read_text answered $PROBE;"
  echo "      measuring the same round trip without the file read"
fi

# Prints calls per second of $CALLS requests made by curl with $1 requests in flight.
rate() {
  local parallel=$1
  shift
  local args=()
  [ "$parallel" -gt 1 ] && args=(--parallel --parallel-immediate --parallel-max "$parallel")
  local config="$HOME_DIR/urls.$parallel"
  : > "$config"
  for _ in $(seq "$CALLS"); do echo "url = \"$1\"" >> "$config"; done
  shift
  local start end
  start=$(date +%s.%N)
  curl -s --no-progress-meter "${args[@]}" "$@" -K "$config" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$CALLS / ($end - $start)" | bc -l
}

STATIC="${URL}css/app.css"
IPC_ARGS=(-X POST -H "x-ipc-key: $KEY" -H 'content-type: application/json' -d '{"path":"note.md"}')

ROUNDS=${ROUNDS:-5}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Interleaved rounds (the side that goes first alternates), compared by their medians.
printf '%-34s %12s %12s %8s\n' "" "calls/s" "curl GET/s" "ratio"
for clients in 1 16; do
  : > "$HOME_DIR/floor" && : > "$HOME_DIR/calls"
  for round in $(seq "$ROUNDS"); do
    if [ $((round % 2)) -eq 1 ]; then
      rate "$clients" "$STATIC" >> "$HOME_DIR/floor"
      rate "$clients" "${URL}ipc/$CALL" "${IPC_ARGS[@]}" >> "$HOME_DIR/calls"
    else
      rate "$clients" "${URL}ipc/$CALL" "${IPC_ARGS[@]}" >> "$HOME_DIR/calls"
      rate "$clients" "$STATIC" >> "$HOME_DIR/floor"
    fi
  done
  floor=$(median < "$HOME_DIR/floor")
  calls=$(median < "$HOME_DIR/calls")
  # The ratio is of times per call: the static rate over ours.
  ratio=$(echo "$floor / $calls" | bc -l)
  printf '%-34s %12.0f %12.0f %8.2f\n' "$CALL 1 KiB, $clients client(s)" "$calls" "$floor" "$ratio"
  printf '@bench\t%s\t%.0f µs\t%s\t%.0f µs\t%.2f\n' "$CALL 1 KiB, $clients client(s), per call" \
    "$(echo "1000000 / $calls" | bc -l)" "static page file" "$(echo "1000000 / $floor" | bc -l)" "$ratio"
done
