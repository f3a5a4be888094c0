#!/usr/bin/env bash
# preview-preset runs the rendering owner and the preset renderer: canvas rounding, the render
# signal rate, the composed layers, a preset switch, and the errors.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/preview-preset"
fixture="$QTR_SOURCE_DIR/Dovovo6/Models2/tests/data/presets-fixture.json"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Usage and a corrupt presets file (the decode path is named).
code=0; "$tool" --seconds 1 --png "$work/x.png" >/dev/null 2>&1 || code=$?; [ "$code" -eq 2 ]
code=0; "$tool" --layer bogus --seconds 1 --png "$work/x.png" >/dev/null 2>&1 || code=$?; [ "$code" -eq 2 ]
python3 -c "import json,sys; d=json.load(open(sys.argv[1])); d['presets'][0]['layers'][0]['transform']='x'; json.dump(d,open(sys.argv[2],'w'))" \
  "$fixture" "$work/corrupt.json"
code=0; "$tool" --presets "$work/corrupt.json" --preset "Every kind of layer" --seconds 1 --png "$work/x.png" \
  2> "$work/corrupt.err" >/dev/null || code=$?
[ "$code" -eq 1 ]
grep -q 'presets\[0\].layers\[0\]' "$work/corrupt.err"

# Width 1927 rounded to a multiple of 16; 30 fps gives signals at 31.5 a second.
"$tool" --canvas 1927x1080 --fps 30 --pref makeWidthMultipleOf=true --pref makeWidthMultipleOfValue=16 \
  --layer keypress@100,100,400,100 --seconds 1.5 --png "$work/keys.png" > "$work/keys.txt"
cat "$work/keys.txt"
grep -q '^canvas=1920x1080$' "$work/keys.txt"
grep -q '^throttle_target=31.5$' "$work/keys.txt"
grep -q '^layers=1$' "$work/keys.txt"
[ "$(identify -format '%w x %h' "$work/keys.png")" = "1920 x 1080" ]
# The preference held for that run only.
"$tool" --canvas 1927x1080 --fps 30 --layer keypress@0,0,10,10 --seconds 0.5 --png "$work/plain.png" | grep -q '^canvas=1927x1080$'

# A switch: the first renderer goes, the second one renders the other preset.
"$tool" --presets "$fixture" --preset "Every kind of layer" --seconds 1.5 --png "$work/switch.png" \
  --then "Separators — simple" > "$work/switch.txt"
cat "$work/switch.txt"
[ "$(grep -c '^canvas=' "$work/switch.txt")" -eq 2 ]
# The first preset's area layer is cropped to 640x480 points at scale 2: its canvas is the crop.
grep -q '^canvas=1280x960$' "$work/switch.txt"
grep -q '^canvas=1280x720$' "$work/switch.txt"
grep -q '^renderers_started=2 renderers_alive=1$' "$work/switch.txt"
[ "$(identify -format '%w x %h' "$work/switch.png")" = "1280 x 720" ]
