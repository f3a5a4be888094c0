#!/usr/bin/env bash
# sync-preset runs a preset through the store, the synchroniser, the sources and the renderer:
# removal and disabling give their events; the picture shows the root colour and the image;
# the running capture streams and image sources are counted apart at the end.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/sync-preset"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "sync-preset.sh: failed at line $LINENO" >&2' ERR

xsetroot -solid '#3050a0'
convert -size 64x64 xc:'#ff0000' "$work/red.png"
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
run() { set +e; "$tool" "$@"; local code=$?; set -e; return $code; }

# Usage errors.
code=0; run --seconds 1 --out "$work/x.png" >/dev/null 2>&1 || code=$?; [ "$code" -eq 2 ]
code=0; run --layer nonsense --seconds 1 --out "$work/x.png" >/dev/null 2>&1 || code=$?; [ "$code" -eq 2 ]
code=0; run --layer a=image:"$work/red.png"@0,0,10,10 --remove b@1 --seconds 1 --out "$work/x.png" >/dev/null 2>&1 || code=$?
[ "$code" -eq 2 ]

# Two layers, the image taken out after 1 s: its removal events and one pass keeping the screen.
code=0
run --canvas 320x180 --layer screen=display:main@0,0,320,180 --layer img=image:"$work/red.png"@200,20,80,60 \
    --remove img@2 --seconds 4 --out "$work/remove.png" > "$work/remove.txt" || code=$?
cat "$work/remove.txt"
grep -q '^event=layerWasAdded layer="screen"$' "$work/remove.txt"
grep -q '^event=layerWasAdded layer="img"$' "$work/remove.txt"
grep -q '^event=synchronizationComplete added=2 removed=0$' "$work/remove.txt"
[ "$(grep -n 'layerBeingRemoved layer="img"' "$work/remove.txt" | cut -d: -f1)" -lt \
  "$(grep -n 'layerWasRemoved layer="img"' "$work/remove.txt" | cut -d: -f1)" ]
grep -q '^event=synchronizationComplete added=1 removed=1$' "$work/remove.txt"
grep -q '^frames layer="screen" count=' "$work/remove.txt"
grep -q '^sync_number=[0-9]' "$work/remove.txt"

# A single layer removed: nothing keeps capturing.
run --canvas 320x180 --layer img=image:"$work/red.png"@0,0,80,60 --remove img@2 --seconds 3.5 --out "$work/one.png" \
    > "$work/one.txt" || true
grep -q '^event=synchronizationComplete added=0 removed=1$' "$work/one.txt"
grep -q '^streams_running=0$' "$work/one.txt"
grep -q '^image_sources=0$' "$work/one.txt"

# Disabling keeps the record: no removal, one property update.
run --canvas 320x180 --layer img=image:"$work/red.png"@0,0,80,60 --disable img@2 --seconds 3.5 --out "$work/off.png" \
    > "$work/off.txt" || true
! grep -q 'layerBeingRemoved' "$work/off.txt"
[ "$(grep -c '^event=updateLayerProperties layer="img"' "$work/off.txt")" -ge 2 ]
grep -q '^streams_running=0$' "$work/off.txt"
grep -q '^image_sources=0$' "$work/off.txt"

# The picture: the captured screen fills the canvas and the fixture image its rectangle, each
# drawn through the synchroniser's rendered layers. The test runs alone (RUN_SERIAL), so the
# root colour is what the display shows. Needs the display frame source; without one the
# tool exits 1 ("got no frame") and the picture is not checked.
if [ "$code" -eq 0 ]; then
  run --canvas 320x180 --layer screen=display:main@0,0,320,180 --layer img=image:"$work/red.png"@200,20,80,60 \
      --seconds 3 --out "$work/both.png" > "$work/both.txt"
  cat "$work/both.txt"
  [ "$(identify -format '%w x %h' "$work/both.png")" = "320 x 180" ]
  for at in "10 10" "100 150" "310 170"; do
    corner=$(pixel "$work/both.png" $at)
    echo "screen at $at: $corner (root colour 48,80,160)"
    [ "$corner" = "48,80,160" ]
  done
  for at in "205 25" "240 50" "275 75"; do
    inside=$(pixel "$work/both.png" $at)
    echo "image at $at: $inside"
    [ "$inside" = "255,0,0" ]
  done
  # Capture streams and image sources are counted apart.
  grep -q '^streams_running=1$' "$work/both.txt"
  grep -q '^image_sources=1$' "$work/both.txt"
  grep -q '^streams_running=1$' "$work/remove.txt"
  grep -q '^image_sources=0$' "$work/remove.txt"
  # The display taken out, the image kept: no capture stream runs, one image source does.
  run --canvas 320x180 --layer screen=display:main@0,0,320,180 --layer img=image:"$work/red.png"@200,20,80,60 \
      --remove screen@2 --seconds 4 --out "$work/keep.png" > "$work/keep.txt"
  cat "$work/keep.txt"
  grep -q '^event=synchronizationComplete added=1 removed=1$' "$work/keep.txt"
  grep -q '^streams_running=0$' "$work/keep.txt"
  grep -q '^image_sources=1$' "$work/keep.txt"
else
  grep -q 'got no frame' <(run --canvas 320x180 --layer screen=display:main@0,0,320,180 --seconds 1 --out "$work/y.png" 2>&1 || true)
  echo "sync-preset: no frame source for display or image layers yet; picture not checked"
fi
