#!/usr/bin/env bash
# The records the keypress pipeline makes of tapped events, on a private X display (typed
# keys reach no other test): shift+a is a key down of virtual key 0 with the shift flag and
# the classic shift mask, a double click counts 2 on its second press, and each record
# holds the pointer position in global points (y up) and the time of its making.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/event-tap.sh"

start_display

# The error file is emptied here, before the tool starts: the redirection of a command run in
# the background happens in it, later, and wait_ready would read the last run's "ready".
: >"$work/err"
"$tool" --records --count 8 --timeout 20 >"$work/out" 2>"$work/err" &
tool_pid=$!
wait_ready "$work/err"
# (Moved now: the server resets, pointer included, whenever its last client leaves.)
xdotool mousemove 300 200
xdotool key shift+a
xdotool click --repeat 2 --delay 100 1
set +e; wait "$tool_pid"; rc=$?; set -e
tool_pid=""
cat "$work/out"
[ "$rc" -eq 0 ] || fail "exit $rc"

# Type, key code, button, clicks, text, flags, classic mask, repeat, position (X 300,200
# on an 800 pixel high display is 300,600 in global points).
expected="type=12 keyCode=0 buttonNumber=0 clickCount=0 chars= modifierFlags=131072 carbonModifierFlags=512 repeat=0 x=300 y=600
type=10 keyCode=0 buttonNumber=0 clickCount=0 chars=a modifierFlags=131072 carbonModifierFlags=512 repeat=0 x=300 y=600
type=12 keyCode=0 buttonNumber=0 clickCount=0 chars= modifierFlags=0 carbonModifierFlags=0 repeat=0 x=300 y=600
type=11 keyCode=0 buttonNumber=0 clickCount=0 chars=a modifierFlags=0 carbonModifierFlags=0 repeat=0 x=300 y=600
type=1 keyCode=0 buttonNumber=0 clickCount=1 chars= modifierFlags=0 carbonModifierFlags=0 repeat=0 x=300 y=600
type=2 keyCode=0 buttonNumber=0 clickCount=1 chars= modifierFlags=0 carbonModifierFlags=0 repeat=0 x=300 y=600
type=1 keyCode=0 buttonNumber=0 clickCount=2 chars= modifierFlags=0 carbonModifierFlags=0 repeat=0 x=300 y=600
type=2 keyCode=0 buttonNumber=0 clickCount=2 chars= modifierFlags=0 carbonModifierFlags=0 repeat=0 x=300 y=600"
got=$(grep '^record ' "$work/out" | sed -e 's/^record //' -e 's/ delay=.*//')
[ "$got" = "$expected" ] || fail "records differ:
$got
expected:
$expected"
# Each record is made after its event was read, and promptly.
grep '^record ' "$work/out" | sed -e 's/.* delay=//' | while read -r d; do
  awk -v d="$d" 'BEGIN { exit !(d >= 0 && d < 2) }' || fail "delay $d"
done
tail -1 "$work/out" | grep -qx 'events=8' || fail "no count line"

# Two clicks far apart in time are two single clicks.
: >"$work/err"
"$tool" --records --count 4 --timeout 20 >"$work/out" 2>"$work/err" &
tool_pid=$!
for _ in $(seq 1 200); do grep -q '^ready' "$work/err" && break; sleep 0.05; done
xdotool click 3
sleep 0.8
xdotool click 3
set +e; wait "$tool_pid"; rc=$?; set -e
tool_pid=""
[ "$rc" -eq 0 ] || fail "exit $rc of the slow clicks"
# Right button (button number 1), each press a single click.
[ "$(grep -c '^record type=3 keyCode=0 buttonNumber=1 clickCount=1 ' "$work/out")" -eq 2 ] || fail "slow clicks: $(cat "$work/out")"
echo "event-tap-records: all checks passed"
