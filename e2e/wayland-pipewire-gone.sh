#!/usr/bin/env bash
# PipeWire killed in the middle of a recording on a Wayland session, the recorder on Qt's
# Wayland platform: the display layer's alert names the cause ("Screen recording is not
# available": PipeWire went away), never a permission the person did not refuse; the
# recording goes on; SIGTERM then ends the recorder within a few seconds with exit 0, and
# the movie decodes to its end with every second from before the kill.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
export QT_QPA_PLATFORM=wayland

app_defaults hideWhenRecording=false
# The synchroniser's log lines, where a layer's alert is said.
app_defaults 'layerSync="{\"loggerName\": \"layerSync\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
app_expect_log "Saved first frame to the output file" "the first picture written" 30
started=$(date +%s.%N)
sleep 3
pipewire=$(awk '$1 == "pipewire" { print $2 }' "$APP_WORK/env/pids")
[ -n "$pipewire" ] || app_fail "no PipeWire recorded in the session"
kill -KILL "$pipewire"
killed=$(date +%s.%N)
app_expect_log 'refused: Screen recording is not available: .*PipeWire went away' \
    "the display layer's alert naming PipeWire gone" 15
sleep 2
if [ -n "${APP_HAS_LOG:-}" ] && grep -q 'permission not granted' "$APP_LOG"; then
    app_fail "PipeWire gone was said as a missing permission: $(grep 'permission not granted' "$APP_LOG" | head -3)"
fi
[ "$(app_status)" = "status=recording" ] || app_fail "the recording did not go on: $(app_status)"

# SIGTERM is "Save & Quit": the take is kept and the recorder ends by itself.
kill -TERM "$APP_PID"
ended=""
for _ in $(seq 1 100); do
    kill -0 "$APP_PID" 2>/dev/null || { ended=1; break; }
    sleep 0.1
done
[ -n "$ended" ] || app_fail "the recorder did not end within 10 s of SIGTERM"
wait "$APP_WAIT"; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended the recorder with $rc"

movie=$(app_movies)
[ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "movies: $(ls -la "$APP_MOVIES")"
ffmpeg -v error -i "$movie" -f null - 2>"$APP_WORK/decode.txt" || app_fail "the movie does not decode: $(cat "$APP_WORK/decode.txt")"
[ ! -s "$APP_WORK/decode.txt" ] || app_fail "the movie decodes with errors: $(head -5 "$APP_WORK/decode.txt")"
read -r video _ <<<"$(app_decoded_seconds "$movie")"
before=$(awk -v a="$started" -v b="$killed" 'BEGIN { print b - a }')
echo "PipeWire killed $before s in; $video s of video"
awk -v v="$video" -v b="$before" 'BEGIN { exit !(v >= b) }' || app_fail "only $video s of video, $before s recorded before the kill"
echo "PASS"
