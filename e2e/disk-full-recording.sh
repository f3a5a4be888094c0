#!/usr/bin/env bash
# The recording folder's file system fills up mid-recording (a small tmpfs): the recording
# stops by itself, the kept movie is in the history at once, and an alert says in the
# person's words what happened (the file, "No space left on device", that the recording so
# far was kept) while the writer's inner lines go to the log only; what was written plays,
# and the presets and the history are intact (the movie listed once after the next launch).
# Skipped (77) where a tmpfs cannot be mounted.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
mkdir -p "$APP_MOVIES"
if ! mount -t tmpfs -o size=1m tmpfs "$APP_MOVIES" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here"
  exit 77
fi
unmount() { umount "$APP_MOVIES" 2>/dev/null; app_env_cleanup; }
shots="$QTR_BINARY_DIR/test-shots/disk-full-recording"
rm -rf "$shots"; mkdir -p "$shots"
trap unmount EXIT
app_moving_pattern
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mov --layer display:main --layer-param audioEnabled=false \
    --layer "mic:test_mic@1.0,2"
app_tone 440
app_launch
cp "$APP_DATA/presets.json" "$APP_WORK/presets-before.json"

"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
# The recording ends by itself once the disk is full.
for _ in $(seq 1 600); do [ "$(app_status)" = "status=notRecording" ] && break; sleep 0.1; done
[ "$(app_status)" = "status=notRecording" ] || app_fail "still $(app_status) on a full disk: $(df -h "$APP_MOVIES" | tail -1)"
df -h "$APP_MOVIES" | tail -1
# The movie kept so far is in the history at once, without a relaunch.
for _ in $(seq 1 50); do [ -n "$(app_movies)" ] && grep -q "$(basename "$(app_movies)")" "$APP_DATA/recordings.json" 2>/dev/null && break; sleep 0.1; done
[ -n "$(app_movies)" ] && grep -q "$(basename "$(app_movies)")" "$APP_DATA/recordings.json" 2>/dev/null \
  || app_fail "the kept movie is not in the history: $(cat "$APP_DATA/recordings.json" 2>/dev/null)"
# The user is told, in an alert naming the file and the full disk, in the person's words.
for _ in $(seq 1 50); do xdotool search --name "^Recording aborted\$" >/dev/null 2>&1 && break; sleep 0.1; done
win=$(xdotool search --name "^Recording aborted\$" 2>/dev/null | head -1)
[ -n "$win" ] || app_fail "no alert window"
# Photographed once the pattern over the whole screen is gone and the alert is drawn.
app_end_moving_pattern
app_shoot "$win" "$shots/alert.png"
app_expect_log "Recording aborted: .*$APP_MOVIES/.*No space left on device.*The recording up to this point was kept in: $APP_MOVIES/" "the alert's text"
alert=$(grep "Recording aborted: " "$APP_LOG" 2>/dev/null | head -1)
echo "$alert"
for inner in "more than 10 fatal errors" "writer.status" "sendNamedBufferToWriter" "The last one" "writerSkipped"; do
  grep -qF "$inner" <<<"$alert" && app_fail "the alert shows the writer's inner line \"$inner\": $alert"
done
app_expect_log "more than 10 fatal errors|writerSkippedBecauseWriterAsAWholeIsNotReady" "the writer's inner lines in the log"

movie=$(app_movies)
[ -n "$movie" ] || app_fail "no movie left: $(ls -la "$APP_MOVIES")"
ffmpeg -v error -i "$movie" -f null - 2>"$APP_WORK/decode.txt" || app_fail "the movie does not decode: $(cat "$APP_WORK/decode.txt")"
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "disk full: $video s of video, $audio s of audio kept in $(basename "$movie")"
awk -v v="$video" -v a="$audio" 'BEGIN { exit !(v >= 0.5 && a >= 0.5) }' || app_fail "only $video s / $audio s playable"

# Presets intact, and still the ones the recorder holds.
"$QTR_BINARY_DIR/tools/presets-check" "$APP_DATA/presets.json" >/dev/null || app_fail "presets.json does not decode"
"$APP_CTL" presets | grep -q "^id=$APP_PRESET_ID " || app_fail "the preset is gone: $("$APP_CTL" presets)"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
"$QTR_BINARY_DIR/tools/presets-check" "$APP_DATA/presets.json" | grep -q . || app_fail "presets.json emptied"
grep -q "$APP_PRESET_ID" "$APP_DATA/presets.json" || app_fail "presets.json lost the preset"
ls "$APP_DATA" | grep -q "\.changed-\|\.unreadable-" && app_fail "a data file was set aside: $(ls "$APP_DATA")"
# The movie that was cut short is still in the history after the next launch, once.
app_launch
for _ in $(seq 1 100); do grep -q "$(basename "$movie")" "$APP_DATA/recordings.json" 2>/dev/null && break; sleep 0.1; done
grep -q "$(basename "$movie")" "$APP_DATA/recordings.json" 2>/dev/null || app_fail "the cut movie is not in the history"
python3 - "$APP_DATA/recordings.json" "$(basename "$movie")" <<'PY' || app_fail "recordings.json broken or the movie listed twice"
import json, sys, urllib.parse
entries = [r for r in json.load(open(sys.argv[1]))["recordings"] if sys.argv[2] in urllib.parse.unquote(json.dumps(r))]
sys.exit(0 if len(entries) == 1 else 1)
PY
echo "disk-full-recording: ok"
