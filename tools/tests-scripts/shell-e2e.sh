#!/usr/bin/env bash
# The recorder as the run command starts it, driven through dovovo6-ctl on a private session
# bus (with the sleep inhibitors mocked and bus activation from the build tree), fresh home
# and data folders, the test marker unset: status before start-up (3) and after
# (notRecording); the default presets written within 4 s and decodable; unknown and malformed
# preset ids refused with 1; a stop while idle is 0; a second start hands over and ends with
# 0; Ctrl+Q quits with 0; a restart keeps the preset ids and adds none; SIGTERM quits with 0;
# "start" launches the recorder through bus activation.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/app-run.sh"
check="$QTR_BINARY_DIR/tools/presets-check"
fail() { echo "FAIL: $*" >&2; [ -f "$work/app.log" ] && tail -60 "$work/app.log" >&2; exit 1; }

data="$XDG_DATA_HOME/Dovovo6"

# A private session bus that can start the recorder, and the inhibitors it asks for.
start_private_listening_bus "$QTR_BINARY_DIR/share/dbus-1/services"

wait_running() {
  for _ in $(seq 1 80); do status >/dev/null && return 0; sleep 0.1; done
  fail "the recorder did not offer its bus service"
}
start_app() { "$app" >>"$work/app.log" 2>&1 & apppid=$!; pids+=($apppid); wait_running; }
ids() { "$ctl" presets | sed -n 's/^id=\([^ ]*\) .*/\1/p' | sort; }

set +e; status; rc=$?; set -e
[ "$rc" -eq 3 ] || fail "status before start-up gave $rc, expected 3"

start_app
[ "$(status)" = "status=notRecording" ] || fail "status: $(status)"
for _ in $(seq 1 40); do [ -s "$data/presets.json" ] && break; sleep 0.1; done
[ -s "$data/presets.json" ] || fail "no presets.json within 4 s"
[ ! -e "$data/presets-testing.json" ] || fail "the test marker leaked into the run"
"$check" "$data/presets.json" > "$work/summary" || fail "presets.json does not decode"
cat "$work/summary"
grep -q '^Main Display	mode=simple' "$work/summary" || fail "no Main Display preset"
grep -q 'mode=advanced	layers=1	types=\[scKit(' "$work/summary" || fail "no screen preset with its capture layer"
"$ctl" presets > "$work/presets"
cat "$work/presets"
[ "$(wc -l < "$work/presets")" -ge 2 ] || fail "presets listing"
first=$(sed -n '1s/^id=\([^ ]*\) .*/\1/p' "$work/presets")
"$ctl" presets "$first" | grep -q "^id=$first name=" || fail "presets for one id"

set +e
"$ctl" start --preset 00000000-0000-4000-8000-000000000000 2>"$work/err"; rc=$?
[ "$rc" -eq 1 ] || fail "unknown preset gave $rc"
"$ctl" start --preset not-a-uuid 2>>"$work/err"; rc=$?
[ "$rc" -eq 1 ] || fail "malformed preset gave $rc"
"$ctl" stop; rc=$?
[ "$rc" -eq 0 ] || fail "stop while idle gave $rc"
"$ctl" pause extra 2>/dev/null; rc=$?
[ "$rc" -eq 2 ] || fail "usage gave $rc"
timeout 20 "$app" >>"$work/app.log" 2>&1; rc=$?
[ "$rc" -eq 0 ] || fail "a second start ended with $rc"
set -e
[ "$(status)" = "status=notRecording" ] || fail "nothing may be selected or started: $(status)"

ids > "$work/ids1"
# Ctrl+Q in the main window ("Dovovo v6", or "Dovovo — " and its preset's name): a window of
# this recorder with that name (--all: xdotool's search otherwise takes any one of the two).
win=$(xsearch --sync --all --onlyvisible --pid "$apppid" --name "^Dovovo" | head -1)
[ -n "$win" ] || fail "no main window"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers ctrl+q
set +e; timeout 15 tail --pid="$apppid" -f /dev/null; wait "$apppid"; rc=$?; set -e
[ "$rc" -eq 0 ] || fail "Ctrl+Q ended with $rc"

# A restart keeps the presets and adds none; SIGTERM quits cleanly.
start_app
ids > "$work/ids2"
cmp "$work/ids1" "$work/ids2" || fail "the restart changed the preset ids"
kill -TERM "$apppid"
set +e; wait "$apppid"; rc=$?; set -e
[ "$rc" -eq 0 ] || fail "SIGTERM ended with $rc"

# "start" launches the recorder through the bus.
set +e; status >/dev/null; rc=$?; set -e
[ "$rc" -eq 3 ] || fail "status after quitting gave $rc"
# The activated recorder offers its name before its preset's renderer is made: the start
# waits for it and records (after the countdown), or says why not.
set +e; "$ctl" start >"$work/ctl.txt" 2>&1; rc=$?; set -e
[ "$rc" -eq 0 ] || fail "start with activation ended with $rc: $(cat "$work/ctl.txt")"
grep -qx 'start=\(recording\|countdown\)' "$work/ctl.txt" || fail "start with activation: $(cat "$work/ctl.txt")"
for _ in $(seq 1 100); do [ "$(status)" = "status=recording" ] && break; sleep 0.1; done
[ "$(status)" = "status=recording" ] || fail "the start with activation does not record: $(status)"
wait_running
busname=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID io.dovovo.Dovovo6 | grep -o '[0-9]\+' | tail -1)
[ -n "$busname" ] || fail "no activated process"
kill -TERM "$busname"
for _ in $(seq 1 100); do kill -0 "$busname" 2>/dev/null || break; sleep 0.1; done
kill -0 "$busname" 2>/dev/null && fail "the activated recorder did not quit"
echo "shell-e2e: ok"
