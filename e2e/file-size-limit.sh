#!/usr/bin/env bash
# The recorder under a file-size limit (prlimit --fsize) that the movie meets mid-take: the
# take stops by itself as on a full disk, the recorder goes on, the movie written so far is
# kept and plays, and the alert names the limit.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
shots="$QTR_BINARY_DIR/test-shots/file-size-limit"
rm -rf "$shots"; mkdir -p "$shots"
app_moving_pattern
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mov --layer display:main --layer-param audioEnabled=false \
    --layer "mic:test_mic@1.0,2"
app_tone 440
limit=$((1024 * 1024))
printf '#!/bin/sh\nexec prlimit --fsize=%s -- %s "$@"\n' "$limit" "$APP_BIN" >"$APP_WORK/limited"
chmod +x "$APP_WORK/limited"
APP_BIN="$APP_WORK/limited"
app_launch

"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
for _ in $(seq 1 600); do
  kill -0 "$APP_PID" 2>/dev/null || break
  [ "$(app_status)" = "status=notRecording" ] && break
  sleep 0.1
done
kill -0 "$APP_PID" 2>/dev/null || { wait "$APP_WAIT"; app_fail "the recorder ended with $? at the file-size limit"; }
[ "$(app_status)" = "status=notRecording" ] || app_fail "still $(app_status) at the file-size limit: $(ls -la "$APP_MOVIES")"

for _ in $(seq 1 50); do xdotool search --name "^Recording aborted\$" >/dev/null 2>&1 && break; sleep 0.1; done
win=$(xdotool search --name "^Recording aborted\$" 2>/dev/null | head -1)
[ -n "$win" ] || app_fail "no alert window"
# Photographed once the pattern over the whole screen is gone and the alert is drawn.
app_end_moving_pattern
app_shoot "$win" "$shots/alert.png"
app_expect_log "Recording aborted: .*$APP_MOVIES/.*file size limit.*The recording up to this point was kept in: $APP_MOVIES/" \
  "the alert naming the limit"
grep "Recording aborted: " "$APP_LOG" 2>/dev/null | head -1

movie=$(app_movies)
[ -n "$movie" ] || app_fail "no movie left: $(ls -la "$APP_MOVIES")"
[ "$(stat -c %s "$movie")" -le "$limit" ] || app_fail "the movie is larger than the limit"
ffmpeg -v error -i "$movie" -f null - 2>"$APP_WORK/decode.txt" || app_fail "the movie does not decode: $(cat "$APP_WORK/decode.txt")"
[ -s "$APP_WORK/decode.txt" ] && app_fail "the movie has damaged frames: $(head -5 "$APP_WORK/decode.txt")"
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "file-size limit: $video s of video, $audio s of audio kept in $(basename "$movie")"
awk -v v="$video" -v a="$audio" 'BEGIN { exit !(v >= 0.5 && a >= 0.5) }' || app_fail "only $video s / $audio s playable"

# The recorder goes on.
timeout 10 "$APP_CTL" status >/dev/null || app_fail "the recorder does not answer after the take"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "file-size-limit: ok"
