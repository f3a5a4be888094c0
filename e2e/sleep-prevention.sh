#!/usr/bin/env bash
# Sleep prevention in the running recorder ("Prevent Display and System sleep while
# recording" on), started and stopped through dovovo6-ctl on the session bus the recorder is
# given, which also holds a stand-in org.freedesktop.ScreenSaver counting its calls:
#  - a system bus without a login manager: the start shows no alert and records; the screen
#    saver is inhibited once while it records and its cookie handed back once after the stop;
#  - a stand-in login manager on a private system bus whose Inhibit refuses: the start shows
#    the alert "Could not prevent system sleep" (photographed into
#    $QTR_BINARY_DIR/test-shots/sleep-prevention); its "Cancel" abandons the start, records
#    nothing and releases the screen saver's inhibition;
#  - the same login manager, the start over the bus: dovovo6-ctl answers at once that the
#    start is asking (exit 5, the alert named), and so does a second start; a stop closes the
#    alert and nothing records; an abort closes it too, without a question of its own; and
#    with the alert up again, its "Carry On" starts the recording (a movie after the stop).
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
# shellcheck source=tools/tests-scripts/lib/screensaver-mock.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/screensaver-mock.sh"
app_ui_env_start sleep-prevention
alert="Could not prevent system sleep"

# A private bus (its daemon stopped with the test); sets the variable VAR to its address.
private_bus() {  # VAR
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || app_fail "no private bus"
  APP_PIDS+=("$(sed -n 2p <<<"$out")")
  printf -v "$1" '%s' "$(sed -n 1p <<<"$out")"
}
# How often the stand-in screen saver's METHOD was called, and with what.
saver_calls() {  # METHOD
  gdbus call --session --dest org.freedesktop.ScreenSaver --object-path /org/freedesktop/ScreenSaver \
    --method org.freedesktop.DBus.Mock.GetCalls | grep -o "'$1'" | wc -l
}
wait_saver_calls() {  # METHOD COUNT WHAT
  local _ n=""
  for _ in $(seq 1 100); do n=$(saver_calls "$1"); [ "$n" = "$2" ] && return 0; sleep 0.1; done
  app_fail "$3: the screen saver's $1 was called $n times, expected $2"
}
alert_shown() { ui_map_lines control "text=$alert" >/dev/null; }

start_screensaver_mock "$APP_WORK/saver.log"
APP_PIDS+=("$SCREENSAVER_MOCK_PID")
app_defaults dontTryToSleepSystemOnRecord=false
app_preset --canvas 320x180 --fps 30 --layer display:main

# No login manager on the system bus: nothing stops the start.
private_bus empty_system
export DBUS_SYSTEM_BUS_ADDRESS=$empty_system
app_launch
[ "$(saver_calls Inhibit)" = 0 ] || app_fail "the screen saver was inhibited before any recording"
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "dovovo6-ctl start"
app_wait_status recording 30
alert_shown && app_fail "the start without a login manager shows \"$alert\""
wait_saver_calls Inhibit 1 "while recording"
[ "$(saver_calls UnInhibit)" = 0 ] || app_fail "the screen saver was released while recording"
"$APP_CTL" stop >/dev/null || app_fail "dovovo6-ctl stop"
app_wait_status notRecording 30
wait_saver_calls UnInhibit 1 "after the stop"
gdbus call --session --dest org.freedesktop.ScreenSaver --object-path /org/freedesktop/ScreenSaver \
  --method org.freedesktop.DBus.Mock.GetCalls | grep -qF "'UnInhibit', [<uint32 7>]" ||
  app_fail "the stop did not hand back the screen saver's cookie"
for _ in $(seq 1 100); do [ -n "$(app_movies)" ] && break; sleep 0.1; done
[ -n "$(app_movies)" ] || app_fail "the recording without a login manager left no movie"
alert_shown && app_fail "\"$alert\" shows after the recording"
app_quit >/dev/null
echo "no login manager: recorded, screen saver inhibited once and released once"
rm -f "$APP_MOVIES"/*

# A login manager that refuses: the alert shows, and Cancel abandons the start.
private_bus refusing_system
export DBUS_SYSTEM_BUS_ADDRESS=$refusing_system
/usr/bin/python3 -m dbusmock --system org.freedesktop.login1 /org/freedesktop/login1 \
  org.freedesktop.login1.Manager >"$APP_WORK/logind.log" 2>&1 &
APP_PIDS+=($!)
for _ in $(seq 1 100); do
  gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.login1 2>/dev/null | grep -q true && break
  sleep 0.05
done
gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
  --method org.freedesktop.DBus.Mock.AddMethod org.freedesktop.login1.Manager Inhibit ssss h \
  'raise dbus.exceptions.DBusException("Inhibiting is not allowed", name="org.freedesktop.DBus.Error.AccessDenied")' \
  >/dev/null || app_fail "the stand-in login manager did not start: $(cat "$APP_WORK/logind.log")"
gdbus call --session --dest org.freedesktop.ScreenSaver --object-path /org/freedesktop/ScreenSaver \
  --method org.freedesktop.DBus.Mock.ClearCalls >/dev/null
app_launch
# The start waits on the alert, so the call is not waited for.
"$APP_CTL" start --preset "$APP_PRESET_ID" >"$APP_WORK/ctl-start.txt" 2>&1 &
ctl_start=$!
APP_PIDS+=("$ctl_start")
UI_MAP_SECONDS=30 ui_map_wait control "text=$alert"
box=$(ui_map_field control win "text=$alert")
for _ in $(seq 1 50); do
  import -window "$box" "$shots/alert.png" 2>/dev/null && break
  sleep 0.2
done
[ -s "$shots/alert.png" ] || app_fail "the alert could not be photographed"
ui_map_lines control "win=$box" | grep -q 'Settings ▸ Recording' ||
  app_fail "the alert does not name the setting that turns the prevention off"
ui_map_wait control "win=$box" name=Cancel
[ "$(app_status)" = status=recording ] && app_fail "the recording started while the alert asks"
ui_map_close_with "$box" Cancel
wait "$ctl_start" 2>/dev/null
wait_saver_calls UnInhibit 1 "after Cancel"
app_wait_status notRecording 10
[ -z "$(app_movies)" ] || app_fail "Cancel recorded a movie: $(app_movies)"
app_quit >/dev/null
echo "refusing login manager: the alert shows, Cancel abandons the start and releases the screen saver"

# The start over the bus while the alert asks: answered at once, and a stop or abort closes it.
app_launch
# Starts over the bus and waits for its answer: fails unless it says the start asks (exit 5)
# and names the alert, within 20 s (the alert stays up meanwhile).
start_asks() {  # WHAT
  local rc
  timeout 20 "$APP_CTL" start --preset "$APP_PRESET_ID" >"$APP_WORK/ctl-start.txt" 2>&1
  rc=$?
  [ "$rc" -eq 5 ] || app_fail "$1: dovovo6-ctl start ended with $rc: $(cat "$APP_WORK/ctl-start.txt")"
  grep -qx "start=asking" "$APP_WORK/ctl-start.txt" || app_fail "$1: not answered as asking: $(cat "$APP_WORK/ctl-start.txt")"
  grep -q "^reason=.*$alert" "$APP_WORK/ctl-start.txt" || app_fail "$1: the answer does not name the alert: $(cat "$APP_WORK/ctl-start.txt")"
  UI_MAP_SECONDS=30 ui_map_wait control "text=$alert"
}
start_asks "a start while sleep cannot be held"
start_asks "a second start while the alert is up"
[ "$(ui_map_lines control "text=$alert" | wc -l)" -eq 1 ] || app_fail "two alerts: $(ui_map_lines control "text=$alert")"
"$APP_CTL" stop >/dev/null || app_fail "dovovo6-ctl stop"
UI_MAP_SECONDS=10 ui_map_wait_gone control "text=$alert"
app_wait_status notRecording 10
[ -z "$(app_movies)" ] || app_fail "the stop recorded a movie: $(app_movies)"
echo "a start over the bus while the alert is up: answered as asking; a stop closes the alert"

start_asks "a start after the stop"
"$APP_CTL" abort >/dev/null || app_fail "dovovo6-ctl abort"
UI_MAP_SECONDS=10 ui_map_wait_gone control "text=$alert"
ui_map_lines control "text=Abort Recording" >/dev/null && app_fail "the abort of a start that recorded nothing asks"
app_wait_status notRecording 10
echo "an abort closes the alert without a question"

start_asks "a start after the abort"
box=$(ui_map_field control win "text=$alert")
ui_map_wait control "win=$box" "name=Carry On"
ui_map_close_with "$box" "Carry On"
app_wait_status recording 30
"$APP_CTL" stop >/dev/null || app_fail "dovovo6-ctl stop"
app_wait_status notRecording 30
for _ in $(seq 1 100); do [ -n "$(app_movies)" ] && break; sleep 0.1; done
[ -n "$(app_movies)" ] || app_fail "\"Carry On\" recorded no movie"
app_quit >/dev/null
echo "\"Carry On\" starts the recording: $(app_movies)"
echo "sleep-prevention: ok"
