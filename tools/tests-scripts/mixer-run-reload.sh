#!/usr/bin/env bash
# A microphone whose source is unloaded mid-run and loaded again under the same name at
# another rate (48 kHz, then 44.1 kHz): the mixer sets the input up again and it is heard
# after. The first source carries 440 Hz, the second 660 Hz.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/mixer-run"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
shared_sound_scratch_start
fail() { echo "mixer-run reload: $*"; exit 1; }

sox -n -r 48000 -c 1 -b 16 "$work/a.wav" synth 60 sine 440 vol 0.5
sox -n -r 44100 -c 1 -b 16 "$work/b.wav" synth 60 sine 660 vol 0.5
modules+=("$(pactl load-module module-null-sink sink_name=rlout_$tag rate=48000 channels=2)")
mic() {  # rate wav: the microphone sink with its tone; returns once its monitor delivers
    modules+=("$(pactl load-module module-null-sink sink_name=rlmic_$tag rate="$1" channels=1)")
    paplay --device=rlmic_$tag "$2" & pids+=($!)
    player=$!
    rm -f "$work/warm.raw"
    parec --raw --latency-msec=10 -d rlmic_$tag.monitor > "$work/warm.raw" & pids+=($!)
    for _ in $(seq 400); do [ -s "$work/warm.raw" ] && break; sleep 0.05; done
    [ -s "$work/warm.raw" ] || fail "the microphone at $1 Hz delivers nothing"
}
mic 48000 "$work/a.wav"
first=${modules[-1]}
first_player=$player

seconds=12
timeout 120 "$tool" --output-device rlout_$tag --seconds $seconds --record "$work/rec.wav" \
    --mic "name=m,source=rlmic_$tag.monitor,monitoring=outputOnly" > "$work/out.txt" &
run=$!
# Three seconds into the recording (the WAV grows as it is written), the source goes and
# comes back at 44.1 kHz.
for _ in $(seq 1200); do
    [ "$(stat -c %s "$work/rec.wav" 2>/dev/null || echo 0)" -gt $((48000 * 8 * 3)) ] && break
    kill -0 $run 2>/dev/null || break
    sleep 0.05
done
# The player goes first: a sink's players move to the default sink when it is unloaded,
# where other tests listen.
kill "$first_player" 2>/dev/null || true
wait "$first_player" 2>/dev/null || true
pactl unload-module "$first"
mic 44100 "$work/b.wav"
wait $run || fail "mixer-run failed"
cat "$work/out.txt"

band_rms() {  # file from length hz
    sox "$1" -n remix 1 trim "$2" "$3" sinc -n 16384 $(($4 - 50))-$(($4 + 50)) stat 2>&1 | awk '/RMS +amplitude/ {print $3}'
}
before=$(band_rms "$work/rec.wav" 0.5 1.5 440)
after660=$(band_rms "$work/rec.wav" 9 3 660)
after440=$(band_rms "$work/rec.wav" 9 3 440)
echo "before: 440 Hz rms $before; last 3 s: 660 Hz rms $after660, 440 Hz rms $after440"
python3 - "$before" "$after660" "$after440" <<'PY'
import sys
before, after, old = map(float, sys.argv[1:])
# A sine of amplitude 0.5 has an RMS of 0.354.
if abs(before - 0.354) > 0.03: sys.exit(f"the first microphone is not heard as it should be (rms {before})")
if abs(after - 0.354) > 0.03: sys.exit(f"the microphone is not heard after it came back (rms {after})")
if old > 0.01: sys.exit(f"the old tone is still there (rms {old})")
PY
echo "mixer-run reload: ok"
