#!/usr/bin/env bash
# The permissions dialog on a private display: rows in the fixed order whatever the order
# asked, each with the status the system reports (a sound server that cannot be reached
# turns the microphone red, the others are granted here), the dot painted in the status
# colour, and Proceed / Cancel reported once.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-display.sh"
start_private_display

set +e; "$bin/permissions-dialog" --targets bogus >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 2 ] || fail "unknown target gave $rc"

# Waits for a line matching $2 in file $1 (30 s).
wait_for() { for _ in $(seq 1 600); do grep -q "$2" "$1" && return 0; sleep 0.05; done; return 1; }
center() { sed -n "s/^control name=$2 center=//p" "$1" | head -1; }
pixel() { convert "$1" -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6 | tr "A-F" "a-f"; }

# 1. Start-up form; the microphone's server points nowhere.
PULSE_SERVER=unix:/nonexistent/pulse QT_QPA_PLATFORM=xcb \
  "$bin/permissions-dialog" --targets screen,accessibility,microphone,camera >"$work/out" 2>"$work/err" &
pid=$!; pids+=("$pid")
wait_for "$work/err" "^control name=Confirm" || fail "no rows read: $(cat "$work/out" "$work/err")"
rows=$(grep '^row ' "$work/out")
expected_titles=$'Microphone\nCamera\nScreen\nAccessibility'
[ "$(sed -n 's/^row title=\([^ ]*\).*/\1/p' <<<"$rows")" = "$expected_titles" ] || fail "row order: $rows"
grep -qx 'row title=Microphone status=2 color=#FF3B30' <<<"$rows" || fail "microphone not red: $rows"
for t in Screen Accessibility Camera; do
  grep -qx "row title=$t status=3 color=#34C759" <<<"$rows" || fail "$t not green: $rows"
done

# The dots are painted in those colours.
sleep 0.5  # the colour change eases in over a quarter second
import -window root "$work/shot.png"
[ -n "${QTR_KEEP_SHOT:-}" ] && cp "$work/shot.png" "$QTR_KEEP_SHOT"
IFS=, read -r x y <<<"$(center "$work/err" "Microphone status")"
[ "$(pixel "$work/shot.png" "$x" "$y")" = "ff3b30" ] || fail "microphone dot at $x,$y is $(pixel "$work/shot.png" "$x" "$y")"
IFS=, read -r x y <<<"$(center "$work/err" "Screen status")"
[ "$(pixel "$work/shot.png" "$x" "$y")" = "34c759" ] || fail "screen dot at $x,$y is $(pixel "$work/shot.png" "$x" "$y")"

IFS=, read -r x y <<<"$(center "$work/err" "Confirm")"
xdotool mousemove "$x" "$y" click 1
wait "$pid" || fail "Proceed exited $?"
[ "$(grep -c '^complete=' "$work/out")" -eq 1 ] && grep -qx 'complete=true' "$work/out" || fail "after Proceed: $(cat "$work/out")"

# 2. Overlay form: Cancel answers false; only the wanted row shows.
QT_QPA_PLATFORM=xcb "$bin/permissions-dialog" --targets accessibility --overlay >"$work/out2" 2>"$work/err2" &
pid=$!; pids+=("$pid")
wait_for "$work/err2" "^control name=Cancel" || fail "overlay has no Cancel: $(cat "$work/out2" "$work/err2")"
[ "$(grep -c '^row ' "$work/out2")" -eq 1 ] || fail "overlay rows: $(cat "$work/out2")"
! grep -q '^control name=Hide on startup' "$work/err2" || fail "overlay shows the start-up toggle"
IFS=, read -r x y <<<"$(center "$work/err2" "Cancel")"
xdotool mousemove "$x" "$y" click 1
wait "$pid" || fail "Cancel exited $?"
grep -qx 'complete=false' "$work/out2" || fail "after Cancel: $(cat "$work/out2")"
echo "permissions-dialog: all checks passed"
