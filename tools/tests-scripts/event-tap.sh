#!/usr/bin/env bash
# The event-tap tool on a private X display (its own, so that typed keys reach no other
# test): typed keys, a shifted key and a click come out in order with their codes, flags
# and position; no display means no permission (exit 2); a display killed while tapping
# gives one error and no crash.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/event-tap"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=""
tool_pid=""
cleanup() {
  signal_own TERM "$tool_pid"
  signal_own TERM "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

start_display() {
  local fifo="$work/displayfd"; rm -f "$fifo"; mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local n
  read -r -t 20 n < "$fifo" || fail "Xvfb did not start"
  export DISPLAY=:$n
}

wait_ready() {  # the tool says "ready" on standard error once it reads global input
  for _ in $(seq 1 200); do grep -q '^ready' "$1" && return 0; sleep 0.05; done
  fail "the tool never became ready: $(cat "$1")"
}

# Usage errors.
if "$tool" >/dev/null 2>&1; then fail "no arguments accepted"; fi
set +e; "$tool" --count x >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 1 ] || fail "usage error gave $rc"

start_display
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
