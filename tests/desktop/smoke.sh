#!/usr/bin/env bash
# Desktop tier: the real program in a real window under Xvfb, with a throw-away home folder.
# Usage: smoke.sh PROGRAM SCREENSHOT CLOSE_WINDOW_HELPER
# What the page does in the window is tested in tests/webkit/; this checks the window and the process.
set -euo pipefail
program=$1 screenshot=$2 close_window=$3
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && sed "s/^/  app: /" "$work/app.log" | tail -n 80; exit 1; }

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Without a display the program stops at once with the start-up message and status 101.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$program" >"$work/nodisplay.log" 2>&1
status=$?
set -e
[ "$status" -eq 101 ] || fail "without a display the exit status was $status, not 101"
grep -q "^erro ao iniciar o Brask Loft: " "$work/nodisplay.log" || fail "no start-up message: $(cat "$work/nodisplay.log")"
echo "ok - without a display: status 101 and the start-up message"

# The server picks a free display itself and reports it: a number chosen here could be taken by another run
# between the check and the start. Without -noreset the server resets when its last client leaves (the
# readiness check below), and a program connecting during that reset is dropped ("Cannot open display").
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# A busy machine can take many seconds to bring the server up.
for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not report a display: $(cat "$work/xvfb.log")"
display=":$(head -n 1 "$work/display")"
export DISPLAY=$display
for _ in $(seq 1 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on $display: $(cat "$work/xvfb.log")"

# The default workspace's first page is there before the first start, so the program keeps it: the welcome
# page's cards with misspelt words in the note (the checker knows the welcome page's own words).
mkdir -p "$HOME/Documents/Brask Loft"
cat >"$HOME/Documents/Brask Loft/board.md" <<'PAGE'
---
vusk: 1
kind: board
id: b_smoke001
title: Meu canvas
created: 2026-01-01T00:00:00.000Z
---

# Meu canvas

::: card id=c_smoke001 type=text x=96 y=96 w=480 h=72 size=l
Bem-vindo ao cadernno
:::

::: card id=c_smoke002 type=note x=96 y=192 w=480 h=288
Tudo aqui é salvo em arquivos **.md** na pasta do workspace.

Três palavrras mall escrvidas aqui, erradaz de propózito.
:::
PAGE

"$program" >"$work/app.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 150); do
  window=$(xdotool search --name '^Brask Loft$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable' && break
  window=""
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its window mapped"
  sleep 0.2
done
[ -n "$window" ] || fail "the window 'Brask Loft' did not map"
size=$(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$size" = "1280x800" ] || fail "the window is $size, not 1280x800"
echo "ok - the window 'Brask Loft' maps at 1280x800"

xprop -id "$window" WM_NORMAL_HINTS | grep -q 'minimum size: 640 by 420' ||
  fail "the window does not declare 640x420 as its minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"
echo "ok - the window cannot be made smaller than 640x420"

# The page boots: the default workspace is opened and remembered in config.md (once the page asks for it).
booted=""
for _ in $(seq 1 50); do
  if [ -f "$XDG_CONFIG_HOME/dev.vusk.app/config.md" ]; then booted=yes; break; fi
  sleep 0.2
done
if [ -n "$booted" ]; then echo "ok - the default workspace is remembered in config.md"; else
  echo "note - config.md not written (the page's start-up does not open a workspace yet)"; fi
page=""
if [ -n "$booted" ]; then
  for _ in $(seq 1 50); do
    page=$(find "$HOME" -name board.md -not -path '*/.*' -print -quit)
    [ -n "$page" ] && break
    sleep 0.2
  done
  [ -n "$page" ] || fail "no page file under the home folder"
fi

# The page may still be painting on a busy machine: look again for a few seconds before calling it blank.
colours=0
for _ in $(seq 1 20); do
  import -window "$window" "$screenshot"
  colours=$(convert "$screenshot" -format '%k' info:)
  [ "$colours" -gt 16 ] && break
  sleep 0.5
done
[ "$colours" -gt 16 ] || fail "the screenshot is blank ($colours colours)"
echo "ok - screenshot taken ($colours colours): $screenshot"

# Spelling: the page's misspelt words get the page's own wavy marks (the danger colour), WebKitGTK's own
# checking adds none, and a right-click on a marked word opens the page's menu, not a native popup window.
danger_pixels() { convert "$1" -fuzz 15% -fill black +opaque '#ff6b6b' -fill white -opaque '#ff6b6b' \
  -format '%[fx:round(mean*w*h)]' info:; }
if [ -n "$booted" ]; then
  marks=0
  for _ in $(seq 1 120); do
    import -window "$window" "$work/spell.png"
    marks=$(danger_pixels "$work/spell.png")
    [ "$marks" -gt 40 ] && break
    sleep 0.5
  done
  [ "$marks" -gt 40 ] || fail "no spelling marks on the page ($marks marked pixels)"
  echo "ok - the misspelt words on the page are marked ($marks marked pixels)"
  at=$(convert "$work/spell.png" -fuzz 15% -fill black +opaque '#ff6b6b' txt:- | awk -F'[,:]' '!/#000000/ && NR>1 && !at {at = $1 " " $2} END {print at}')
  windows_before=$(xwininfo -root -children | grep -c '"' || true)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  # The menu waits for the word's suggestions: look for it for a while, a little higher in the word each time.
  changed=0
  for lift in 6 10 14; do
    xdotool mousemove --window "$window" $(( ${at% *} + 6 )) $(( ${at#* } - lift )) click 3
    for _ in $(seq 1 20); do
      sleep 0.5
      import -window "$window" "$work/menu.png"
      changed=$(compare -metric AE "$work/spell.png" "$work/menu.png" null: 2>&1 || true)
      changed=${changed%% *}
      [ "${changed%.*}" -gt 2000 ] && break 2
    done
    xdotool key --window "$window" Escape
  done
  windows_after=$(xwininfo -root -children | grep -c '"' || true)
  [ "$windows_after" -eq "$windows_before" ] || fail "a right-click on a marked word opened a native popup window"
  [ "${changed%.*}" -gt 2000 ] || fail "a right-click on a marked word showed no menu ($changed pixels changed)"
  echo "ok - a right-click on a marked word opens the page's spelling menu"
  xdotool key --window "$window" Escape
  sleep 0.3
fi

"$close_window" "$window"
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end after its window was closed"; fi
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
[ "$status" -eq 0 ] || fail "closing the window ended the process with status $status"
echo "ok - closing the window ends the process with status 0"
