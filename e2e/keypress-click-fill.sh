#!/usr/bin/env bash
# The keypress panel, the click-animation settings, the fill editor and the periodic-saving
# warning of the running recorder (the README's binary, openbox, the test environment's
# display), driven with xdotool at the places its interface map gives. The preset: a
# full-canvas display capture with click animations on, a keypress layer (options 5) over
# it, a green backdrop image and a red card image, MP4/H.264, periodic saving on. Each
# edit is read back from presets.json and from Edit's first item ("Undo <name>"):
#  - keypress: "Create captions", "Compose Onto Canvas", "Style" ▸ "Stroked", "Text
#    Options" ▸ "Force Uppercase" (7), "Stroke Width", "Text Padding" 60 (0.6), a font
#    fc-list knows, the fill colour #ff00ff; keys typed into another client then show
#    magenta in the preview;
#  - click animations: "Settings..." opens "Left Click" and "Right Click"; "Ease In/Out"
#    stores "easeInEaseOut" ("Change Timing"), "Size" 500 % and its reset ("Change
#    Animation Scale"), "Draw with depth" ("Drawing mode"), the right record unchanged; the picker
#    filtered by "dotted" shows three symbols, a double click stores "circle.dotted" and no
#    undo step; "Duration" 10 s ("Change Animation Duration"), the colour #00ffff through the
#    well's dialog ("Change Animation Color"); at the end, the images hidden, a click on the
#    captured screen shows that colour in the preview (the mark at 500 %);
#  - fill: the card's "Mask" ▸ "Symbol ..." picker, "heart.fill" stored ("Change
#    Background Mask"), and the backdrop shows at the card's corner; "Background" ▸
#    "Gradient Color" shows two wells, "Gradient Type" and "Angle", "Radial" swaps "Angle"
#    for "Focus" and adds "Scale", "Clear" keeps the colours;
#  - the record options popover reads "'Save Periodically' is not available for MP4 &
#    H.264" until Settings' "Save recording periodically" is switched off.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_fail() { fail "$@"; }
app_env_start
mkdir -p "$APP_WORK/images"
convert -size 640x360 xc:'#00c000' "$APP_WORK/images/backdrop.png" || app_fail "no backdrop image"
convert -size 320x180 xc:'#e00000' "$APP_WORK/images/card.png" || app_fail "no card image"
app_defaults 'saveRecordingPeriodically=true'
app_preset --canvas 640x360 --fps 30 --codec h264 --container mp4 \
  --layer display:main --layer-param clickAnimations=true --layer-param audioEnabled=false \
  --layer "image:$APP_WORK/images/backdrop.png@0,0,640,360" \
  --layer "image:$APP_WORK/images/card.png@160,90,320,180" \
  --layer keypress@0,0,640,360 --layer-param textRenderOptions=5 --layer-param keypressEmitCaptionFile=false
presets="$APP_DATA/presets.json"
export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
shots="$APP_WORK"
keep() { [ -n "${QTR_E2E_KEEP:-}" ] && cp "$shots"/*.png "$QTR_E2E_KEEP/" 2>/dev/null; return 0; }
fail() { keep; echo "--- map:" >&2; cat "$UI_MAP" >&2 2>/dev/null; app_fail "$@"; }

app_launch
UI_MAP_SECONDS=30 ui_map_wait control "name=Selected Preset"
win=$(ui_map_field item win menu=menubar text=Edit)

# Another client, to type into: a plain window beside the recorder's.
mkfifo "$APP_WORK/hold"
"$QTR_BINARY_DIR/tools/x11-test-window" --color 336699 --title "Other Client" --geometry 300x200+1550+820 \
  <"$APP_WORK/hold" >"$APP_WORK/other.txt" 2>&1 &
APP_PIDS+=($!)
exec 9>"$APP_WORK/hold"
other=""
for _ in $(seq 1 50); do other=$(head -1 "$APP_WORK/other.txt" 2>/dev/null); [ -n "$other" ] && break; sleep 0.1; done
[ -n "$other" ] || fail "no other client"

# presets.json: parameter KEY of the layer whose name starts with PREFIX ("" when absent).
param() {  # PREFIX KEY
  python3 - "$presets" "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = next(p for p in d["presets"] if p["id"] == d["selectedPresetID"])
l = next(l for l in p["layers"] if l["name"].startswith(sys.argv[2]))
print(l["specification"]["parameters"].get(sys.argv[3], ""))
PY
}
# A Base64 JSON parameter's member: PREFIX KEY MEMBER.
member() {
  python3 - "$(param "$1" "$2")" "$3" <<'PY'
import base64, json, sys
try:
    v = json.loads(base64.b64decode(sys.argv[1]))
except Exception:
    try:
        v = json.loads(sys.argv[1])
    except Exception:
        print(""); sys.exit(0)
for part in sys.argv[2].split("."):
    v = v.get(part, "") if isinstance(v, dict) else ""
print(json.dumps(v) if not isinstance(v, str) else v)
PY
}
wait_param() {  # PREFIX KEY EXPECTED WHAT (presets.json is written at most every 2 s)
  local got=""
  for _ in $(seq 1 80); do got=$(param "$1" "$2" 2>/dev/null); [ "$got" = "$3" ] && return 0; sleep 0.1; done
  fail "$4: $1's $2 is \"$got\", expected \"$3\""
}
wait_member() {  # PREFIX KEY MEMBER EXPECTED WHAT
  local got=""
  for _ in $(seq 1 80); do got=$(member "$1" "$2" "$3" 2>/dev/null); [ "$got" = "$4" ] && return 0; sleep 0.1; done
  fail "$5: $1's $2.$3 is \"$got\", expected \"$4\""
}
edit_first() {
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  ui_map_click item menu=menubar "win=$win" text=Edit
  ui_map_wait item menu=Edit
  local first; first=$(ui_map_lines item menu=Edit | sed -n '1s/.*\ttext=\([^\t]*\).*/\1/p')
  xdotool key --clearmodifiers Escape
  ui_map_wait_gone item menu=Edit
  echo "$first"
}
expect_edit() { local got; got=$(edit_first); [ "$got" = "$1" ] || fail "$2: Edit's first item reads \"$got\""; }
# Selects the layer whose name starts with PREFIX by a click on its row's symbol.
select_layer() {
  local line x y
  line=$(ui_map_lines control "win=$win" "name=Layer Name" | grep -F "text=$1" | head -1)
  [ -n "$line" ] || fail "no row for $1"
  x=$(sed -n 's/.*\tx=\([0-9]*\).*/\1/p' <<<"$line"); y=$(sed -n 's/.*\ty=\([0-9]*\).*/\1/p' <<<"$line")
  xdotool mousemove --sync $((x - 16)) $((y + 10)) click 1
}
# A left click near the left end of a control (a check box takes clicks on its box and text).
click_left() {
  ui_map_wait control "$@"
  local line x y h
  line=$(ui_map_lines control "$@" | head -1)
  x=$(sed -n 's/.*\tx=\([0-9]*\).*/\1/p' <<<"$line"); y=$(sed -n 's/.*\ty=\([0-9]*\).*/\1/p' <<<"$line")
  h=$(sed -n 's/.*\th=\([0-9]*\).*/\1/p' <<<"$line")
  xdotool mousemove --sync $((x + 8)) $((y + h / 2)) click 1
}
# Clicks the control NAME (not the label of the same text beside it), in WIN.
menu_button() {  # NAME [WIN]
  ui_map_wait control "win=${2:-$win}" "name=$1"
  local line x y w h
  line=$(ui_map_lines control "win=${2:-$win}" "name=$1" 2>/dev/null | grep -vP "\ttext=\Q$1\E\t" | head -1)
  [ -n "$line" ] || fail "no menu button $1"
  x=$(sed -n 's/.*\tx=\([0-9]*\).*/\1/p' <<<"$line"); y=$(sed -n 's/.*\ty=\([0-9]*\).*/\1/p' <<<"$line")
  w=$(sed -n 's/.*\tw=\([0-9]*\).*/\1/p' <<<"$line"); h=$(sed -n 's/.*\th=\([0-9]*\).*/\1/p' <<<"$line")
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}
choose() {  # MENU-BUTTON-NAME ITEM-TEXT
  menu_button "$1"
  ui_map_wait item "text=$2"
  ui_map_click item "text=$2"
  ui_map_wait_gone item "text=$2"
}
# Types #RRGGBB into the open colour dialog's HTML field and accepts it.
dialog_colour() {
  UI_MAP_SECONDS=10 ui_map_wait control "name=HTML:"
  local dialog; dialog=$(ui_map_field control win "name=HTML:")
  menu_button "HTML:" "$dialog"
  xdotool key --clearmodifiers End
  for _ in $(seq 1 12); do xdotool key --clearmodifiers BackSpace; done
  xdotool type --delay 50 "$1"
  UI_MAP_SECONDS=5 ui_map_wait control "name=HTML:" "text=$1"
  xdotool key --clearmodifiers Return
  ui_map_wait_gone control "name=HTML:"
}
# The share of pixels near RRGGBB in the preview (the editing canvas) of a screenshot.
preview_share() {  # PNG RRGGBB
  local line; line=$(ui_map_lines control "win=$win" "name=Editing canvas" | head -1)
  python3 - "$1" "$2" "$line" <<'PY'
import subprocess, sys
png, colour, line = sys.argv[1], sys.argv[2], sys.argv[3]
f = dict(p.split("=", 1) for p in line.split("\t")[1:])
x, y, w, h = (int(f[k]) for k in "xywh")
raw = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                     capture_output=True, check=True).stdout
want = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
n = len(raw) // 3
near = sum(1 for i in range(n) if all(abs(raw[3 * i + k] - want[k]) <= 40 for k in range(3)))
print(f"{near / max(1, n):.5f}")
PY
}

# ---- keypress ---------------------------------------------------------------------------
select_layer "keypress"
UI_MAP_SECONDS=15 ui_map_wait control "win=$win" "name=Compose Onto Canvas"
[ "$(ui_map_field control enabled "win=$win" "name=Text Options")" = "true" ] || fail "no options menu"
ui_map_lines control "win=$win" "name=Text Options" | grep -qF "text=Ignore Dupes, Single Char" ||
  fail "options 5 do not read \"Ignore Dupes, Single Char\""

click_left "win=$win" "name=Create captions"
wait_param keypress keypressEmitCaptionFile true "Create captions"
expect_edit "Undo Emit Captions" "after Create captions"
click_left "win=$win" "name=Compose Onto Canvas"
wait_param keypress keypressComposeOntoCanvas false "Compose Onto Canvas off"
expect_edit "Undo Change Compose Onto Canvas" "after Compose Onto Canvas"
click_left "win=$win" "name=Compose Onto Canvas"
wait_param keypress keypressComposeOntoCanvas true "Compose Onto Canvas on"
choose "Style" "Stroked"
wait_param keypress textRenderType stroked "Style Stroked"
expect_edit "Undo Change Text Mode" "after Stroked"
choose "Style" "Both"
wait_param keypress textRenderType both "Style Both"
choose "Text Options" "Force Uppercase"
wait_param keypress textRenderOptions 7 "Force Uppercase"
expect_edit "Undo Force Uppercase" "after Force Uppercase"

# Stroke width: one key step (1 px) on the focused slider.
menu_button "Stroke Width"
xdotool key --clearmodifiers End
wait_param keypress textStrokeWidth 50.0 "Stroke Width at its end"
expect_edit "Undo Change Stroke Width" "after Stroke Width"
menu_button "Stroke Width"
xdotool key --clearmodifiers Home
wait_param keypress textStrokeWidth 0.0 "Stroke Width at its start"
# Text padding from 30 to 60: thirty key steps of 1 %.
menu_button "Text Padding"
xdotool key --clearmodifiers Home
for _ in $(seq 1 50); do xdotool key --clearmodifiers Right; done
wait_param keypress textFontPaddingPercent 0.6 "Text Padding 60"
expect_edit "Undo Change Padding" "after Text Padding"

# A font fc-list knows.
font=$(fc-list : family | sed 's/,.*//' | grep -x 'DejaVu Sans' | head -1)
[ -n "$font" ] || font=$(fc-list : family | sed 's/,.*//' | sort -u | head -1)
[ -n "$font" ] || fail "fc-list knows no font"
choose "Font" "$font"
wait_param keypress textFontName "$font" "Font"
expect_edit "Undo Change Font" "after the font"

# The fill colour through the colour dialog's HTML field.
ui_map_click control "win=$win" "name=Text fill color"
dialog_colour "#ff00ff"
wait_member keypress textFillColor components "[1.0, 0.0, 1.0, 1.0]" "fill colour"
expect_edit "Undo Change Fill Color" "after the fill colour"

# Keys typed into the other client reach the preview, in magenta.
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || fail "cannot focus the other client"
# The keys typed so far (the dialog's, too) leave the preview after two seconds.
for _ in $(seq 1 20); do
  import -window root "$shots/before-keys.png"
  before=$(preview_share "$shots/before-keys.png" ff00ff)
  python3 -c "import sys; sys.exit(0 if float('$before') < 0.001 else 1)" && break
  sleep 0.5
done
xdotool type --delay 120 "wxyz"
for _ in $(seq 1 8); do
  import -window root "$shots/keys.png"
  after=$(preview_share "$shots/keys.png" ff00ff)
  echo "after: $after"
  python3 -c "import sys; sys.exit(0 if float('$after') > 0.005 else 1)" && break
  sleep 0.1
done
echo "magenta share before=$before after=$after"
python3 -c "import sys; sys.exit(0 if float('$before') < 0.001 and float('$after') > 0.005 else 1)" ||
  fail "keys typed into another client do not show magenta in the preview ($before -> $after)"

# ---- click animations -------------------------------------------------------------------
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
select_layer "display"
UI_MAP_SECONDS=15 ui_map_wait control "win=$win" "name=Settings..."
[ "$(ui_map_field control enabled "win=$win" "name=Settings...")" = "true" ] || fail "Settings... is disabled"
right_before=$(param display rightClickAnimationSettings)
ui_map_click control "win=$win" "name=Settings..."
UI_MAP_SECONDS=10 ui_map_wait control "text=Left Click"
ui_map_wait control "text=Right Click"
pop=$(ui_map_field control win "text=Left Click")
# The left editor's style menu is the first "Style" menu of the popover.
menu_button "Style" "$pop"
ui_map_wait item "text=Ease In/Out"
ui_map_click item "text=Ease In/Out"
wait_member display leftClickAnimationSettings timingFunctionName easeInEaseOut "Ease In/Out"
[ "$(param display rightClickAnimationSettings)" = "$right_before" ] || fail "the right record changed"
ui_map_wait control "win=$pop" "name=Style" "text=Ease In/Out"
expect_edit "Undo Change Timing" "after Ease In/Out"
open_clicks() {
  ui_map_click control "win=$win" "name=Settings..."
  UI_MAP_SECONDS=10 ui_map_wait control "text=Left Click"
  pop=$(ui_map_field control win "text=Left Click")
}
# "Size" to its end (500 %), then its reset; "Draw with depth" off. The left editor's
# controls come first in the popover.
open_clicks
menu_button "Size" "$pop"
xdotool key --clearmodifiers End
wait_member display leftClickAnimationSettings scaling 5.0 "Size at 500 %"
expect_edit "Undo Change Animation Scale" "after Size"
open_clicks
ui_map_click control "win=$pop" "name=Reset scale back to 100%"
wait_member display leftClickAnimationSettings scaling 1.0 "Size reset"
expect_edit "Undo Change Animation Scale" "after the Size reset"
open_clicks
click_left "win=$pop" "name=Draw with depth"
wait_member display leftClickAnimationSettings useHeirarchical false "Draw with depth off"
expect_edit "Undo Drawing mode" "after Draw with depth"
[ "$(param display rightClickAnimationSettings)" = "$right_before" ] || fail "the right record changed"
open_clicks
ui_map_click control "win=$pop" "name=The symbol/shape that will be used for the animation"
UI_MAP_SECONDS=10 ui_map_wait control "name=Filter:"
menu_button "Filter:" "$(ui_map_field control win "name=Filter:")"
xdotool type --delay 40 "dotted"
grid=$(ui_map_lines control "name=Symbols" | head -1)
gx=$(sed -n 's/.*\tx=\([0-9]*\).*/\1/p' <<<"$grid"); gy=$(sed -n 's/.*\ty=\([0-9]*\).*/\1/p' <<<"$grid")
sleep 0.3
xdotool mousemove --sync $((gx + 47)) $((gy + 45)) click --repeat 2 --delay 80 1
wait_member display leftClickAnimationSettings symbolName circle.dotted "the picked symbol"
expect_edit "Undo Drawing mode" "a picked symbol is no undo step"
xdotool key --clearmodifiers Escape
# "Duration" to its end (10 s), the style "None" (the mark fully shown throughout) and the
# colour through the well's dialog: each stored in the left record alone.
open_clicks
menu_button "Duration" "$pop"
xdotool key --clearmodifiers End
wait_member display leftClickAnimationSettings duration 10.0 "Duration at 10 s"
expect_edit "Undo Change Animation Duration" "after Duration"
open_clicks
choose_in() {  # WIN MENU-BUTTON-NAME ITEM-TEXT
  menu_button "$2" "$1"
  ui_map_wait item "text=$3"
  ui_map_click item "text=$3"
  ui_map_wait_gone item "text=$3"
}
choose_in "$pop" "Style" "None"
wait_member display leftClickAnimationSettings timingFunctionName none "Style None"
expect_edit "Undo Change Timing" "after None"
open_clicks
ui_map_click control "win=$pop" "name=The colour of the animation"
dialog_colour "#00ffff"
wait_member display leftClickAnimationSettings color.components "[0.0, 1.0, 1.0, 1.0]" "the animation colour"
expect_edit "Undo Change Animation Color" "after the animation colour"
[ "$(param display rightClickAnimationSettings)" = "$right_before" ] || fail "the right record changed"
# The largest mark, for the click below.
open_clicks
menu_button "Size" "$pop"
xdotool key --clearmodifiers End
wait_member display leftClickAnimationSettings scaling 5.0 "Size at 500 % again"
expect_edit "Undo Change Animation Scale" "after Size again"

# ---- fill -------------------------------------------------------------------------------
xdotool key --clearmodifiers Escape
select_layer "image 2"
UI_MAP_SECONDS=15 ui_map_wait control "win=$win" "name=Mask"
import -window root "$shots/card-before.png"
choose "Mask" "Symbol ..."
UI_MAP_SECONDS=10 ui_map_wait control "name=Filter:"
menu_button "Filter:" "$(ui_map_field control win "name=Filter:")"
xdotool type --delay 40 "heart"
grid=$(ui_map_lines control "name=Symbols" | head -1)
gx=$(sed -n 's/.*\tx=\([0-9]*\).*/\1/p' <<<"$grid"); gy=$(sed -n 's/.*\ty=\([0-9]*\).*/\1/p' <<<"$grid")
sleep 0.3
xdotool mousemove --sync $((gx + 47)) $((gy + 45)) click --repeat 2 --delay 80 1
wait_member "image 2" backgroundMask sfSymbol heart.fill "the mask symbol"
wait_member "image 2" backgroundMask contentType SFSymbol "the mask's content"
expect_edit "Undo Change Background Mask" "after the mask symbol"
sleep 1
import -window root "$shots/card-heart.png"
red_before=$(preview_share "$shots/card-before.png" e00000)
red_after=$(preview_share "$shots/card-heart.png" e00000)
echo "red share before=$red_before after=$red_after"
python3 -c "import sys; sys.exit(0 if 0 < float('$red_after') < 0.9 * float('$red_before') else 1)" ||
  fail "the heart mask does not bare the backdrop around the card ($red_before -> $red_after)"

# The card's background: a gradient shows both wells, its type and "Angle"; "Radial" swaps
# "Angle" for "Focus" and adds a "Scale"; "Clear" keeps the colours.
count_controls() { ui_map_lines control "win=$win" "name=$1" 2>/dev/null | grep -vcP "\ttext=\Q$1\E\t"; }
choose "Background" "Gradient Color"
wait_member "image 2" background contentType Gradient "Gradient Color"
expect_edit "Undo Change Background" "after Gradient Color"
ui_map_wait control "win=$win" "name=Background color"
ui_map_wait control "win=$win" "name=Background secondary color"
ui_map_wait control "win=$win" "name=Angle"
ui_map_click control "win=$win" "name=Background color"
dialog_colour "#0000ff"
# An absent colour shows as transparent, and the HTML field leaves the opacity as it was.
wait_member "image 2" background colour.components "[0.0, 0.0, 1.0, 0.0]" "the gradient's first colour"
scales=$(count_controls Scale)
choose "Gradient Type" "Radial"
wait_member "image 2" background gradientType Radial "Radial"
ui_map_wait control "win=$win" "name=Focus"
ui_map_wait_gone control "win=$win" "name=Angle"
[ "$(count_controls Scale)" -eq $((scales + 1)) ] || fail "a radial gradient adds no Scale"
colours=$(member "image 2" background colour)
choose "Background" "Clear"
wait_member "image 2" background contentType None "Clear"
[ "$(member "image 2" background colour)" = "$colours" ] || fail "Clear dropped the colours"
ui_map_wait_gone control "win=$win" "name=Background color"

# ---- periodic saving --------------------------------------------------------------------
ui_map_click control "win=$win" "name=Recording Options"
UI_MAP_SECONDS=10 ui_map_wait control "name='Save Periodically' is not available for MP4 & H.264"
import -window root "$shots/options.png"
xdotool key --clearmodifiers Escape
ui_map_wait_gone window "title=Recording Options"
# Switched off in Settings, the warning goes.
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
xdotool key --clearmodifiers ctrl+comma
UI_MAP_SECONDS=15 ui_map_wait control "name=Save recording periodically"
[ "$(ui_map_field control checked "name=Save recording periodically")" = "true" ] || fail "periodic saving is off"
click_left "name=Save recording periodically"
ui_map_wait control "name=Save recording periodically" "checked=false"
settings=$(ui_map_field control win "name=Save recording periodically")
xdotool windowclose "$settings" >/dev/null 2>&1 || xdotool key --clearmodifiers ctrl+w
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
ui_map_click control "win=$win" "name=Recording Options"
UI_MAP_SECONDS=10 ui_map_wait window "title=Recording Options"
ui_map_wait control "name=Quality"
ui_map_lines control "name='Save Periodically' is not available for MP4 & H.264" >/dev/null &&
  fail "the warning still shows with periodic saving off"
xdotool key --clearmodifiers Escape
ui_map_wait_gone window "title=Recording Options"

# ---- a click on the captured screen -----------------------------------------------------
# The images cover the display layer: hidden (their row's switch), the display shows, and a
# left click on the screen's bare corner draws the left animation there, in its colour.
hide_layer() {  # PREFIX: a click on the switch in the row of the layer whose name starts so
  local line y h toggle
  line=$(ui_map_lines control "win=$win" "name=Layer Name" | grep -F "text=$1" | head -1)
  [ -n "$line" ] || fail "no row for $1"
  y=$(sed -n 's/.*\ty=\([0-9]*\).*/\1/p' <<<"$line"); h=$(sed -n 's/.*\th=\([0-9]*\).*/\1/p' <<<"$line")
  toggle=$(ui_map_lines control "win=$win" "name=Show/Hide Layer" | python3 -c '
import sys
y, h = int(sys.argv[1]), int(sys.argv[2])
for line in sys.stdin:
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:] if "=" in p)
    ty, th = int(f["y"]), int(f["h"])
    if ty < y + h and y < ty + th:
        print(int(f["x"]) + int(f["w"]) // 2, ty + th // 2)
        break
' "$y" "$h")
  [ -n "$toggle" ] || fail "no Show/Hide Layer switch in the row of $1"
  # shellcheck disable=SC2086
  xdotool mousemove --sync $toggle click 1
}
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
hide_layer "image 1"
wait_param "image 1" enabled false "image 1 hidden"
hide_layer "image 2"
wait_param "image 2" enabled false "image 2 hidden"
# The clicks so far show for their 10 s too: the preview first loses them all.
cyan_before=1
for _ in $(seq 1 60); do
  import -window root "$shots/before-click.png"
  cyan_before=$(preview_share "$shots/before-click.png" 00ffff)
  python3 -c "import sys; sys.exit(0 if float('$cyan_before') < 0.00002 else 1)" && break
  sleep 0.25
done
# The screen's top right is bare root window, away from every client.
xdotool mousemove --sync 1700 200 click 1
cyan_after=0
for _ in $(seq 1 16); do
  import -window root "$shots/click.png"
  cyan_after=$(preview_share "$shots/click.png" 00ffff)
  python3 -c "import sys; sys.exit(0 if float('$cyan_after') > 0.0005 else 1)" && break
  sleep 0.25
done
echo "cyan share before=$cyan_before after=$cyan_after"
python3 -c "import sys; sys.exit(0 if float('$cyan_before') < 0.00002 and float('$cyan_after') > 0.0005 else 1)" ||
  fail "a click on the captured screen does not show the animation's colour in the preview ($cyan_before -> $cyan_after)"
keep
echo OK
