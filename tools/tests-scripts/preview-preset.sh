#!/usr/bin/env bash
# preview-preset runs the rendering owner and the preset renderer: canvas rounding, the render
# signal rate, the composed layers, a preset switch, and the errors.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/preview-preset"
fixture="$QTR_SOURCE_DIR/Dovovo6/Models2/tests/data/presets-fixture.json"
work=$(mktemp -d)
trap 'xsetroot -def 2>/dev/null || true; exec 7>&- 2>/dev/null || true; rm -rf "$work"' EXIT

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

# On the shared display: a root colour under an image and a keypress line; keys typed while
# the preview runs show up as text in the keypress area.
xsetroot -solid '#3366cc'
convert -size 200x100 xc:'#ff0000' "$work/red.png"
"$tool" --canvas 1920x1080 --fps 30 --layer display:main --layer "image:$work/red.png@100,100,200,100" \
  --layer keypress@600,800,800,150 --seconds 4 --png "$work/road.png" > "$work/road.txt" 2>&1 &
road=$!
# Keys are typed again and again until the picture is taken, so that text is on screen
# whenever that is (the line clears 2 s after the last key; a busy machine delays both the
# listener's start and the last picture).
( sleep 2; while kill -0 "$road" 2>/dev/null; do xdotool type --delay 40 "hello world "; sleep 0.2; done ) &
typer=$!
wait "$road"
wait "$typer" || true
pixel() { convert "$work/road.png" -format "%[pixel:p{$1,$2}]" info:; }
[ "$(pixel 1500 300)" = "srgba(51,102,204,1)" ] || { echo "root colour: $(pixel 1500 300)"; exit 1; }
[ "$(pixel 200 150)" = "srgba(255,0,0,1)" ] || { echo "image: $(pixel 200 150)"; exit 1; }
[ "$(pixel 50 50)" = "srgba(51,102,204,1)" ] || { echo "outside the image: $(pixel 50 50)"; exit 1; }
text=$(convert "$work/road.png" -crop 800x150+600+800 +repage -fill black -fuzz 8% +opaque "#3366cc" \
  -fill white -opaque "#3366cc" -negate -format "%[fx:int(mean*w*h+0.5)]" info:)
[ "$text" -gt 1000 ] || { echo "no text in the keypress area ($text pixels)"; exit 1; }

# A display redrawn at 60 Hz under a 30 fps preset: signals throttled at 31.5 a second and
# 27 to 33 renders a second.
mkfifo "$work/pattern-in"
"$QTR_BINARY_DIR/bench/moving-pattern" --rate 60 < "$work/pattern-in" > "$work/pattern-win" &
pattern=$!
exec 7> "$work/pattern-in"
for _ in $(seq 1 100); do [ -s "$work/pattern-win" ] && break; sleep 0.05; done
"$tool" --canvas 1920x1080 --fps 30 --layer display:main --seconds 8 --png "$work/moving.png" > "$work/moving.txt" 2>/dev/null
exec 7>&-
wait "$pattern" || true
cat "$work/moving.txt" | grep -v EMERGENCY
grep -q '^throttle_target=31.5$' "$work/moving.txt"
rendered=$(sed -n 's/^rendered=//p' "$work/moving.txt")
[ "$rendered" -ge 216 ] && [ "$rendered" -le 264 ] || { echo "rendered $rendered in 8 s"; exit 1; }
echo "preview-preset: all checks passed"
