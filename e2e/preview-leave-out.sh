#!/usr/bin/env bash
# The idle preview of a display layer leaves our own windows out the way a take does: where
# the simple mode's window and the preview window lie (and beside them, where a compositing
# manager draws their shadows, and another client's window with its shadow lies close by),
# the preview shows what the screen showed there before the recorder started, under the
# test environment's window manager (openbox, or the one QTR_TEST_WM names). A compositing
# manager draws the desktop in no X window: nothing beneath our windows is read from the
# server there, and a preview that filled their places with black differs from the screen.
# The preview is read off the screen, scaled back to the screen's size, and compared with
# the screen's picture in those places by the mean difference (the preview's scaling and
# ImageMagick's differ by a few hundredths; black over a desktop that is not black, by 0.2
# and more). Screenshots: $QTR_BINARY_DIR/test-shots/preview-leave-out (@NAME under
# QTR_TEST_WM=NAME).
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start preview-leave-out
# shellcheck source=e2e/lib/screen-pictures.sh
. "$QTR_SOURCE_DIR/e2e/lib/screen-pictures.sh"
xsetroot -solid '#3366CC'
xdotool mousemove 1919 1079

# Moves (and sizes) a window's client to W H X Y and waits until it lies there (within a
# frame's offset); prints its rectangle.
place() {  # ID W H X Y
  local _ r rw
  xdotool windowsize "$1" "$2" "$3" 2>/dev/null
  xdotool windowmove "$1" "$4" "$5" 2>/dev/null
  for _ in $(seq 1 100); do
    r=$(client_rect "$1")
    read -r _ _ rw _ <<<"$r"
    lies_at "$4" "$5" "$r" && [ "$rw" = "$2" ] && { echo "$r"; return 0; }
    sleep 0.05
  done
  app_fail "the window did not go to $2x$3+$4+$5: it lies at $r"
}
# Another client's window, close beside where the simple mode's window will lie and partly
# beneath where the preview window will.
app_other_client cc7711 Beside 380x300+500+500
beside=$APP_OTHER
for _ in $(seq 1 100); do xwininfo -id "$beside" 2>/dev/null | grep -q IsViewable && break; sleep 0.05; done
place "$beside" 380 300 500 500 >/dev/null || exit 1
screen_shot main "$shots/desktop-screen.png"

app_defaults showPreviewInSimpleMode=true
app_preset --canvas 1920x1080 --fps 30 --layer display:main --layer-param audioEnabled=false
app_simple_preset
app_launch
UI_MAP_SECONDS=30 ui_map_wait window "title=Preview & Layout"
preview=$(ui_map_field window id "title=Preview & Layout")
main=$(ui_map_lines window | grep -v "title=Preview & Layout" | head -1 | sed -n 's/.*\tid=\([0-9]*\)\t.*/\1/p')
[ -n "$main" ] || app_fail "no window of the simple mode: $(ui_map_lines window)"
mine=$(place "$main" 1000 560 900 480) || exit 1
theirs=$(place "$preview" 900 560 40 40) || exit 1
echo "the simple mode's window at $mine, the preview window at $theirs, the window beside at $(client_rect "$beside")"
UI_MAP_SECONDS=10 ui_map_wait control "win=$preview" "name=Editing canvas"
# Once the map says where the canvas lies now.
canvas=""
for _ in $(seq 1 100); do
  canvas=$(ui_map_lines control "win=$preview" "name=Editing canvas" | head -1 |
    sed -n 's/.*\tx=\([-0-9]*\)\ty=\([-0-9]*\)\tw=\([0-9]*\)\th=\([0-9]*\).*/\1 \2 \3 \4/p')
  read -r cx cy _ _ <<<"$canvas"
  read -r px py _ _ <<<"$theirs"
  [ -n "$canvas" ] && [ "$cx" -ge "$px" ] && [ "$cy" -ge "$py" ] && [ "$cx" -lt $((px + 100)) ] && break
  sleep 0.1
done
read -r cx cy cw ch <<<"$canvas"
echo "the preview's canvas at $canvas"
# The screen fitted into the canvas, scaled back to the screen's size.
fitted=$(awk -v w="$cw" -v h="$ch" 'BEGIN { s = w / 1920; if (h / 1080 < s) s = h / 1080
  fw = int(1920 * s + 0.5); fh = int(1080 * s + 0.5); printf "%dx%d+%d+%d", fw, fh, int((w - fw) / 2), int((h - fh) / 2) }')
# The preview, settled: two pictures of it in a row alike.
import -window root -crop "${cw}x${ch}+${cx}+${cy}" +repage "$APP_WORK/previous.png" 2>/dev/null
for _ in $(seq 1 30); do
  sleep 0.2
  import -window root -crop "${cw}x${ch}+${cx}+${cy}" +repage "$shots/preview.png" 2>/dev/null || app_fail "no picture of the preview"
  [ "$(compare -metric AE "$APP_WORK/previous.png" "$shots/preview.png" null: 2>&1)" = 0 ] && break
  cp "$shots/preview.png" "$APP_WORK/previous.png"
done
convert "$shots/preview.png" -crop "$fitted" +repage -resize '1920x1080!' "$shots/preview-screen-size.png" ||
  app_fail "the preview could not be scaled"
import -window root "$shots/screen-with-us.png" 2>/dev/null

# Fails unless the rectangle X Y W H widened by WIDEN (30; kept to the screen, then EDGE
# (12) pixels off the edges of what is compared, which scaling blurs) of the scaled preview
# is the screen's.
same_as_desktop() {  # "X Y W H" WHAT [WIDEN EDGE]
  local x y w h left top right bottom mae widen=${3:-30} edge=${4:-12}
  read -r x y w h <<<"$1"
  left=$(( (x - widen < 0 ? 0 : x - widen) + edge )); top=$(( (y - widen < 0 ? 0 : y - widen) + edge ))
  right=$(( (x + w + widen > 1920 ? 1920 : x + w + widen) - edge ))
  bottom=$(( (y + h + widen > 1080 ? 1080 : y + h + widen) - edge ))
  x=$left; y=$top; w=$((right - left)); h=$((bottom - top))
  convert "$shots/preview-screen-size.png" -crop "${w}x${h}+${x}+${y}" +repage "$APP_WORK/a.png" &&
    convert "$shots/desktop-screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$APP_WORK/b.png" || app_fail "$2: the pictures could not be cut"
  mae=$(compare -metric MAE "$APP_WORK/a.png" "$APP_WORK/b.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
  [ -n "$mae" ] || app_fail "$2: the pictures could not be compared"
  echo "$2: mean difference from the screen before the recorder started $mae"
  awk -v m="$mae" 'BEGIN { exit !(m < 0.08) }' || app_fail "$2: the preview differs from the screen there (mean difference $mae)"
}
same_as_desktop "$mine" "where the simple mode's window lies"
same_as_desktop "$theirs" "where the preview window lies"
# Right of the other client's window, where its manager may draw its shadow over what its
# frame holds.
read -r bx by bw bh <<<"$(client_rect "$beside")"
same_as_desktop "$((bx + bw)) $by 16 $bh" "beside the other client's window" 0 0
echo "preview-leave-out: ok"
