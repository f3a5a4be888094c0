#!/usr/bin/env bash
# The engine mixer heard through each of its three previews on a sink of its own: two
# tones and a microphone (a 700 Hz tone played into a null sink, read at its monitor) are
# all on the sink's monitor; the drawing's output node says "(manual mode)".
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/engine-route"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
shared_sound_scratch_start

modules+=("$(pactl load-module module-null-sink sink_name=ermic_$tag rate=48000 channels=1)")
modules+=("$(pactl load-module module-null-sink sink_name=erout_$tag rate=48000 channels=2)")
sox -n -r 48000 -c 1 -b 16 "$work/mic.wav" synth 40 sine 700 vol 0.5
paplay --device=ermic_$tag "$work/mic.wav" & pids+=($!)
sleep 0.5

band_rms() {  # file hz
    sox "$1" -n remix 1 sinc -n 16384 $(($2 - 40))-$(($2 + 40)) trim 1 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'
}

# Usage errors exit 2.
set +e
"$tool" --preview nothing --device erout_$tag --seconds 1 2>/dev/null; rc=$?
set -e
[ "$rc" = 2 ] || { echo "a bad preview kind gave exit $rc, not 2"; exit 1; }
set +e
"$tool" --preview engine --device no_such_sink_$tag --seconds 1 2>/dev/null; rc=$?
set -e
[ "$rc" = 1 ] || { echo "a missing device gave exit $rc, not 1"; exit 1; }

for kind in engine synchronizer hal; do
    parecord -d erout_$tag.monitor --file-format=wav "$work/$kind.wav" & rec=$!
    out=$(timeout 60 "$tool" --preview $kind --device erout_$tag --seconds 3.5 --tone 440 --tone 1500 \
        --mic ermic_$tag.monitor --dot "$work/$kind.dot")
    sleep 0.3
    kill $rec 2>/dev/null || true
    wait $rec 2>/dev/null || true
    echo "$kind: $(echo "$out" | tr '\n' ' ')"
    renders=$(echo "$out" | sed -n 's/^renders=//p')
    [ -n "$renders" ] && [ "$renders" -gt 0 ] || { echo "$kind: no renders"; exit 1; }
    echo "$out" | grep -q '^enqueues=' || { echo "$kind: no enqueues line"; exit 1; }
    echo "$out" | grep -q '^resets=' || { echo "$kind: no resets line"; exit 1; }
    if [ $kind = synchronizer ]; then
        enq=$(echo "$out" | sed -n 's/^enqueues=//p')
        [ "$enq" -gt 0 ] || { echo "synchronizer enqueued nothing"; exit 1; }
    fi
    a=$(band_rms "$work/$kind.wav" 440)
    b=$(band_rms "$work/$kind.wav" 1500)
    m=$(band_rms "$work/$kind.wav" 700)
    echo "$kind: 440 Hz rms $a, 1500 Hz rms $b, mic 700 Hz rms $m"
    python3 - "$kind" "$a" "$b" "$m" <<'PY'
import sys
kind = sys.argv[1]
a, b, m = map(float, sys.argv[2:])
for name, v in (("440 Hz tone", a), ("1500 Hz tone", b), ("microphone", m)):
    if v < 0.05: sys.exit(f"{kind}: {name} not heard on the sink (rms {v})")
PY
    grep -q '(manual mode)' "$work/$kind.dot" || { echo "$kind: the output node does not say (manual mode)"; exit 1; }
    dot -Tpng "$work/$kind.dot" -o "$work/$kind.png"
done
echo "engine-route: ok"
