#!/usr/bin/env bash
# The recorder killed with SIGKILL 6 s into a recording with sound (a display layer and a
# microphone hearing a paced tone): the movie left in the recording folder decodes and plays
# with at least 5 s of video and of audio, and the next launch lists it in the recording
# history. Also: a start while recording and a stop while idle change nothing.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_display_and_mic_preset
app_tone 440
app_launch

"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
started=$(date +%s.%N)
sleep 2
# A second start while recording: answered, nothing changes.
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "a start while recording was refused"
sleep 0.5
[ "$(app_status)" = "status=recording" ] || app_fail "a start while recording changed the status: $(app_status)"
[ "$(app_movies | wc -l)" -eq 1 ] || app_fail "a start while recording made another movie: $(app_movies)"
sleep "$(awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { d = 6 - (n - s); print (d > 0 ? d : 0) }')"
kill -9 "$APP_PID"
wait "$APP_WAIT" 2>/dev/null
movie=$(app_movies)
[ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "movies after the kill: $(ls -la "$APP_MOVIES")"
[ -s "$APP_DATA/recording-in-progress.json" ] || app_fail "no note of the recording under way"

ffmpeg -v error -i "$movie" -f null - 2>"$APP_WORK/decode.txt" || app_fail "the movie does not decode: $(cat "$APP_WORK/decode.txt")"
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "killed 6 s in: $video s of video, $audio s of audio in $(basename "$movie")"
awk -v v="$video" -v a="$audio" 'BEGIN { exit !(v >= 5 && a >= 5) }' || app_fail "only $video s of video and $audio s of audio"
# Heard: the tone is in the sound (not silence).
ffmpeg -v error -ss 1 -t 3 -i "$movie" -vn -ac 1 -ar 48000 "$APP_WORK/sound.wav"
rms=$(sox "$APP_WORK/sound.wav" -n sinc 400-480 stat 2>&1 | awk '/RMS     amp/ { print $3 }')
awk -v r="$rms" 'BEGIN { exit !(r > 0.05) }' || app_fail "the microphone's tone is not in the movie (440 Hz RMS $rms)"
# A player opens it and goes to 5 s.
"$QTR_BINARY_DIR/tools/play-movie" --in "$movie" --seek 5 > "$APP_WORK/play.txt" 2>&1 || app_fail "the player: $(cat "$APP_WORK/play.txt")"
grep -q "^position frame=[0-9]* time=5" "$APP_WORK/play.txt" || app_fail "the player did not reach 5 s: $(cat "$APP_WORK/play.txt")"

# The next launch lists it.
app_launch
for _ in $(seq 1 100); do grep -q "$(basename "$movie")" "$APP_DATA/recordings.json" 2>/dev/null && break; sleep 0.1; done
grep -q "$(basename "$movie")" "$APP_DATA/recordings.json" 2>/dev/null \
    || app_fail "the killed recording is not in the history: $(cat "$APP_DATA"/recordings.json 2>&1)"
[ ! -e "$APP_DATA/recording-in-progress.json" ] || app_fail "the note of the recording under way is still there"

# A stop while idle: answered, nothing changes.
"$APP_CTL" stop || app_fail "a stop while idle was refused"
sleep 0.5
[ "$(app_status)" = "status=notRecording" ] || app_fail "a stop while idle changed the status: $(app_status)"
[ "$(app_movies)" = "$movie" ] || app_fail "a stop while idle changed the movies: $(app_movies)"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
[ "$(grep -o "$(basename "$movie")" "$APP_DATA/recordings.json" | wc -l)" -eq 1 ] || app_fail "listed more than once"
echo "killed-recording: ok"
