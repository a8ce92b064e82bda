# Sourced by the desktop benchmarks: start_xvfb DIR GEOMETRY starts a virtual X server on a display it picks
# and reports itself (a number picked here could be taken by another run first), sets xvfb_pid and DISPLAY,
# and waits until the server answers. -noreset: a server resetting as its last client leaves drops a program
# that connects meanwhile.
start_xvfb() {
  local dir=$1 geometry=$2
  : >"$dir/display"
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 300); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$dir/display")"
  for _ in $(seq 1 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

# build_bare BUILD builds the bare WebKitGTK window (bench/bare_webview.c) from the program's packages into
# BUILD/bench/bare_webview, the window benchmarks' floor.
build_bare() {
  mkdir -p "$1/bench"
  # shellcheck disable=SC2046
  cc -O2 -o "$1/bench/bare_webview" bench/bare_webview.c $(pkg-config --cflags --libs webkit2gtk-4.1)
}
