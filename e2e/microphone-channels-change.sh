#!/usr/bin/env bash
# A microphone whose source is replaced by one of the same name with another channel count
# (mono, then stereo) while the recorder records it: the microphone stays in the mix, so
# the recording holds its 440 Hz tone before and after the change. The microphone is a
# remapped source of the environment's paced null sink, into which the script plays the tone.
# The display layer records no application sound: it would hear the tone's player too, and
# that second copy, summed with the microphone's at a delay the new capture stream sets
# afresh, would make the level after the change anything from double to nothing.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
app_env_start
source_with() {  # CHANNELS
  pactl load-module module-remap-source master=test_mic_sink.monitor source_name=chg_mic channels="$1" \
    source_properties=device.description=ChangingMic
}
module=$(source_with 1) || app_fail "cannot load the mono microphone"
app_defaults 'audio="{\"loggerName\": \"audio\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 320x180 --fps 30 --layer display:main --layer-param audioEnabled=false --layer mic:chg_mic@1,2
mic_tone_loop test_mic_sink 440 0.5 & APP_PIDS+=($!)
app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
sleep 4
pactl unload-module "$module" || app_fail "cannot take the mono microphone away"
module=$(source_with 2) || app_fail "cannot load the stereo microphone"
changed=$(date +%s.%N)
sleep 6
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30
movie=""
for _ in $(seq 1 100); do movie=$(app_movies); [ -n "$movie" ] && break; sleep 0.1; done
[ -n "$movie" ] || app_fail "no movie: $(ls -la "$APP_MOVIES")"
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$APP_WORK/a.wav" || app_fail "the movie has no sound: $movie"
length=$(soxi -D "$APP_WORK/a.wav")
echo "sound: $length s; the source changed about 4 s in (at $changed)"
before=$(band_rms "$APP_WORK/a.wav" 400 480 trim 1 2.5)
after=$(band_rms "$APP_WORK/a.wav" 400 480 trim "$(awk -v l="$length" 'BEGIN { printf "%.2f", l - 3 }')" 2.5)
echo "440 Hz before the change: $before, after it: $after"
awk -v x="$before" 'BEGIN { exit !(x > 0.01) }' || app_fail "the microphone is not heard before the change: $before"
awk -v x="$after" 'BEGIN { exit !(x > 0.01) }' || app_fail "the microphone is not heard after the change: $after"
# Stereo of the same tone against mono spread on both sides: within a few dB.
awk -v a="$after" -v b="$before" 'BEGIN { exit !(a > b / 2 && a < b * 2) }' || app_fail "the level moved with the change: $before, then $after"
echo "PASS"
