#!/usr/bin/env bash
# No recorder runs, and another program holds the recorder's bus name: the start takes the
# free lock and does not hand over to that program, whether it answers at once, slowly, with
# an error or never. It says, on its error output and in a window (photographed into
# $QTR_BINARY_DIR/test-shots/bus-name-taken), which process holds the name (the one the bus
# names, never the start's own) and that another program has it, asks that program nothing,
# and ends with 1 once answered. With the name free again the recorder starts as usual.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
shots="$QTR_BINARY_DIR/test-shots/bus-name-taken"
rm -rf "$shots"; mkdir -p "$shots"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main

# MODE: the holder started (bus-name-holder.py) and its name held; sets HOLDER and CALLS.
hold_name() {
  local ready="$APP_WORK/holder-$1.ready" _
  CALLS="$APP_WORK/holder-$1.calls"
  rm -f "$ready" "$CALLS"
  /usr/bin/python3 "$QTR_SOURCE_DIR/e2e/lib/bus-name-holder.py" "$1" "$ready" "$CALLS" >"$APP_WORK/holder-$1.log" 2>&1 &
  HOLDER=$!
  APP_PIDS+=("$HOLDER")
  for _ in $(seq 1 100); do [ -s "$ready" ] && break; kill -0 "$HOLDER" 2>/dev/null || break; sleep 0.05; done
  [ -s "$ready" ] || app_fail "$1: the holder did not take the name: $(cat "$APP_WORK/holder-$1.log")"
  local owner
  owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID io.dovovo.Dovovo6 | grep -o '[0-9]\+' | tail -1)
  [ "$owner" = "$HOLDER" ] || app_fail "$1: the bus names process $owner for the name, not the holder $HOLDER"
}

for mode in answer slow error never; do
  hold_name "$mode"
  map="$APP_WORK/map-$mode.txt"
  DOVOVO6_UI_MAP="$map" "$APP_BIN" >"$APP_WORK/out-$mode.log" 2>"$APP_WORK/err-$mode.log" &
  pid=$!
  APP_PIDS+=("$pid")
  app_wait_start_window "$map" "$pid" "another program" "$mode"
  grep -q "process $HOLDER (python3) holds io.dovovo.Dovovo6" "$map" \
    || app_fail "$mode: the window does not name the holder $HOLDER: $(grep -v '^item' "$map")"
  grep -q "process $pid\b" "$map" && app_fail "$mode: the window names the start's own process $pid: $(grep -v '^item' "$map")"
  grep -q "End process $HOLDER" "$map" || app_fail "$mode: the window says not what to do: $(grep -v '^item' "$map")"
  app_answer_start_window "$map" "$pid" "$shots/$mode.png" "$mode"
  [ "$APP_START_RC" -eq 1 ] || app_fail "$mode: the start ended with $APP_START_RC: $(cat "$APP_WORK/err-$mode.log")"
  grep -q "process $HOLDER (python3) holds io.dovovo.Dovovo6" "$APP_WORK/err-$mode.log" \
    || app_fail "$mode: not on the error output: $(cat "$APP_WORK/err-$mode.log")"
  grep -q "brought back" "$APP_WORK/err-$mode.log" && app_fail "$mode: it says a window was brought back"
  [ -s "$CALLS" ] && app_fail "$mode: the start asked the holder: $(cat "$CALLS")"
  kill -0 "$HOLDER" 2>/dev/null || app_fail "$mode: the holder ended"
  signal_own TERM "$HOLDER"
  wait "$HOLDER" 2>/dev/null
  echo "$mode: refused, naming process $HOLDER, nothing asked of it"
done

# The name free again: the recorder starts and offers it.
app_launch
[ "$(app_status)" = status=notRecording ] || app_fail "the recorder after the holder answers $(app_status)"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "bus-name-taken: ok"
