#!/usr/bin/env bash
# A window layer's picker opens beside the main window the first time ("Choose..." in the
# layer's properties), not over it at the screen's top-left corner: on the 1920x1080 screen,
# where no side of the main window has room for the picker, it lies against the screen's
# edge on the roomier side, level with the main window's top, and covers no more of it
# than it must; always on the screen. Closed and opened again, it comes back where it was.
# Screenshots: $QTR_BINARY_DIR/test-shots/window-picker-beside.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start window-picker-beside
xmessage -geometry 300x120+40+40 -title "Picked Window" "a window to record" >/dev/null 2>&1 &
APP_PIDS+=($!)
target=""
for _ in $(seq 1 100); do
  target=$(xdotool search --name "^Picked Window$" 2>/dev/null | head -1)
  [ -n "$target" ] && break
  sleep 0.05
done
[ -n "$target" ] || app_fail "no window to record"
app_preset --canvas 1280x720 --fps 30 --layer "window:$target"
app_launch
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
win=$(ui_map_field item win menu=menubar text=View)
ui_fail() { import -window root "$shots/failed.png" 2>/dev/null; app_fail "$@"; }

open_picker() {  # SHOT
  ui_map_click control "win=$win" "name=Layer Name"
  ui_map_click control "win=$win" "name=Choose..."
  UI_MAP_SECONDS=20 ui_map_wait window "title=Pick Window to Capture"
  ui_map_settled window "title=Pick Window to Capture"
  import -window root "$shots/$1.png"
}
frame() { ui_map_lines window "$1" | head -1; }

open_picker 1-first-opening
python3 - "$(frame "id=$win")" "$(frame "title=Pick Window to Capture")" <<'PY' || ui_fail "the picker is not beside the main window"
import sys
def rect(line):
    f = dict(p.split("=", 1) for p in line.split("\t")[1:])
    return [int(f[k]) for k in ("x", "y", "w", "h")]
main, picker = rect(sys.argv[1]), rect(sys.argv[2])
screen = [0, 0, 1920, 1080]
print("main", main, "picker", picker)
mx, my, mw, mh = main
px, py, pw, ph = picker
assert px >= 0 and py >= 0 and px + pw <= 1920 and py + ph <= 1080, "off the screen"
# The least it can cover of the main window across: none where a side has the room.
room = max(mx, 1920 - (mx + mw))
least = max(0, pw - room)
overlap = max(0, min(mx + mw, px + pw) - max(mx, px))
# The window manager's frame around each: a few pixels either way.
assert overlap <= least + 12, f"covers {overlap} px of the main window across, {least} would do"
# Beside it: level with its top (a window manager's own placement put it anywhere free).
assert abs(py - my) <= 30, f"its top at {py}, the main window's at {my}"
assert (px, py) != (0, 0) or least == 0 and room == mx, "at the screen's top-left corner"
PY
# Closed and opened again: where it was.
before=$(frame "title=Pick Window to Capture" | grep -o 'x=[0-9]*	y=[0-9]*')
pid=$(ui_map_field window id "title=Pick Window to Capture")
xdotool windowactivate --sync "$pid" >/dev/null 2>&1 || xdotool windowfocus --sync "$pid"
xdotool key --clearmodifiers Escape
ui_map_wait_gone window "title=Pick Window to Capture"
open_picker 2-second-opening
after=$(frame "title=Pick Window to Capture" | grep -o 'x=[0-9]*	y=[0-9]*')
[ "$before" = "$after" ] || ui_fail "opened again at $after, not where it was ($before)"
echo "the picker opens beside the main window"
