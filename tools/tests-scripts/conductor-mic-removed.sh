#!/usr/bin/env bash
# A microphone removed 3 s into an 8 s recording (its null sink unloaded): the recording
# ends normally, the user is told once, and the microphone's sound is silent from then on
# (not taken over by the default source, which in the test environment is a 440 Hz sine as
# well). Runs on a private test environment.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
root="$QTR_SOURCE_DIR"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$root/tools/tests-scripts/lib/sound-test.sh"
sound_test_env_start
[ "$(pactl get-default-source)" = test_sine ] || fail "expected the 440 Hz sine as the default source"
module=$(pactl load-module module-null-sink sink_name=removable_mic rate=48000 channels=1 \
    sink_properties=device.description=RemovableMic)
prompt_null_sinks test_preview removable_mic || fail "cannot set up the null sinks"
mic_tone_loop removable_mic 440 0.5 & pids+=($!)
sleep 0.5

"$tool" --canvas 320x240 --fps 30 --layer "mic:removable_mic.monitor@1,2" \
    --output-device test_preview --seconds 8 --folder "$tmp/out" > "$tmp/rec.txt" 2>"$tmp/rec.err" &
rec=$!; pids+=("$rec")
for _ in $(seq 300); do ls "$tmp/out"/Recording.* >/dev/null 2>&1 && break; sleep 0.05; done
sleep 3
pactl unload-module "$module"
set +e
wait "$rec"; rc=$?
set -e
cat "$tmp/rec.txt"
[ "$rc" = 0 ] || fail "record-preset exited $rc: $(tail -5 "$tmp/rec.err")"
grep -qx "result=ok" "$tmp/rec.txt" || fail "result"
[ "$(grep -c '^user_error=' "$tmp/rec.txt")" = 1 ] || fail "expected one error for the user"
# The microphone named once, as the sound server describes it (no layer names beside it).
grep -qx 'user_error=The microphone Monitor of RemovableMic went away; its sound is silent until it is back.' "$tmp/rec.txt" ||
  fail "the error does not name the microphone alone: $(grep '^user_error=' "$tmp/rec.txt")"
movie=$(sed -n 's/^file=//p' "$tmp/rec.txt")
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$tmp/a.wav"
length=$(soxi -D "$tmp/a.wav")
awk -v l="$length" 'BEGIN { exit !(l > 7 && l < 9.5) }' || fail "audio length $length s"
before=$(band_rms "$tmp/a.wav" 400 480 trim 1 1.5)
after=$(band_rms "$tmp/a.wav" 400 480 trim 4.5 2.5)
echo "440 Hz before the removal $before, after $after"
awk -v x="$before" 'BEGIN { exit !(x > 0.3) }' || fail "the microphone was not recorded: $before"
awk -v x="$after" 'BEGIN { exit !(x < 0.003) }' || fail "sound after the microphone went away: $after"
echo "conductor-mic-removed passed"
