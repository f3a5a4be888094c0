#!/usr/bin/env bash
# dev-views under the test X server, over a window of known colour covering the screen:
# the preview, the compositor view and the temporary layer view show that colour inside the picture's aspect box
# (the preview with black bars outside it) and a non-zero rate; the transform view lists
# its transforms sorted by name.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-test.sh"
tool="$QTR_BINARY_DIR/tools/dev-views"
winbin="$QTR_BINARY_DIR/tools/x11-test-window"
fail() { echo "FAIL: $*" >&2; exit 1; }
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:; }
near() {
  read -r a b c <<<"$1"; read -r x y z <<<"$2"
  for d in $((a - x)) $((b - y)) $((c - z)); do [ ${d#-} -le 12 ] || return 1; done
}
green="32 192 64"

mkfifo "$tmp/in"
"$winbin" --color 20c040 --title "qtr dev-views cover" --geometry 1920x1080+0+0 < "$tmp/in" > "$tmp/win" &
pids+=($!); exec 7> "$tmp/in"
for i in $(seq 1 100); do [ -s "$tmp/win" ] && break; sleep 0.05; done

rate() { sed -n "s/^$1: \([0-9.]*\) fps$/\1/p" "$2"; }
for view in preview single-layer compositor temporary-layer; do
  "$tool" --view "$view" --seconds 2.5 --screenshot "$tmp/$view.png" > "$tmp/$view.txt" || fail "$view: exit $?"
  read -r w h <<<"$(identify -format '%w %h' "$tmp/$view.png")"
  p=$(pixel "$tmp/$view.png" $((w - 30)) $((h / 2)))
  near "$p" "$green" || fail "$view shows $p inside the picture, not the window's colour"
done
r=$(rate Preview "$tmp/preview.txt"); awk -v r="${r:-0}" 'BEGIN { exit !(r > 1) }' || fail "preview rate: $(cat "$tmp/preview.txt")"
r=$(rate Second "$tmp/compositor.txt"); awk -v r="${r:-0}" 'BEGIN { exit !(r > 0) }' || fail "compositor rate: $(cat "$tmp/compositor.txt")"
r=$(rate Temporary "$tmp/temporary-layer.txt"); awk -v r="${r:-0}" 'BEGIN { exit !(r > 0) }' || fail "temporary-layer rate: $(cat "$tmp/temporary-layer.txt")"
r=$(rate First "$tmp/single-layer.txt"); awk -v r="${r:-0}" 'BEGIN { exit !(r > 0) }' || fail "single-layer rate: $(cat "$tmp/single-layer.txt")"
# The preview's box is 16:9 in a wider-than-tall widget: black bars above and below.
read -r w h <<<"$(identify -format '%w %h' "$tmp/preview.png")"
near "$(pixel "$tmp/preview.png" $((w / 2)) $((h - 14)))" "0 0 0" || fail "no bar below the preview's picture"

"$tool" --view transforms --seconds 1 --screenshot "$tmp/transforms.png" > "$tmp/transforms.txt"
[ "$(grep '^Name: ' "$tmp/transforms.txt" | tr '\n' ' ')" = "Name: a Name: b Name: c " ] ||
  fail "transforms listed: $(cat "$tmp/transforms.txt")"
[ "$(convert "$tmp/transforms.png" -format '%k' info:)" -gt 2 ] || fail "transform view is blank"

set +e; "$tool" --view nothing --seconds 1 --screenshot "$tmp/x.png" 2>/dev/null; rc=$?; set -e
[ "$rc" = 2 ] || fail "unknown view: exit $rc"
echo "dev-views: ok"
