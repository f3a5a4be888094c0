#!/usr/bin/env bash
# The crop and output controls of the recorder, on a private display with openbox, driven with
# xdotool at the places its interface map (DOVOVO6_UI_MAP) gives; presets.json is read back
# after each step. The profile: the side-panel test's preset, its canvas made 1000x700 and the
# preset controls in the toolbar.
#  - "Canvas Size" reads 1000 x 700 and offers "Custom"; 720p chosen, "Custom" is gone; Edit ▸
#    Undo/Redo "Change Canvas Size" three times alternate between the two sizes;
#  - "Render FPS" ▸ 25 stores 25 fps;
#  - a "Selected Area" layer added from the add menu: "Select Area" and "None"; "Select Area",
#    a drag, Return: "cropArea" holds the rectangle, the canvas takes its size and "Cropped"
#    shows before the size; "Show" puts the green band on the real screen around it, gone
#    after about 3 s; "Remove Selection", undone, redone; "1:1" sets the display's size;
#  - a single-window layer: "No window chosen yet" and "Choose...";
#  - an output device chosen from "Audio Preview Device": its sink unloaded leaves the menu;
#  - `dovovo6-ctl start` disables the preset picker and the canvas size, not the rate and the
#    preview device; the stop enables them again;
#  - screenshots are not blank and no two toolbar items overlap.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_on_exit() { "$ctl" stop >/dev/null 2>&1; }  # a recording the test left running
ui_app_session
ui_app_fixture main-window >/dev/null
python3 - "$presets" "$defaults" <<'PY'
import json, sys
p, d = sys.argv[1:3]
state = json.load(open(p))
state["presets"][0]["renderSettings"]["videoSettings"]["targetFrameSize"] = [1000, 700]
json.dump(state, open(p, "w"), indent=1)
defaults = json.load(open(d))
defaults["presetsAndOutputHorizontal"] = True
json.dump(defaults, open(d, "w"))
PY

ui_app_start
# With the preset controls in the toolbar the main window has no title of its own.
ui_app_wait control "name=Canvas Size"
win=$(ui_map_field control win "name=Canvas Size")
xdotool windowsize --sync "$win" 1260 760 >/dev/null 2>&1 || true
xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true

# The selected preset in presets.json through a Python expression over it (`p`).
preset() {
  python3 - "$presets" "$1" <<'PY'
import base64, json, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
def layer(name):
    return [l for l in p["layers"] if l["name"] == name][0]
def size():
    return [round(v) for v in p["renderSettings"]["videoSettings"]["targetFrameSize"]]
def crop(name):
    text = layer(name)["specification"]["parameters"].get("cropArea")
    return json.loads(base64.b64decode(text)) if text else None
print(eval(sys.argv[2]))
PY
}
canvas() { preset 'p["renderSettings"]["videoSettings"]["targetFrameSize"]'; }
wait_for() {  # EXPRESSION EXPECTED WHAT
  local got=""
  for _ in $(seq 1 100); do got=$(preset "$1" 2>/dev/null) || true; [ "$got" = "$2" ] && { echo "$3: $got"; return 0; }; sleep 0.1; done
  fail "$3: presets.json gives \"$got\", expected \"$2\""
}
edit() {
  ui_map_click item menu=menubar text=Edit
  ui_map_click item menu=Edit "text=$1"
  ui_map_wait_gone window title=Edit
}
shot() {  # NAME: the window's screenshot, not blank
  ui_screenshot "$win" "$work/$1.png"
  local colours; colours=$(convert "$work/$1.png" -colors 16 -unique-colors -format "%w" info:)
  [ "$colours" -gt 2 ] || fail "the screenshot $1 is blank"
}
menu_texts() { ui_map_lines item "menu=$1" | sed -n 's/.*\ttext=\([^\t]*\).*/\1/p'; }
# The toolbar's items lie side by side inside the window, none over another.
toolbar_fits() {
  python3 - "$UI_MAP" "$win" <<'PY' || fail "toolbar items overlap or are clipped: $(grep -E 'name=(Canvas Size|Render FPS|Audio Preview Device|Manage Presets)' "$UI_MAP")"
import sys
boxes, window = [], None
for line in open(sys.argv[1], encoding="utf-8"):
    parts = line.rstrip("\n").split("\t")
    f = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if parts[0] == "window" and f.get("id") == sys.argv[2]:
        window = f
    if parts[0] == "control" and f.get("name") in ("Canvas Size", "Render FPS", "Audio Preview Device", "Manage Presets"):
        if f.get("visible", "true") == "true":
            boxes.append((int(f["x"]), int(f["w"]), int(f["y"]), int(f["h"]), f["name"]))
boxes.sort()
assert len(boxes) >= 3, boxes
for a, b in zip(boxes, boxes[1:]):
    assert a[0] + a[1] <= b[0], (a, b)
if window:
    right = int(window["x"]) + int(window["w"])
    assert all(x + w <= right for x, w, *_ in boxes), (boxes, right)
assert all(w > 8 and h > 8 for _, w, _, h, _ in boxes), boxes
PY
}

# ---- Canvas size: "Custom" for 1000x700, none for 720p; undo and redo alternate.
ui_map_wait control "name=Canvas Size" "text=1000 x 700"
toolbar_fits
shot start
ui_map_click control "name=Canvas Size"
ui_map_wait window "title=Canvas Size"
menu_texts "Canvas Size" >"$work/sizes.txt"
grep -q '^Custom 1000x700' "$work/sizes.txt" || fail "no Custom entry for 1000x700: $(tr '\n' '|' <"$work/sizes.txt")"
hd=$(grep -m1 ' 1280x720 ' "$work/sizes.txt") || fail "no 1280x720 entry: $(tr '\n' '|' <"$work/sizes.txt")"
ui_map_click item "menu=Canvas Size" "text=$hd"
wait_for 'size()' "[1280, 720]" "canvas chosen"
ui_map_wait control "name=Canvas Size" "text=1280 x 720"
ui_map_click control "name=Canvas Size"
ui_map_wait window "title=Canvas Size"
menu_texts "Canvas Size" | grep -q '^Custom' && fail "a Custom entry is offered for 1280x720"
xdotool key --clearmodifiers Escape
ui_map_wait_gone window "title=Canvas Size"
for round in 1 2 3; do
  edit "Undo Change Canvas Size"
  wait_for 'size()' "[1000, 700]" "undo $round"
  edit "Redo Change Canvas Size"
  wait_for 'size()' "[1280, 720]" "redo $round"
done

# ---- Frame rate.
rate_button=$(ui_map_lines control "name=Render FPS" | grep -v $'\ttext=Render FPS\t' | head -1 | sed -n 's/.*\ttext=\([^\t]*\).*/\1/p')
ui_map_click control "name=Render FPS" "text=$rate_button"
ui_map_wait window "title=Render FPS"
rate=$(menu_texts "Render FPS" | grep -m1 '^25') || fail "no 25 in the rate menu: $(menu_texts 'Render FPS' | tr '\n' '|')"
ui_map_click item "menu=Render FPS" "text=$rate"
wait_for 'round(p["renderSettings"]["videoSettings"]["targetFrameRate"])' "25" "render rate"

# ---- An area layer: select, crop, show, remove, undo, redo, 1:1.
ui_map_click control "name=Add Layer" 2>/dev/null || true
if ! ui_map_lines window "title=Add Layer" >/dev/null; then
  # The add menu is in the side panel, shown while the preset controls are in the toolbar too.
  ui_map_wait control "name=Add Layer"
  ui_map_click control "name=Add Layer"
fi
ui_map_click item "menu=Add Layer" "text=Selected Area"
ui_map_wait control "name=Select Area"
ui_map_wait control "text=None"
ui_map_lines control "name=Remove Selection" >/dev/null && fail "Remove Selection shows without a crop"
wait_for 'len(p["layers"])' 4 "layers with the area"
area=$(preset '[l["name"] for l in p["layers"] if l["name"] not in ("Red", "Green", "Blue")][0]')
echo "area layer: $area"
ui_map_click control "name=Select Area"
# The selection covers the display; it takes the keyboard once it shows.
overlay=absent
for _ in $(seq 1 100); do _ui_map_query lines window w=1280 h=800 >/dev/null && { overlay=shown; break; }; sleep 0.05; done
echo "selection overlay: $overlay"
sleep 1
# The selection starts as an 800x480 rectangle in the middle of the display; move it a little.
xdotool mousemove --sync 640 400 mousedown 1 mousemove --sync 600 380 mousemove --sync 560 360 mouseup 1
sleep 0.3
xdotool key --clearmodifiers Return
for _ in $(seq 1 100); do [ "$(preset "crop('$area') is not None and crop('$area')['cropRect']['rectInPoints'][1][0] > 0" 2>/dev/null)" = True ] && break; sleep 0.1; done
size=$(preset "[round(v) for v in crop('$area')['cropRect']['rectInPoints'][1]]") || fail "no crop stored"
echo "crop: $size"
[ "$size" != "[0, 0]" ] || fail "the crop is empty"
wait_for 'size()' "$size" "the canvas takes the crop's size"
ui_map_wait control "name=Cropped"
ui_map_wait control "name=Edit"
ui_map_wait control "name=Show"
shot cropped
for n in Edit Show "Remove Selection" 1:1 2:2; do
  [ "$(ui_map_field control clipped "name=$n")" = false ] || fail "the crop row's \"$n\" is clipped"
done
# "Edit" keeps the first crop's remembered canvas.
first=$(preset "crop('$area')['originalCanvasSize']")
ui_map_click control "name=Show"
sleep 0.5
import -window root "$work/band.png"
green=$(convert "$work/band.png" -alpha off -fuzz 8% -fill black +opaque "#34C759" -fill white -opaque "#34C759" -format "%[fx:int(mean*w*h+0.5)]" info:)
[ "$green" -gt 1000 ] || fail "no green band on the screen ($green pixels)"
sleep 3.5
import -window root "$work/band-gone.png"
left=$(convert "$work/band-gone.png" -alpha off -fuzz 8% -fill black +opaque "#34C759" -fill white -opaque "#34C759" -format "%[fx:int(mean*w*h+0.5)]" info:)
[ "$left" -lt 200 ] || fail "the green band stays after 3 s ($left pixels)"
echo "band: $green pixels, then $left"
ui_map_click control "name=Edit"
sleep 1
xdotool key --clearmodifiers Return
sleep 1
[ "$(preset "crop('$area')['originalCanvasSize']")" = "$first" ] || fail "Edit changed the remembered canvas"
ui_map_click control "name=Remove Selection"
wait_for "crop('$area') is None or crop('$area')['cropRect']['rectInPoints'][1][0] > 1e300 or crop('$area') == None" "True" "removed"
edit "Undo Set Crop Rectangle"
wait_for "[round(v) for v in crop('$area')['cropRect']['rectInPoints'][1]]" "$size" "undid the removal"
edit "Redo Set Crop Rectangle"
ui_map_wait control "name=Select Area"
ui_map_click control "name=1:1"
wait_for 'size()' "[1280, 800]" "1:1"
edit "Undo Change Canvas Size"

# ---- A window layer.
ui_map_click control "name=Add Layer"
ui_map_click item "menu=Add Layer" "text=Single Window"
ui_map_wait control "text=No window chosen yet"
ui_map_wait control "name=Choose..."
ui_map_wait control "name=viewfinder"

# ---- The output device.
modules+=("$(pactl load-module module-null-sink sink_name=crop_output_e2e sink_properties=device.description=CropOutputSink)")
for _ in $(seq 1 50); do pactl list short sinks | grep -q crop_output_e2e && break; sleep 0.1; done
sleep 1
# A click lost on a busy machine (the menu not yet taking input) is made again; what the
# preset holds is checked as before.
for attempt in 1 2 3; do
  ui_map_click control "name=Audio Preview Device"
  ui_map_wait window "title=Audio Preview Device"
  ui_map_pick "Audio Preview Device" CropOutputSink
  chosen=""
  for _ in $(seq 1 100); do
    chosen=$(preset 'p["renderSettings"]["audioSettings"]["selectedOutputID"]' 2>/dev/null) || true
    [ "$chosen" = crop_output_e2e ] && break
    sleep 0.1
  done
  [ "$chosen" = crop_output_e2e ] && break
  echo "the output device's choice did not arrive (attempt $attempt); choosing again"
  if [ -n "$(ui_map_lines window "title=Audio Preview Device")" ]; then xdotool key --clearmodifiers Escape; fi
  ui_map_wait_gone window "title=Audio Preview Device"
done
wait_for 'p["renderSettings"]["audioSettings"]["selectedOutputID"]' "crop_output_e2e" "output device"
pactl unload-module "${modules[-1]}"; unset 'modules[-1]'
sleep 1
ui_map_click control "name=Audio Preview Device"
ui_map_wait window "title=Audio Preview Device"
menu_texts "Audio Preview Device" | grep -q CropOutputSink && fail "the unloaded sink is still offered"
xdotool key --clearmodifiers Escape
[ "$(preset 'p["renderSettings"]["audioSettings"]["selectedOutputID"]')" = crop_output_e2e ] || fail "the preset lost its device"

# ---- A recording disables the preset picker and the canvas size.
"$ctl" start >/dev/null 2>&1 || true
ok=0
for _ in $(seq 1 100); do
  [ "$(ui_map_field control enabled "name=Canvas Size")" = false ] && { ok=1; break; }
  sleep 0.1
done
[ "$ok" = 1 ] || fail "the canvas size stays enabled while recording (status: $("$ctl" status 2>&1))"
# The preset picker with it; the rate and the preview device stay enabled.
for _ in $(seq 1 50); do [ "$(ui_map_field control enabled "name=Manage Presets")" = false ] && break; sleep 0.1; done
[ "$(ui_map_field control enabled "name=Manage Presets")" = false ] || fail "the preset picker stays enabled while recording"
[ "$(ui_map_field control enabled "name=Render FPS")" = true ] || fail "the rate is disabled while recording"
[ "$(ui_map_field control enabled "name=Audio Preview Device")" = true ] || fail "the preview device is disabled while recording"
"$ctl" stop >/dev/null 2>&1 || true
for _ in $(seq 1 100); do [ "$("$ctl" status 2>/dev/null)" = "status=notRecording" ] && break; sleep 0.1; done
for _ in $(seq 1 100); do [ "$(ui_map_field control enabled "name=Canvas Size")" = true ] && break; sleep 0.1; done
[ "$(ui_map_field control enabled "name=Canvas Size")" = true ] || fail "the canvas size stays disabled after the recording"
[ "$(ui_map_field control enabled "name=Manage Presets")" = true ] || fail "the preset picker stays disabled after the recording"

# ---- At scale 2 (1280x800 pixels are 640x400 points): "1:1" gives points, "2:2" pixels.
kill "$apppid" 2>/dev/null || true
for _ in $(seq 1 100); do kill -0 "$apppid" 2>/dev/null || break; sleep 0.1; done
rm -f "$UI_MAP"
QT_SCALE_FACTOR=2 "$app" >"$work/stdout2.txt" 2>"$work/app2.log" & ui_track $!
ui_app_wait control "name=Canvas Size"
ui_map_click control "name=Layer Name" "text=$area"
ui_map_wait control "name=1:1"
ui_map_click control "name=1:1"
wait_for 'size()' "[640, 400]" "1:1 at scale 2"
ui_map_click control "name=2:2"
wait_for 'size()' "[1280, 800]" "2:2 at scale 2"
keep
echo "crop and output: ok"
