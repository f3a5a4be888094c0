#!/usr/bin/env bash
# The window manager replaced during a hiding take ("Hide app when recording", the default),
# in the running recorder: a take begun under mutter (the main window minimised and still
# mapped, the control panel up) goes on when openbox replaces mutter; the main window stays
# away for the rest of the take (openbox keeps it minimised), keys typed then edit nothing,
# and the stop brings it back, active and with the keyboard; the movie holds the whole take.
# Screenshots: $QTR_BINARY_DIR/test-shots/wm-replaced-during-take.
set -uo pipefail
QTR_TEST_WM=${QTR_TEST_WM:-mutter}
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
command -v openbox >/dev/null || { echo "SKIP: openbox is not installed"; exit 77; }
[ "$QTR_TEST_WM" = mutter ] || { echo "SKIP: the take begins under mutter, not $QTR_TEST_WM"; exit 77; }
app_ui_env_start wm-replaced-during-take
panel_title="title=Dovovo v6 Control Panel"

active() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# 0x\([0-9a-f]*\).*/\1/p' | { read -r h; [ -n "$h" ] && echo $((16#$h)); }; }
manager() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | sed -n 's/.*= "\(.*\)"/\1/p'
}
wait_for() {  # WHAT COMMAND...: polls the command for up to 10 s
  local what=$1 _; shift
  for _ in $(seq 1 200); do "$@" && return 0; sleep 0.05; done
  app_fail "$what (manager $(manager), main window $(app_window_shown_as "$main"), active window $(active))"
}
shown_as() { [ "$(app_window_shown_as "$1")" = "$2" ]; }
managed_by() { [ "$(manager)" = "$1" ]; }
is_active() { [ "$(active)" = "$1" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
layer_names() { ui_map_lines control "win=$main" "name=Layer Name" | sed -n 's/.*\ttext=\([^\t]*\)\t.*/\1/p'; }

app_preset --canvas 640x360 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
main=$(ui_map_field item win menu=menubar text=View)
UI_MAP_SECONDS=20 ui_map_wait control "win=$main" "name=Layer Name"
names=$(layer_names)
read -r rx ry < <(ui_map_lines control "win=$main" "name=Layer Name" | head -1 |
  sed -n 's/.*\tx=\([0-9-]*\)\ty=\([0-9-]*\)\tw=.*/\1 \2/p')
# The layer's name field has the keyboard, as the take begins.
xdotool mousemove $((rx + 10)) $((ry + 10)) click 1
wait_for "the recorder did not take the keyboard" is_active "$main"

"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
wait_for "under mutter: the main window did not go" shown_as "$main" Iconic
UI_MAP_SECONDS=15 ui_map_wait window "$panel_title"

openbox --replace --sm-disable >"$APP_WORK/openbox.log" 2>&1 &
APP_PIDS+=($!)
wait_for "openbox did not take over" managed_by Openbox
# A moment of the take under the new manager: the recording's clock goes on.
UI_MAP_SECONDS=15 ui_map_wait control name=00:03
[ "$(app_status)" = "status=recording" ] || app_fail "the take did not go on: $(app_status)"
shown_as "$main" Iconic || app_fail "under openbox: the main window came back during the take ($(app_window_shown_as "$main"))"
panel=$(ui_map_field window id "$panel_title")
shown_as "$panel" Normal || app_fail "under openbox: the control panel is $(app_window_shown_as "$panel")"
xdotool type --delay 20 "keys" && xdotool key Delete
import -window root "$shots/replaced.png" 2>/dev/null || app_fail "no screenshot"

"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
wait_for "after the stop: the main window did not come back with the keyboard" is_active "$main"
shown_as "$main" Normal || app_fail "after the stop: the main window is $(app_window_shown_as "$main")"
[ "$(layer_names)" = "$names" ] || app_fail "keys typed during the take edited the layers: $(layer_names | tr '\n' '|')"
import -window root "$shots/after.png" 2>/dev/null || app_fail "no screenshot"
movie=""
for _ in $(seq 1 100); do movie=$(app_movies | head -1); [ -n "$movie" ] && break; sleep 0.1; done
[ -n "$movie" ] || app_fail "no movie"
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$movie")
echo "the movie holds $frames frames"
[ "${frames:-0}" -ge 90 ] || app_fail "the movie holds $frames frames, not the take's three seconds and more at 30 fps"
app_quit >/dev/null
echo "wm-replaced-during-take: ok"
