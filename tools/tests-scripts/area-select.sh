#!/usr/bin/env bash
# The area-select tool on a private 1280x800 display with openbox, over a grey window:
# a drag inside moves the rectangle, a corner handle resizes it (with Alt the aspect ratio
# is kept), Ctrl+5 picks half the screen, C then Return only warns, Escape cancels, and
# while shown the outside is dimmed to 34 % with the inside unchanged and a dashed outline;
# following the pointer opens no new connections to the X server.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-display.sh"
fail() { echo "FAIL: $*" >&2; cat "$work/out" >&2 2>/dev/null || true; exit 1; }
# The X server logs every connection (with the client's pid) to "$work/xvfb.log".
PRIVATE_DISPLAY_XVFB_ARGS="-audit 2" start_private_display --wm
mkfifo "$work/hold"
"$bin/x11-test-window" --color c8c8c8 --title backdrop --geometry 1280x800+0+0 <"$work/hold" >/dev/null &
pids+=($!)
exec 4>"$work/hold"
sleep 0.5

start() {  # args...; waits for "ready"
  QT_QPA_PLATFORM=xcb "$bin/area-select" "$@" >"$work/out" 2>"$work/err" &
  tool=$!
  for _ in $(seq 1 200); do grep -q '^ready' "$work/out" && return 0; sleep 0.05; done
  fail "never ready: $(cat "$work/err")"
}
finish() {  # expected exit code
  set +e; wait "$tool"; rc=$?; set -e
  cat "$work/out"
  [ "$rc" -eq "$1" ] || fail "exit $rc, expected $1"
}

set +e; "$bin/area-select" --rect 1,2 >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 2 ] || fail "usage error gave $rc"

# While the user selects, the pointer is followed without new connections to the X server
# (the list of screens is kept and refreshed only when the server reports a change).
start --rect 100,100,400,300 --timeout 60
sleep 0.3
seen=$(wc -l < "$work/xvfb.log")
for x in $(seq 200 20 600); do xdotool mousemove "$x" 300; sleep 0.1; done
connections=$(tail -n +"$((seen + 1))" "$work/xvfb.log" | grep -c "connected from .*pid=$tool " || true)
echo "connections while selecting for 2 s: $connections"
[ "$connections" -le 2 ] || fail "$connections new connections to the X server while selecting for 2 s"
kill "$tool"; wait "$tool" 2>/dev/null || true

# (100, 100, 400, 300) with y up is (100, 400)-(500, 700) on the display.
start --rect 100,100,400,300 --timeout 60
sleep 0.3
import -window root "$work/shot.png"
[ -n "${QTR_KEEP_SHOT:-}" ] && cp "$work/shot.png" "$QTR_KEEP_SHOT"
pixel() { convert "$work/shot.png" -format "%[fx:int(255*u.p{$1,$2}.r)]" info:; }
out=$(pixel 50 50); inside=$(pixel 300 550); edge=0
# The outline's top edge (2 points wide, centred on y=400): alternately lit and not.
for x in $(seq 150 169); do [ "$(pixel "$x" 399)" -ge 200 ] && edge=$((edge + 1)); done
[ "$inside" -eq 200 ] || fail "inside is $inside, expected the backdrop's 200"
[ "$out" -ge 64 ] && [ "$out" -le 72 ] || fail "outside is $out, expected 34 % of 200 (68)"
[ "$edge" -ge 4 ] && [ "$edge" -le 16 ] || fail "the outline is not dashed ($edge white pixels of 20)"
xdotool mousemove 300 550 mousedown 1 mousemove 320 540 mousemove 350 520 mouseup 1
sleep 0.2
xdotool key Return
finish 0
grep -qx 'selection screen=.* x=150 y=130 w=400 h=300 scale=1' "$work/out" || fail "moved rectangle"

# The top-right handle (500, 400) dragged by (+100, -50): the bottom-left corner stays.
start --rect 100,100,400,300 --timeout 60
xdotool mousemove 500 400 mousedown 1 mousemove 550 380 mousemove 600 350 mouseup 1
sleep 0.2
xdotool key Return
finish 0
grep -qx 'selection screen=.* x=100 y=100 w=500 h=350 scale=1' "$work/out" || fail "resized rectangle"

# The same with Alt held: the width's factor (1.25) governs the height too.
start --rect 100,100,400,300 --timeout 60
xdotool keydown alt; sleep 1  # the Alt key is polled every 50 ms by a busy application
xdotool mousemove 500 400 mousedown 1 mousemove 550 380 mousemove 600 350; sleep 0.2; xdotool mouseup 1
xdotool keyup alt; sleep 0.2
xdotool key Return
finish 0
grep -qx 'selection screen=.* x=100 y=100 w=500 h=375 scale=1' "$work/out" || fail "aspect kept"

# Ctrl+5: half the screen around the rectangle's centre, moved inside the screen.
start --rect 100,100,400,300 --timeout 60
xdotool key ctrl+5; sleep 0.2; xdotool key Return
finish 0
grep -qx 'selection screen=.* x=0 y=50 w=640 h=400 scale=1' "$work/out" || fail "ctrl+5"

# C clears; Return then only warns; Escape cancels.
start --rect 100,100,400,300 --timeout 60
xdotool key c; sleep 0.2; xdotool key Return; sleep 0.3
xdotool key Escape
finish 1
grep -qx 'warning=Crop area cannot be empty' "$work/out" || fail "no warning"
grep -q '^selection' "$work/out" && fail "an empty rectangle was confirmed"
grep -qx 'cancelled' "$work/out" || fail "no cancel line"

# Nothing pressed: the time-out.
start --timeout 1
finish 3
echo "area-select: all checks passed"
