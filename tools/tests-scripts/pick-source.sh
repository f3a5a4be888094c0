#!/usr/bin/env bash
# The window and application pickers on a private display with a window manager: every
# test window gets a cell whose live thumbnail shows the window's colour; a double click
# on the green one picks that window (its id and title); the search narrows the cells;
# two windows of one application make one application cell; closing without a pick
# reports "closed".
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-display.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
start_private_display --wm

set +e; "$bin/pick-source" --kind nothing >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 2 ] || fail "unknown kind gave $rc"

# Waits (60 s) for a line matching $2 in file $1.
wait_for() { for _ in $(seq 1 1200); do grep -q "$2" "$1" && return 0; sleep 0.05; done; return 1; }
pixel() { convert "$1" -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6 | tr 'A-F' 'a-f'; }
# True when two RRGGBB colours differ by at most 8 in each channel (scaling rounds).
near() {
  local a=$1 b=$2 i d
  for i in 0 2 4; do
    d=$(( 16#${a:$i:2} - 16#${b:$i:2} )); [ "${d#-}" -le 8 ] || return 1
  done
}

# Three windows, two of them of one application, at the right of the picker. They live
# while the script holds their input open.
mkfifo "$work/hold"
declare -A id
start_window() {  # colour title class geometry
  "$bin/x11-test-window" --color "$1" --title "$2" --class "$3" --geometry "$4" <"$work/hold" >"$work/win-$1" &
  pids+=($!)
  wait_for "$work/win-$1" '^[0-9]' || fail "test window $2 did not start"
  id[$1]=$(head -1 "$work/win-$1")
}
exec 4<>"$work/hold"
start_window ff0000 "Red One" Alpha 200x150+900+20
start_window 00ff00 "Green Two" Alpha 200x150+900+220
start_window 0000ff "Blue Three" Beta 200x150+900+420

# 1. Window picker.
QT_QPA_PLATFORM=xcb "$bin/pick-source" --kind window --result-json "$work/pick.json" >"$work/out" 2>"$work/err" &
pid=$!; pids+=("$pid")
wait_for "$work/out" '^ready cells=' || fail "never ready: $(cat "$work/out" "$work/err")"
grep -qx 'ready cells=3' "$work/out" || fail "cells: $(cat "$work/out")"
sleep 0.5  # the picture of the last frame reaches the screen at the next refresh
import -window root "$work/shot.png"
[ -n "${QTR_KEEP_SHOT:-}" ] && cp "$work/shot.png" "$QTR_KEEP_SHOT"
green=""
for colour in ff0000 00ff00 0000ff; do
  case $colour in ff0000) title="Red One";; 00ff00) title="Green Two";; 0000ff) title="Blue Three";; esac
  line=$(grep "^cell title=.* - $title center=" "$work/err" | tail -1) || fail "no cell for $title: $(cat "$work/err")"
  IFS=, read -r x y <<<"${line##*center=}"
  got=$(pixel "$work/shot.png" "$x" "$y")
  near "$got" "$colour" || fail "cell of $title at $x,$y shows $got"
  [ "$colour" = 00ff00 ] && green="$x $y"
done

# The search narrows the cells (typed into the field).
line=$(grep '^control name=Search center=' "$work/err" | tail -1)
IFS=, read -r sx sy <<<"${line##*center=}"
xdotool mousemove "$sx" "$sy" click 1
xdotool type --delay 30 "blue"
wait_for "$work/out" '^ready cells=1$' || fail "search did not narrow: $(cat "$work/out")"
xdotool key ctrl+a BackSpace
for _ in $(seq 1 400); do [ "$(grep -c '^ready cells=3' "$work/out")" -ge 2 ] && break; sleep 0.05; done
[ "$(grep -c '^ready cells=3' "$work/out")" -ge 2 ] || fail "cells did not come back: $(cat "$work/out")"

# A double click on the green cell picks that window.
read -r x y <<<"$green"
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
wait "$pid" || fail "the pick exited $?"
expected="{\"kind\":0,\"windowIds\":[${id[00ff00]}],\"windowTitles\":[\"Green Two\"],\"applicationIds\":[\"Alpha\"]}"
grep -qxF "$expected" "$work/out" || fail "pick: $(grep '^{' "$work/out"), expected $expected"
grep -qxF "$expected" "$work/pick.json" || fail "result file: $(cat "$work/pick.json")"

# 2. Application picker: two applications; closing without a pick.
QT_QPA_PLATFORM=xcb "$bin/pick-source" --kind applications >"$work/out2" 2>"$work/err2" &
pid=$!; pids+=("$pid")
wait_for "$work/out2" '^ready cells=' || fail "applications never ready: $(cat "$work/out2" "$work/err2")"
grep -qx 'ready cells=2' "$work/out2" || fail "application cells: $(cat "$work/out2" "$work/err2")"
# The window manager's close (Alt+F4) on the picker window.
w=$(xsearch --name "Pick Application" | head -1)
[ -n "$w" ] || fail "no picker window"
# A busy machine can lose the focus or the key between activation and press: press again
# (for up to 20 s) while the picker is still there.
for _ in $(seq 1 20); do
  kill -0 "$pid" 2>/dev/null || break
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 1 10); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
done
set +e; wait "$pid"; rc=$?; set -e
[ "$rc" -eq 1 ] || fail "closing gave $rc"
grep -qx closed "$work/out2" || fail "no closed line: $(cat "$work/out2")"
! grep -q '^{' "$work/out2" || fail "a result without a pick"
# 3. Without a window manager the windows are found by walking the window tree.
exec 4>&-
start_private_display
exec 4<>"$work/hold"
start_window ffff00 "Yellow Alone" Gamma 200x150+900+20
QT_QPA_PLATFORM=xcb "$bin/pick-source" --kind window >"$work/out3" 2>"$work/err3" &
pid=$!; pids+=("$pid")
wait_for "$work/out3" '^ready cells=' || fail "no window manager: never ready: $(cat "$work/out3" "$work/err3")"
grep -qx 'ready cells=1' "$work/out3" || fail "no window manager: $(cat "$work/out3")"
grep -q '^cell title=Gamma - Yellow Alone center=' "$work/err3" || fail "no window manager: $(cat "$work/err3")"
kill "$pid"
echo "pick-source: all checks passed"
