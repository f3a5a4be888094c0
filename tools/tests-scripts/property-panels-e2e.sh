#!/usr/bin/env bash
# The layer inspector of the recorder as a user drives it: the README's binary on a private
# display with openbox, the interface map (DOVOVO6_UI_MAP) and xdotool. The profile: one
# advanced preset "Panels" of a two-colour card (red left, blue right) selected in front of a
# green backdrop, behind them a display capture, a capture of a 400x300 test window and a
# microphone on a paced null sink of this test's own.
#  - the card's panels: "Image Name:" with card.png, "Opacity", the two flips, "Border Width"
#    with "Border Color", "Corner Radius" and the shadow group;
#  - "Flip Horizontal" stores "true" and swaps the card's halves in the preview; Edit offers
#    "Undo Flip Horizontal", one Ctrl+Z restores "false";
#  - an opacity drag is one step "Change Opacity" storing about half, and the preview mixes
#    card and backdrop; one Ctrl+Z restores "1.0";
#  - a corner radius drag ("Change Corner Radius") bares the backdrop at the card's corner; a
#    full shadow at about 90 degrees ("Change Shadow Angle") darkens a strip right of the card
#    and not left of it;
#  - the shadow colour through its colour dialog (xdotool types into its HTML field) is stored
#    and tints the shadow, the Undo item still naming the angle; the border colour the same
#    way is one step "Change Border Color" and the preview draws the border in it;
#  - "Change Image" through the file panel stores the new file as "Undo Change Image" and the
#    card shows the new picture;
#  - the microphone's panel: its meter reads the floor, rises above -30 dBFS with a -6 dBFS
#    tone played into the null sink and falls again when it stops;
#  - the window capture's "Sizing Tools" (the layer stored at 1280x800): the viewfinder
#    button's prompt offers the window's 400x300 and
#    Update sets the canvas to it as "Undo Set Canvas 1:1"; one Ctrl+Z gives the old canvas;
#  - with "Show properties as an outline" on (Settings ▸ Interface), the card's row expanded
#    holds the card's own panels;
#  - the display capture's panel: the display menu and the capture switches; "Show Mouse
#    Cursor" stores "true" as "Undo Show Mouse Cursor", "Match Window Titles Partially" is
#    absent for a display;
#  - Settings ▸ "Shortcuts": six recorders; while shown Ctrl+Shift+1 starts nothing; Ctrl+Shift+9
#    recorded for "Stop Recording" is stored, one that another client holds is named; after the
#    tab closes Ctrl+Shift+1 starts a recording and Ctrl+Shift+9 stops it: ffprobe reads a
#    video stream of at least a second in the movie;
#  - screenshots are not blank and no control lies outside the window.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
mkdir -p "$HOME/Movies"
# A paced microphone of this test's own: a null sink (its clock keeps the time) whose monitor
# a source of the device list hears.
tag="pp$$"
modules+=("$(pactl load-module module-null-sink sink_name=${tag}_sink rate=48000 channels=1 \
  sink_properties=device.description=PanelsMicSink)") || fail "no null sink for the microphone"
modules+=("$(pactl load-module module-remap-source master=${tag}_sink.monitor source_name=${tag}_mic \
  source_properties=device.description=PanelsMic)") || fail "no microphone source"
# A window to capture, 400x300.
mkfifo "$work/hold-window"
"$QTR_BINARY_DIR/tools/x11-test-window" --color 3080d0 --title "Sizing Target" --class SizingTarget \
  --geometry 400x300+40+40 < "$work/hold-window" > "$work/wid" & ui_track $!
exec 4> "$work/hold-window"
for _ in $(seq 1 100); do [ -s "$work/wid" ] && break; sleep 0.05; done
wid=$(head -1 "$work/wid")
[ -n "$wid" ] || fail "no test window"
"$QTR_BINARY_DIR/tools/preset-file" --canvas 1280x720 --layer "window:$wid" --layer "mic:${tag}_mic" \
  --out "$work/extra.json" >/dev/null || fail "preset-file could not write the window and microphone layers"
# The window layer is stored as measured at 1280x800, as a preset saved while its window had
# another size: the recorder measures the window again once it finds it.
python3 "$QTR_SOURCE_DIR/tools/tests-scripts/data/property-panels-fixture.py" "$QTR_SOURCE_DIR" "$XDG_DATA_HOME" \
  "$XDG_CONFIG_HOME" "$work/images" "$work/extra.json" 1280x800 >/dev/null
ui_app_on_exit() { exec 4>&- 2>/dev/null || true; }

# Another client holds Ctrl+Shift+7 before the recorder starts.
"$QTR_BINARY_DIR/tools/hotkey-hold" 7 ctrl shift >"$work/hold.log" 2>&1 & ui_track $!
ui_wait_line "$work/hold.log" "^held Ctrl\+Shift\+7" 10

ui_app_start
ui_app_wait control "text=Properties: Card"
win=$(ui_map_lines window | head -1 | tr '\t' '\n' | sed -n 's/^id=//p')
xdotool windowsize --sync "$win" 1240 780 >/dev/null 2>&1 || true
sleep 1

# A parameter of a layer (by name) of the selected preset, as presets.json holds it.
param() {  # LAYER KEY
  python3 - "$presets" "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
l = [l for l in p["layers"] if l["name"] == sys.argv[2]][0]
print(l["specification"]["parameters"].get(sys.argv[3], "<none>"))
PY
}
wait_param() {  # LAYER KEY EXPECTED WHAT
  local got=""
  for _ in $(seq 1 100); do got=$(param "$1" "$2" 2>/dev/null) || true; [ "$got" = "$3" ] && { echo "$4: $got"; return 0; }; sleep 0.1; done
  fail "$4: $1's $2 is \"$got\" in presets.json, expected \"$3\""
}
# The Edit menu's first item (the Undo item) as it reads now.
undo_item() {
  ui_map_click item menu=menubar text=Edit
  ui_map_wait item menu=Edit
  local t; t=$(ui_map_lines item menu=Edit | sed -n 1p | tr '\t' '\n' | sed -n 's/^text=//p')
  xdotool key --clearmodifiers Escape
  ui_map_wait_gone window title=Edit
  echo "$t"
}
expect_undo() { local t; t=$(undo_item); [ "$t" = "$1" ] || fail "the Edit menu offers \"$t\", expected \"$1\""; echo "Edit menu: $t"; }
undo() { xdotool windowactivate --sync "$win" 2>/dev/null || true; xdotool key --clearmodifiers ctrl+z; }
shot() {  # NAME: the window's screenshot, not blank
  ui_screenshot "$win" "$work/$1.png"
  local colours; colours=$(convert "$work/$1.png" -colors 16 -unique-colors -format "%w" info:)
  [ "$colours" -gt 2 ] || fail "the screenshot $1 is blank"
}
# Takes the screenshot NAME again (up to 10 s) until the shell test CHECK passes on it: the
# preview shows a stored change at its next frame. The checks after it read the last one.
shot_when() {  # NAME CHECK
  local _
  for _ in $(seq 1 50); do
    shot "$1"
    eval "$2" && return 0
    sleep 0.2
  done
}
# The mean x of the pixels of COLOUR in a screenshot (-1 when there are none), and their count.
colour_x() {
  python3 - "$1" "$2" <<'PY'
import subprocess, sys
w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", sys.argv[1]]).split())
raw = subprocess.check_output(["convert", sys.argv[1], "-depth", "8", "rgb:-"])
want = tuple(int(sys.argv[2][i:i + 2], 16) for i in (1, 3, 5))
xs = [i % w for i in range(w * h) if all(abs(raw[3 * i + k] - want[k]) < 24 for k in range(3))]
print(sum(xs) // len(xs) if xs else -1, len(xs))
PY
}
# No control of the window lies outside it.
inside() {
  python3 - "$UI_MAP" "$win" <<'PY' || fail "controls outside the window: see the map"
import sys
lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8")]
f = lambda p: dict(x.split("=", 1) for x in p[1:] if "=" in x)
wins = [f(l) for l in lines if l[0] == "window" and f(l).get("id") == sys.argv[2]]
w = wins[0]
wx, wy, ww, wh = (int(w[k]) for k in ("x", "y", "w", "h"))
bad = []
for l in lines:
    if l[0] != "control": continue
    c = f(l)
    if c.get("win") != sys.argv[2]: continue
    x, y, cw, ch = (int(c[k]) for k in ("x", "y", "w", "h"))
    if cw and ch and (x < wx - 1 or y < wy - 1 or x + cw > wx + ww + 1 or y + ch > wy + wh + 1):
        bad.append(c.get("name", "?"))
if bad: print("outside:", bad); sys.exit(1)
PY
}

# The card's panels.
ui_map_wait control "text=Properties: Card"
ui_map_wait control "text=card.png"
for name in Opacity "Flip Horizontal" "Flip Vertical" "Border Width" "Border Color" "Corner Radius" \
            "Shadow Radius" "Shadow Opacity" "Shadow Color" "Shadow Distance" "Shadow Angle"; do
  ui_map_wait control "name=$name"
done
shot start
inside
read -r red_x red_n < <(colour_x "$work/start.png" "#ff0000")
read -r blue_x blue_n < <(colour_x "$work/start.png" "#0000ff")
[ "$red_n" -gt 1000 ] && [ "$blue_n" -gt 1000 ] || fail "the card is not in the preview (red $red_n, blue $blue_n)"
[ "$red_x" -lt "$blue_x" ] || fail "before flipping red ($red_x) is not left of blue ($blue_x)"

# Flip Horizontal: stored, the halves swap, one undo step.
ui_map_click control "name=Flip Horizontal"
wait_param Card flipHorizontal true "flipped"
expect_undo "Undo Flip Horizontal"
shot_when flipped '[ "$(colour_x "$work/flipped.png" "#ff0000" | cut -d" " -f1)" -gt "$(colour_x "$work/flipped.png" "#0000ff" | cut -d" " -f1)" ]'
read -r red_x2 _ < <(colour_x "$work/flipped.png" "#ff0000")
read -r blue_x2 _ < <(colour_x "$work/flipped.png" "#0000ff")
[ "$red_x2" -gt "$blue_x2" ] || fail "after flipping red ($red_x2) is not right of blue ($blue_x2)"
echo "flip: red moved from left of blue to right of it"
undo
wait_param Card flipHorizontal "<none>" "undid the flip (the key is gone again)"

# An opacity drag from the right end to the middle: one step, about half.
slider_xy() {  # NAME: x y w of the slider (the control of that name whose text is its value)
  ui_map_lines control "name=$1" | python3 -c '
import sys
for line in sys.stdin:
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:] if "=" in p)
    if f.get("text", "").lstrip("-").isdigit():
        print(f["x"], int(f["y"]) + int(f["h"]) // 2, f["w"]); break'
}
read -r sx sy sw < <(slider_xy Opacity)
xdotool mousemove --sync $((sx + sw - 4)) "$sy" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --sync $((sx + sw - 4 - (sw / 2 - 4) * step / 10)) "$sy"; sleep 0.05
done
xdotool mouseup 1
op=1.0
for _ in $(seq 1 100); do op=$(param Card opacity); [ "$op" != 1.0 ] && break; sleep 0.1; done
python3 -c "import sys; sys.exit(not (0.35 <= float('$op') <= 0.65))" || fail "the drag stored opacity $op"
echo "opacity after the drag: $op"
expect_undo "Undo Change Opacity"
shot_when half '[ "$(colour_x "$work/half.png" "#ff0000" | cut -d" " -f2)" -lt $((red_n / 4)) ]'
read -r _ red_half < <(colour_x "$work/half.png" "#ff0000")
[ "$red_half" -lt $((red_n / 4)) ] || fail "at opacity $op the card is still pure red ($red_half of $red_n pixels)"
echo "opacity: pure red from $red_n to $red_half pixels"
undo
wait_param Card opacity 1.0 "one undo restored the opacity"

# A drag of a slider from one fraction of its length to another, in ten moves.
drag_slider() {  # NAME FROM TO (fractions 0...1)
  local sx sy sw
  read -r sx sy sw < <(slider_xy "$1")
  local a b
  a=$(python3 -c "print(int($sx + 4 + ($sw - 8) * $2))"); b=$(python3 -c "print(int($sx + 4 + ($sw - 8) * $3))")
  xdotool mousemove --sync "$a" "$sy" mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove --sync $((a + (b - a) * step / 10)) "$sy"; sleep 0.03; done
  xdotool mouseup 1
}
wait_changed() {  # LAYER KEY OLD: the new text
  local got
  for _ in $(seq 1 100); do got=$(param "$1" "$2"); [ "$got" != "$3" ] && { echo "$got"; return 0; }; sleep 0.1; done
  fail "$1's $2 stayed \"$3\""
}
# The bounding box of COLOUR in a screenshot: minx miny maxx maxy.
bbox() {
  convert "$1" -alpha off -fuzz 10% -fill black +opaque "$2" -fill white -opaque "$2" -trim -format "%X %Y %w %h" info: |
    tr -d '+' | awk '{print $1, $2, $1 + $3 - 1, $2 + $4 - 1}'
}
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]\n" info:; }
read -r cx0 cy0 _ _ < <(bbox "$work/start.png" "#ff0000")
read -r _ _ cx1 cy1 < <(bbox "$work/start.png" "#0000ff")
echo "card in the preview: $cx0,$cy0 - $cx1,$cy1"

# A corner radius bares the backdrop at the card's corner.
drag_slider "Corner Radius" 0 1
radius=$(wait_changed Card cornerRadius "<none>")
expect_undo "Undo Change Corner Radius"
shot_when rounded 'read -r r g b < <(pixel "$work/rounded.png" $((cx0 + 9)) $((cy0 + 4))); [ "$g" -gt 200 ] && [ "$r" -lt 60 ]'
read -r r g b < <(pixel "$work/rounded.png" $((cx0 + 9)) $((cy0 + 4)))
[ "$g" -gt 200 ] && [ "$r" -lt 60 ] || fail "corner radius $radius: the card's corner is ($r,$g,$b), not the backdrop"
echo "corner radius $radius: the backdrop shows at the corner"
undo
wait_param Card cornerRadius "<none>" "undid the corner radius"

# A shadow at about 90 degrees darkens a strip right of the card.
drag_slider "Shadow Opacity" 0 1
wait_changed Card shadowOpacity "<none>" >/dev/null
drag_slider "Shadow Distance" 0 1
wait_changed Card shadowDistance "<none>" >/dev/null
drag_slider "Shadow Angle" 0 0.25
offset=$(wait_changed Card shadowOffset "<none>")
expect_undo "Undo Change Shadow Angle"
python3 - "$offset" <<'PY' || fail "the angle drag stored the direction $offset, not about 90 degrees"
import math, sys
x, y = (float(v) for v in sys.argv[1].strip("{}").split(","))
a = math.degrees(math.atan2(x, y)) % 360
sys.exit(not (75 <= a <= 105))
PY
echo "shadow direction $offset"
shot_when shadow 'read -r r g b < <(pixel "$work/shadow.png" $((cx1 + 10)) $(((cy0 + cy1) / 2))); [ "$g" -lt 160 ]'
read -r r g b < <(pixel "$work/shadow.png" $((cx1 + 10)) $(((cy0 + cy1) / 2)))
[ "$g" -lt 160 ] || fail "right of the card the backdrop is not darkened: ($r,$g,$b)"
read -r r2 g2 b2 < <(pixel "$work/shadow.png" $((cx0 - 10)) $(((cy0 + cy1) / 2)))
[ "$g2" -gt 200 ] || fail "left of the card the backdrop is darkened too: ($r2,$g2,$b2)"
echo "shadow: right of the card ($r,$g,$b), left of it ($r2,$g2,$b2)"

# The shadow colour through its colour dialog: stored, and the Undo item stays as it was.
# Types #RRGGBB into the open colour dialog's HTML field and accepts it.
dialog_colour() {
  UI_MAP_SECONDS=10 ui_map_wait control "name=HTML:"
  # The field beside the label of that name: the one whose text is a colour.
  local xy
  xy=$(ui_map_lines control "name=HTML:" | python3 -c '
import sys
for line in sys.stdin:
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:] if "=" in p)
    if f.get("text", "").startswith("#"):
        print(int(f["x"]) + int(f["w"]) // 2, int(f["y"]) + int(f["h"]) // 2); break')
  [ -n "$xy" ] || fail "the colour dialog has no HTML field"
  # shellcheck disable=SC2086
  xdotool mousemove --sync $xy click 1
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 50 "$1"
  UI_MAP_SECONDS=5 ui_map_wait control "name=HTML:" "text=$1"
  xdotool key --clearmodifiers Return
  ui_map_wait_gone control "name=HTML:"
}
# The colour stored under KEY of the card, as "r g b a" (0...255), or "<none>".
stored_colour() {
  python3 - "$presets" "$1" <<'PY'
import base64, json, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
l = [l for l in p["layers"] if l["name"] == "Card"][0]
t = l["specification"]["parameters"].get(sys.argv[2])
if t is None: print("<none>"); sys.exit()
c = json.loads(base64.b64decode(t))
def find(o):
    if isinstance(o, dict):
        for k in ("components",):
            if k in o: return o[k]
        for v in o.values():
            r = find(v)
            if r: return r
    return None
comps = find(c) or []
print(" ".join(str(round(255 * v)) for v in comps))
PY
}
wait_colour() {  # KEY "R G B A" WHAT
  local got=""
  for _ in $(seq 1 100); do got=$(stored_colour "$1"); [ "$got" = "$2" ] && { echo "$3: $got"; return 0; }; sleep 0.1; done
  fail "$3: the card's $1 is \"$got\", expected \"$2\""
}
ui_map_click control "name=Shadow Color"
dialog_colour "#ff00ff"
wait_colour shadowColor "255 0 255 255" "shadow colour"
expect_undo "Undo Change Shadow Angle"
shot_when shadow-colour 'read -r r g b < <(pixel "$work/shadow-colour.png" $((cx1 + 10)) $(((cy0 + cy1) / 2))); [ "$r" -gt 60 ] && [ "$b" -gt 60 ] && [ "$g" -lt 160 ]'
read -r r g b < <(pixel "$work/shadow-colour.png" $((cx1 + 10)) $(((cy0 + cy1) / 2)))
[ "$r" -gt 60 ] && [ "$b" -gt 60 ] && [ "$g" -lt 160 ] || fail "right of the card the shadow is not magenta: ($r,$g,$b)"
echo "shadow colour: right of the card ($r,$g,$b)"

# The border: a width, then its colour through the dialog, one step each; the preview draws it.
drag_slider "Border Width" 0 0.15
width=$(wait_changed Card borderWidth "<none>")
expect_undo "Undo Change Border Width"
ui_map_click control "name=Border Color"
dialog_colour "#ffff00"
wait_colour borderColour "255 255 0 255" "border colour"
expect_undo "Undo Change Border Color"
shot_when border '[ "$(colour_x "$work/border.png" "#ffff00" | cut -d" " -f2)" -gt 500 ]'
read -r _ yellow_n < <(colour_x "$work/border.png" "#ffff00")
[ "$yellow_n" -gt 500 ] || fail "a $width px border in yellow shows $yellow_n yellow pixels"
echo "border $width px: $yellow_n yellow pixels"
undo
for _ in $(seq 1 100); do [ "$(stored_colour borderColour)" = "<none>" ] && break; sleep 0.1; done
[ "$(stored_colour borderColour)" = "<none>" ] || fail "one undo left the border colour $(stored_colour borderColour)"
echo "one undo took the border colour back"

# "Change Image" through the file panel: the card shows the new picture.
convert -size 640x360 xc:'#00ffff' "$work/images/cyan.png"
old_bookmark=$(param Card bookmark)
ui_map_click control "name=Change Image"
UI_MAP_SECONDS=15 ui_map_wait window "title=Choose an Image"
dialog=$(ui_map_field window id "title=Choose an Image")
ui_map_click control "win=$dialog" "name=File name:"
xdotool type --delay 10 "$work/images/cyan.png"
ui_map_wait control "win=$dialog" name=Open enabled=true
ui_screenshot "$dialog" "$work/image-dialog.png"
xdotool key --clearmodifiers Return
ui_map_wait_gone window "title=Choose an Image"
wait_changed Card bookmark "$old_bookmark" >/dev/null
ui_map_wait control "name=Image Name" "text=cyan.png"
expect_undo "Undo Change Image"
for _ in $(seq 1 50); do
  shot image
  read -r _ cyan_n < <(colour_x "$work/image.png" "#00ffff")
  [ "$cyan_n" -gt 1000 ] && break; sleep 0.2
done
read -r _ red_now < <(colour_x "$work/image.png" "#ff0000")
[ "$cyan_n" -gt 1000 ] && [ "$red_now" -lt 100 ] || fail "after Change Image: $cyan_n cyan and $red_now red pixels"
echo "Change Image: the card shows cyan.png ($cyan_n cyan pixels, $red_now red)"

# The microphone layer's meter follows the paced microphone.
ui_map_click control "name=Layer Name" "text=Mic"
ui_map_wait control "text=Properties: Mic"
UI_MAP_SECONDS=15 ui_map_wait control "name=Audio Level"
mic_dbfs() {
  local text
  text=$(ui_map_field control text "name=Audio Level") || fail "no \"Audio Level\" meter in the microphone's panel"
  [[ $text =~ ^(-?[0-9]+\.[0-9])\ dBFS$ ]] || fail "the meter reads \"$text\", not \"<value> dBFS\""
  echo "${BASH_REMATCH[1]}"
}
wait_mic() {  # CONDITION SECONDS WHAT
  local v
  for _ in $(seq 1 $(($2 * 10))); do
    v=$(mic_dbfs) || exit 1
    awk -v v="$v" "BEGIN { exit !($1) }" && { echo "$v"; return 0; }
    sleep 0.1
  done
  fail "$3: the meter reads $v dBFS after $2 s"
}
silent=$(wait_mic 'v <= -100' 15 "silence")
sox -n -t raw -r 48000 -e float -b 32 -c 1 - synth 60 sine 440 vol 0.5 2>/dev/null |
  pacat --device=${tag}_sink --format=float32le --rate=48000 --channels=1 --latency-msec=20 &
tone=$!
ui_track "$tone"
loud=$(wait_mic 'v > -30 && v <= 0' 15 "a -6 dBFS tone")
shot mic
inside
kill "$tone" 2>/dev/null || true
quiet=$(wait_mic 'v < -60' 15 "the tone stopped")
echo "microphone meter: $silent dBFS silent, $loud with the tone, $quiet after it"

# The window capture's one-to-one button: the canvas takes the window's size, one step.
canvas() {
  python3 - "$presets" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
print("x".join(str(int(v)) for v in p["renderSettings"]["videoSettings"]["targetFrameSize"]))
PY
}
canvas_before=$(canvas)
ui_map_click control "name=Layer Name" "text=Window"
ui_map_wait control "text=Properties: Window"
ui_map_wait control "text=Sizing Tools"
ui_map_click control name=viewfinder
UI_MAP_SECONDS=10 ui_map_wait control "name=Update"
ui_map_wait control "text= - Update the canvas to 400x300"
shot one-to-one
import -window root "$work/one-to-one-prompt.png"
ui_map_click control "name=Update"
for _ in $(seq 1 100); do [ "$(canvas)" = 400x300 ] && break; sleep 0.1; done
[ "$(canvas)" = 400x300 ] || fail "after the one-to-one prompt the canvas is $(canvas), not the window's 400x300"
expect_undo "Undo Set Canvas 1:1"
undo
for _ in $(seq 1 100); do [ "$(canvas)" = "$canvas_before" ] && break; sleep 0.1; done
[ "$(canvas)" = "$canvas_before" ] || fail "one undo left the canvas at $(canvas), not $canvas_before"
echo "one-to-one: the canvas took the window's 400x300, one undo gave $canvas_before back"

# Settings ▸ Interface: "Show properties as an outline" on or off (its second tab).
outline_setting() {  # true|false
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+comma
  UI_MAP_SECONDS=10 ui_map_wait window title=Settings
  local settings; settings=$(ui_map_field window id title=Settings)
  xdotool windowactivate --sync "$settings" 2>/dev/null || true
  ui_map_click control "name=Base filename"
  xdotool key --clearmodifiers ctrl+Tab
  ui_map_wait control "name=Show properties as an outline"
  # The switch reacts on its box and label, at the left of its wide row.
  if [ "$(ui_map_field control checked "name=Show properties as an outline")" != "$1" ]; then
    local x y h
    x=$(ui_map_field control x "name=Show properties as an outline"); y=$(ui_map_field control y "name=Show properties as an outline")
    h=$(ui_map_field control h "name=Show properties as an outline")
    xdotool mousemove --sync $((x + 8)) $((y + h / 2)) click 1
  fi
  ui_map_wait control "name=Show properties as an outline" "checked=$1"
  xdotool key --clearmodifiers Escape
  ui_map_wait_gone window title=Settings
}
# In outline mode the card's row, expanded, shows the card's own panels under it.
outline_setting true
ui_map_wait_gone control "text=Properties: Window"
read -r dx dy < <(python3 - "$UI_MAP" "$win" <<'PY'
import sys
lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8")]
f = lambda p: dict(x.split("=", 1) for x in p[1:] if "=" in x)
rows = [f(l) for l in lines if l[0] == "control" and f(l).get("win") == sys.argv[2]]
card = [c for c in rows if c.get("name") == "Layer Name" and c.get("text") == "Card"][0]
cy = int(card["y"]) + int(card["h"]) // 2
for c in rows:
    if c.get("name") == "Show Properties" and int(c["y"]) <= cy <= int(c["y"]) + int(c["h"]):
        print(int(c["x"]) + int(c["w"]) // 2, cy); break
PY
)
[ -n "${dx:-}" ] || fail "the card's row has no \"Show Properties\" disclosure in outline mode"
xdotool mousemove --sync "$dx" "$dy" click 1
UI_MAP_SECONDS=10 ui_map_wait control "text=Image Name:"
ui_map_wait control "name=Image Name" "text=cyan.png"
ui_map_wait control "name=Opacity"
ui_map_wait control "name=Border Color"
shot outline
inside
echo "outline mode: the card's row shows its image, visual, border and shadow panels"
outline_setting false
ui_map_wait control "text=Properties: Window"

# The display capture's panel.
ui_map_click control "name=Layer Name" "text=Display"
ui_map_wait control "text=Properties: Display"
ui_map_wait control "name=Select the display from which to capture"
ui_map_wait control "name=Show Mouse Click Animations"
ui_map_wait control "name=Zoom via holding Alt key"
ui_map_wait control "name=Zoom Amount"
ui_map_lines control "name=Match Window Titles Partially" >/dev/null && fail "title matching offered for a display"
ui_map_click control "name=Show Mouse Cursor"
wait_param Display showCursor true "cursor shown"
expect_undo "Undo Show Mouse Cursor"
shot display
inside

# Settings ▸ Shortcuts: six recorders; the shortcuts rest while the tab is shown.
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+comma
UI_MAP_SECONDS=10 ui_map_wait window title=Settings
settings=$(ui_map_field window id title=Settings)
xdotool windowactivate --sync "$settings" 2>/dev/null || true
# The tab bar is not in the map: the third tab, by the keyboard.
ui_map_click control "name=Base filename"
xdotool key --clearmodifiers ctrl+Tab ctrl+Tab
for t in "Start Recording" "Stop Recording" "Abort Recording" "Pause Recording" "Resume Recording" "Show Control Panel"; do
  ui_map_wait control "name=$t"
done
ui_screenshot "$settings" "$work/shortcuts.png"
# Whether another client can take a combination now: "held" (the recorder has let it go) or
# "refused" (the recorder holds it).
try_hold() {  # KEY
  local log="$work/try-$1.log" rc=0
  timeout 2 "$QTR_BINARY_DIR/tools/hotkey-hold" "$1" ctrl shift >"$log" 2>&1 || rc=$?
  if grep -q '^held' "$log"; then echo held; elif [ "$rc" = 1 ]; then echo refused; else echo "error $rc"; fi
}
[ "$(try_hold 1)" = held ] || fail "Ctrl+Shift+1 still acts while the Shortcuts tab is shown"
echo "with the tab shown the recorder lets Ctrl+Shift+1 go"
ui_map_click control "name=Stop Recording"
xdotool key --clearmodifiers ctrl+shift+9
for _ in $(seq 1 50); do grep -q '"KeyboardShortcuts_stopRecording": *"Ctrl+Shift+9"' "$defaults" && break; sleep 0.1; done
grep -q '"KeyboardShortcuts_stopRecording": *"Ctrl+Shift+9"' "$defaults" || fail "Ctrl+Shift+9 not stored: $(cat "$defaults")"
echo "stored Ctrl+Shift+9 for Stop Recording"
ui_map_click control "name=Abort Recording"
xdotool key --clearmodifiers ctrl+shift+7
ui_map_wait control "text=Ctrl+Shift+7 is held by another application"
echo "a combination another client holds is named"
ui_map_click control "name=Stop Recording"
xdotool key --clearmodifiers ctrl+shift+p
sleep 0.5
grep -q '"KeyboardShortcuts_stopRecording": *"Ctrl+Shift+9"' "$defaults" || fail "a combination of another row replaced the old one"
ui_map_wait control "text=Ctrl+Shift+P is already the shortcut of \"Pause Recording\"."
# Leaving the tab gives the shortcuts back, the one just recorded included.
xdotool key --clearmodifiers Escape
ui_map_wait_gone window title=Settings
sleep 0.5
[ "$(try_hold 1)" = refused ] || fail "Ctrl+Shift+1 was not taken back after the tab closed"
[ "$(try_hold 9)" = refused ] || fail "the recorded Ctrl+Shift+9 does not act after the tab closed"
echo "after the tab: Ctrl+Shift+1 and the new Ctrl+Shift+9 are the recorder's again"

# A recording started by Ctrl+Shift+1 and stopped by the Ctrl+Shift+9 recorded above.
status() { "$ctl" status 2>/dev/null; }
wait_status() {  # STATE SECONDS
  for _ in $(seq 1 $(($2 * 10))); do [ "$(status)" = "status=$1" ] && return 0; sleep 0.1; done
  fail "the recorder's status is $(status), expected $1"
}
wait_status notRecording 10
xdotool key --clearmodifiers ctrl+shift+1
wait_status recording 30
sleep 2
xdotool key --clearmodifiers ctrl+shift+9
wait_status notRecording 30
movie="" probe=""
# The movie, once it is whole (ffprobe reads it).
for _ in $(seq 1 100); do
  movie=$(find "$HOME" \( -name '*.mov' -o -name '*.mp4' \) -size +1k -print -quit 2>/dev/null || true)
  if [ -n "$movie" ] && probe=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_type:format=duration \
      -of default=nw=1:nk=1 "$movie" 2>&1); then break; fi
  probe=""
  sleep 0.1
done
[ -n "$movie" ] || fail "no movie after the shortcuts started and stopped a recording"
[ -n "$probe" ] || fail "ffprobe cannot read $movie"
read -r stream duration <<<"$(tr '\n' ' ' <<<"$probe")"
[ "$stream" = video ] || fail "the movie $movie has no video stream"
python3 -c "import sys; sys.exit(not float('$duration') >= 1.0)" || fail "the movie lasts $duration s"
echo "the shortcuts recorded $(basename "$movie"): a video stream of $duration s"
keep
echo "PASS"
