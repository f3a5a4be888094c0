#!/usr/bin/env bash
# A second session of the same person: the recorder runs on one display with its own session
# bus, and the same home is started again from a second display (a second Xvfb):
#  - with a session bus of its own, and with no session bus at all, it cannot reach the
#    recorder that holds the lock: within a few seconds (not after a wait for a name that
#    never comes) a window names the process that holds the lock (its id, host and display),
#    the lock's path and what to do (photographed into $QTR_BINARY_DIR/test-shots/
#    second-session), the same words go to its error output, and once answered it ends with 1;
#    the data files, the settings and the lock file are left as they were;
#  - on the first session's bus (another display of the same session) it reaches the running
#    recorder, which brings its main window back, and ends with 0.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
shots="$QTR_BINARY_DIR/test-shots/second-session"
rm -rf "$shots"; mkdir -p "$shots"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch
lock="$APP_DATA/instance.lock"

# The second display, with a bus of its own and a window manager.
"$QTR_SOURCE_DIR/scripts/test-env" start "$APP_WORK/env2" >/dev/null || app_fail "no second display"
second_display=$(sed -n 's/^export DISPLAY=//p' "$APP_WORK/env2/env")
second_bus=$(sed -n 's/^export DBUS_SESSION_BUS_ADDRESS=//p' "$APP_WORK/env2/env")
cleanup_both() { "$QTR_SOURCE_DIR/scripts/test-env" stop "$APP_WORK/env2" >/dev/null 2>&1; app_env_cleanup; }
trap cleanup_both EXIT
DISPLAY=$second_display openbox --sm-disable >"$APP_WORK/openbox2.log" 2>&1 &
APP_PIDS+=($!)
for _ in $(seq 1 100); do
  DISPLAY=$second_display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

# The recorder's files (its data, the lock among them, and its settings): names and contents.
home_state() { (cd "$HOME" && find "$APP_DATA" "$XDG_CONFIG_HOME/Dovovo6" -type f -print0 | sort -z | xargs -0 sha256sum); }

# Starts the recorder on the second display with the session bus BUS ("" for none), waits
# for its window, photographs it, answers it; fails unless it said who holds the lock, where
# and what to do, on screen and on its error output, and ended with 1.   refused NAME BUS
refused() {
  local name=$1 map="$APP_WORK/map-$1.txt" pid started
  rm -f "$map"
  before=$(home_state)
  started=$(date +%s)
  if [ -n "$2" ]; then
    DISPLAY=$second_display DBUS_SESSION_BUS_ADDRESS=$2 DOVOVO6_UI_MAP="$map" "$APP_BIN" \
      >"$APP_WORK/out-$name.log" 2>"$APP_WORK/err-$name.log" &
  else
    # No session bus: nothing at the address, and none to start for it.
    DISPLAY=$second_display DBUS_SESSION_BUS_ADDRESS="unix:path=$APP_WORK/no-bus" DOVOVO6_UI_MAP="$map" "$APP_BIN" \
      >"$APP_WORK/out-$name.log" 2>"$APP_WORK/err-$name.log" &
  fi
  pid=$!
  APP_PIDS+=("$pid")
  app_wait_start_window "$map" "$pid" "process $APP_PID" "$name" 10
  [ $(($(date +%s) - started)) -le 10 ] || app_fail "$name: the window came only after $(($(date +%s) - started)) s"
  grep -qF "$lock" "$map" || app_fail "$name: the window does not name the lock $lock: $(cat "$map")"
  grep -q "on $(hostname)" "$map" || app_fail "$name: the window does not name the host: $(cat "$map")"
  grep -qF "display $DISPLAY" "$map" || app_fail "$name: the window does not name the display $DISPLAY: $(cat "$map")"
  grep -q "Quit Dovovo6 there" "$map" || app_fail "$name: the window says not what to do: $(cat "$map")"
  DISPLAY=$second_display app_answer_start_window "$map" "$pid" "$shots/$name.png" "$name"
  [ "$APP_START_RC" -eq 1 ] || app_fail "$name: ended with $APP_START_RC: $(tail -5 "$APP_WORK/err-$name.log")"
  grep -q "process $APP_PID" "$APP_WORK/err-$name.log" || app_fail "$name: not on the error output"
  [ "$(home_state)" = "$before" ] || app_fail "$name: the home was changed: $(diff <(echo "$before") <(home_state))"
  echo "$name: refused at once, naming process $APP_PID and $lock"
}

refused own-bus "$second_bus"
refused no-bus ""
kill -0 "$APP_PID" 2>/dev/null || app_fail "the first recorder ended"

# The first session's bus from the second display: it reaches the recorder and hands over.
DISPLAY=$second_display "$APP_BIN" >"$APP_WORK/out-same-bus.log" 2>"$APP_WORK/err-same-bus.log" &
pid=$!
APP_PIDS+=("$pid")
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && app_fail "same bus: the second start did not end"
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || app_fail "same bus: ended with $rc: $(cat "$APP_WORK/err-same-bus.log")"
grep -q "its main window is brought back" "$APP_WORK/err-same-bus.log" ||
  app_fail "same bus: no hand-over: $(cat "$APP_WORK/err-same-bus.log")"
[ "$(app_status)" = status=notRecording ] || app_fail "the first recorder answers $(app_status)"
echo "same bus: handed over to the running recorder"
app_quit || app_fail "the first recorder did not end cleanly"
echo "second-session: ok"
