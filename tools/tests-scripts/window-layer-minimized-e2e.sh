#!/usr/bin/env bash
# A window layer whose window is minimised (iconified by openbox: unmapped, WM_STATE Iconic),
# in the running recorder on a private display, read through its interface map
# (DOVOVO6_UI_MAP). The profile: the main-window test's preset with one more layer on a Tk
# window of a solid colour. While the window is minimised the layer keeps the window's last
# picture and stays connected: its row shows no "Device disconnected" and the canvas no
# "Please select a window to capture". The window's colour is changed while it is minimised
# (an unmapped window draws nothing); once it is restored, the canvas shows the new colour:
# the layer follows the window again. Screenshots are not blank.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_on_exit() { "$ctl" stop >/dev/null 2>&1; }
ui_app_session
ui_app_fixture main-window >/dev/null
bin="$QTR_BINARY_DIR/tools"
ui_session_wait_manager

# ---- The window: a Tk toplevel that runs the commands written into its input.
first=ff8800 second=8833ff
wtitle="Minimised Colour $$"
mkfifo "$work/tk-in"
wish <"$work/tk-in" >"$work/tk.log" 2>&1 &
ui_track $!
exec 7>"$work/tk-in"
tk() { echo "$1; update" >&7; }
tk "wm title . {$wtitle}; wm geometry . 240x180+1100+40; . configure -background #$first"
wid=""
for _ in $(seq 1 200); do
  for w in $(xdotool search --name "^$wtitle\$" 2>/dev/null); do
    xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state: Normal' && wid=$w
  done
  [ -n "$wid" ] && break
  sleep 0.05
done
[ -n "$wid" ] || fail "the Tk window did not come up: $(cat "$work/tk.log")"

"$bin/add-layer" --presets "$presets" --preset "Three Colours" --add "window:$wid" --timeout 10 \
  --out "$presets" >"$work/add.txt" 2>&1 || fail "add-layer: $(cat "$work/add.txt")"
layer=$(sed -n 's/^layer=[^ ]* name=//p' "$work/add.txt")
[ -n "$layer" ] || fail "add-layer named no layer: $(cat "$work/add.txt")"

ui_app_start
title="Dovovo — Three Colours"
ui_app_wait window "title=$title"
win=$(ui_map_field window id "title=$title")
xdotool windowsize --sync "$win" 1000 760 >/dev/null 2>&1 || true
xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true

# Pixels of the canvas within 15% of COLOUR.
count() {
  convert "$1" -crop "$CANVAS" +repage -alpha off -fuzz 15% -fill black +opaque "#$2" -fill white -opaque "#$2" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}
shot() {  # NAME: the main window's screenshot, not blank
  for _ in $(seq 1 20); do import -window "$win" "$work/$1.png" 2>/dev/null && break; sleep 0.1; done
  [ -s "$work/$1.png" ] || fail "no screenshot of the main window"
  [ "$(convert "$work/$1.png" -colors 16 -unique-colors -format "%w" info:)" -gt 2 ] || fail "the screenshot $1 is blank"
}
# Whether the layer's row carries the disconnected mark: "yes" or "no".
marked() {
  python3 - "$UI_MAP" "$win" "$layer" <<'PY'
import sys
lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8")]
def f(parts): return dict(p.split("=", 1) for p in parts[1:] if "=" in p)
controls = [f(l) for l in lines if l[0] == "control" and f(l).get("win") == sys.argv[2]]
rows = [c["y"] for c in controls if c.get("name") == "Layer Name" and c.get("text") == sys.argv[3]]
marks = {c["y"] for c in controls if c.get("name") == "Device disconnected"}
print("yes" if any(y in marks for y in rows) else "no" if rows else "unlisted")
PY
}
notes() { ui_map_lines control "win=$win" "text=Please select a window to capture" 2>/dev/null | grep -c . || true; }
# Waits (20 s) until the canvas shows COLOUR (the layer is tens of thousands of pixels) and
# not OTHER (a few hundred pixels of edges aside).
canvas_shows() {  # NAME COLOUR OTHER
  local n m
  for _ in $(seq 1 100); do
    shot "$1"
    n=$(count "$work/$1.png" "$2"); m=$(count "$work/$1.png" "$3")
    [ "$n" -gt 5000 ] && [ "$m" -lt 300 ] && { echo "$1: #$2=$n #$3=$m"; return 0; }
    sleep 0.2
  done
  fail "$1: the canvas shows #$2 in $n pixels and #$3 in $m"
}
ui_map_wait control "win=$win" "name=Editing canvas"
CANVAS=$(ui_map_lines control "win=$win" "name=Editing canvas" | head -1 | python3 -c '
import sys
f = dict(p.split("=", 1) for p in sys.stdin.read().rstrip("\n").split("\t")[1:] if "=" in p)
print("%sx%s+%s+%s" % (f["w"], f["h"], f["x"], f["y"]))')

canvas_shows open "$first" "$second"
ui_map_wait control "win=$win" "name=Layer Name" "text=$layer"
[ "$(marked)" = no ] || fail "the layer of the open window is marked: $(marked)"

# ---- Minimised: unmapped by the manager, its state Iconic; the new colour is not drawn.
xdotool windowminimize --sync "$wid"
for _ in $(seq 1 100); do xprop -id "$wid" WM_STATE | grep -q 'window state: Iconic' && break; sleep 0.05; done
xprop -id "$wid" WM_STATE | grep -q 'window state: Iconic' || fail "the window was not minimised: $(xprop -id "$wid" WM_STATE)"
ui_window_shown "$wid" && fail "the minimised window is still viewable"
tk ". configure -background #$second"
# The last picture stays, the layer connected, over a dozen screenshots (some seconds).
for i in $(seq 1 12); do
  shot minimized
  n=$(count "$work/minimized.png" "$first")
  [ "$n" -gt 5000 ] || fail "the minimised window's last picture left the canvas (#$first in $n pixels, shot $i)"
  [ "$(marked)" = no ] || fail "the minimised window's layer is marked disconnected (shot $i)"
  [ "$(notes)" = 0 ] || fail "the canvas asks for a window while the layer's window is minimised (shot $i)"
done
echo "minimised: the last picture stays (#$first=$n), the layer connected"

# ---- Restored: mapped again and drawn in the new colour, which the canvas follows.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowmap --sync "$wid"
for _ in $(seq 1 100); do xprop -id "$wid" WM_STATE | grep -q 'window state: Normal' && break; sleep 0.05; done
canvas_shows restored "$second" "$first"
[ "$(marked)" = no ] || fail "the restored window's layer is marked: $(marked)"
echo "restored: the canvas follows the window again"
exec 7>&-
keep
echo "window-layer-minimized passed"
