#!/usr/bin/env bash
# The main window's bars and the side panel's remaining paths, on a private display with
# openbox and the test marker unset, driven with xdotool at the places its interface map
# (DOVOVO6_UI_MAP) gives; presets.json and defaults.json are read back after each step. The
# profile: one advanced preset "Three Colours" (red, green and blue image layers).
#  - nothing in the window is clipped but the list's rows (a scrolled list may cut a row);
#  - File ▸ "Show Release Notes" is there and disabled (no address is built in);
#  - View ▸ "Show Sidebar" hides the properties column (the preview takes its room: red shows
#    where the column was) and shows it again; View ▸ "Show Toolbar" hides and shows the
#    toolbar; both kept in defaults.json;
#  - View ▸ "Customize Toolbar…": a switch per group; "History" off hides the history
#    button at once and is kept; "Done" closes the dialog;
#  - "Add Layer" ▸ "Image ...": the file panel, driven by typing a path, adds the image as a
#    layer named after its file; undone;
#  - the outline mode (switched on in Settings ▸ Interface): a row expanded with "Show
#    Properties" shows the layer's properties under it, and still does after a restart;
#  - "Manage Presets": a preset added, renamed to "Desk/../x" (kept verbatim: no folder or
#    file of that name appears), removed, each undone.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
ui_app_fixture main-window >/dev/null
convert -size 320x180 xc:'#ffff00' "$work/images/Yellow Card.png"

title="Dovovo — Three Colours"
start_app() {
  ui_app_start
  ui_app_wait window "title=$title"
  win=$(ui_map_field window id "title=$title")
  xdotool windowsize --sync "$win" 1200 760 >/dev/null 2>&1 || true
  ui_map_wait control name=Layers
}
start_app
echo "main window: $win"

json() {  # FILE EXPRESSION (python, over `d`)
  python3 - "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
print(eval(sys.argv[2]))
PY
}
selected='[p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]'
layers() { json "$presets" "'|'.join(l['name'] for l in $selected['layers'])"; }
layertypes() { json "$presets" "'|'.join('%s:%s' % (l['name'], list(l['specification']['layerType'])[0]) for l in $selected['layers'])"; }
presetnames() { json "$presets" "'|'.join(p['name'] for p in d['presets'])"; }
stored() { json "$defaults" "d.get('$1')"; }
wait_for() {  # FUNCTION EXPECTED WHAT
  local got=""
  for _ in $(seq 1 100); do got=$($1 2>/dev/null) || true; [ "$got" = "$2" ] && { echo "$3: $got"; return 0; }; sleep 0.1; done
  fail "$3: read \"$got\", expected \"$2\""
}
menu() {  # MENU ITEM: chosen from the menu bar, waited for
  ui_map_click item menu=menubar "text=$1"
  ui_map_click item "menu=$1" "text=$2"
  ui_map_wait_gone window "title=$1"
}
count() { convert "$1" -alpha off -fuzz 6% -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:int(mean*w*h+0.5)]" info:; }
# Of the left part of the image, WIDTH pixels wide.
count_left() { convert "$1" -crop "$2x100000+0+0" +repage "$1.left.png"; count "$1.left.png" "$3"; }
shot() {  # NAME: the window's screenshot, not blank
  ui_screenshot "$win" "$work/$1.png"
  local colours; colours=$(convert "$work/$1.png" -colors 16 -unique-colors -format "%w" info:)
  [ "$colours" -gt 2 ] || fail "the screenshot $1 is blank"
}
# Nothing in the main window is clipped (the map's controls lie whole inside their window,
# their scrolled parents and the screen) but what lies in the layer list: its rows scroll.
none_clipped() {
  python3 - "$UI_MAP" "$win" <<'PY' || fail "clipped: $(grep 'clipped=true' "$UI_MAP")"
import sys
lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8")]
def fields(parts): return dict(p.split("=", 1) for p in parts[1:] if "=" in p)
controls = [fields(p) for p in lines if p[0] == "control" and fields(p).get("win") == sys.argv[2]]
window = [fields(p) for p in lines if p[0] == "window" and fields(p).get("id") == sys.argv[2]][0]
lists = [c for c in controls if c.get("name") == "Layers"]
def rect(f): return int(f["x"]), int(f["y"]), int(f["w"]), int(f["h"])
def inside(r, o): return r[0] >= o[0] and r[1] >= o[1] and r[0] + r[2] <= o[0] + o[2] and r[1] + r[3] <= o[1] + o[3]
bad = []
for c in controls:
    if not inside(rect(c), rect(window)):
        bad.append("outside the window: %s" % c)
    if c.get("clipped") == "true" and not any(inside(rect(c), rect(l)) for l in lists):
        bad.append("clipped: %s %s" % (c.get("name"), c.get("text")))
for b in bad: print(b, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

wait_for layers "Red|Green|Blue" "start"
none_clipped
shot start

# File ▸ "Show Release Notes": there, and disabled without an address.
ui_map_click item menu=menubar text=File
ui_map_wait item menu=File "text=Show Release Notes"
[ "$(ui_map_field item enabled menu=File "text=Show Release Notes")" = false ] || fail "Show Release Notes is enabled without an address"
xdotool key --clearmodifiers Escape
ui_map_wait_gone window title=File
echo "release notes: disabled without an address"

# View ▸ "Show Sidebar": the column goes, the preview takes its room, then it comes back.
ui_map_click item menu=menubar text=View
[ "$(ui_map_field item checked menu=View "text=Show Sidebar")" = true ] || fail "Show Sidebar is not ticked at the start"
ui_map_click item menu=View "text=Show Sidebar"
ui_map_wait_gone window title=View
ui_map_wait_gone control name=Layers
wait_for "stored showSidebar" False "the hidden sidebar is kept"
ok=0
for _ in $(seq 1 50); do
  shot no-sidebar
  [ "$(count_left "$work/no-sidebar.png" 250 "#ff0000")" -gt 2000 ] && { ok=1; break; }
  sleep 0.2
done
[ "$ok" = 1 ] || fail "the preview did not take the sidebar's room (no red at the left)"
[ "$(count_left "$work/start.png" 250 "#ff0000")" -lt 500 ] || fail "red at the left already with the sidebar shown"
none_clipped
menu View "Show Sidebar"
ui_map_wait control name=Layers
wait_for "stored showSidebar" True "the shown sidebar is kept"
shot sidebar-again
echo "sidebar: hidden and shown"

# View ▸ "Show Toolbar": the toolbar's row (the record and history buttons) goes and comes
# back; the preview moves up into its place.
ui_map_wait control "win=$win" name=Record text=Record
ui_map_wait control "win=$win" name=Recordings
canvas_top() { ui_map_field control y "win=$win" "name=Editing canvas"; }
top=$(canvas_top)
menu View "Show Toolbar"
ui_map_wait_gone control "win=$win" name=Recordings
ui_map_wait_gone control "win=$win" name=Record text=Record
wait_for "stored showToolbar" False "the hidden toolbar is kept"
for _ in $(seq 1 50); do [ "$(canvas_top)" -lt "$top" ] && break; sleep 0.1; done
[ "$(canvas_top)" -lt "$top" ] || fail "the preview did not move up into the toolbar's place ($top, then $(canvas_top))"
shot no-toolbar
# In the screenshots: where the toolbar's row was (right of the column, below the menus)
# the black of the preview shows instead.
# (mean brightness in percent)
strip() { convert "$1" -crop 500x30+650+28 +repage -colorspace Gray -format "%[fx:int(mean*100)]" info:; }
[ "$(strip "$work/start.png")" -gt 70 ] || fail "the toolbar's row is dark with the toolbar shown"
[ "$(strip "$work/no-toolbar.png")" -lt 20 ] || fail "the toolbar's row still shows in the screenshot"
menu View "Show Toolbar"
ui_map_wait control "win=$win" name=Recordings
wait_for "stored showToolbar" True "the shown toolbar is kept"
for _ in $(seq 1 50); do [ "$(canvas_top)" = "$top" ] && break; sleep 0.1; done
[ "$(canvas_top)" = "$top" ] || fail "the preview did not move back below the toolbar"
shot toolbar-again
echo "toolbar: hidden and shown"

# View ▸ "Customize Toolbar…": "History" off hides the button at once, kept; Done closes.
menu View "Customize Toolbar…"
ui_map_wait window "title=Customize Toolbar"
ui_map_wait control "name=Preset and Output"
[ "$(ui_map_field control checked name=History "text=History")" = true ] || fail "History is not ticked in the dialog"
custom=$(ui_map_field window id "title=Customize Toolbar")
ui_screenshot "$custom" "$work/customize.png"
[ "$(convert "$work/customize.png" -colors 16 -unique-colors -format "%w" info:)" -gt 2 ] || fail "the dialog is blank"
# (on its box, as a person ticks it)
read -r hx hy < <(ui_map_lines control "win=$custom" name=History | python3 -c '
import sys
f = dict(p.split("=", 1) for p in sys.stdin.readline().rstrip("\n").split("\t")[1:])
print(int(f["x"]) + 8, int(f["y"]) + int(f["h"]) // 2)')
xdotool mousemove --sync "$hx" "$hy" click 1
wait_for "stored tools" "{'history': False}" "the history group is kept hidden"
[ "$(ui_map_field control checked name=History "text=History")" = false ] || fail "History is still ticked"
ui_map_wait_gone control "win=$win" name=Recordings
ui_map_lines control "win=$win" name=Record text=Record >/dev/null || fail "the record button went too"
ui_map_click control name=Done
ui_map_wait_gone window "title=Customize Toolbar"
shot customized
echo "customize: history hidden"

# "Image ..." through the file panel: a path typed into its name field.
ui_map_click control "name=Add Layer"
ui_map_pick "Add Layer" "Image ..."
UI_MAP_SECONDS=20 ui_map_wait window "title=Choose an Image"
panel=$(ui_map_field window id "title=Choose an Image")
ui_screenshot "$panel" "$work/file-panel.png"
[ "$(convert "$work/file-panel.png" -colors 16 -unique-colors -format "%w" info:)" -gt 2 ] || fail "the file panel is blank"
xdotool windowactivate --sync "$panel" 2>/dev/null || true
xdotool type --delay 20 "$work/images/Yellow Card.png"
xdotool key --clearmodifiers Return
ui_map_wait_gone window "title=Choose an Image"
wait_for layertypes "Yellow Card:image|Red:image|Green:image|Blue:image" "added the image"
# The layer holds the chosen file (its bookmark names the path as typed).
bookmarked=$(json "$presets" "__import__('json').loads(__import__('base64').b64decode(__import__('json').loads(__import__('base64').b64decode($selected['layers'][0]['specification']['parameters']['bookmark']))['data']))['path']")
[ "$bookmarked" = "$work/images/Yellow Card.png" ] || fail "the image layer holds \"$bookmarked\""
shot image
menu Edit "Undo Add Layer"
wait_for layers "Red|Green|Blue" "undid the image"

# The outline mode from Settings ▸ Interface.
xdotool key --clearmodifiers ctrl+comma
UI_MAP_SECONDS=20 ui_map_wait window title=Settings
ui_map_click control name=Interface "text=Interface"
ui_map_wait control "name=Show properties as an outline"
ui_map_click control "name=Show properties as an outline"
wait_for "stored propertiesAsOutline" True "outline mode on"
settings=$(ui_map_field window id title=Settings)
ui_screenshot "$settings" "$work/settings-interface.png"
ui_close "$settings"
ui_map_wait_gone window title=Settings
ui_map_wait control "name=Show Properties"

# The disclosure of the row named NAME: "x y checked".
disclosure() {
  python3 - "$UI_MAP" "$1" <<'PY'
import sys
lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8")]
f = [dict(p.split("=", 1) for p in l[1:] if "=" in p) for l in lines if l[0] == "control"]
name = [c for c in f if c.get("name") == "Layer Name" and c.get("text") == sys.argv[2]][0]
mid = int(name["y"]) + int(name["h"]) // 2
d = [c for c in f if c.get("name") == "Show Properties" and int(c["y"]) <= mid <= int(c["y"]) + int(c["h"])][0]
print(int(d["x"]) + int(d["w"]) // 2, int(d["y"]) + int(d["h"]) // 2, d["checked"])
PY
}
read -r dx dy state < <(disclosure Blue)
[ "$state" = false ] || fail "Blue starts expanded"
xdotool mousemove --sync "$dx" "$dy" click 1
for _ in $(seq 1 50); do read -r _ _ state < <(disclosure Blue); [ "$state" = true ] && break; sleep 0.1; done
[ "$state" = true ] || fail "Show Properties did not expand Blue"
blue=$(json "$presets" "[l['uuid'] for l in $selected['layers'] if l['name'] == 'Blue'][0]")
wait_for "stored layerDisclosureState" "{'$blue': True}" "the expanded row is kept"
# Under it, the layer's own properties.
ui_map_wait control "name=Image Name" text=blue.png
shot outline
none_clipped

# A restart: the row is still expanded.
# (The map is not written again once the recorder has gone: the process's end is waited for.)
ui_map_click item menu=menubar text=File
ui_map_click item menu=File text=Quit
ui_wait_exit "$apppid" 30 "the recorder did not quit"
rm -f "$UI_MAP"
start_app
ui_map_wait control "name=Show Properties"
read -r _ _ state < <(disclosure Blue)
[ "$state" = true ] || fail "Blue is not expanded after the restart"
ui_map_wait control "name=Image Name" text=blue.png
read -r _ _ state < <(disclosure Red)
[ "$state" = false ] || fail "Red is expanded after the restart"
shot restarted
none_clipped
echo "outline: the expanded row survived the restart"
# Presets: added, renamed (a name with "/" and ".." kept as it is), removed, each undone.
ui_add_preset Desk
wait_for presetnames "Three Colours|Desk" "added a preset"
ui_map_wait_gone window "title=Manage Presets"
before=$(find "$HOME" | sort)
ui_map_click control "name=Manage Presets"
ui_map_click item "menu=Manage Presets" "text=Rename Preset"
ui_map_wait window "title=Manage Presets"
ui_map_wait control "name=Preset Name" "text=Desk"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Desk/../x"
for _ in $(seq 1 50); do [ "$(ui_map_field control enabled name=OK)" = "true" ] && break; sleep 0.1; done
xdotool key --clearmodifiers Return
wait_for presetnames "Three Colours|Desk/../x" "renamed the preset"
ui_map_wait_gone window "title=Manage Presets"
ui_map_wait window "title=Dovovo — Desk/../x"
sleep 2.5  # presets.json is written at most every 2 s: the folder is compared after it
after=$(find "$HOME" | sort)
diff <(echo "$before") <(echo "$after") | grep -E '^[<>]' | grep -v 'presets.json\|defaults.json\|\.tmp' \
  && fail "the rename touched the files above"
menu Edit "Undo Rename Preset"
wait_for presetnames "Three Colours|Desk" "undid the rename"
ui_map_click control "name=Manage Presets"
ui_map_wait item "menu=Manage Presets" "text=Remove Preset"
[ "$(ui_map_field item enabled "menu=Manage Presets" "text=Remove Preset")" = true ] || fail "Remove Preset is disabled with two presets"
ui_map_click item "menu=Manage Presets" "text=Remove Preset"
wait_for presetnames "Three Colours" "removed the preset"
menu Edit "Undo Remove Preset"
wait_for presetnames "Three Colours|Desk" "undid the removal"

keep
echo "side panel window: ok"
