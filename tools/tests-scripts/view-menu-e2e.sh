#!/usr/bin/env bash
# The View menu of the recorder's main window, on a private display with openbox and the test
# marker unset, driven at the places its interface map (DOVOVO6_UI_MAP) gives. The profile:
# two advanced presets ("Three Colours": red, green and blue image layers, selected) and two
# simple ones, the remembered simple preset one that no longer exists, the preset controls
# not in the toolbar row. Read back: presets.json, defaults.json, standard output, screenshots.
#  - the menu bar reads File, View, Edit, Arrange, Help; View holds "Show Simple Mode", "Show
#    Pro Mode", a divider, "Toggle Control Panel", "Toggle Preview", a divider; in the pro
#    layout Pro is ticked and Toggle Preview disabled;
#  - Show Simple Mode selects the first simple preset, writes viewMode "simple", titles the
#    window "Dovovo — Simple One" (simple mode names its preset), prints one "presetModeBinding: set view mode to simple", names Edit's
#    first item "Undo Set View Mode" and leaves no tile colour on screen; Show Pro Mode brings
#    the title, the colours and a second line back;
#  - Ctrl+Shift+S switches in both layouts; Ctrl+Shift+P neither switches nor prints (the
#    global Pause shortcut holds it, and Show Pro Mode shows no key); each Ctrl+Z undoes one
#    change and prints nothing;
#  - Toggle Preview (simple view only) opens and closes "Preview & Layout", flipping
#    "showPreviewInSimpleMode"; Toggle Control Panel opens and closes the control panel;
#  - the preset picker's "Delete Preset" removes the selected preset as one step that Edit
#    names "Undo Remove Preset"; Ctrl+Z brings it back, selected, with its colours.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
first_simple=$(ui_app_fixture view-menu)

ui_app_start
ui_app_wait window "title=Dovovo — Three Colours"
win=$(ui_map_field window id "title=Dovovo — Three Colours")
echo "main window: $win"

# presets.json: "viewMode selectedName".
state() {
  python3 - "$presets" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
names = {p["id"]: p["name"] for p in d["presets"]}
print(d.get("viewMode"), names.get(d.get("selectedPresetID"), "none"))
PY
}
wait_state() {  # EXPECTED WHAT
  local got=""
  for _ in $(seq 1 100); do got=$(state 2>/dev/null) || true; [ "$got" = "$1" ] && return 0; sleep 0.1; done
  fail "$2: presets.json holds \"$got\", expected \"$1\""
}
lines() { grep -c '^presetModeBinding: set view mode to ' "$work/stdout.txt" || true; }
expect_lines() {  # COUNT LAST WHAT
  local n; n=$(lines)
  [ "$n" = "$1" ] || fail "$3: $n lines on standard output, expected $1: $(cat "$work/stdout.txt")"
  [ -z "$2" ] || [ "$(grep '^presetModeBinding' "$work/stdout.txt" | tail -1)" = "presetModeBinding: set view mode to $2" ] ||
    fail "$3: the last line is \"$(grep '^presetModeBinding' "$work/stdout.txt" | tail -1)\""
}
# Pixels of one colour in a screenshot of the main window.
count() { convert "$1" -alpha off -fuzz 6% -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:int(mean*w*h+0.5)]" info:; }
colours() {  # "shown" or "none": waits for the tiles' colours to show, or to be gone
  local r g b
  for _ in $(seq 1 100); do
    ui_screenshot "$win" "$work/window.png"
    r=$(count "$work/window.png" "#ff0000"); g=$(count "$work/window.png" "#00ff00"); b=$(count "$work/window.png" "#0000ff")
    # A tile is tens of thousands of pixels; an error box's red frame about a thousand.
    if [ "$1" = shown ] && [ "$r" -gt 8000 ] && [ "$g" -gt 8000 ] && [ "$b" -gt 8000 ]; then return 0; fi
    if [ "$1" = none ] && [ "$r" -lt 2000 ] && [ "$g" -lt 2000 ] && [ "$b" -lt 2000 ]; then return 0; fi
    sleep 0.2
  done
  fail "tile colours expected $1: red $r, green $g, blue $b pixels"
}
focus() { xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true; }
key() { focus; xdotool key --clearmodifiers "$1"; }
# Clicks on a menu-bar entry and in menus: a click lost on a busy machine leaves the menu as
# it was, so it is repeated (at most three times) until the menu opens or closes.
open_menu() {  # TITLE
  local attempt
  for attempt in 1 2 3; do
    focus
    ui_map_click item menu=menubar "win=$win" "text=$1"
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item "menu=$1" >/dev/null && return 0; sleep 0.05; done
  done
  fail "the $1 menu did not open after three clicks"
}
open_view() { open_menu View; }
choose() {  # ITEM of the View menu
  local attempt
  open_view
  for attempt in 1 2 3; do
    ui_map_click item menu=View "text=$1"
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window title=View >/dev/null || return 0; sleep 0.05; done
  done
  fail "choosing $1 left the View menu open after three clicks"
}
# Escape closes an open menu; a press lost on a busy machine is repeated (at most three).
close_menu() {  # TITLE
  local attempt
  for attempt in 1 2 3; do
    xdotool key --clearmodifiers Escape
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window "title=$1" >/dev/null || return 0; sleep 0.05; done
  done
  fail "the $1 menu stays open after three presses of Escape"
}
checked() { ui_map_field item checked menu=View "text=$1"; }
enabled() { ui_map_field item enabled menu=View "text=$1"; }

colours shown
cp "$work/window.png" "$work/pro.png"
echo "pro layout: red=$(count "$work/pro.png" "#ff0000") green=$(count "$work/pro.png" "#00ff00") blue=$(count "$work/pro.png" "#0000ff")"
wait_state "advanced Three Colours" "at start"

# The menu bar and the View menu.
bar=$(ui_map_lines item menu=menubar "win=$win" | sed 's/.*\ttext=\([^\t]*\).*/\1/' | tr '\n' ' ')
[ "$bar" = "File View Edit Arrange Help " ] || fail "the menu bar reads \"$bar\""
open_view
view=$(ui_map_lines item menu=View | python3 -c '
import sys
for line in sys.stdin:
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:])
    print("-" if f["separator"] == "true" else f["text"])' | tr '\n' '|')
[ "$view" = "Show Simple Mode|Show Pro Mode|-|Toggle Control Panel|Toggle Preview|-|Show Toolbar|Customize Toolbar…|-|Show Sidebar|" ] || fail "View holds \"$view\""
[ "$(checked "Show Pro Mode")" = true ] && [ "$(checked "Show Simple Mode")" = false ] ||
  fail "in the pro layout Pro is not the one ticked"
[ "$(enabled "Toggle Preview")" = false ] || fail "Toggle Preview is enabled in the pro layout"
# The key column: Show Simple Mode shows its combination, Show Pro Mode none (Pause holds it).
sleep 0.3
import -window root "$work/view-menu.png"
keyink() {  # dark pixels in the right third of an item's row
  local x y w h
  read -r x y w h <<<"$(ui_map_lines item menu=View "text=$1" | python3 -c '
import sys
f = dict(p.split("=", 1) for p in sys.stdin.readline().rstrip("\n").split("\t")[1:])
print(f["x"], f["y"], f["w"], f["h"])')"
  convert "$work/view-menu.png" -crop "$((w / 3))x${h}+$((x + w * 2 / 3))+${y}" +repage -colorspace gray \
    -threshold 50% -negate -format "%[fx:int(mean*w*h+0.5)]" info:
}
simple_ink=$(keyink "Show Simple Mode"); pro_ink=$(keyink "Show Pro Mode")
echo "key column ink: simple=$simple_ink pro=$pro_ink"
[ "$simple_ink" -gt 20 ] || fail "Show Simple Mode shows no key ($simple_ink dark pixels)"
[ "$pro_ink" -lt 5 ] || fail "Show Pro Mode shows a key ($pro_ink dark pixels)"
close_menu View

# Show Simple Mode: the first simple preset (the remembered one is gone), one line, one step.
choose "Show Simple Mode"
wait_state "simple Simple One" "Show Simple Mode"
ui_map_wait window "title=Dovovo — Simple One" "id=$win"  # simple mode names its preset
expect_lines 1 simple "Show Simple Mode"
colours none
cp "$work/window.png" "$work/simple.png"
open_menu Edit
first=$(ui_map_lines item menu=Edit | sed -n '1s/.*\ttext=\([^\t]*\).*/\1/p')
[ "$first" = "Undo Set View Mode" ] || fail "Edit's first item reads \"$first\""
close_menu Edit
open_view
[ "$(checked "Show Simple Mode")" = true ] && [ "$(enabled "Toggle Preview")" = true ] ||
  fail "in the simple view Simple is not ticked or Toggle Preview not enabled"
close_menu View

# Show Pro Mode: the title, the colours and a second line.
choose "Show Pro Mode"
wait_state "advanced Three Colours" "Show Pro Mode"
ui_map_wait window "title=Dovovo — Three Colours" "id=$win"
expect_lines 2 advanced "Show Pro Mode"
colours shown
echo "menu items: ok"

# Keys: Ctrl+Shift+S in both layouts; Ctrl+Shift+P is the global Pause's.
key ctrl+shift+s
wait_state "simple Simple One" "Ctrl+Shift+S in the pro layout"
expect_lines 3 simple "Ctrl+Shift+S in the pro layout"
key ctrl+shift+s
wait_state "advanced Three Colours" "Ctrl+Shift+S in the simple layout"
expect_lines 4 advanced "Ctrl+Shift+S in the simple layout"
key ctrl+shift+p
sleep 1.5
[ "$(state)" = "advanced Three Colours" ] || fail "Ctrl+Shift+P switched: $(state)"
expect_lines 4 "" "Ctrl+Shift+P"
# Each Ctrl+Z takes back one change, silently.
for expected in "simple Simple One" "advanced Three Colours" "simple Simple One" "advanced Three Colours"; do
  key ctrl+z
  wait_state "$expected" "Ctrl+Z"
  sleep 0.3
  [ "$(state)" = "$expected" ] || fail "Ctrl+Z went on to $(state)"
done
expect_lines 4 "" "Ctrl+Z"
echo "keys: ok"

# Toggle Preview: only in the simple view; it opens and closes "Preview & Layout".
pref() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$defaults" "$1" 2>/dev/null; }
wait_pref() {  # KEY VALUE
  for _ in $(seq 1 100); do [ "$(pref "$1")" = "$2" ] && return 0; sleep 0.1; done
  fail "defaults.json holds $1=$(pref "$1"), expected $2"
}
choose "Show Simple Mode"
wait_state "simple Simple One" "Show Simple Mode again"
choose "Toggle Preview"
ui_map_wait window "title=Preview & Layout"
wait_pref showPreviewInSimpleMode True
preview=$(ui_map_field window id "title=Preview & Layout")
sleep 0.5
ui_screenshot "$preview" "$work/preview.png"
choose "Toggle Preview"
ui_map_wait_gone window "title=Preview & Layout"
wait_pref showPreviewInSimpleMode False
echo "toggle preview: ok"

# Toggle Control Panel opens and closes the control panel.
choose "Toggle Control Panel"
ui_map_wait window "title=Dovovo v6 Control Panel"
panel=$(ui_map_field window id "title=Dovovo v6 Control Panel")
sleep 0.5
ui_screenshot "$panel" "$work/control-panel.png"
# The panel opens at the top left, over the main window's menu bar: moved aside first.
xdotool windowmove --sync "$panel" 700 560 2>/dev/null || xdotool windowmove "$panel" 700 560
sleep 0.3
choose "Toggle Control Panel"
ui_map_wait_gone window "title=Dovovo v6 Control Panel"
echo "toggle control panel: ok"
expect_lines 5 simple "toggles"

# The preset picker's "Delete Preset": one step "Remove Preset", taken back by Ctrl+Z.
choose "Show Pro Mode"
wait_state "advanced Three Colours" "Show Pro Mode before deleting"
ui_map_wait window "title=Dovovo — Three Colours" "id=$win"
colours shown
names() { python3 -c 'import json,sys; print("|".join(p["name"] for p in json.load(open(sys.argv[1]))["presets"]))' "$presets"; }
wait_names() {  # EXPECTED WHAT
  local got=""
  for _ in $(seq 1 100); do got=$(names 2>/dev/null) || true; [ "$got" = "$1" ] && return 0; sleep 0.1; done
  fail "$2: presets.json lists \"$got\", expected \"$1\""
}
all=$(names)
grep -q "Three Colours" <<<"$all" || fail "the profile lacks Three Colours: $all"
open_picker() {  # the picker's menu opens under the opener's name
  local attempt
  for attempt in 1 2 3; do
    focus
    ui_map_click control "name=Selected Preset" "win=$win"
    for _ in $(seq 1 $((attempt * 40))); do
      ui_map_lines item "menu=Selected Preset" "text=Delete Preset" >/dev/null && return 0; sleep 0.05
    done
  done
  fail "the preset picker did not open after three clicks"
}
open_picker
[ "$(ui_map_field item enabled "menu=Selected Preset" "text=Delete Preset")" = true ] ||
  fail "Delete Preset is disabled"
sleep 0.3
import -window root "$work/picker-menu.png"
for attempt in 1 2 3; do
  ui_map_click item "menu=Selected Preset" "text=Delete Preset"
  for _ in $(seq 1 $((attempt * 40))); do [ "$(names)" != "$all" ] && break 2; sleep 0.05; done
done
wait_names "$(tr '|' '\n' <<<"$all" | grep -vx "Three Colours" | paste -sd'|')" "Delete Preset"
colours none
open_menu Edit
first=$(ui_map_lines item menu=Edit | sed -n '1s/.*\ttext=\([^\t]*\).*/\1/p')
sleep 0.3
import -window root "$work/edit-after-delete.png"
[ "$first" = "Undo Remove Preset" ] || fail "after Delete Preset Edit's first item reads \"$first\""
close_menu Edit
key ctrl+z
wait_names "$all" "Ctrl+Z after Delete Preset"
wait_state "advanced Three Colours" "Ctrl+Z after Delete Preset"
ui_map_wait window "title=Dovovo — Three Colours" "id=$win"
colours shown
cp "$work/window.png" "$work/restored.png"
expect_lines 6 advanced "at the end"
echo "delete preset: ok"
keep
echo "view menu e2e: ok"
