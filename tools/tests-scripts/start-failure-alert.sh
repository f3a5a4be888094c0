#!/usr/bin/env bash
# A start that cannot record says why in one alert, however often it is asked for: with a
# recording folder that cannot be made (and a default folder that cannot either), twenty
# starts over the bus leave one "Could not record" window, and nothing records.
set -uo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/app-run.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
burst="/usr/bin/python3 $QTR_SOURCE_DIR/tools/tests-scripts/data/bus-burst.py"
fail() {
  echo "FAIL: $*" >&2
  # Every window of the recorder, shown or not, and what the window manager made of it.
  local w
  [ "$apppid" -gt 0 ] || exit 1
  for w in $(xsearch --pid "$apppid" 2>/dev/null); do
    echo "window $w: $(xwininfo -id "$w" 2>/dev/null | grep -E 'Map State|geometry' | tr -s ' \n' ' ')" \
      "$(xprop -id "$w" _NET_WM_NAME WM_TRANSIENT_FOR WM_STATE _NET_WM_STATE 2>/dev/null | tr '\n' ' ')" >&2
  done
  tail -30 "$work/app.log" >&2
  exit 1
}

echo "not a folder" > "$work/a-file"
echo "not a folder" > "$HOME/Videos"
cat > "$XDG_CONFIG_HOME/Dovovo6/defaults.json" <<JSON
{"openInFinderAfterRecording": false, "showCountdownTimer": false, "movieOutputFolderPath": "$work/a-file/movies"}
JSON
start_private_bus

apppid=0
"$app" >>"$work/app.log" 2>&1 & apppid=$!; pids+=($apppid)
for _ in $(seq 1 200); do status >/dev/null && break; sleep 0.1; done
status >/dev/null || fail "the recorder did not offer its bus service"
# The recorder's dialogs on screen (windows standing for another one), and the titles. The
# process is the one criterion: xdotool's search takes a window that meets any one of several
# (a name as well would take every named window of the tests that share the display).
alerts() {
  local w
  for w in $(xsearch --onlyvisible --pid "$apppid"); do
    xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id' && echo "$w"
  done
}
titles() { local w; for w in $(alerts); do xprop -id "$w" _NET_WM_NAME | sed 's/.* = //'; done; }
# The alerts for this start's reason. Other windows of ours may come and go meanwhile (the
# tray icon, while another test runs a tray host; a shortcut that another test's recorder
# holds): not counted.
refusals() { titles | grep -cx '"Could not record"'; }

# The start over the bus is answered as not started (6), with the reason.
"$ctl" start >"$work/ctl.txt" 2>&1; rc=$?
[ "$rc" -eq 6 ] || fail "a start that cannot record ended with $rc: $(cat "$work/ctl.txt")"
grep -q "Could not record: the recording folder" "$work/ctl.txt" || fail "the start's answer: $(cat "$work/ctl.txt")"
for _ in $(seq 1 100); do [ "$(refusals)" -ge 1 ] && break; sleep 0.1; done
[ "$(refusals)" -ge 1 ] || fail "no alert for a start that cannot record: $(titles)"
sleep 1
# Read until exactly one shows: a window the recorder shows may reach the screen a moment later.
for _ in $(seq 1 30); do [ "$(refusals)" -eq 1 ] && break; sleep 0.1; done
[ "$(refusals)" -eq 1 ] || fail "one start, $(refusals) alerts: $(titles)"
$burst StartRecording x20 || fail "the starts were not sent"
"$ctl" start >"$work/ctl.txt" 2>&1; rc=$?
[ "$rc" -eq 6 ] || fail "the last start ended with $rc: $(cat "$work/ctl.txt")"
sleep 2
# More than one is a fault whenever it is read; one must be read at least once.
seen=0
for _ in $(seq 1 20); do
  n=$(refusals)
  [ "$n" -le 1 ] || fail "$n alerts for the same reason: $(titles)"
  [ "$n" -eq 1 ] && seen=$((seen + 1))
  sleep 0.1
done
[ "$seen" -ge 1 ] || fail "the alert went away: $(titles)"
[ "$(status)" = "status=notRecording" ] || fail "status $(status)"
kill -TERM "$apppid"; wait "$apppid"; rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM ended with $rc"
echo "start-failure-alert: ok"
