#!/usr/bin/env bash
# The display layer's leave-out of our own windows, in the running recorder under the test
# environment's window manager (openbox, or the one QTR_TEST_WM names): the movie shows at
# every place what the screen shows there, our windows on the screen aside. The root has a
# colour of its own (#3366CC) that a compositing manager does not draw: a place filled from
# beneath where the screen shows something else differs from the screen's picture.
#  - "Hide app when recording" on (the default): the main window, minimised by the take, is
#    not on the screen; its place in the movie is the screen's (a compositing manager keeps
#    a minimised window mapped and draws nothing of it). Moved while minimised, its new place
#    and the one it left are the screen's too.
#  - Two monitors of different sizes side by side, the left one recorded: the main window,
#    lying across both when the take minimises it, is the screen's on the left one where it
#    lay, and where it was moved onto the left one when the manager moves a minimised window.
#  - "Hide app when recording" off: the main window stays on the screen and is left out;
#    where another client's window lies beneath it, the movie shows that window. Minimised
#    by the person during a take, its place is the screen's. Over the bare desktop, it and
#    the control panel (and the shadows a compositing manager draws beside them) show the
#    desktop as the screen showed it before the recorder started: a compositing manager
#    draws the desktop in no X window, so that the screen's own picture of it is all there is.
# The screen's picture is the capture's own read of the display, our windows included,
# while the take runs; a movie's frame is compared with it in a rectangle, by the mean
# difference: the encoder's losses (colour conversion, about 0.04) stay far below a wrong fill
# (black where the screen shows the desktop: over 0.2).
# Screenshots: $QTR_BINARY_DIR/test-shots/display-leave-out (@NAME under QTR_TEST_WM=NAME).
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start display-leave-out
# shellcheck source=e2e/lib/screen-pictures.sh
. "$QTR_SOURCE_DIR/e2e/lib/screen-pictures.sh"
xsetroot -solid '#3366CC'
# The pointer, which both pictures draw, off every place compared.
xdotool mousemove 1919 1079

# Fails unless the rectangle (X Y W H, in both pictures' pixels, shrunk by 6 to keep off the
# edges a scaled or encoded picture blurs) of the movie's frame is the screen's.
same_as_screen() {  # FRAME SCREEN "X Y W H" WHAT
  local x y w h iw ih mae
  read -r x y w h <<<"$3"
  read -r iw ih <<<"$(identify -format '%w %h' "$2")"
  # Inside the picture, 6 pixels off the rectangle's edges.
  w=$(( (x + w > iw ? iw : x + w) - 6 )); h=$(( (y + h > ih ? ih : y + h) - 6 ))
  x=$(( (x < 0 ? 0 : x) + 6 )); y=$(( (y < 0 ? 0 : y) + 6 ))
  w=$((w - x)); h=$((h - y))
  [ "$w" -gt 20 ] && [ "$h" -gt 20 ] || app_fail "$4: the rectangle $3 is not on the picture"
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage "$APP_WORK/a.png" && convert "$2" -crop "${w}x${h}+${x}+${y}" +repage "$APP_WORK/b.png" ||
    app_fail "$4: the pictures could not be cut"
  mae=$(compare -metric MAE "$APP_WORK/a.png" "$APP_WORK/b.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
  [ -n "$mae" ] || app_fail "$4: the pictures could not be compared: $(compare -metric MAE "$APP_WORK/a.png" "$APP_WORK/b.png" null: 2>&1)"
  echo "$4: mean difference from the screen $mae"
  awk -v m="$mae" 'BEGIN { exit !(m < 0.08) }' || app_fail "$4: the movie differs from the screen there (mean difference $mae)"
}
# Prints the mean colour of a rectangle of a picture as "R G B" (0..255).
mean_rgb() {  # PNG "X Y W H"
  local x y w h
  read -r x y w h <<<"$2"
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -format '%[fx:int(255*mean.r+.5)] %[fx:int(255*mean.g+.5)] %[fx:int(255*mean.b+.5)]' info:
}
start_take() {  # WHAT
  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "$1: start"
  app_wait_status recording 30
}
stop_take() {  # WHAT
  "$APP_CTL" stop >/dev/null || app_fail "$1: stop"
  app_wait_status notRecording 60
}
end_launch() {
  app_quit >/dev/null
  rm -f "$UI_MAP" "$APP_MOVIES"/*
}

# 1. Hidden by the take, then moved while minimised.
app_preset --canvas 1920x1080 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
launch_main
first=$(move_to "$main" 300 200) || exit 1
start_take "hidden"
wait_wm_state "$main" Iconic "while recording"
# The control panel (ours, on the screen, rightly left out; KWin no longer minimises it with
# the main window) off the places compared.
UI_MAP_SECONDS=15 ui_map_wait window "title=Dovovo v6 Control Panel"
move_to "$(ui_map_field window id "title=Dovovo v6 Control Panel")" 1380 20 >/dev/null
screen_shot main "$shots/hidden-screen.png"
moved=$(move_to "$main" 900 500 may) || exit 1
echo "the minimised main window lay at $first, then at $moved ($(xwininfo -id "$main" | sed -n 's/.*Map State: //p'))"
screen_shot main "$shots/moved-screen.png"
stop_take "hidden"
movie_frame "$shots/moved-movie.png"
same_as_screen "$shots/moved-movie.png" "$shots/moved-screen.png" "$first" "where the minimised main window lay"
if lies_at 900 500 "$moved"; then
  same_as_screen "$shots/moved-movie.png" "$shots/moved-screen.png" "$moved" "where it was moved while minimised"
else
  echo "the window manager did not move the minimised window (it lies at $moved)"
fi
end_launch

# 2. Two monitors of different sizes side by side, the left one recorded; the main window
# across both when it is minimised, then moved onto the left one.
xrandr --setmonitor LEFT 1100/291x1080/286+0+0 screen >/dev/null 2>&1 &&
  xrandr --setmonitor RIGHT 820/217x800/212+1100+0 none >/dev/null 2>&1 || app_fail "no second monitor"
left=$("$capture" --list --json | python3 -c '
import json, sys
print(next(d["id"] for d in json.load(sys.stdin)["displays"] if d["frame"]["x"] == 0 and d["frame"]["width"] == 1100))') ||
  app_fail "the left monitor is not listed: $("$capture" --list --json)"
app_preset --canvas 1100x1080 --fps 30 --codec h264 --container mp4 --layer "display:$left" --layer-param audioEnabled=false
launch_main
across=$(move_to "$main" 700 200) || exit 1
start_take "two monitors"
wait_wm_state "$main" Iconic "two monitors, while recording"
# The control panel (ours, on the screen, rightly left out) onto the monitor not recorded,
# off the places compared.
UI_MAP_SECONDS=15 ui_map_wait window "title=Dovovo v6 Control Panel"
move_to "$(ui_map_field window id "title=Dovovo v6 Control Panel")" 1250 500 >/dev/null
onLeft=$(move_to "$main" 100 100 may) || exit 1
echo "two monitors: the minimised main window lay at $across, now at $onLeft"
screen_shot "$left" "$shots/monitors-screen.png"
stop_take "two monitors"
movie_frame "$shots/monitors-movie.png"
# Its part on the recorded monitor, which it left when it was minimised (same_as_screen keeps
# to the picture).
same_as_screen "$shots/monitors-movie.png" "$shots/monitors-screen.png" "$across" "two monitors: where the window lay across both"
if lies_at 100 100 "$onLeft"; then
  same_as_screen "$shots/monitors-movie.png" "$shots/monitors-screen.png" "$onLeft" "two monitors: where the minimised window was moved"
else
  echo "two monitors: the window manager did not move the minimised window (it lies at $onLeft)"
fi
end_launch
xrandr --delmonitor LEFT >/dev/null 2>&1; xrandr --delmonitor RIGHT >/dev/null 2>&1

# 3. Not hidden: the main window over another client's window is left out, the other window
# showing in its place.
app_other_client cc7711 Beneath 700x500+0+0
beneath=$APP_OTHER
wait_wm_state "$beneath" Normal "the window beneath"
below=$(move_to "$beneath" 100 100) || exit 1
app_defaults 'hideWhenRecording=false'
app_preset --canvas 1920x1080 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
launch_main
over=$(move_to "$main" 400 300) || exit 1
start_take "not hidden"
screen_shot main "$shots/shown-screen.png"
[ "$(wm_state "$main")" = Normal ] || app_fail "the main window was hidden although hiding is off: $(wm_state "$main")"
stop_take "not hidden"
movie_frame "$shots/shown-movie.png"
# Where the main window lies over the window beneath: that window's colour, not ours, not black.
read -r bx by bw bh <<<"$below"; read -r ox oy ow oh <<<"$over"
x0=$((ox > bx ? ox : bx)); y0=$((oy > by ? oy : by))
x1=$((ox + ow < bx + bw ? ox + ow : bx + bw)); y1=$((oy + oh < by + bh ? oy + oh : by + bh))
[ $((x1 - x0)) -gt 40 ] && [ $((y1 - y0)) -gt 40 ] || app_fail "the main window ($over) does not lie over the window beneath ($below)"
rgb=$(mean_rgb "$shots/shown-movie.png" "$((x0 + 10)) $((y0 + 10)) $((x1 - x0 - 20)) $((y1 - y0 - 20))")
echo "not hidden: the movie under the main window, over the window beneath: $rgb"
read -r r g b <<<"$rgb"
[ $((r > 0xcc ? r - 0xcc : 0xcc - r)) -le 16 ] && [ $((g > 0x77 ? g - 0x77 : 0x77 - g)) -le 16 ] &&
  [ $((b > 0x11 ? b - 0x11 : 0x11 - b)) -le 16 ] ||
  app_fail "not hidden: under the main window the movie shows $rgb, not the window beneath (204 119 17)"
# And the main window itself shows on the screen there (it was left out, not missing).
rgb=$(mean_rgb "$shots/shown-screen.png" "$((x0 + 10)) $((y0 + 10)) $((x1 - x0 - 20)) $((y1 - y0 - 20))")
[ "$rgb" != "204 119 17" ] || app_fail "not hidden: the screen shows the window beneath, not the main window"
end_launch

# 4. Not hidden by the take, but minimised by the person during it: its place is the screen's.
launch_main
mine=$(move_to "$main" 400 300) || exit 1
start_take "minimised by the person"
xdotool windowminimize "$main" 2>/dev/null
wait_wm_state "$main" Iconic "minimised by the person"
screen_shot main "$shots/person-screen.png"
stop_take "minimised by the person"
movie_frame "$shots/person-movie.png"
same_as_screen "$shots/person-movie.png" "$shots/person-screen.png" "$mine" "where the person minimised the main window"
end_launch

# 5. Over the bare desktop: where the control panel lies during a hidden take, and where the
# main window lies when hiding is off (and beside them, where a compositing manager draws
# their shadows), the movie shows the desktop as the screen showed it before the recorder
# started.
exec 9>&-  # the window beneath goes
for _ in $(seq 1 100); do xwininfo -id "$beneath" >/dev/null 2>&1 || break; sleep 0.05; done
screen_shot main "$shots/desktop-screen.png"
app_defaults 'hideWhenRecording=true'
app_preset --canvas 1920x1080 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
launch_main
move_to "$main" 100 500 >/dev/null
start_take "the control panel over the desktop"
wait_wm_state "$main" Iconic "the control panel over the desktop"
UI_MAP_SECONDS=15 ui_map_wait window "title=Dovovo v6 Control Panel"
panel=$(client_rect "$(ui_map_field window id "title=Dovovo v6 Control Panel")")
echo "over the desktop: the control panel at $panel"
# The screen with it, settled (and the take's picture of it with it).
screen_shot main "$shots/panel-screen.png"
stop_take "the control panel over the desktop"
movie_frame "$shots/panel-movie.png"
same_as_screen "$shots/panel-movie.png" "$shots/desktop-screen.png" "$(widened "$panel")" "over the desktop: where the control panel lies"
end_launch
app_defaults 'hideWhenRecording=false'
app_preset --canvas 1920x1080 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
launch_main
mine=$(move_to "$main" 600 400) || exit 1
start_take "the main window over the desktop"
stop_take "the main window over the desktop"
movie_frame "$shots/desktop-movie.png"
same_as_screen "$shots/desktop-movie.png" "$shots/desktop-screen.png" "$(widened "$mine")" "over the desktop: where the main window lies"
end_launch
echo "display-leave-out: ok"
