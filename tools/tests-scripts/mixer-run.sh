#!/usr/bin/env bash
# The mixer on the test sound server: four tone inputs (mono and stereo, three rates, one
# produced on its own clock into a rate-controlled ring), the monitor mix played on the
# test sink and recorded from its monitor, the stream output recorded by the tool.
# Each tone must be at 0.5 x volume per channel (within 0.5 dB) where its monitoring says
# it is heard, and absent (below -40 dBFS) where not; above the tones nothing may peak
# over -50 dBFS after the first 0.5 s (no gaps, no clicks). Then the null device, bad
# input, a missing device, no server and a sink that goes away mid-run.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/mixer-run"
work=$(mktemp -d)
pids=()
cleanup() {
    signal_own TERM "${pids[@]}"
    rm -rf "$work"
}
trap cleanup EXIT

# Level of one tone: sqrt(2) x the RMS of the band around it, left channel, after 0.5 s.
level() {  # file band
    sox "$1" -n remix 1 sinc -n 16384 "$2" trim 0.5 -0.1 stat 2>&1 | awk '/RMS +amplitude/ {print $3 * 1.41421356}'
}
expect_level() {  # file band want label
    local got
    got=$(level "$1" "$2")
    python3 - "$got" "$3" "$4" <<'PY'
import math, sys
got, want, label = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
if want == 0:
    db = 20 * math.log10(max(got, 1e-9))
    print(f"{label}: {db:.1f} dBFS (want absent, below -40)")
    assert db < -40, label + " should be absent"
else:
    diff = 20 * math.log10(max(got, 1e-9) / want)
    print(f"{label}: {got:.4f} (want {want}, {diff:+.2f} dB)")
    assert abs(diff) < 0.5, label + " level off"
PY
}
# Largest sample above the tones once the first 0.5 s (and the filter's tail) are cut.
expect_clean() {  # file cutoff label
    local peak
    peak=$(sox "$1" -n sinc "$2" trim 0.5 -0.1 stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
    python3 - "$peak" "$3" <<'PY'
import math, sys
peak, label = float(sys.argv[1]), sys.argv[2]
db = 20 * math.log10(max(peak, 1e-9))
print(f"{label}: high-passed peak {db:.1f} dBFS")
assert db < -50, label + " has clicks or gaps"
PY
}
value() { grep "^$1=" "$2" | cut -d= -f2; }

# The tones heard together stay below full scale (sox clips what it reads above it).
inputs=(--input name=a,tone=440,rate=44100,channels=1,volume=0.5,monitoring=outputAndMonitored
        --input name=b,tone=1000,rate=48000,channels=2,volume=0.6,monitoring=outputOnly
        --input name=c,tone=3000,rate=22050,channels=2,volume=0.5,monitoring=monitoredOnly
        --input name=r,tone=700,rate=48000,channels=1,volume=0.6,ring=1000)

# ---- a sink of our own (other tests play on the shared ones), its monitor recorded ----
sink=mixer_run_out_$$
out_module=$(pactl load-module module-null-sink sink_name=$sink rate=48000 channels=2)
parec -d $sink.monitor --format=float32le --rate=48000 --channels=2 --file-format=wav "$work/monitor.wav" &
pids+=($!)
sleep 0.3
"$tool" --output-device $sink --seconds 4 --record "$work/rec.wav" "${inputs[@]}" >"$work/out.txt"
sleep 0.2
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true
pactl unload-module "$out_module"
cat "$work/out.txt"
test "$(soxi -r "$work/rec.wav")" = 48000
test "$(soxi -c "$work/rec.wav")" = 2
python3 -c "import sys; d=float(sys.argv[1]); assert abs(d - 4) < 0.2, d" "$(soxi -D "$work/rec.wav")"
test "$(value stream_frames "$work/out.txt")" -gt 180000
test "$(value resets.r "$work/out.txt")" = 0
# The monitor recording starts before the tool and ends after it: cut the silence at both
# ends, and the tool's abrupt end.
sox "$work/monitor.wav" "$work/monitor-edges.wav" silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse
sox "$work/monitor-edges.wav" "$work/monitor-trim.wav" trim 0 -0.05
expect_level "$work/rec.wav" 380-500 0.25 "record a (mono, both channels)"
expect_level "$work/rec.wav" 900-1100 0.3 "record b (output only)"
expect_level "$work/rec.wav" 2700-3300 0 "record c (monitored only)"
expect_level "$work/rec.wav" 640-760 0.3 "record r (ring)"
expect_level "$work/monitor-trim.wav" 380-500 0.25 "monitor a"
expect_level "$work/monitor-trim.wav" 900-1100 0 "monitor b (output only)"
expect_level "$work/monitor-trim.wav" 2700-3300 0.25 "monitor c (monitored only)"
expect_level "$work/monitor-trim.wav" 640-760 0.3 "monitor r"
expect_clean "$work/rec.wav" 2000 "record"
expect_clean "$work/monitor-trim.wav" 5000 "monitor"

# ---- the null device, with a ring input 1000 ppm fast for 12 s ----
"$tool" --output-device null --seconds 12 --record "$work/null.wav" \
    --input name=r,tone=700,rate=48000,channels=2,ring=1000 >"$work/null.txt"
cat "$work/null.txt"
test "$(value resets.r "$work/null.txt")" = 0
python3 -c "import sys; r=float(sys.argv[1]); assert 1.0 < r < 1.003, r" "$(value rate.r "$work/null.txt")"
expect_level "$work/null.wav" 640-760 0.5 "null r"
expect_clean "$work/null.wav" 2000 "null"

# ---- bad input: usage errors, no file ----
for bad in "--seconds 1 --record $work/bad.wav" \
           "--output-device null --seconds nan --record $work/bad.wav" \
           "--output-device null --seconds 1" \
           "--output-device null --seconds 1 --record $work/bad.wav --input name=x,tone=440,rate=48000,channels=1,volume=nan" \
           "--output-device null --seconds 1 --record $work/bad.wav --input name=x,tone=440,rate=48000,channels=1,monitoring=loud" \
           "--output-device null --seconds 1 --record $work/bad.wav --input name=x,tone=440,rate=0,channels=1" \
           "--output-device null --seconds 1 --record $work/bad.wav --input name=x,tone=440,rate=48000,channels=0"; do
    set +e; "$tool" $bad >/dev/null 2>&1; rc=$?; set -e
    if [ "$rc" != 2 ]; then echo "exit $rc for: $bad"; exit 1; fi
done
test ! -e "$work/bad.wav"

# ---- a missing device and no server: exit 1 naming the device ----
set +e
"$tool" --output-device no_such_sink --seconds 1 --record "$work/missing.wav" 2>"$work/err.txt" >/dev/null; rc=$?
set -e
test "$rc" = 1 && grep -q no_such_sink "$work/err.txt"
start=$SECONDS
set +e
PULSE_SERVER=unix:/nonexistent/socket "$tool" --output-device test_out --seconds 1 --record "$work/dead.wav" \
    2>"$work/err.txt" >/dev/null; rc=$?
set -e
test "$rc" = 1 && grep -q test_out "$work/err.txt"
test $((SECONDS - start)) -le 4

# ---- the sink goes away mid-run: the tool hears it within 2 s, the WAV so far is readable ----
module=$(pactl load-module module-null-sink sink_name=mixer_run_tmp rate=48000 channels=2)
set +e
"$tool" --output-device mixer_run_tmp --seconds 8 --record "$work/gone.wav" \
    --input name=a,tone=440,rate=48000,channels=2 >/dev/null 2>"$work/err.txt" &
tp=$!
pids+=($tp)
sleep 2.5
pactl unload-module "$module"
gone=$SECONDS
wait "$tp"; rc=$?
set -e
test "$rc" = 1 && grep -q mixer_run_tmp "$work/err.txt"
test $((SECONDS - gone)) -le 2
soxi -D "$work/gone.wav" >/dev/null
echo OK
