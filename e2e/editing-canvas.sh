#!/usr/bin/env bash
# The editing canvas of the running recorder (the README's binary, openbox, the test
# environment's display), driven with xdotool at the places its interface map gives. The
# profile: "Three Images" (red, green and blue 640x360 image layers on a 1920x1080 canvas,
# none selected), selected, and "Microphone" (a microphone only). Read back: presets.json,
# Edit's first item, screenshots.
#  - pressing the unselected red layer and moving it: the picture and the #ffcc00 outline
#    follow while presets.json keeps the transform; after the release "Undo Position Layer",
#    offset += (dx*s, -dy*s), s = 1920 / view width; Ctrl+Z twice undoes the move, then the
#    selection;
#  - the selected layer shows outline and handles; its bottom-trailing corner resizes with the
#    aspect kept and the top-leading corner in place ("Undo Resize Layer"); with Alt held the
#    trailing edge's handle shows and resizes the width alone;
#  - right-clicking a layer opens its menu; right-clicking the picture beside the layers
#    offers "Reset All Layer Positions" (every layer at (0, 0), scale 1, "Undo Reset All"); a
#    click there deselects all ("Undo Deselect All");
#  - dovovo6-ctl start: "RECORDING" from the countdown on, no picture; after stop the live
#    face; the microphone preset shows "Audio Only";
#  - relaunched with "showDebugLayer": a red outline and "Size of canvas covering composition:
#    WxH"; with "renderingDisablePreviews": "NOT RENDERING (DEBUG)".
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_fail() { app_fail "$@"; }
app_env_start
# Alt held over a window is the window manager's move: the window manager here binds nothing
# to the mouse, so an Alt press and drag reaches the recorder's edge handles.
# Written where the running openbox reads its settings (the test environment's home for it).
mkdir -p "$QTR_TEST_WM_CONFIG_HOME/openbox"
cat >"$QTR_TEST_WM_CONFIG_HOME/openbox/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
XML
openbox --reconfigure >/dev/null 2>&1 || true
app_defaults 'showCountdownTimer=true' 'countdownTimerDuration=3.0'
app_preset --canvas 1920x1080 --fps 30 --layer mic:test_mic
presets="$APP_DATA/presets.json"
mkdir -p "$APP_WORK/images"
fixture=$(python3 "$QTR_SOURCE_DIR/tools/tests-scripts/data/canvas-fixture.py" "$presets" "$APP_WORK/images") ||
  app_fail "no fixture"
declare -A id
while IFS='=' read -r k v; do [ -n "$v" ] && id[$k]=$v; done <<<"$(tail -n +2 <<<"$fixture")"
export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
shots="$APP_WORK"
keep() { [ -n "${QTR_E2E_KEEP:-}" ] && cp "$shots"/*.png "$QTR_E2E_KEEP/" 2>/dev/null; return 0; }
fail() { keep; echo "--- map:" >&2; cat "$UI_MAP" >&2 2>/dev/null; app_fail "$@"; }

launch() {
  app_launch
  # The main window: the one with the menu bar (its title is empty while the preset controls
  # sit in the toolbar row).
  # The picker shortens a name its toolbar row has no room for ("Three Im…").
  local shown="" _
  for _ in $(seq 1 600); do
    shown=$(ui_map_field control text "name=Selected Preset" 2>/dev/null) || true
    [ -n "$shown" ] && case "Three Images" in "${shown%…}"*) break ;; esac
    shown=""; sleep 0.05
  done
  [ -n "$shown" ] || fail "the preset picker does not show Three Images"
  win=$(ui_map_field item win menu=menubar text=Edit)
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
}
# presets.json, read for the image preset: "FIELD" of layer NAME (offset, scale, selected).
layer_field() {  # NAME FIELD
  python3 - "$presets" "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = next(p for p in d["presets"] if p["name"] == "Three Images")
l = next(l for l in p["layers"] if l["name"] == sys.argv[2])
f = sys.argv[3]
if f == "selected":
    print("true" if p.get("selectedLayerID") == l["uuid"] else "false")
else:
    v = l["transform"]["offsetInPoints" if f == "offset" else "scale"]
    print("%.1f %.1f" % (v[0], v[1]))
PY
}
wait_field() {  # NAME FIELD EXPECTED WHAT  (presets.json is written at most every 2 s)
  local got=""
  for _ in $(seq 1 80); do got=$(layer_field "$1" "$2" 2>/dev/null); [ "$got" = "$3" ] && return 0; sleep 0.1; done
  fail "$4: $1's $2 is \"$got\", expected \"$3\""
}
near() { python3 -c "import sys; a=[float(x) for x in sys.argv[1].split()]; b=[float(x) for x in sys.argv[2].split()]; sys.exit(0 if all(abs(x-y)<=float(sys.argv[3]) for x,y in zip(a,b)) else 1)" "$@"; }
wait_near() {  # NAME FIELD EXPECTED TOLERANCE WHAT
  local got=""
  for _ in $(seq 1 80); do got=$(layer_field "$1" "$2" 2>/dev/null); near "$got" "$3" "$4" && return 0; sleep 0.1; done
  fail "$5: $1's $2 is \"$got\", expected about \"$3\""
}
# The place of a control: "x y w h".
place() { ui_map_lines control "win=$win" "name=$1" | head -1 | python3 -c '
import sys
f = dict(p.split("=", 1) for p in sys.stdin.readline().rstrip("\n").split("\t")[1:])
print(f["x"], f["y"], f["w"], f["h"])'; }
edit_first() {
  ui_map_click item menu=menubar "win=$win" text=Edit
  ui_map_wait item menu=Edit
  local first; first=$(ui_map_lines item menu=Edit | sed -n '1s/.*\ttext=\([^\t]*\).*/\1/p')
  xdotool key --clearmodifiers Escape
  ui_map_wait_gone item menu=Edit
  echo "$first"
}
expect_edit() { local got; got=$(edit_first); [ "$got" = "$1" ] || fail "$2: Edit's first item reads \"$got\""; }
# Pixels of one colour inside a crop of the screen: COLOUR [WxH+X+Y].
count() {
  import -window root "$shots/screen.png" 2>/dev/null
  local png="$shots/screen.png"
  [ -n "${2:-}" ] && { convert "$png" -crop "$2" +repage "$shots/crop.png"; png="$shots/crop.png"; }
  convert "$png" -alpha off -fuzz 8% -fill black +opaque "$1" -fill white -opaque "$1" -format "%[fx:int(mean*w*h+0.5)]" info:
}
drag() {  # X Y DX DY [BUTTON-HELD-HOOK]
  xdotool mousemove --sync "$1" "$2" mousedown 1
  local i
  for i in 1 2 3 4 5; do xdotool mousemove --sync $(($1 + $3 * i / 5)) $(($2 + $4 * i / 5)); sleep 0.05; done
}

launch
ui_map_wait control "win=$win" name=Red
ui_map_wait control "win=$win" "name=Editing canvas"
read -r cx cy cw ch <<<"$(place "Editing canvas")"
echo "canvas: $cx $cy $cw $ch"
[ "$cw" -gt 100 ] || fail "the canvas is $cw points wide"
sleep 1
[ "$(count '#ffcc00')" -lt 50 ] || fail "an outline shows with no layer selected"
import -window root "$shots/start.png"

# ---- Drag the unselected red layer.
read -r rx ry rw rh <<<"$(place Red)"
dx=60 dy=40
px=$((rx + rw / 2)); py=$((ry + rh / 2))
drag "$px" "$py" "$dx" "$dy"
sleep 0.5
import -window root "$shots/dragging.png"
outline=$(count '#ffcc00')
moved=$(count '#ff0000' "$((rw / 2))x$((rh / 2))+$((rx + rw / 2 + dx))+$((ry + rh / 2 + dy))")
echo "while dragging: outline=$outline red-in-new-place=$moved"
[ "$outline" -gt 200 ] || fail "no outline follows the drag ($outline pixels of #ffcc00)"
[ "$moved" -gt $((rw * rh / 4 * 8 / 10)) ] || fail "the picture does not follow the drag ($moved red pixels)"
[ "$(layer_field Red offset)" = "-560.0 300.0" ] || fail "presets.json changed during the drag: $(layer_field Red offset)"
xdotool mouseup 1
s=$(python3 -c "print(1920 / $cw)")
expected=$(python3 -c "print('%.1f %.1f' % (-560 + $dx * $s, 300 - $dy * $s))")
wait_near Red offset "$expected" 2 "after the release"
wait_field Red selected true "after the release"
expect_edit "Undo Position Layer" "after the drag"
xdotool key --clearmodifiers ctrl+z
wait_field Red offset "-560.0 300.0" "the first Ctrl+Z"
wait_field Red selected true "the first Ctrl+Z"
xdotool key --clearmodifiers ctrl+z
wait_field Red selected false "the second Ctrl+Z"
echo "drag: ok (s=$s)"

# ---- Select the green layer: outline and handles; resize by its bottom-trailing corner.
read -r gx gy gw gh <<<"$(place Green)"
xdotool mousemove --sync $((gx + gw / 2)) $((gy + gh / 2)) click 1
wait_field Green selected true "a click on Green"
ui_map_wait control "win=$win" "name=bottom-trailing corner"
ui_map_wait_gone control "win=$win" "name=middle of the trailing edge"
sleep 0.5
import -window root "$shots/selected.png"
[ "$(count '#ffcc00')" -gt 200 ] || fail "the selected layer shows no outline"
read -r hx hy hw hh <<<"$(place "bottom-trailing corner")"
drag $((hx + hw / 2)) $((hy + hh / 2)) 80 10
xdotool mouseup 1
wait_field Green selected true "the resize"
for _ in $(seq 1 80); do sc=$(layer_field Green scale); [ "$sc" != "1.0 1.0" ] && break; sleep 0.1; done
read -r sxx syy <<<"$sc"
echo "resized: scale $sc"
near "$sxx" "$syy" 0.001 || fail "the corner did not keep the aspect ratio: $sc"
near "$sxx" "$(python3 -c "print(1 + 80 / $gw)")" 0.03 || fail "the corner resized by $sxx, expected about $(python3 -c "print(1 + 80 / $gw)")"
sleep 1
read -r gx2 gy2 gw2 gh2 <<<"$(place Green)"
near "$gx2 $gy2" "$gx $gy" 2 || fail "the top-leading corner moved: $gx,$gy -> $gx2,$gy2"
expect_edit "Undo Resize Layer" "after the resize"
# Alt shows the edge handles; the trailing edge resizes the width alone.
xdotool keydown alt
ui_map_wait control "win=$win" "name=middle of the trailing edge"
read -r ex ey ew eh <<<"$(place "middle of the trailing edge")"
before=$(layer_field Green scale)
drag $((ex + ew / 2)) $((ey + eh / 2)) 60 0
xdotool mouseup 1
xdotool keyup alt
for _ in $(seq 1 80); do sc=$(layer_field Green scale); [ "$sc" != "$before" ] && break; sleep 0.1; done
read -r sx2 sy2 <<<"$sc"
echo "free resize: $before -> $sc"
near "$sy2" "$(cut -d' ' -f2 <<<"$before")" 0.001 || fail "the edge changed the height: $before -> $sc"
python3 -c "import sys; sys.exit(0 if $sx2 > $(cut -d' ' -f1 <<<"$before") + 0.05 else 1)" || fail "the edge did not widen: $before -> $sc"
echo "resize: ok"

# ---- Menus.
read -r bx by bw bh <<<"$(place Blue)"
xdotool mousemove --sync $((bx + bw / 2)) $((by + bh / 2)) click 3
ui_map_wait item "text=Position..."
ui_map_wait item "text=Size..."
ui_map_wait item "text=Fit to Canvas"
ui_map_wait item "text=Reset All"
ui_map_wait item "text=Move To Front"
import -window root "$shots/layer-menu.png"
xdotool key --clearmodifiers Escape
ui_map_wait_gone item "text=Position..."
# Beside the layers: the bottom-left of the canvas holds none.
xdotool mousemove --sync $((cx + 30)) $((cy + ch - 30)) click 3
ui_map_click item "text=Reset All Layer Positions"
for name in Red Green Blue; do
  wait_field "$name" offset "0.0 0.0" "Reset All Layer Positions"
  wait_field "$name" scale "1.0 1.0" "Reset All Layer Positions"
done
expect_edit "Undo Reset All" "after Reset All Layer Positions"
xdotool mousemove --sync $((cx + 30)) $((cy + ch - 30)) click 1
wait_field Green selected false "a click beside the layers"
expect_edit "Undo Deselect All" "after a click beside the layers"
echo "menus: ok"

# ---- Faces.
"$APP_CTL" start >/dev/null || fail "dovovo6-ctl start"
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" name=RECORDING
sleep 0.3
import -window root "$shots/recording.png"
[ "$(count '#00ff00')" -lt 500 ] || fail "the picture shows while recording"
app_wait_status recording 20
ui_map_wait control "win=$win" name=RECORDING
"$APP_CTL" stop >/dev/null || fail "dovovo6-ctl stop"
ui_map_wait_gone control "win=$win" name=RECORDING
ui_map_wait control "win=$win" name=Red
echo "recording face: ok"
ui_map_click control "win=$win" "name=Selected Preset"
ui_map_click item text=Microphone
ui_map_wait control "name=Audio Only"
import -window root "$shots/audio-only.png"
echo "audio only: ok"
ui_map_click control "name=Selected Preset"
ui_map_click item "text=Three Images"
ui_map_wait control "win=$win" name=Red
app_quit >/dev/null

# ---- The debug settings, each at a launch of its own.
setting() {  # KEY JSON
  python3 - "$XDG_CONFIG_HOME/Dovovo6/defaults.json" "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); d[sys.argv[2]] = json.loads(sys.argv[3]); json.dump(d, open(sys.argv[1], "w"))
PY
}
setting showDebugLayer true
launch
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Editing canvas"
read -r cx cy cw ch <<<"$(place "Editing canvas")"
ui_map_wait control "win=$win" "name=Size of canvas covering composition: ${cw}x${ch}"
sleep 0.5
import -window root "$shots/debug.png"
edge=$(count '#ff0000' "${cw}x3+${cx}+$((cy + ch - 3))")
[ "$edge" -gt $((cw / 2)) ] || fail "no red outline along the canvas's bottom edge ($edge pixels)"
app_quit >/dev/null
setting showDebugLayer false
setting renderingDisablePreviews true
launch
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=NOT RENDERING (DEBUG)"
import -window root "$shots/not-rendering.png"
app_quit >/dev/null
keep
echo "editing canvas e2e: ok"
