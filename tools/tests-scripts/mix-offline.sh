#!/usr/bin/env bash
# Mixes three tones at different sample rates through converters, the matrix mixer and
# (second run) the varispeed, then checks each tone band-passed out of the result: its
# peak within 0.5 dB of 20*log10(gain) and its frequency scaled by the varispeed rate
# within 0.5 %. The peak of a steady band-passed sine is sqrt(2) times its RMS; sox's
# own maximum includes the FIR's start-up overshoot, so the RMS is what we read.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/mix-offline"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Frequency by counting rising zero crossings between the first and the last one.
freq() {
    sox "$1" -t f32 -c 1 - remix 1 sinc -n 16384 "$2" trim 0.5 | python3 -c '
import sys, struct
d = sys.stdin.buffer.read()
s = struct.unpack("<%df" % (len(d) // 4), d)
cross = [i - s[i] / (s[i + 1] - s[i]) for i in range(len(s) - 1) if s[i] <= 0 < s[i + 1]]
print((len(cross) - 1) / ((cross[-1] - cross[0]) / 48000.0))'
}
peak_db() {
    local rms
    rms=$(sox "$1" -n remix 1 sinc -n 16384 "$2" trim 0.5 stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
    python3 -c "import math; print(20 * math.log10($rms * math.sqrt(2)))"
}
check() {  # file band expected_hz gain
    local f db
    f=$(freq "$1" "$2")
    db=$(peak_db "$1" "$2")
    python3 - "$f" "$3" "$db" "$4" <<'PY'
import math, sys
f, want, db, gain = map(float, sys.argv[1:])
want_db = 20 * math.log10(gain)
print(f"freq {f:.2f} Hz (want {want:.2f}), level {db:.3f} dB (want {want_db:.3f})")
assert abs(f - want) / want < 0.005, "frequency off"
assert abs(db - want_db) < 0.5, "level off"
PY
}

tones=(--in tone:440:44100:0.5 --in tone:1000:48000:0.25 --in tone:3000:22050:0.2)
"$tool" "${tones[@]}" --seconds 2 --out "$work/plain.wav"
test "$(soxi -r "$work/plain.wav")" = 48000
test "$(soxi -c "$work/plain.wav")" = 2
check "$work/plain.wav" 350-530 440 0.5
check "$work/plain.wav" 800-1250 1000 0.25
check "$work/plain.wav" 2500-3500 3000 0.2

"$tool" "${tones[@]}" --varispeed 1.25 --seconds 2 --out "$work/vari.wav"
check "$work/vari.wav" 450-650 550 0.5
check "$work/vari.wav" 1050-1500 1250 0.25
check "$work/vari.wav" 3200-4300 3750 0.2

# Bad input is refused with a message, not rendered.
for bad in "--in tone:440:44100:nan --seconds 1" "--in tone:440:0:0.5 --seconds 1" \
           "--in tone:440:48000:0.5 --varispeed nan --seconds 1" "--in tone:440:48000:0.5 --varispeed 9 --seconds 1"; do
    if "$tool" $bad --out "$work/bad.wav" 2>/dev/null; then echo "accepted: $bad"; exit 1; fi
done
test ! -e "$work/bad.wav"
echo OK
