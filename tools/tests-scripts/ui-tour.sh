#!/usr/bin/env bash
# ui-tour from outside, on a private display with openbox: every file index.txt lists is
# there, a PNG of a sane size that is not of one colour, and the views a reader of the
# README needs are among them; every index line names a file and says what it shows.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
tool="$QTR_BINARY_DIR/tools/ui-tour"
out=$(mktemp -d)
cleanup() { ui_session_stop; rm -rf "$out"; }
trap cleanup EXIT
ui_session_start

"$tool" --out "$out/shots" > "$out/run.txt" 2> "$out/run.err" ||
  ui_fail "ui-tour exited with $?: $(tail -40 "$out/run.err")"
grep -qE '^shots=[0-9]+ failed=0$' "$out/run.txt" || ui_fail "summary: $(cat "$out/run.txt")"
index="$out/shots/index.txt"
[ -s "$index" ] || ui_fail "no index.txt"
n=0
while IFS=$'\t' read -r file what; do
  n=$((n + 1))
  [ -n "$what" ] || ui_fail "index line $n names $file without saying what it shows"
  f="$out/shots/$file"
  [ -s "$f" ] || ui_fail "$file is listed but missing"
  [ "$(identify -format '%m' "$f")" = PNG ] || ui_fail "$file is not a PNG"
  read -r w h <<<"$(identify -format '%w %h' "$f")"
  [ "$w" -ge 150 ] && [ "$h" -ge 100 ] && [ "$w" -le 1280 ] && [ "$h" -le 800 ] || ui_fail "$file is ${w}x${h}"
  c=$(convert "$f" -format '%k' info:)
  [ "$c" -ge 8 ] || ui_fail "$file has only $c colours"
done < "$index"
[ "$(ls "$out/shots"/*.png | wc -l)" -eq "$n" ] || ui_fail "$(ls "$out/shots"/*.png | wc -l) pictures, $n listed"
for want in first-start main-pro simple-output add-layer-menu inspector-display inspector-window inspector-image inspector-keypress \
            window-picker history-empty history open-failure control-panel countdown error-banner settings-recording; do
  grep -q "^$want.png	" "$index" || ui_fail "no $want.png in the index"
done
# Different views are different pictures.
same=$(cd "$out/shots" && md5sum ./*.png | sort | uniq -D -w32 | awk '{ print $2 }' | tr '\n' ' ')
[ -z "$same" ] || ui_fail "views with the same picture: $same"
echo "ui-tour: ok ($n views)"
