#!/usr/bin/env bash
# The sound daemon restarted 3 s into a 10 s run (down 1 s) with --restart-recovery, on a
# private test environment of its own: one restart, one report, the microphone (a tone
# played into the test's null sink, read at its monitor) back at its level in the last
# seconds of the record, and the longest step between stream-output buffers at most the
# daemon's outage (kill to socket back) plus 1 s.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/mixer-run"
root="$QTR_SOURCE_DIR"
work=$(mktemp -d)
env_dir="$work/env"
pids=()
cleanup() {
    signal_own TERM "${pids[@]}"
    "$root/scripts/test-env" stop "$env_dir" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/test-env" start "$env_dir" >/dev/null
# shellcheck disable=SC1091
. "$env_dir/env"
sox -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth 30 sine 440 vol 0.5
paplay --device=test_mic_sink "$work/tone.wav" & pids+=($!)
sleep 0.5

(
    sleep 3
    start=$(date +%s.%N)
    "$root/scripts/test-env" restart-pulse "$env_dir" --down-ms 1000
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
    back=$(date +%s.%N)
    python3 -c "print(($back - $start) * 1000)" > "$work/outage_ms"
    exec paplay --device=test_mic_sink "$work/tone.wav"
) & pids+=($!)

timeout 90 "$tool" --output-device test_out --seconds 10 --record "$work/rec.wav" \
    --mic "name=mic,source=test_mic_sink.monitor,monitoring=outputOnly" --restart-recovery > "$work/out.txt"
cat "$work/out.txt"
value() { sed -n "s/^$1=//p" "$work/out.txt"; }
[ "$(value restarts)" = 1 ] || { echo "expected one restart"; exit 1; }
[ "$(value restart_reports)" = 1 ] || { echo "expected one report"; exit 1; }
outage=$(cat "$work/outage_ms")
gap=$(value restart_gap_ms)
echo "outage ${outage} ms, longest gap ${gap} ms"
python3 -c "import sys; sys.exit(0 if $gap <= $outage + 1000 else 'gap beyond the outage plus 1 s')"

rms=$(sox "$work/rec.wav" -n remix 1 trim -2 sinc -n 16384 390-490 stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
echo "last 2 s: 440 Hz rms $rms"
python3 -c "import sys; sys.exit(0 if abs($rms - 0.3536) < 0.03 else 'the microphone is not back at its level')"
echo "mixer-run restart: ok"
