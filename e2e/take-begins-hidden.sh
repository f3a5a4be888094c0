#!/usr/bin/env bash
# A take begins once the recorder's windows are gone ("Hide app when recording", the
# default), in the running recorder on the test's window manager (QTR_TEST_WM): the main
# window lies over another client of one colour that fills the screen; a recording of the
# display started over the bus has, in its very first picture, that colour wherever the
# main window was: nothing of the window, not its minimise animation (a compositing
# manager's, 0.2-0.3 s), not the picture of it before the walk hid it (the control panel,
# which stays, aside).
# The first picture: $QTR_BINARY_DIR/test-shots/take-begins-hidden.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start take-begins-hidden

# The other client first, so that the recorder's window comes above it.
mkfifo "$APP_WORK/hold-back"
"$QTR_BINARY_DIR/tools/x11-test-window" --color 336699 --title "Backdrop" --geometry 1920x1080+0+0 \
  <"$APP_WORK/hold-back" >"$APP_WORK/back.txt" 2>&1 &
APP_PIDS+=($!)
exec 8>"$APP_WORK/hold-back"
for _ in $(seq 1 100); do [ -s "$APP_WORK/back.txt" ] && break; sleep 0.05; done
[ -s "$APP_WORK/back.txt" ] || app_fail "no backdrop client"

app_preset --canvas 640x360 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
main=$(ui_map_field item win menu=menubar text=View)
UI_MAP_SECONDS=20 ui_map_wait control "win=$main" name=Record
# The main window's frame on the screen, in the canvas's pixels (a third of the screen's),
# four pixels in from each edge (the scaling blends the edges with what lies beside them).
read -r x y w h < <(xwininfo -id "$main" | awk -F: '
  /Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} /Width/ {w=$2} /Height/ {h=$2}
  END {print x+0, y+0, w+0, h+0}')
[ "$w" -ge 300 ] && [ "$h" -ge 200 ] || app_fail "the main window is ${w}x${h}"
sleep 0.3  # the window manager's first drawing of the window, for the screenshot only
import -window root "$shots/before.png" 2>/dev/null || app_fail "no screenshot"

"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
app_expect_log "Saved first frame to the output file" "the first picture written" 30
# The control panel, ours and on the screen, is left out of the picture: what shows in its
# place is not the walk's. It shows as the take starts, beside the main window (a manager
# that places it itself, as a tiling one may, can first show it at the screen's top left
# corner). Where it lies over the main window's place, at either place, the largest part of
# that place left, right, above or below it is judged.
UI_MAP_SECONDS=15 ui_map_wait window "title=Dovovo v6 Control Panel"
panel=$(ui_map_field window id "title=Dovovo v6 Control Panel")
read -r px py pw ph < <(xwininfo -id "$panel" | awk -F: '
  /Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} /Width/ {w=$2} /Height/ {h=$2}
  END {print x+0, y+0, w+0, h+0}')
read -r fl fr ft fb < <(xprop -id "$panel" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ','; echo)
px=$((px - ${fl:-0})) py=$((py - ${ft:-0})) pw=$((pw + ${fl:-0} + ${fr:-0})) ph=$((ph + ${ft:-0} + ${fb:-0}))
# Cuts the rectangle x y w h down to its largest part clear of the one given.
clear_of() {  # X Y W H
  local ox=$1 oy=$2 ow=$3 oh=$4
  [ $ox -lt $((x + w)) ] && [ $((ox + ow)) -gt $x ] && [ $oy -lt $((y + h)) ] && [ $((oy + oh)) -gt $y ] || return 0
  read -r x y w h < <(printf '%s\n' \
    "$x $y $((ox - x)) $h" "$((ox + ow)) $y $((x + w - ox - ow)) $h" \
    "$x $y $w $((oy - y))" "$x $((oy + oh)) $w $((y + h - oy - oh))" |
    awk '$3 > 0 && $4 > 0 { a = $3 * $4; if (a > best) { best = a; r = $0 } } END { print r }')
}
clear_of $px $py $pw $ph
clear_of 0 0 $pw $ph
cx=$((x / 3 + 4)) cy=$((y / 3 + 4)) cw=$((w / 3 - 8)) ch=$((h / 3 - 8))
[ "$cw" -ge 50 ] && [ "$ch" -ge 50 ] || app_fail "the control panel leaves too little of the main window's place to judge (${cw}x${ch})"
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
for _ in $(seq 1 100); do [ -n "$(app_movies)" ] && break; sleep 0.1; done
movie=$(app_movies | head -1)
[ -n "$movie" ] || app_fail "no movie"
ffmpeg -v error -i "$movie" -frames:v 1 -y "$shots/first.png" || app_fail "the movie's first picture does not decode"
# Mean of each channel and the spread, 0-255, over the main window's place.
read -r r g b sd < <(convert "$shots/first.png" -crop "${cw}x${ch}+${cx}+${cy}" +repage -format \
  "%[fx:round(mean.r*255)] %[fx:round(mean.g*255)] %[fx:round(mean.b*255)] %[fx:round(standard_deviation*255)]" info:)
echo "the first picture where the main window was (${cw}x${ch}+${cx}+${cy}): mean $r $g $b, spread $sd"
near() { [ $(($1 - $2)) -le 12 ] && [ $(($2 - $1)) -le 12 ]; }
near "$r" 51 && near "$g" 102 && near "$b" 153 && [ "$sd" -le 12 ] ||
  app_fail "the take's first picture shows something of the main window where it was (mean $r $g $b, spread $sd; the backdrop is 51 102 153)"
app_quit >/dev/null
echo "take-begins-hidden: ok"
