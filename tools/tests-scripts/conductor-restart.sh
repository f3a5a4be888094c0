#!/usr/bin/env bash
# A recording with a microphone (a 440 Hz tone into a null sink, read at its monitor) and
# an application's sound (tone-app at 1000 Hz) while the sound daemon is restarted 4 s into
# a 12 s recording: the recording ends normally with a second audio conductor, and both
# tones are back in the last 3 s at their source level. Runs on a
# private test environment, since the daemon goes away.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
root="$QTR_SOURCE_DIR"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$root/tools/tests-scripts/lib/sound-test.sh"
sound_test_env_start
prompt_null_sinks test_preview test_mic_sink || fail "cannot set up the null sinks"

mic_tone_loop test_mic_sink 440 0.5 & pids+=($!)
# tone-app lives while its stdin is open: a pipe this script holds.
mkfifo "$tmp/hold"
"$QTR_BINARY_DIR/tools/tone-app" --hz 1000 --amplitude 0.25 --app-id CondRestartTone < "$tmp/hold" > "$tmp/tone.txt" &
pids+=($!)
exec 3>"$tmp/hold"
for _ in $(seq 100); do grep -q '^app_id=' "$tmp/tone.txt" && break; sleep 0.1; done
grep -q '^app_id=CondRestartTone' "$tmp/tone.txt" || fail "tone-app did not start"

"$tool" --canvas 320x240 --fps 30 --layer "app:CondRestartTone@1,2" --layer "mic:test_mic_sink.monitor@1,2" \
    --output-device test_preview --seconds 12 --folder "$tmp/out" > "$tmp/rec.txt" 2>"$tmp/rec.err" &
rec=$!; pids+=("$rec")
# The movie file appears when the writer starts; the restart comes 4 s later.
for _ in $(seq 300); do ls "$tmp/out"/Recording.* >/dev/null 2>&1 && break; sleep 0.05; done
sleep 4
"$root/scripts/test-env" restart-pulse "$tmp/env"
wait_for_sound_server || fail "the daemon did not come back"
prompt_null_sinks test_preview test_mic_sink || fail "cannot set up the null sinks again"
set +e
wait "$rec"; rc=$?
set -e
cat "$tmp/rec.txt"
[ "$rc" = 0 ] || fail "record-preset exited $rc: $(tail -5 "$tmp/rec.err")"
grep -qx "result=ok" "$tmp/rec.txt" || fail "result"
grep -qx "conductors=2" "$tmp/rec.txt" || fail "expected a second conductor after the restart"
! grep -q "^user_error=" "$tmp/rec.txt" || fail "a restart is not a lost microphone: $(grep user_error "$tmp/rec.txt")"
movie=$(sed -n 's/^file=//p' "$tmp/rec.txt")
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$tmp/a.wav"
length=$(soxi -D "$tmp/a.wav")
awk -v l="$length" 'BEGIN { exit !(l > 11 && l < 13.5) }' || fail "audio length $length s"
last=$(awk -v l="$length" 'BEGIN { printf "%.3f", l - 3.2 }')
# The expected RMS is the source's: amplitude / sqrt(2), each recorded at volume 1.
for band in "mic 400 480 0.5" "app 950 1050 0.25"; do
    set -- $band
    before=$(band_rms "$tmp/a.wav" "$2" "$3" trim 1.5 2)
    after=$(band_rms "$tmp/a.wav" "$2" "$3" trim "$last" 3)
    echo "$1: before the restart $before, last 3 s $after (source $(awk -v a="$4" 'BEGIN { print a / sqrt(2) }'))"
    awk -v x="$before" -v a="$4" 'BEGIN { exit !(x > 0 && 20 * log(x * sqrt(2) / a) / log(10) > -6) }' \
        || fail "$1 not recorded before the restart: $before"
    awk -v x="$after" -v a="$4" 'BEGIN { d = x > 0 ? 20 * log(x * sqrt(2) / a) / log(10) : -200; exit !(d > -1 && d < 1) }' \
        || fail "$1 not back at its level in the last 3 s: $after"
done
echo "conductor-restart passed"
