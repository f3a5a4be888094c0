#!/usr/bin/env bash
# ui-gallery from outside: its screenshots (light, dark, ratio 2) are written and are
# pictures of the window, not blanks; under a window manager a click on the toggle's
# on-screen position reaches the store, which the tool reports.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
tool="$QTR_BINARY_DIR/tools/ui-gallery"
out=$(mktemp -d)
cleanup() { ui_session_stop; rm -rf "$out"; }
trap cleanup EXIT
ui_session_start

# Distinct colours in a PNG (a blank picture has one or two).
colours() { convert "$1" -format '%k' info:; }
size() { identify -format '%w %h' "$1"; }

# 1. Screenshots.
"$tool" --screenshot "$out/shots" > "$out/shots.txt" 2> "$out/shots.err" || ui_fail "screenshot run failed: $(cat "$out/shots.err")"
grep -qE '^symbols=[0-9]+ missing=0$' "$out/shots.txt" || ui_fail "summary: $(cat "$out/shots.txt")"
n=$(sed -n 's/^symbols=\([0-9]*\).*/\1/p' "$out/shots.txt")
[ "$n" -ge 90 ] || ui_fail "only $n symbols registered"
for f in gallery gallery-dark gallery-hidpi; do
  [ -s "$out/shots/$f.png" ] || ui_fail "$f.png missing"
  c=$(colours "$out/shots/$f.png")
  [ "$c" -gt 200 ] || ui_fail "$f.png has only $c colours"
done
read -r w h <<<"$(size "$out/shots/gallery.png")"
read -r w2 h2 <<<"$(size "$out/shots/gallery-hidpi.png")"
[ "$w2" -eq $((2 * w)) ] && [ "$h2" -eq $((2 * h)) ] || ui_fail "ratio-2 shot is ${w2}x${h2}, light one ${w}x${h}"
# The dark shot is dark where the light one is light: the window's background at (20, h-30).
read -r lr lg lb <<<"$(ui_pixel "$out/shots/gallery.png" 40 $((h - 40)))"
read -r dr dg db <<<"$(ui_pixel "$out/shots/gallery-dark.png" 40 $((h - 40)))"
[ "$lr" -gt 180 ] && [ "$dr" -lt 90 ] || ui_fail "backgrounds light $lr $lg $lb, dark $dr $dg $db"

# 2. Interactive: click the toggle where it is on screen; the store's change is printed.
"$tool" > "$out/run.txt" 2> "$out/run.err" &
app=$!
ui_track "$app"
win=$(ui_wait_window "Dovovo6 UI Gallery")
ui_wait_line "$out/run.err" '^toggle-center=[0-9]+,[0-9]+$'
at=$(sed -n 's/^toggle-center=//p' "$out/run.err" | head -1)
x=${at%,*}; y=${at#*,}
ui_screenshot "$win" "$out/before.png"
ui_click "$win" "$x" "$y"
ui_wait_line "$out/run.txt" '^toggle=1$'
ui_screenshot "$win" "$out/after.png"
# The tick drawn in the box changes the pixels around the click point.
[ "$(compare -metric AE -region 14x14+$((x - 7))+$((y - 7)) "$out/before.png" "$out/after.png" null: 2>&1 | cut -d' ' -f1)" != 0 ] ||
  ui_fail "the toggle looks the same after the click"
# Far from any control the window shows the light palette's background.
read -r ww wh <<<"$(size "$out/after.png")"
ui_expect_pixel "$out/after.png" $((ww - 8)) $((wh - 8)) efefef 16
ui_click "$win" "$x" "$y"
ui_wait_line "$out/run.txt" '^toggle=0$'
[ "$(grep -c '^toggle=' "$out/run.txt")" -eq 2 ] || ui_fail "toggle lines: $(cat "$out/run.txt")"

# Closing the window ends the tool cleanly.
ui_close "$win"
ui_wait_exit "$app" 20 "ui-gallery still running 20 s after its window closed"
wait "$app" || ui_fail "ui-gallery exited with $?"
echo "ui-gallery: ok ($n symbols)"
