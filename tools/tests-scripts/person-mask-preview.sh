#!/usr/bin/env bash
# The person mask on the whole road (store, synchroniser, frame source, preset renderer): a
# picture layer over a red one is shown whole without the mask; with the mask on and nobody
# in the picture, the layer is cut away and the red layer below shows through, at every
# quality. A picture layer without the mask beside it stays whole.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/preview-preset"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }

convert -size 320x180 xc:'#ff0000' "$work/red.png"
convert -size 160x180 xc:'#2060c0' "$work/blue.png"
convert -size 160x180 xc:'#20c060' "$work/green.png"

run() {  # OUT SECONDS LAYERS...
  local out=$1 seconds=$2; shift 2
  "$tool" --canvas 320x180 --fps 10 --layer "image:$work/red.png@0,0,320,180" "$@" --seconds "$seconds" --png "$out" >"$out.txt" \
    || fail "preview-preset $*: $(cat "$out.txt")"
}

run "$work/plain.png" 3 --layer "image:$work/blue.png@0,0,160,180" --layer "image:$work/green.png@160,0,160,180"
[ "$(pixel "$work/plain.png" 80 90)" = "32,96,192" ] || fail "unmasked picture: $(pixel "$work/plain.png" 80 90)"
[ "$(pixel "$work/plain.png" 240 90)" = "32,192,96" ] || fail "unmasked second picture"

for quality in 0 1 2; do
  # The mask is made off the renderer's thread, in the time the machine gives it: the picture
  # is taken after 3 s, and again after longer runs while the layer still shows (a busy
  # machine), up to 24 s.
  for seconds in 3 8 24; do
    run "$work/masked-$quality.png" "$seconds" --layer "image:$work/blue.png@0,0,160,180" --layer-param doSubjectLifting=true \
      --layer-param subjectLiftQuality=$quality --layer "image:$work/green.png@160,0,160,180"
    [ "$(pixel "$work/masked-$quality.png" 80 90)" = "32,96,192" ] || break
  done
  [ "$(pixel "$work/masked-$quality.png" 80 90)" = "255,0,0" ] \
    || fail "quality $quality: the masked layer still shows $(pixel "$work/masked-$quality.png" 80 90)"
  [ "$(pixel "$work/masked-$quality.png" 240 90)" = "32,192,96" ] || fail "quality $quality: the unmasked layer changed"
done

# A parameter needs a layer to belong to.
code=0; "$tool" --layer-param doSubjectLifting=true --seconds 1 --png "$work/x.png" >/dev/null 2>&1 || code=$?
[ "$code" -eq 2 ] || fail "--layer-param before any --layer: exit $code"
echo "person-mask-preview: all checks passed"
