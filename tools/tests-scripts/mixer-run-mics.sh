#!/usr/bin/env bash
# Two microphones (tones played into null sinks, read at their monitors): a 440 Hz one
# output only, a 1000 Hz one monitored only, with the stream output previewed on a third
# sink. The preview sink's monitor carries the output-only tone, not the monitored-only
# one; the drawing holds one "Varispeed Sync" node per input (the silence too) and dot
# accepts it with an output sink described as Out<a|b>{x}"q".
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/mixer-run"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
shared_sound_scratch_start

modules+=("$(pactl load-module module-null-sink sink_name=mra_$tag rate=48000 channels=1)")
modules+=("$(pactl load-module module-null-sink sink_name=mrb_$tag rate=48000 channels=1)")
modules+=("$(pactl load-module module-null-sink sink_name=mrpv_$tag rate=48000 channels=2)")
modules+=("$(pactl load-module module-null-sink sink_name=mrout_$tag rate=48000 channels=2 \
    'sink_properties=device.description="Out<a|b>{x}\"q\""')")
sox -n -r 48000 -c 1 -b 16 "$work/a.wav" synth 15 sine 440 vol 0.5
sox -n -r 48000 -c 1 -b 16 "$work/b.wav" synth 15 sine 1000 vol 0.5
paplay --device=mra_$tag "$work/a.wav" & pids+=($!)
paplay --device=mrb_$tag "$work/b.wav" & pids+=($!)
sleep 0.5
parecord -d mrpv_$tag.monitor --file-format=wav "$work/preview.wav" & pids+=($!)

timeout 60 "$tool" --output-device mrout_$tag --seconds 4 --record "$work/rec.wav" \
    --mic "name=a,source=mra_$tag.monitor,monitoring=outputOnly" \
    --mic "name=b,source=mrb_$tag.monitor,monitoring=monitoredOnly" \
    --preview-sink mrpv_$tag --dot "$work/g.dot" --png "$work/g.png"
sleep 0.3
kill "${pids[2]}" 2>/dev/null || true
sleep 0.3

band_rms() {  # file hz
    sox "$1" -n remix 1 sinc -n 16384 $(($2 - 50))-$(($2 + 50)) trim 1 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'
}
a=$(band_rms "$work/preview.wav" 440)
b=$(band_rms "$work/preview.wav" 1000)
echo "preview: 440 Hz rms $a, 1000 Hz rms $b"
python3 - "$a" "$b" <<'PY'
import sys
a, b = map(float, sys.argv[1:])
if a < 0.2: sys.exit(f"output-only tone missing from the preview (rms {a})")
if b > 0.01: sys.exit(f"monitored-only tone reached the preview (rms {b})")
PY

syncs=$(grep -c "Varispeed Sync" "$work/g.dot")
[ "$syncs" = 3 ] || { echo "expected 3 Varispeed Sync nodes, found $syncs"; exit 1; }
grep -q 'Out<a|b>{x}' "$work/g.dot" || { echo "output sink's name missing from the drawing"; exit 1; }
dot -Tpng "$work/g.dot" -o "$work/g2.png"
file "$work/g.png" | grep -q "PNG image"
echo "mixer-run mics: ok"
