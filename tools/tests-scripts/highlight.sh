#!/usr/bin/env bash
# The highlight tool on a private display (it covers the screen's top layer): the band
# runs from `inset` outside the rectangle `thickness` inward in the exact colour, the
# rectangle's inside and the outside stay as they were, and a click on the band reaches
# the test window beneath.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-display.sh"
start_private_display

set +e; "$bin/highlight" >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 2 ] || fail "usage error gave $rc"

# A blue window reporting clicks, 400x300 at (100, 100).
mkfifo "$work/hold"
"$bin/x11-test-window" --color 0000ff --title beneath --geometry 400x300+100+100 --report-clicks \
  <"$work/hold" >"$work/clicks" &
pids+=($!)
exec 4>"$work/hold"
for _ in $(seq 1 100); do [ -s "$work/clicks" ] && break; sleep 0.05; done

# Rectangle (200, 200, 160, 80); band from 6 outside to 4 inside: x 194..203, y 194..203.
QT_QPA_PLATFORM=xcb "$bin/highlight" --rect 200,200,160,80 --color ff0000 --thickness 10 --inset 6 --seconds 6 \
  >"$work/out" 2>"$work/err" &
pids+=($!)
for _ in $(seq 1 200); do grep -q shown "$work/out" && break; sleep 0.05; done
grep -q shown "$work/out" || fail "never shown: $(cat "$work/err")"
sleep 0.5
import -window root "$work/shot.png"
[ -n "${QTR_KEEP_SHOT:-}" ] && cp "$work/shot.png" "$QTR_KEEP_SHOT"

pixel() { convert "$work/shot.png" -format "%[hex:u.p{$1,$2}]" info: | cut -c1-6; }
check() {  # x y expected what
  local got; got=$(pixel "$1" "$2")
  [ "${got,,}" = "$3" ] || fail "$4 at ($1,$2) is $got, expected $3"
}
check 194 240 ff0000 "outer edge of the band"
check 203 240 ff0000 "inner edge of the band"
check 280 196 ff0000 "top band"
check 280 279 ff0000 "bottom band (inside the rectangle's last row)"
check 193 240 0000ff "just outside the band"
check 204 240 0000ff "just inside the band"
check 280 240 0000ff "the rectangle's middle"
check 50 50 000000 "the bare desktop"

# A click on the band reaches the window beneath (window coordinates: 198-100, 240-100).
xdotool mousemove 198 240 click 1
for _ in $(seq 1 100); do grep -q '^click' "$work/clicks" && break; sleep 0.05; done
grep -qx 'click x=98 y=140' "$work/clicks" || fail "click did not reach the window beneath: $(cat "$work/clicks")"
echo "highlight: all checks passed"
