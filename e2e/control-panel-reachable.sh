#!/usr/bin/env bash
# The control panel is always reachable in the running recorder (no tray host runs here):
#  - its position saved on a bigger screen (far off this 1920x1080 one) is pulled onto the
#    screen;
#  - a recording in the simple mode with "Hide app when recording" on hides the main window
#    and shows the panel, whose Stop is on the screen and stops the take (a movie is left);
#    the panel goes again after the recording;
#  - a settings file whose panel position is 1e308, negative or not a number shows the panel
#    on the screen.
# The screen during the recording is photographed into $QTR_BINARY_DIR/test-shots/control-panel.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start control-panel
panel_title="title=Dovovo v6 Control Panel"

# Fails unless the panel's frame (its window as the X server has it, with the window
# manager's borders and title bar) comes to lie whole on the 1920x1080 screen within 10 s (a
# panel placed beside the main window, or pulled in, moves once the window manager has framed
# it). xdotool's geometry of a framed window is off by the frame, so xwininfo is asked.
panel_on_screen() {  # WHAT
  local id x y w h l r t b _
  id=$(ui_map_field window id "$panel_title") || app_fail "$1: the panel is not in the map"
  for _ in $(seq 1 100); do
    read -r x y w h < <(xwininfo -id "$id" 2>/dev/null | awk -F: '
      /Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} /Width/ {w=$2} /Height/ {h=$2}
      END {print x+0, y+0, w+0, h+0}')
    read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',' ; echo)
    l=${l:-0} r=${r:-0} t=${t:-0} b=${b:-0}
    [ "$w" -gt 0 ] && [ "$h" -gt 0 ] && [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] &&
      [ $((x + w + r)) -le 1920 ] && [ $((y + h + b)) -le 1080 ] && return 0
    sleep 0.1
  done
  app_fail "$1: the panel is at ${w}x${h}+${x}+${y} with a frame of $l $r $t $b"
}

# 1. Saved at 5000,4000 on a bigger screen; hidden while recording; no panel before.
app_defaults hideWhenRecording=true controlPanelIsShowing=false 'NSWindow Frame ControlPanel="5000 4000 420 320"'
app_preset --canvas 640x360 --fps 30 --layer display:main
app_simple_preset
app_launch
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
! ui_map_lines window "$panel_title" >/dev/null || app_fail "the panel shows before the recording"
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
UI_MAP_SECONDS=15 ui_map_wait control "name=Stop" enabled=true
panel_on_screen "while recording"
panel=$(ui_map_field window id "$panel_title")
ui_map_wait control "win=$panel" name=Stop enabled=true
import -window root "$shots/recording.png" 2>/dev/null || app_fail "no screenshot"
ui_map_click control "win=$panel" name=Stop enabled=true
app_wait_status notRecording 30
for _ in $(seq 1 100); do [ -n "$(app_movies)" ] && break; sleep 0.1; done
movie=$(app_movies | head -1)
[ -n "$movie" ] || app_fail "the panel's Stop left no movie"
ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$movie" | grep -qx 640 ||
  app_fail "the movie has no 640-wide picture"
UI_MAP_SECONDS=10 ui_map_wait_gone window "$panel_title"
app_quit >/dev/null

# 2. Positions no screen can have: the panel shows on the screen.
for position in '"1e308 1e308 420 320"' '"-1e308 -20000 420 320"' '"nan nan 420 320"' '1e308' '"-900 -700 420 320"'; do
  python3 - "$XDG_CONFIG_HOME/Dovovo6/defaults.json" "$position" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["controlPanelIsShowing"] = True
d["NSWindow Frame ControlPanel"] = json.loads(sys.argv[2])
json.dump(d, open(sys.argv[1], "w"), indent=1)
PY
  app_launch
  UI_MAP_SECONDS=30 ui_map_wait window "$panel_title"
  panel_on_screen "saved at $position"
  app_quit >/dev/null
done
echo "control-panel-reachable: ok"
