#!/usr/bin/env bash
# A microphone (a steady 440 Hz tone of amplitude 0.5 played into a null sink, read at its
# monitor) in the meters window: its meter and the stream-output meter show
# sqrt(0.5) * (1 - 2/30) within 8 %, both as printed and as lit pixels of the screenshot;
# the diagram renders at about 5 Hz without failures and its image is a PNG.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/audio-meters-view"
work=$(mktemp -d)
mic="meters_mic_$$"
out="meters_out_$$"
modules=()
cleanup() {
    [ -n "${player:-}" ] && kill "$player" 2>/dev/null || true
    for m in "${modules[@]}"; do pactl unload-module "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

modules+=("$(pactl load-module module-null-sink sink_name="$mic" rate=48000 channels=1)")
modules+=("$(pactl load-module module-null-sink sink_name="$out" rate=48000 channels=2)")
sox -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth 12 sine 440 vol 0.5
paplay --device="$mic" "$work/tone.wav" &
player=$!
sleep 0.5

timeout 60 "$tool" --mic "name=voice,source=$mic.monitor" --seconds 3 --output-device "$out" \
    --screenshot "$work/view.png" --diagram-png "$work/diagram.png" > "$work/out.txt"
cat "$work/out.txt"
file "$work/diagram.png" | grep -q "PNG image"
file "$work/view.png" | grep -q "PNG image"

value() { sed -n "s/^$1=//p" "$work/out.txt"; }
expected=$(python3 -c 'import math; print(math.sqrt(0.5) * (1 - 2 / 30))')
renders=$(value diagram_renders)
failures=$(value diagram_failures)
[ "$failures" = 0 ] || { echo "diagram failures: $failures"; exit 1; }
# 3 s at 5 Hz: about 15 renderings (the first follows the first tick); Graphviz on a busy
# machine takes longer, so only renderings again and again are required here.
[ "$renders" -ge 5 ] || { echo "only $renders diagram renderings"; exit 1; }

# The lit share of the meter's middle pixel row: the bar is the accent colour at full
# strength over a faint background of the same colour.
lit_share() {
    local rect x y w h
    rect=$(value "meter.$1.rect")
    IFS=, read -r x y w h <<< "$rect"
    convert "$work/view.png" -crop "${w}x1+${x}+$((y + h / 2))" +repage -colorspace Gray txt:- | python3 -c '
import sys, re
vals = [float(m.group(1)) for m in (re.search(r"gray\((\d+(?:\.\d+)?)", l) for l in sys.stdin) if m]
dark, light = min(vals), max(vals)
cut = (dark + light) / 2
print(sum(1 for v in vals if v < cut) / len(vals))'
}

for meter in voice streamOutput; do
    printed=$(value "meter.$meter")
    lit=$(lit_share "$meter")
    echo "$meter: printed $printed, lit $lit, expected $expected"
    python3 - "$printed" "$lit" "$expected" <<'PY'
import sys
printed, lit, expected = map(float, sys.argv[1:])
for what, v in (("printed", printed), ("lit", lit)):
    if abs(v - expected) > 0.08 * expected:
        sys.exit(f"{what} level {v:.4f} not within 8 % of {expected:.4f}")
PY
done
echo "audio-meters-view: ok"
