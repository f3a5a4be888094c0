#!/usr/bin/env bash
# The first advanced-mode window on the test environment's 1920x1080 screen, from a fresh
# home that starts in the simple mode (View ▸ Show Pro Mode chosen through the interface
# map), with one advanced preset of seven layers (a display, five images, a microphone):
#  - the toolbar's items read whole (the preset's name, the canvas size, the codec and rate
#    of "Recording Options", the rate, the audio preview device), none clipped and nothing
#    behind "More Toolbar Items";
#  - the layer list shows five whole rows, and with the display layer selected the
#    inspector's first group (the capture source) shows whole above the window's bottom;
#  - the window, resized and moved, and the properties column, dragged wider, come back so
#    after a restart.
# Screenshots: $QTR_BINARY_DIR/test-shots/advanced-layout.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start advanced-layout
name="Screen and Microphone"
card="$APP_WORK/card.png"
convert -size 320x180 xc:'#d04080' "$card" || app_fail "no image"
args=(--canvas 1920x1080 --fps 30)
for i in 1 2 3 4 5; do args+=(--layer "image:$card@$((i * 60)),$((i * 40)),320,180"); done
args+=(--layer display:main --layer mic:test_mic)
app_preset "${args[@]}"
# Named as a person would, kept in the simple mode's view (the first start's).
python3 - "$APP_DATA/presets.json" "$name" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["viewMode"] = "simple"
d["presets"][0]["name"] = sys.argv[2]
json.dump(d, open(sys.argv[1], "w"), indent=1)
PY
defaults="$XDG_CONFIG_HOME/Dovovo6/defaults.json"
app_launch

# The main window's id, once it shows its view.
main_window() {
  local id
  UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
  id=$(ui_map_field item win menu=menubar text=View)
  echo "$id"
}
win=$(main_window)
ui_map_choose "$win" View "Show Pro Mode"
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Record
ui_map_wait control "win=$win" "name=Layer Name" "text=image 1"

# Faults of the advanced layout's toolbar, or of the selected display layer's inspector, in
# the map as it is now (nothing: all is well).
layout_faults() {  # toolbar|inspector
  python3 - "$UI_MAP" "$win" "$name" "$1" <<'PY'
import sys
path, win, name, part = sys.argv[1:5]
window, controls = None, []
for line in open(path, encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    f = dict(p.split("=", 1) for p in parts[1:])
    for k in ("x", "y", "w", "h"):
        if k in f:
            f[k] = int(f[k])
    if parts[0] == "window" and f.get("id") == win:
        window = f
    elif parts[0] == "control" and f.get("win") == win:
        controls.append(f)
if not window:
    sys.exit(print("the main window is not in the map") or 0)
faults = []
if part == "inspector":
    header = next((c for c in controls if c["text"] == "Properties: display 5"), None)
    if not header:
        sys.exit(print("no inspector header") or 0)
    # The first group is the layer type's panel: every control from the header down to the
    # layers' common "Opacity" row.
    opacity = next((c for c in controls if c["name"] == "Opacity" and c["y"] > header["y"]), None)
    if not opacity:
        sys.exit(print("no Opacity row under the inspector's header") or 0)
    below = [c for c in controls if header["y"] < c["y"] <= opacity["y"] and abs(c["x"] - header["x"]) < 300]
    if not below:
        faults.append("nothing under the inspector's header")
    for c in below:
        if c["clipped"] != "false" or c["y"] + c["h"] > window["y"] + window["h"]:
            faults.append(f"{c['name']} ({c['text']}) is cut off at y {c['y']}+{c['h']}")
    sys.exit(print("\n".join(faults)) or 0)
def find(n, text=None):
    return [c for c in controls if c["name"] == n and (text is None or c["text"] == text)]
def whole(c):
    return (c["clipped"] == "false" and window["x"] <= c["x"] and c["x"] + c["w"] <= window["x"] + window["w"]
            and window["y"] <= c["y"] and c["y"] + c["h"] <= window["y"] + window["h"])
# The toolbar: each item whole, in its full text.
for n, text in (("Selected Preset", name), ("Canvas Size", "1920 x 1080"), ("Render FPS", "30 FPS"),
                ("Audio Preview Device", None), ("Recording Options", "HEVC - 30 fps, 1920x1080")):
    found = find(n, text)
    if not found:
        faults.append(f"no {n}" + (f" reading \"{text}\"" if text else "") + " in the toolbar")
    elif not whole(found[0]):
        faults.append(f"{n} is cut off ({found[0]})")
more = find("More Toolbar Items")
if more and more[0]["enabled"] == "true":
    faults.append("an item is behind More Toolbar Items")
print("\n".join(faults))
PY
}
# The toolbar items' texts and widths: an item drawn shortened is narrower than at the
# screen's whole width, where every item has room.
item_widths() {
  python3 - "$UI_MAP" "$win" <<'PY'
import sys
path, win = sys.argv[1], sys.argv[2]
for line in open(path, encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    f = dict(p.split("=", 1) for p in parts[1:])
    if parts[0] == "control" and f.get("win") == win and f["name"] in (
            "Selected Preset", "Canvas Size", "Render FPS", "Audio Preview Device", "Recording Options"):
        print(f"{f['name']}={f['text']}={f['w']}")
PY
}
wait_layout() {  # SHOT
  local faults=""
  for _ in $(seq 1 100); do
    faults=$(layout_faults toolbar)
    [ -z "$faults" ] && break
    sleep 0.1
  done
  import -window "$win" "$shots/$1.png" 2>/dev/null || app_fail "no screenshot of the main window"
  [ -z "$faults" ] || app_fail "$1: $faults"
}
wait_layout first
first_widths=$(item_widths)
read -r first_w first_h <<<"$(ui_map_lines window "id=$win" | sed 's/.*\tw=\([0-9]*\)\th=\([0-9]*\).*/\1 \2/')"
echo "first window: ${first_w}x${first_h}"
[ "$first_w" -ge 1300 ] && [ "$first_h" -ge 800 ] || app_fail "the first window is ${first_w}x${first_h}"
[ "$first_w" -le 1920 ] && [ "$first_h" -le 1080 ] || app_fail "the first window is larger than the screen"

# At the screen's whole width no item can be narrowed: the same widths mean none was.
xdotool windowsize --sync "$win" 1900 "$first_h" 2>/dev/null || xdotool windowsize "$win" 1900 "$first_h"
for _ in $(seq 1 50); do
  ui_map_lines window "id=$win" | grep -qP '\tw=1900\t' && break
  sleep 0.1
done
wide_widths=""
for _ in $(seq 1 50); do
  wide_widths=$(item_widths)
  [ "$wide_widths" = "$first_widths" ] && break
  sleep 0.1
done
[ "$wide_widths" = "$first_widths" ] || app_fail "items are narrowed in the first window: $first_widths against $wide_widths"
xdotool windowsize --sync "$win" "$first_w" "$first_h" 2>/dev/null || xdotool windowsize "$win" "$first_w" "$first_h"
for _ in $(seq 1 50); do
  ui_map_lines window "id=$win" | grep -qP "\tw=$first_w\t" && break
  sleep 0.1
done

# Five whole layer rows, without scrolling.
whole_rows() {
  ui_map_lines control "win=$win" "name=Layer Name" | grep -c $'\tclipped=false$'
}
rows=$(whole_rows)
[ "$rows" -ge 5 ] || app_fail "the layer list shows $rows whole rows"
echo "whole layer rows: $rows"

# The display layer selected: its inspector's first group, the capture source, shows whole.
ui_map_click control "win=$win" "name=Layer Name" "text=display 5"
ui_map_wait control "win=$win" "text=Properties: display 5"
faults=""
for _ in $(seq 1 50); do faults=$(layout_faults inspector); [ -z "$faults" ] && break; sleep 0.1; done
import -window "$win" "$shots/inspector.png" 2>/dev/null || app_fail "no screenshot of the inspector"
[ -z "$faults" ] || app_fail "the inspector's first group: $faults"
grep -P "^control\twin=$win\t" "$UI_MAP" >"$shots/first-controls.txt"

# The person resizes and moves the window and drags the properties column wider.
xdotool windowsize --sync "$win" 1500 900 2>/dev/null || xdotool windowsize "$win" 1500 900
xdotool windowmove --sync "$win" 120 60 2>/dev/null || xdotool windowmove "$win" 120 60
layers=$(ui_map_lines control "win=$win" name=Layers text=)
read -r lx lw <<<"$(sed 's/.*\tx=\([0-9]*\)\ty=[0-9]*\tw=\([0-9]*\)\t.*/\1 \2/' <<<"$layers")"
# The splitter's handle sits just right of the column; the preview's canvas starts after it.
canvas_x=$(ui_map_field control x "win=$win" "name=Editing canvas")
handle_x=$(((lx + lw + canvas_x) / 2))
ly=$(ui_map_field control y "win=$win" name=Layers text=)
xdotool mousemove --sync "$handle_x" "$((ly + 300))" mousedown 1 mousemove --sync "$((handle_x + 80))" "$((ly + 300))" \
  mousemove --sync "$((handle_x + 120))" "$((ly + 300))" mouseup 1
for _ in $(seq 1 50); do
  grep -q '"propertiesColumnWidth"' "$defaults" 2>/dev/null && break
  sleep 0.1
done
app_quit >/dev/null
saved=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d.get("propertiesColumnWidth"), d.get("NSWindow Frame MainWindow"))' "$defaults")
echo "kept: $saved"
read -r kept_width kept_x kept_y kept_w kept_h <<<"$saved"
[ "$kept_w" = 1500 ] && [ "$kept_h" = 900 ] || app_fail "the kept frame is \"$kept_x $kept_y $kept_w $kept_h\", not 1500x900"
[ "$kept_width" != None ] && [ "$kept_width" -ge $((lw + 100)) ] || app_fail "the kept column width is $kept_width (it was $lw before the drag)"

# After a restart: the same frame and the same column width.
app_launch
win=$(main_window)
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Record
ui_map_wait control "win=$win" "name=Layer Name" "text=image 1"
restored() {
  local w x y h lw2
  read -r x y w h <<<"$(ui_map_lines window "id=$win" | sed 's/.*\tx=\([0-9-]*\)\ty=\([0-9-]*\)\tw=\([0-9]*\)\th=\([0-9]*\).*/\1 \2 \3 \4/')"
  lw2=$(ui_map_lines control "win=$win" name=Layers text= | sed 's/.*\tw=\([0-9]*\)\t.*/\1/')
  [ "$w" = 1500 ] && [ "$h" = 900 ] && [ "$x" = "$kept_x" ] && [ "$y" = "$kept_y" ] && [ "$lw2" -ge $((kept_width - 16)) ] &&
    [ "$lw2" -le "$kept_width" ]
}
for _ in $(seq 1 100); do restored && break; sleep 0.1; done
import -window "$win" "$shots/restarted.png" 2>/dev/null || app_fail "no screenshot after the restart"
restored || app_fail "after the restart: $(ui_map_lines window "id=$win"); $(ui_map_lines control "win=$win" name=Layers text=)"
wait_layout restarted-layout
app_quit >/dev/null
echo "advanced-layout: ok"
