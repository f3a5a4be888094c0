#!/usr/bin/env bash
# SIGTERM ends the recorder on Qt's Wayland platform as on X11: after a second start once
# a take is done (its window put away by the recording, then brought back by the second
# start); after a second start while a recording runs; and while a layer's capture waits
# for the desktop's chooser (the portal's backend frozen in the middle of a recording, as
# a chooser waiting for the person, after the compositor ended the layer's cast). Each time
# the recorder ends within a few seconds with exit 0 and every take is kept: the movies
# decode to their ends and those ended by SIGTERM hold their seconds. (PipeWire gone:
# wayland-pipewire-gone.sh.)
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
export QT_QPA_PLATFORM=wayland

# The layers' log lines, where a stream that stops by itself is said.
app_defaults 'layers="{\"loggerName\": \"layers\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false

# A second start of the binary: it hands over to the running recorder and ends at once.
second_start() {
    local out rc
    out=$(timeout 30 "$APP_BIN" 2>&1); rc=$?
    [ "$rc" -eq 0 ] || app_fail "the second start ended with $rc: $out"
    grep -q "already running" <<<"$out" || app_fail "the second start did not hand over: $out"
}

# SIGTERM; the recorder must end by itself within SECONDS with exit 0.
term_within() {
    local _ ended=""
    kill -TERM "$APP_PID"
    for _ in $(seq 1 $(($1 * 10))); do
        kill -0 "$APP_PID" 2>/dev/null || { ended=1; break; }
        sleep 0.1
    done
    [ -n "$ended" ] || app_fail "$2: the recorder did not end within $1 s of SIGTERM"
    wait "$APP_WAIT"; local rc=$?
    [ "$rc" -eq 0 ] || app_fail "$2: SIGTERM ended the recorder with $rc$( [ "$rc" -eq 139 ] && echo ' (SIGSEGV)')"
}

decodes() {
    ffmpeg -v error -i "$1" -f null - 2>"$APP_WORK/decode.txt" || app_fail "$1 does not decode: $(cat "$APP_WORK/decode.txt")"
    [ ! -s "$APP_WORK/decode.txt" ] || app_fail "$1 decodes with errors: $(head -5 "$APP_WORK/decode.txt")"
}

# 1. A take, its window put away while it records; a second start brings the window back.
app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
sleep 2
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
second_start
sleep 1
term_within 5 "after a take and a second start"
[ "$(app_movies | wc -l)" -eq 1 ] || app_fail "the take is not kept: $(ls -la "$APP_MOVIES")"
decodes "$(app_movies)"

# The one new movie since BEFORE (a list of movies) holds at least SECONDS - 1 of video.
new_take_holds() {
    local movie video
    movie=$(comm -13 <(echo "$1") <(app_movies))
    [ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "$3: the take ended by SIGTERM is not kept: $(ls -la "$APP_MOVIES")"
    decodes "$movie"
    read -r video _ <<<"$(app_decoded_seconds "$movie")"
    echo "$3: ended by SIGTERM $2 s in: $video s of video"
    awk -v v="$video" -v l="$2" 'BEGIN { exit !(v >= l - 1) }' || app_fail "$3: only $video s of video of $2 s recorded"
}

# 2. A second start while recording, then SIGTERM in the middle of the take.
first=$(app_movies)
app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start after the relaunch"
app_wait_status recording 30
app_expect_log "Saved first frame to the output file" "the first picture written" 30
started=$(date +%s.%N)
second_start
sleep 3
[ "$(app_status)" = "status=recording" ] || app_fail "the second start changed the recording: $(app_status)"
termed=$(date +%s.%N)
term_within 8 "a second start while recording"
new_take_holds "$first" "$(awk -v a="$started" -v b="$termed" 'BEGIN { print b - a }')" "a second start while recording"

# 3. The layer's cast ended by the compositor while the portal's backend is frozen: the
# capture's new request waits for an answer that does not come, as a chooser would.
before=$(app_movies)
app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start after the second relaunch"
app_wait_status recording 30
app_expect_log "Saved first frame to the output file" "the first picture written" 30
started=$(date +%s.%N)
sleep 2
backend=$(awk '$1 == "portal-backend" { print $2 }' "$APP_WORK/env/pids")
[ -n "$backend" ] || app_fail "no portal backend recorded in the session"
closed=$(gdbus call --session --dest org.dovovo6.PortalTestBackend --object-path /org/dovovo6/PortalTestBackend \
           --method org.dovovo6.PortalTestBackend.CloseSessions)
case "$closed" in "(uint32 0,)"|"") app_fail "the recorder held no cast for the compositor to end: $closed" ;; esac
kill -STOP "$backend"
frozen=1
trap '[ -n "${frozen:-}" ] && kill -CONT "$backend" 2>/dev/null; wl_cleanup' EXIT
app_expect_log 'Capture stream stopped by itself' "the display layer's stream stopped by itself when its session closed" 10
sleep 2
termed=$(date +%s.%N)
term_within 5 "a capture waiting for the chooser"
kill -CONT "$backend"; frozen=""
new_take_holds "$before" "$(awk -v a="$started" -v b="$termed" 'BEGIN { print b - a }')" "a capture waiting for the chooser"
echo "PASS"
