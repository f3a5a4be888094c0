#!/usr/bin/env bash
# The first advanced-mode window on the test environment's 1920x1080 screen, with a preset of
# one keypress layer, and six microphones added in a row through "Add Layer", each named
# as the sound server gives it: five with descriptions of 60 characters and the sine source
# ("Sine source at 440 Hz"). Right after the sixth is added:
#  - the layer list shows at least five whole rows (its height follows the rows it has, in
#    the same turn they came);
#  - no row is wider than the list: nothing of a row lies beyond the list's right edge, so no
#    horizontal scroll bar takes a row's room (long names are shortened, the type buttons'
#    too).
# Screenshots: $QTR_BINARY_DIR/test-shots/layer-rows-added.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start layer-rows-added
# Five sources that hear the test microphone's sink, described in 60 characters each.
names=()
for i in 1 2 3 4 5; do
  name=$(printf "Conference Room Ceiling Array Beamformed Channel Number %04d" "$i")
  [ ${#name} = 60 ] || app_fail "the name \"$name\" is ${#name} characters"
  pactl load-module module-remap-source master=test_mic_sink.monitor source_name="long_$i" \
    "source_properties=\"device.description='$name'\"" >/dev/null || app_fail "no source $name"
  names+=("$name")
done
sine=$(pactl list sources | sed -n 's/^\s*Description: \(Sine source.*\)$/\1/p' | head -1)
[ -n "$sine" ] || app_fail "the sound server has no sine source"
names+=("$sine")
app_preset --canvas 1920x1080 --fps 30 --layer keypress@0,0,640,180
app_launch

UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
win=$(ui_map_field item win menu=menubar text=View)
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Record
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Add Layer"

# A step that fails leaves its picture.
ui_fail() { import -window "$win" "$shots/failed.png" 2>/dev/null; app_fail "$@"; }
added=0
for name in "${names[@]}"; do
  ui_map_click control "win=$win" "name=Add Layer"
  ui_map_pick "Add Layer" "$name"
  added=$((added + 1))
  # Added and selected: the inspector's input (and the row's type button) names the device.
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "text=$name"
done
echo "added: $added layers"

# The list and its rows as the map has them now: the faults (nothing: all is well).
row_faults() {
  python3 - "$UI_MAP" "$win" <<'PY'
import sys
path, win = sys.argv[1:3]
controls = []
for line in open(path, encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    f = dict(p.split("=", 1) for p in parts[1:])
    for k in ("x", "y", "w", "h"):
        if k in f:
            f[k] = int(f[k])
    if parts[0] == "control" and f.get("win") == win:
        controls.append(f)
lists = [c for c in controls if c["name"] == "Layers" and c["text"] == ""]
if not lists:
    sys.exit(print("no layer list") or 0)
lst = lists[0]
faults = []
names = [c for c in controls if c["name"] == "Layer Name"]
whole = [c for c in names if c["clipped"] == "false"]
if len(whole) < 5:
    faults.append(f"{len(whole)} whole rows in a list {lst['h']} high")
# Every control of a row (its name, type button and switch) ends inside the list.
for c in controls:
    if c["name"] in ("Layer Name", "Layer Type", "Mute/Unmute Layer", "Show/Hide Layer") and \
            lst["y"] <= c["y"] < lst["y"] + lst["h"] and c["x"] + c["w"] > lst["x"] + lst["w"]:
        faults.append(f"{c['name']} ({c['text']}) ends at x {c['x'] + c['w']}, beyond the list's {lst['x'] + lst['w']}")
types = [c for c in controls if c["name"] == "Layer Type" and c["clipped"] == "false"]
if len(types) < 5:
    faults.append(f"{len(types)} whole type buttons")
print("\n".join(faults))
PY
}
faults=""
for _ in $(seq 1 30); do
  faults=$(row_faults)
  [ -z "$faults" ] && break
  sleep 0.1
done
import -window "$win" "$shots/added.png" 2>/dev/null || app_fail "no screenshot of the main window"
ui_map_lines control "win=$win" >"$shots/controls.txt"
[ -z "$faults" ] || app_fail "right after the layers were added: $faults"
echo "whole rows: $(ui_map_lines control "win=$win" "name=Layer Name" | grep -c $'\tclipped=false$')"
app_quit >/dev/null
echo "layer-rows-added: ok"
