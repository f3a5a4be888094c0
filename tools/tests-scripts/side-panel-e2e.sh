#!/usr/bin/env bash
# The advanced mode's side panel of the recorder, on a private display with openbox and the
# test marker unset, driven with xdotool at the places its interface map (DOVOVO6_UI_MAP)
# gives; presets.json is read back after each step. The profile: one advanced preset
# "Three Colours" (red, green and blue image layers) and the preset controls in the column.
#  - the column: the preset controls, "Layers" with "Add Layer", the rows, "Properties: <name>";
#  - the add menu: the displays, "Applications", "Single Window", "Selected Area", a divider,
#    the audio sources (one loaded while the recorder runs appears), a divider, "Image ...",
#    "Key Animations", "Empty Layer"; "Empty Layer" and "Key Animations" each add a layer that
#    Edit ▸ "Undo Add Layer" takes away; a second "Selected Area" shows the red banner for
#    about three seconds and adds nothing;
#  - a row renamed ("Change Name"), hidden (its colour leaves the preview, "Show/Hide Layer"),
#    dragged from the bottom to the top ("Change Order", orders renumbered), each undone;
#  - "Manage Presets" ▸ "Add Preset": the name form starts with OK disabled and the pill
#    "Please enter a name for the preset"; a name adds the preset; Duplicate gives " copy";
#  - screenshots are not blank and no two rows overlap.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
ui_app_fixture main-window >/dev/null

# Three of the recorder's combinations are held by another client before it starts.
for k in 1 2 p; do
  "$QTR_BINARY_DIR/tools/hotkey-hold" "$k" ctrl shift >"$work/hold-$k.log" 2>&1 & ui_track $!
  ui_wait_line "$work/hold-$k.log" "^held Ctrl\+Shift\+" 10
done

ui_app_start
ui_app_wait window "title=Dovovo — Three Colours"
win=$(ui_map_field window id "title=Dovovo — Three Colours")

# They come as alerts, oldest first, one at a time: the first two offer "Don't show more",
# which drops the third.
ui_wait_line "$work/app.log" 'Ctrl\+Shift\+P for "Pause Recording" cannot be used' 10
mapfile -t reported < <(grep -o 'The shortcut .* cannot be used: .*' "$work/app.log" | awk '!seen[$0]++' | head -3)
[ "${#reported[@]}" = 3 ] || fail "expected three refused combinations, the log has: ${reported[*]}"
alert_text() { ui_map_lines control | grep -o 'text=The shortcut [^	]*' | head -1 | sed 's/^text=//'; }
UI_MAP_SECONDS=10 ui_map_wait window "title=Shortcut unavailable"
ui_map_wait control "name=Don't show more"
first=$(alert_text)
[ "$first" = "${reported[0]}" ] || fail "the first alert reads \"$first\", the first refused combination is \"${reported[0]}\""
ui_map_click control name=OK "text=OK"
for _ in $(seq 1 50); do [ "$(alert_text)" = "${reported[1]}" ] && break; sleep 0.1; done
[ "$(alert_text)" = "${reported[1]}" ] || fail "the second alert reads \"$(alert_text)\""
ui_map_click control "name=Don't show more"
ui_map_wait_gone window "title=Shortcut unavailable"
sleep 1
ui_map_lines window "title=Shortcut unavailable" >/dev/null && fail "the third alert showed after Don't show more"
echo "alerts: two shown, oldest first; the third dropped"
xdotool windowsize --sync "$win" 1200 760 >/dev/null 2>&1 || true
echo "main window: $win"

# presets.json: the selected preset's layers as "name:order|...", front to back.
layers() {
  python3 - "$presets" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
print("|".join("%s:%d" % (l["name"], l["order"]) for l in p["layers"]))
PY
}
# The same with the front layer's name left out (a new layer may take its automatic name).
behind() { layers | sed 's/^[^|]*:\([0-9]*\)|/?:\1|/'; }
presetnames() {
  python3 - "$presets" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
print("|".join(p["name"] for p in d["presets"]))
PY
}
wait_for() {  # FUNCTION EXPECTED WHAT
  local got=""
  for _ in $(seq 1 100); do got=$($1 2>/dev/null) || true; [ "$got" = "$2" ] && { echo "$3: $got"; return 0; }; sleep 0.1; done
  fail "$3: presets.json holds \"$got\", expected \"$2\""
}
# Edit ▸ <item>, waited for.
edit() {
  ui_map_click item menu=menubar text=Edit
  ui_map_click item menu=Edit "text=$1"
  ui_map_wait_gone window title=Edit
}
count() { convert "$1" -alpha off -fuzz 6% -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:int(mean*w*h+0.5)]" info:; }
shot() {  # NAME: the window's screenshot, not blank
  ui_screenshot "$win" "$work/$1.png"
  local colours; colours=$(convert "$work/$1.png" -colors 16 -unique-colors -format "%w" info:)
  [ "$colours" -gt 2 ] || fail "the screenshot $1 is blank"
}
# No two rows of the list overlap (the rows are the "Layer Name" fields).
no_overlap() {
  python3 - "$UI_MAP" <<'PY' || fail "rows overlap: $(grep 'name=Layer Name' "$UI_MAP")"
import sys
rows = []
for line in open(sys.argv[1], encoding="utf-8"):
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:] if "=" in p)
    if line.startswith("control\t") and f.get("name") == "Layer Name":
        rows.append((int(f["y"]), int(f["h"])))
rows.sort()
sys.exit(any(a[0] + a[1] > b[0] for a, b in zip(rows, rows[1:])))
PY
}

wait_for layers "Red:2|Green:1|Blue:0" "start"
# The column: the header, the add menu, the rows, the selected layer's properties.
ui_map_wait control name=Layers
ui_map_wait control "name=Add Layer"
ui_map_wait control "name=Manage Presets"
ui_map_wait control "text=Properties: Green"
for n in Red Green Blue; do ui_map_wait control "name=Layer Name" "text=$n"; done
no_overlap
shot start

# The add menu; an audio source loaded while the recorder runs appears in it.
modules+=("$(pactl load-module module-sine-source source_name=side_panel_e2e frequency=880)")
for _ in $(seq 1 50); do pactl list short sources | grep -q side_panel_e2e && break; sleep 0.1; done
sleep 1
ui_map_click control "name=Add Layer"
ui_map_wait window "title=Add Layer"
ui_map_lines item "menu=Add Layer" | python3 -c '
import sys
items = []
for line in sys.stdin:
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:] if "=" in p)
    items.append("—" if f.get("separator") == "true" else f.get("text", ""))
print("\n".join(items))' >"$work/add-menu.txt"
cat "$work/add-menu.txt"
python3 - "$work/add-menu.txt" <<'PY' || fail "the add menu reads: $(tr '\n' '|' <"$work/add-menu.txt")"
import sys
items = open(sys.argv[1]).read().split("\n")
items = [i for i in items if i]
i = items.index("Applications")
assert i >= 1, "no display entries"
assert items[i:i + 3] == ["Applications", "Single Window", "Selected Area"]
assert items[-4:] == ["—", "Image ...", "Key Animations", "Empty Layer"]
middle = items[i + 3:-4]
assert middle and middle[0] == "—", middle
assert any("880 Hz" in m for m in middle), middle
PY
xdotool key --clearmodifiers Escape
ui_map_wait_gone window "title=Add Layer"

# Each kind added, then undone.
for entry in "Empty Layer" "Key Animations"; do
  ui_map_click control "name=Add Layer"
  ui_map_pick "Add Layer" "$entry"
  wait_for behind "?:3|Red:2|Green:1|Blue:0" "added $entry"
  edit "Undo Add Layer"
  wait_for layers "Red:2|Green:1|Blue:0" "undid $entry"
done

# A second selected area is refused with the banner, which goes after about three seconds.
ui_map_click control "name=Add Layer"
ui_map_pick "Add Layer" "Selected Area"
wait_for behind "?:3|Red:2|Green:1|Blue:0" "added a selected area"
ui_map_click control "name=Add Layer"
ui_map_pick "Add Layer" "Selected Area"
ui_map_wait control "name=Error Banner" "text=There is already a layer of this type in the preset."
# Its time counts from its showing, not from after the screenshot (slow on a busy machine).
start=$(date +%s.%N)
# The banner fades in over a quarter second, and the map can list it before it is painted:
# shots until its red shows, within the three seconds it stays.
red=0
while :; do
  shot banner
  red=$(count "$work/banner.png" "#d92d20")
  [ "$red" -gt 200 ] && break
  python3 -c "import sys; sys.exit($(date +%s.%N) - $start > 2.5)" || break
  sleep 0.1
done
[ "$red" -gt 200 ] || fail "the banner is not red ($red pixels)"
UI_MAP_SECONDS=6 ui_map_wait_gone control "name=Error Banner"
took=$(python3 -c "print(round($(date +%s.%N) - $start, 1))")
python3 -c "import sys; sys.exit(not (1.5 <= $took <= 4.5))" || fail "the banner went after $took s"
echo "banner gone after $took s"
[ "$(behind)" = "?:3|Red:2|Green:1|Blue:0" ] || fail "the refused area added something: $(layers)"
edit "Undo Add Layer"
wait_for layers "Red:2|Green:1|Blue:0" "undid the selected area"

# Rename a row in place.
ui_map_click control "name=Layer Name" "text=Red"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Crimson/../x"
xdotool key --clearmodifiers Return
wait_for layers "Crimson/../x:2|Green:1|Blue:0" "renamed"
edit "Undo Change Name"
wait_for layers "Red:2|Green:1|Blue:0" "undid the rename"

# Reset the name from the field's context menu: an image layer takes its file's name.
ui_map_wait control "name=Layer Name" "text=Red"
xy=$(_ui_map_query center control "name=Layer Name" "text=Red")
# shellcheck disable=SC2086
xdotool mousemove --sync $xy click 3
ui_map_click item "menu=Layer Name" "text=Reset name to default"
wait_for layers "red:2|Green:1|Blue:0" "reset the name"
edit "Undo Reset Name"
wait_for layers "Red:2|Green:1|Blue:0" "undid the reset"

# Retype the first row from its type menu.
types() {
  python3 - "$presets" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
print("|".join(list(l["specification"]["layerType"].keys())[0] for l in p["layers"]))
PY
}
top_of() {  # the first matching control from the top: "x y" of its middle
  ui_map_lines control "$@" | python3 -c '
import sys
rows = [dict(p.split("=", 1) for p in l.rstrip("\n").split("\t")[1:] if "=" in p) for l in sys.stdin]
rows.sort(key=lambda f: int(f["y"]))
f = rows[0]
print(int(f["x"]) + int(f["w"]) // 2, int(f["y"]) + int(f["h"]) // 2)'
}
# shellcheck disable=SC2086
xdotool mousemove --sync $(top_of "name=Layer Type") click 1
ui_map_pick "Layer Type" Keypress
wait_for types "keypress|image|image" "retyped"
edit "Undo Change Type"
wait_for types "image|image|image" "undid the retype"

# Delete the selected layer (Edit ▸ Delete), then undo.
ui_map_click control "name=Layer Name" "text=Blue"
sleep 0.3
ui_map_click item menu=menubar text=Edit
ui_map_click item menu=Edit text=Delete
wait_for layers "Red:1|Green:0" "deleted"
edit "Undo Delete Layer"
wait_for layers "Red:2|Green:1|Blue:0" "undid the delete"

# Hide the red layer: its colour leaves the preview.
shot before-hide
[ "$(count "$work/before-hide.png" "#ff0000")" -gt 2000 ] || fail "no red in the preview before hiding"
ui_map_lines control "name=Show/Hide Layer" >"$work/toggles.txt"
xy=$(python3 - "$work/toggles.txt" <<'PY'
import sys
rows = [dict(p.split("=", 1) for p in l.rstrip("\n").split("\t")[1:] if "=" in p) for l in open(sys.argv[1])]
rows.sort(key=lambda f: int(f["y"]))
f = rows[0]
print(int(f["x"]) + int(f["w"]) // 2, int(f["y"]) + int(f["h"]) // 2)
PY
)
# shellcheck disable=SC2086
xdotool mousemove --sync $xy click 1
ok=0
for _ in $(seq 1 50); do
  shot hidden
  [ "$(count "$work/hidden.png" "#ff0000")" -lt 200 ] && { ok=1; break; }
  sleep 0.2
done
[ "$ok" = 1 ] || fail "the red layer still shows after hiding it"
edit "Undo Show/Hide Layer"

# Drag the bottom row to the top.
blue=$(ui_map_lines control "name=Layer Name" "text=Blue" | head -1)
red=$(ui_map_lines control "name=Layer Name" "text=Red" | head -1)
read -r bx by < <(python3 -c 'import sys; f=dict(p.split("=",1) for p in sys.argv[1].split("\t")[1:]); print(int(f["x"]) - 16, int(f["y"]) + int(f["h"]) // 2)' "$blue")
read -r rx ry < <(python3 -c 'import sys; f=dict(p.split("=",1) for p in sys.argv[1].split("\t")[1:]); print(int(f["x"]) - 16, int(f["y"]) + 2)' "$red")
xdotool mousemove --sync "$bx" "$by" mousedown 1
for d in 4 8 16 24; do xdotool mousemove --sync "$bx" $((by - d)); sleep 0.05; done
xdotool mousemove --sync "$rx" "$ry"; sleep 0.2
xdotool mousemove --sync "$rx" $((ry - 1)); sleep 0.2
xdotool mouseup 1
wait_for layers "Blue:2|Red:1|Green:0" "dragged"
no_overlap
edit "Undo Change Order"
wait_for layers "Red:2|Green:1|Blue:0" "undid the drag"

# Presets: add (the form starts with OK disabled), then duplicate.
ui_map_click control "name=Manage Presets"
ui_map_click item "menu=Manage Presets" "text=Add Preset"
ui_map_wait window "title=Manage Presets"
ui_map_wait control "name=Preset Name"
ui_map_wait control "text=Please enter a name for the preset"
[ "$(ui_map_field control enabled name=OK)" = "false" ] || fail "OK is enabled for an empty name"
namer=$(ui_map_field window id "title=Manage Presets")
sleep 0.5
ui_screenshot "$namer" "$work/namer.png"
[ "$(convert "$work/namer.png" -colors 16 -unique-colors -format "%w" info:)" -gt 2 ] || fail "the name form is blank"
xdotool type --delay 20 "Desk"
for _ in $(seq 1 50); do [ "$(ui_map_field control enabled name=OK)" = "true" ] && break; sleep 0.1; done
xdotool key --clearmodifiers Return
wait_for presetnames "Three Colours|Desk" "added a preset"
ui_map_wait_gone window "title=Manage Presets"
ui_map_click control "name=Manage Presets"
ui_map_click item "menu=Manage Presets" "text=Duplicate Preset"
wait_for presetnames "Three Colours|Desk|Desk copy" "duplicated"
edit "Undo Duplicate Preset"
wait_for presetnames "Three Colours|Desk" "undid the duplicate"
keep
echo "side panel: ok"
