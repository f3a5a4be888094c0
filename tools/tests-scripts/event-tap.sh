#!/usr/bin/env bash
# The event-tap tool on a private X display (its own, so that typed keys reach no other
# test): typed keys, a shifted key and a click come out in order with their codes, flags
# and position; no display means no permission (exit 2); a display killed while tapping
# gives one error and no crash.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/event-tap.sh"

# Usage errors.
if "$tool" >/dev/null 2>&1; then fail "no arguments accepted"; fi
set +e; "$tool" --count x >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 1 ] || fail "usage error gave $rc"

start_display
# The error file is emptied here, before the tool starts: the redirection of a command run in
# the background happens in it, later, and wait_ready would read the last run's "ready".
: >"$work/err"
"$tool" --count 9 --timeout 10 >"$work/out" 2>"$work/err" &
tool_pid=$!
wait_ready "$work/err"
xdotool type ab
xdotool key shift+c
xdotool mousemove 300 200 click 1
set +e; wait "$tool_pid"; rc=$?; set -e
tool_pid=""
cat "$work/out"
[ "$rc" -eq 0 ] || fail "exit $rc"
expected="keyDown code=38 key=a flags=0x0
keyUp code=38 key=a flags=0x0
keyDown code=56 key=b flags=0x0
keyUp code=56 key=b flags=0x0
flagsChanged code=50 key=Shift_L flags=0x20000
keyDown code=54 key=C flags=0x20000
flagsChanged code=50 key=Shift_L flags=0x0
keyUp code=54 key=c flags=0x0
leftMouseDown code=0 key= flags=0x0 x=300 y=200"
got=$(grep '^event ' "$work/out" | sed -e 's/^event type=//' | head -8 | sed -e 's/ x=.*//')
got="$got
$(grep '^event ' "$work/out" | sed -e 's/^event type=//' | sed -n 9p)"
[ "$got" = "$expected" ] || fail "events differ:
$got
expected:
$expected"
tail -1 "$work/out" | grep -qx 'events=9' || fail "no count line"

# Time-out: nothing typed.
set +e; "$tool" --count 1 --timeout 0.5 >"$work/out" 2>/dev/null; rc=$?; set -e
[ "$rc" -eq 3 ] || fail "time-out gave $rc"
grep -qx 'events=0' "$work/out" || fail "time-out count"

# The display dies while tapping: one error, no crash; the tool ends by its time-out. (A
# count no stray input reaches: on a busy machine input from elsewhere once ended it first.)
: >"$work/err"
"$tool" --count 1000 --timeout 4 >"$work/out" 2>"$work/err" &
tool_pid=$!
wait_ready "$work/err"
kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
set +e; wait "$tool_pid"; rc=$?; set -e
tool_pid=""
cat "$work/out"
[ "$rc" -eq 3 ] || fail "after the display died the tool gave $rc"
[ "$(grep -c '^error=connectionLost' "$work/out")" -eq 1 ] || fail "expected exactly one connection error"

# No display at all: no permission to read global input.
set +e; DISPLAY=:1999 "$tool" --count 1 --timeout 3 >"$work/out" 2>/dev/null; rc=$?; set -e
[ "$rc" -eq 2 ] || fail "without a display the tool gave $rc"
grep -qx 'error=doNotHaveAccessibilityPermission' "$work/out" || fail "no permission error line"
echo "event-tap: all checks passed"
