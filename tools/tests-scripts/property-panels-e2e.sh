#!/usr/bin/env bash
# The layer inspector of the recorder as a user drives it: the README's binary on a private
# display with openbox, the interface map (DOVOVO6_UI_MAP) and xdotool. The profile: one
# advanced preset "Panels" of a two-colour card (red left, blue right) selected in front of a
# green backdrop, and a display capture behind them.
#  - the card's panels: "Image Name:" with card.png, "Opacity", the two flips, "Border Width"
#    with "Border Color", "Corner Radius" and the shadow group;
#  - "Flip Horizontal" stores "true" and swaps the card's halves in the preview; Edit offers
#    "Undo Flip Horizontal", one Ctrl+Z restores "false";
#  - an opacity drag is one step "Change Opacity" storing about half, and the preview mixes
#    card and backdrop; one Ctrl+Z restores "1.0";
#  - a corner radius drag ("Change Corner Radius") bares the backdrop at the card's corner; a
#    full shadow at about 90 degrees ("Change Shadow Angle") darkens a strip right of the card
#    and not left of it;
#  - the display capture's panel: the display menu and the capture switches; "Show Mouse
#    Cursor" stores "true" as "Undo Show Mouse Cursor", "Match Window Titles Partially" is
#    absent for a display;
#  - Settings ▸ "Shortcuts": six recorders; while shown Ctrl+Shift+1 starts nothing; Ctrl+Shift+9
#    recorded for "Stop Recording" is stored, one that another client holds is named;
#  - screenshots are not blank and no control lies outside the window.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
mkdir -p "$HOME/Movies"
ui_app_fixture property-panels >/dev/null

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
sleep 1
shot flipped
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
sleep 1
shot half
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
sleep 1
shot rounded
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
sleep 1
shot shadow
read -r r g b < <(pixel "$work/shadow.png" $((cx1 + 10)) $(((cy0 + cy1) / 2)))
[ "$g" -lt 160 ] || fail "right of the card the backdrop is not darkened: ($r,$g,$b)"
read -r r2 g2 b2 < <(pixel "$work/shadow.png" $((cx0 - 10)) $(((cy0 + cy1) / 2)))
[ "$g2" -gt 200 ] || fail "left of the card the backdrop is darkened too: ($r2,$g2,$b2)"
echo "shadow: right of the card ($r,$g,$b), left of it ($r2,$g2,$b2)"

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
keep
echo "PASS"
