#!/usr/bin/env bash
# A session bus that admits a second local user (a policy that lets every user connect): that
# user's calls, to list the presets, to start a recording of the person's screen, to bring
# the window back, are each refused with org.freedesktop.DBus.Error.AccessDenied and a line
# in the log, and nothing starts; the person's own calls on the same bus still work. While
# the person's take runs, that user's stop, pause, resume, abort and window calls are refused
# the same way and the take goes on to the person's own stop.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main

# The shared bus: its socket in a folder the other user can reach.
other=nobody
other_uid=$(id -u "$other") && other_gid=$(id -g "$other") || app_fail "no user $other"
shared=$(mktemp -d /tmp/dovovo6-shared-bus-XXXXXX)
chmod 755 "$shared"
cleanup_shared() { app_env_cleanup; rm -rf "$shared"; }
trap cleanup_shared EXIT
cat >"$shared/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$shared/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$shared/bus.conf" --nofork --nopidfile >"$APP_WORK/shared-bus.log" 2>&1 &
APP_PIDS+=($!)
for _ in $(seq 1 100); do [ -S "$shared/bus" ] && break; sleep 0.05; done
[ -S "$shared/bus" ] || app_fail "the shared bus did not start: $(cat "$APP_WORK/shared-bus.log")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$shared/bus"
app_launch

# METHOD [ARG...] as the other user: what dbus-send printed (the error's name on a refusal).
as_other() {
  local method=$1; shift
  timeout 20 setpriv --reuid="$other_uid" --regid="$other_gid" --clear-groups -- \
    env DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" HOME=/ \
    dbus-send --session --print-reply --reply-timeout=15000 --dest=io.dovovo.Dovovo6 /io/dovovo/Dovovo6 \
    "io.dovovo.Dovovo6.Recording.$method" "$@" 2>&1
}
# The other user is on the bus at all (or this test proves nothing).
out=$(timeout 20 setpriv --reuid="$other_uid" --regid="$other_gid" --clear-groups -- \
  env DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" HOME=/ \
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId 2>&1) \
  || app_fail "the other user cannot reach the shared bus: $out"

for call in "ListPresets" "StartRecording" "StartRecordingWithPreset string:$APP_PRESET_ID" \
            "PresetsForIds array:string:$APP_PRESET_ID" "ActivateMainWindow string:" "ToggleControlPanel"; do
  # shellcheck disable=SC2086
  out=$(as_other $call)
  grep -q "^Error org.freedesktop.DBus.Error.AccessDenied" <<<"$out" || app_fail "$call by user $other was not refused: $out"
  grep -q "$APP_PRESET_ID" <<<"$out" && app_fail "$call by user $other answered the preset: $out"
  app_expect_log "Refused the bus call ${call%% *} from :[0-9.]+ \(user $other_uid\)" "the refusal of $call in the log"
  echo "$call by user $other: refused"
done
[ "$(app_status)" = "status=notRecording" ] || app_fail "a refused start recorded: $(app_status)"

# The person's own calls on the same bus still work.
"$APP_CTL" presets | grep -q "^id=$APP_PRESET_ID " || app_fail "the own user's listing: $("$APP_CTL" presets 2>&1)"
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "the own user's start"
app_wait_status recording 30
started=$(date +%s.%N)

# While the person's take runs, the other user can neither stop, pause, resume nor abort it,
# nor bring the window back: each call refused and logged, the take going on as it was (the
# resume is tried while the person has paused it).   refused_during CALL STATUS
refused_during() {
  local out
  out=$(as_other "$1")
  grep -q "^Error org.freedesktop.DBus.Error.AccessDenied" <<<"$out" || app_fail "$1 by user $other during the take was not refused: $out"
  app_expect_log "Refused the bus call $1 from :[0-9.]+ \(user $other_uid\)" "the refusal of $1 in the log"
  [ "$(app_status)" = "status=$2" ] || app_fail "$1 by user $other changed the take: $(app_status), not $2"
  echo "$1 by user $other during the take: refused"
}
# Our main window ("Dovovo — PRESET"; not the control panel, which shows during a take on a
# desktop without a tray), hidden while the take runs: the other user's RestoreMainWindow
# leaves it so.
main_shown() { xdotool search --onlyvisible --name '^Dovovo (—|v6$)' 2>/dev/null | grep -q .; }
main_shown && app_fail "the main window shows during the take before any call"
refused_during StopRecording recording
refused_during PauseRecording recording
"$APP_CTL" pause || app_fail "the own user's pause"
app_wait_status paused 10
paused=$(date +%s.%N)
refused_during ResumeRecording paused
"$APP_CTL" resume || app_fail "the own user's resume"
app_wait_status recording 10
resumed=$(date +%s.%N)
refused_during AbortRecording recording
refused_during RestoreMainWindow recording
main_shown && app_fail "the other user's RestoreMainWindow brought the main window back"

"$APP_CTL" stop || app_fail "the own user's stop"
app_wait_status notRecording 30
stopped=$(date +%s.%N)
movie=""
for _ in $(seq 1 100); do movie=$(app_movies); [ -n "$movie" ] && break; sleep 0.1; done
[ "$(wc -l <<<"$movie")" -eq 1 ] && [ -n "$movie" ] || app_fail "not one movie of the take: $movie"
# The movie holds the whole take but the person's pause, to the person's own stop (less a
# second and a half of slack for the start's and the stop's own delays).
read -r seconds _ <<<"$(app_decoded_seconds "$movie")"
taken=$(awk -v a="$started" -v b="$stopped" -v p="$paused" -v r="$resumed" 'BEGIN { print (b - a) - (r - p) }')
awk -v s="$seconds" -v t="$taken" 'BEGIN { exit !(s >= t - 1.5) }' || app_fail "the movie holds $seconds s of a take of $taken s"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "bus-other-user: ok"
