#!/usr/bin/env bash
# subject-lift: a drawn figure on a textured background is cut out from a box around it at
# every quality (the mask overlaps the figure's own silhouette by 0.8 or more, at the
# quality's working size); a photographed person is found and cut out without a box; a
# blank picture finds nobody and gives an empty mask; usage and runtime errors exit 2 and 1.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/subject-lift"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The figure: a head and shoulders over a torso, drawn once in colour over a busy
# background and once in white on black as the silhouette to compare against.
figure=(-draw "circle 320,105 320,150" -draw "roundrectangle 230,160 410,360 40,40" -draw "rectangle 300,140 340,170")
convert -size 640x360 -seed 7 plasma:'#6a8f4a-#c9b27a' -blur 0x1 \
  \( -size 640x360 pattern:checkerboard -fill '#808080' -colorize 60% \) -compose overlay -composite \
  -fill '#2a3f9a' "${figure[@]}" -fill '#e2b48c' -draw "circle 320,105 320,150" "$work/figure.png"
convert -size 640x360 xc:black -fill white "${figure[@]}" "$work/silhouette.png"
box=210,50,220,310

# Intersection over union of two grey masks once both are thresholded at half.
overlap() {
  local size
  size=$(identify -format '%wx%h' "$1")
  convert "$2" -resize "${size}!" -threshold 50% "$work/ref.png"
  convert "$1" -threshold 50% "$work/got.png"
  local both either
  both=$(convert "$work/got.png" "$work/ref.png" -compose multiply -composite -format '%[fx:mean]' info:)
  either=$(convert "$work/got.png" "$work/ref.png" -compose lighten -composite -format '%[fx:mean]' info:)
  awk -v b="$both" -v e="$either" 'BEGIN { if (e == 0) print 0; else printf "%.4f\n", b / e }'
}

for q in fast:160x90 balanced:320x180 high:640x360; do
  quality=${q%%:*} size=${q#*:}
  out=$("$tool" --in "$work/figure.png" --quality "$quality" --box "$box" --out "$work/$quality.png")
  echo "$quality: $out"
  [[ "$out" =~ ^mask=([0-9]+x[0-9]+)\ fraction=([0-9.]+)\ humans=([0-9]+)$ ]] || fail "$quality output: $out"
  [ "${BASH_REMATCH[1]}" = "$size" ] || fail "$quality mask size ${BASH_REMATCH[1]}, expected $size"
  [ "${BASH_REMATCH[3]}" = 1 ] || fail "$quality: the box is one person"
  [ "$(identify -format '%wx%h' "$work/$quality.png")" = "$size" ] || fail "$quality PNG size"
  iou=$(overlap "$work/$quality.png" "$work/silhouette.png")
  echo "$quality overlap $iou"
  awk -v v="$iou" 'BEGIN { exit !(v >= 0.8) }' || fail "$quality overlap $iou below 0.8"
  # The fraction printed is the share of the written mask that is the person.
  written=$(convert "$work/$quality.png" -threshold 50% -format '%[fx:mean]' info:)
  awk -v a="$written" -v b="${BASH_REMATCH[2]}" 'BEGIN { d = a - b; exit !(d < 0.001 && d > -0.001) }' \
    || fail "$quality fraction ${BASH_REMATCH[2]} but the mask holds $written"
done

# A real person without a box: a public-domain portrait photograph (a NASA crew portrait,
# as Debian's python3-skimage ships it, 256x256). The detector finds one person; the face
# and the suit are in the mask, the sky-grey backdrop and the flag are not.
portrait="$QTR_SOURCE_DIR/tools/tests-scripts/data/person-portrait.jpg"
inside=(88,42 65,150 130,200)
outside=(240,15 10,30 160,90 240,60)
for quality in fast balanced high; do
  out=$("$tool" --in "$portrait" --quality "$quality" --out "$work/portrait-$quality.png")
  echo "portrait $quality: $out"
  [[ "$out" =~ humans=1$ ]] || fail "portrait at $quality: $out"
  convert "$work/portrait-$quality.png" -resize '256x256!' "$work/portrait-full.png"
  for pt in "${inside[@]}"; do
    v=$(convert "$work/portrait-full.png" -format "%[fx:int(255*p{${pt%,*},${pt#*,}}.r)]" info:)
    [ "$v" -ge 128 ] || fail "portrait at $quality: $pt is not in the mask"
  done
  for pt in "${outside[@]}"; do
    v=$(convert "$work/portrait-full.png" -format "%[fx:int(255*p{${pt%,*},${pt#*,}}.r)]" info:)
    [ "$v" -lt 128 ] || fail "portrait at $quality: $pt of the background is in the mask"
  done
done

# Nobody in a blank picture: no people, an all-black mask.
convert -size 640x360 xc:'#9aa0a6' "$work/blank.png"
out=$("$tool" --in "$work/blank.png" --quality fast --out "$work/blank-mask.png")
[ "$out" = "mask=160x90 fraction=0.0000 humans=0" ] || fail "blank picture: $out"
[ "$(convert "$work/blank-mask.png" -format '%[fx:maxima]' info:)" = 0 ] || fail "blank mask is not empty"

# Usage errors: 2. Runtime errors: 1.
expect() {
  local want=$1; shift
  set +e; "$tool" "$@" >/dev/null 2>"$work/err"; local rc=$?; set -e
  [ "$rc" = "$want" ] || fail "exit $rc (wanted $want) for: $*"
  [ -s "$work/err" ] || fail "no message for: $*"
}
expect 2
expect 2 --in "$work/figure.png" --quality fast
expect 2 --in "$work/figure.png" --quality best --out "$work/x.png"
expect 2 --in "$work/figure.png" --quality fast --box 1,2,3 --out "$work/x.png"
expect 2 --in "$work/figure.png" --quality fast --box 10,10,0,5 --out "$work/x.png"
expect 2 --in "$work/figure.png" --quality fast --box 600,300,100,100 --out "$work/x.png"
expect 2 --in "$work/figure.png" --quality fast --out "$work/x.png" --frobnicate
expect 1 --in "$work/missing.png" --quality fast --out "$work/x.png"
echo "not a picture" >"$work/text.png"
expect 1 --in "$work/text.png" --quality fast --out "$work/x.png"
expect 1 --in "$work/figure.png" --quality fast --out "$work/no-such-folder/x.png"
echo "subject-lift: all checks passed"
