#!/usr/bin/env bash
# The developer windows of the recorder, on a private display with openbox and the test marker
# unset, driven at the places its interface map (DOVOVO6_UI_MAP) gives. The profile: one preset
# "Debugging" with a 320x240 red image layer "Picture" at (-300, 120); the Store State and
# Preset Debugging windows open at launch; a development machine.
#  - Store State: "Store (N)" counts every kept entry; text typed into "Exclude:" + Return hides
#    every row containing it (any case) while N does not drop, and its chip's button brings
#    them back; "Add Common Exclusions" twice gives one "lastSeenFrameSize"; "  canvas  " in
#    "Search:" keeps only rows containing it; a clicked action text shows above the rows;
#    "Resize" makes a 300-wide column at x 0 from the top of the work area; the search, the
#    typed exclusion and the exclusions are in the settings after the recorder quits;
#  - Preset Debugging: the global, rendering and audio lines and the layer's card
#    ("Layer: Picture - selected", "Discovery Not Required", "Native Size: 320x240", "Type:
#    Image", the picture's own size from the device, the composition's geometry, the
#    transform's "Initial: 320x240 with ar: 1.33" and "Offset: (-300.00, 120.00), ...", the
#    masks: no mask fill, the background offset, nobody found in the picture);
#    "Discover" logs "setNeedsDiscovery" in Store State and leaves Edit's Undo as it was;
#  - the layer name's context menu ends with "Force Recompute viewFrame", whose action is
#    logged as "updateLayerInViewSpace".
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
layer_id=$(ui_app_fixture debug-views)

ui_app_start
ui_app_wait window "title=Store State"
store=$(ui_map_field window id "title=Store State")
ui_app_wait window "title=Preset Debugging"
debug=$(ui_map_field window id "title=Preset Debugging")

# The texts of a window's controls, one a line.
texts() { awk -F'\t' -v win="win=$1" '$1 == "control" && $2 == win { for (i = 3; i <= NF; i++) if ($i ~ /^text=/) print substr($i, 6) }' "$UI_MAP"; }
count() { sed -n 's/^Store (\([0-9]*\))$/\1/p' < <(texts "$store") | head -1; }
# Rows of the log whose action text contains TEXT in any case.
rows_with() { texts "$store" | grep -ci -- "$1" || true; }
wait_for() {  # WHAT CONDITION: CONDITION (shell text) is evaluated anew each time
  for _ in $(seq 1 100); do eval "$2" && return 0; sleep 0.1; done
  fail "$1"
}

# The newest logged entry whose action text contains TEXT (any case): its number, else 0.
newest() {
  python3 - "$UI_MAP" "$store" "$1" <<'PY'
import sys
path, win, needle = sys.argv[1], "win=" + sys.argv[2], sys.argv[3].lower()
cells = {}
for line in open(path, encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    if parts[0] != "control" or parts[1] != win:
        continue
    f = dict(p.split("=", 1) for p in parts[1:])
    cells.setdefault(f["y"], []).append((int(f["x"]), f["text"]))
best = 0
for row in cells.values():
    row.sort()
    if len(row) >= 3 and row[0][1].isdigit() and needle in row[2][1].lower():
        best = max(best, int(row[0][1]))
print(best)
PY
}
# Rows of the log (not the field or the chips) whose action text contains TEXT in any case.
rows_with() { texts "$store" | grep -ci -- "$1(" || true; }

# Brings a window above the others, so clicks and the wheel reach it.
activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowraise "$1"; sleep 0.2; }

# The canvas lays the layer out at start: those entries are logged.
wait_for "the log counts nothing: $(texts "$store" | head -3)" 'test "$(count)" -gt 0 2>/dev/null'
wait_for "no layout row is listed" 'test "$(rows_with updatelayerinviewspace)" -gt 0'
before=$(count)
import -window "$store" "$work/store.png"

# An exclusion in another case hides the rows logged before it; the count stays.
activate "$store"
ui_map_click control "name=Exclude:" "text="
xdotool type --delay 20 "UPDATELAYERINVIEW"
ui_map_wait control "name=Exclude:" "text=UPDATELAYERINVIEW"
xdotool key Return
wait_for "the exclusion left rows containing it" 'test "$(rows_with updatelayerinviewspace)" = 0'
[ "$(count)" -ge "$before" ] || fail "the count dropped from $before to $(count)"
ui_map_wait control "name=Remove exclusion UPDATELAYERINVIEW"
import -window "$store" "$work/excluded.png"
ui_map_click control "name=Remove exclusion UPDATELAYERINVIEW"
wait_for "removing the exclusion did not bring the rows back" 'test "$(rows_with updatelayerinviewspace)" -gt 0'

ui_map_click control "text=Add Common Exclusions"
ui_map_click control "text=Add Common Exclusions"
sleep 0.5
[ "$(texts "$store" | grep -cx lastSeenFrameSize)" = 1 ] || fail "common exclusions: $(texts "$store" | grep -c lastSeenFrameSize)"

# ---- Preset Debugging
# The preset's own part scrolls: its lines are gathered while the wheel turns over it.
seen="$work/preset-lines.txt"
wheel_at() {
  local x y w h
  x=$(ui_map_field window x "title=Preset Debugging"); y=$(ui_map_field window y "title=Preset Debugging")
  w=$(ui_map_field window w "title=Preset Debugging"); h=$(ui_map_field window h "title=Preset Debugging")
  echo $((x + w / 2)) $((y + h - 40))
}
gather() {  # [UNTIL-TEXT]: turns the wheel down until UNTIL-TEXT is on screen, or through the whole list
  # shellcheck disable=SC2046
  xdotool mousemove --sync $(wheel_at)
  for _ in $(seq 1 60); do
    texts "$debug" >>"$seen"
    if [ -n "${1:-}" ] && grep -qxF -- "$1" < <(texts "$debug"); then return 0; fi
    xdotool click 5; sleep 0.15
  done
  [ -z "${1:-}" ] || fail "\"$1\" never came on screen in Preset Debugging"
}
expect_line() { grep -qxF -- "$1" "$seen" || fail "Preset Debugging shows no \"$1\": $(sort -u "$seen" | tr '\n' '|')"; }
expect_prefix() { grep -qF -- "$1" "$seen" || fail "Preset Debugging shows no line starting \"$1\""; }
# Raised above Store State, as tall as the screen allows.
activate "$debug"
xdotool windowsize --sync "$debug" 520 760 windowmove --sync "$debug" 700 0 2>/dev/null || true
sleep 1.5  # the cards read the discovery state once a second
gather
expect_line "Layer: Picture - selected"
expect_line "ID: $layer_id"
expect_line "Order: 0"
expect_line "Discovery Not Required"
expect_line "Native Size: 320x240"
expect_line "Initial: 320x240 with ar: 1.33"
expect_line "Offset: (-300.00, 120.00), Realtime Offset: (0.00, 0.00)"
expect_line "Hashes"
expect_line "Masks"
expect_line "Full Mask (inactive)"
expect_line "AI Person Mask"
expect_line "Full Mask"
expect_line "Background Offset: (0, 0)"
expect_line "Humans Rect Uniform: <none>"
expect_line "Type: Image"
expect_line "Native Size From Device: 640x360"
expect_prefix "Root Anchor: (0.5, 0.5), Pos: ("
expect_prefix "Render Frame: "
expect_prefix "Compositor canvasSize: "
expect_prefix "Audio Debugging View: ("
expect_prefix "Recording State: notRecording"
expect_prefix "RFP: RFP for: Debugging"
import -window "$debug" "$work/preset-debugging.png"
[ "$(convert "$work/preset-debugging.png" -format '%k' info:)" -gt 8 ] || fail "the Preset Debugging window is blank"

# Edit's first item (the Undo entry) as the main window's menu bar shows it.
undo_text() {
  ui_map_click item menu=menubar text=Edit
  ui_map_wait item menu=Edit
  ui_map_lines item menu=Edit | head -1 | tr '\t' '\n' | sed -n 's/^text=//p'
  xdotool key Escape
}
undo_before=$(undo_text)
activate "$debug"
# shellcheck disable=SC2046
xdotool mousemove --sync $(wheel_at); for _ in $(seq 1 60); do xdotool click 4; done
gather Discover
ui_map_click control "text=Discover"
wait_for "Discover logged no setNeedsDiscovery" 'test "$(newest setneedsdiscovery)" -gt 0'
[ "$(undo_text)" = "$undo_before" ] || fail "Discover changed Edit's first item from \"$undo_before\""

# The layer name's context menu on a development machine.
last=$(newest updatelayerinviewspace)
xy=$(_ui_map_query center control "name=Layer Name") || fail "no layer name field"
# shellcheck disable=SC2086
xdotool mousemove --sync $xy click 3
ui_map_wait item "text=Force Recompute viewFrame"
ui_map_click item "text=Force Recompute viewFrame"
wait_for "the recompute logged no updateLayerInViewSpace after #$last" 'test "$(newest updatelayerinviewspace)" -gt "$last"'
[ "$(undo_text)" = "$undo_before" ] || fail "the recompute changed Edit's first item from \"$undo_before\""


# A padded search keeps only the rows containing it.
activate "$store"
ui_map_click control "name=Search:" "text="
xdotool type --delay 20 "  canvas  "
# The list follows the field a moment later (longer on a busy machine).
others() { texts "$store" | grep -vi canvas | grep -ci "preset: Debugging$" || true; }
wait_for "the search left rows without it" 'test "$(others)" = 0'
[ "$(texts "$store" | grep -ci "viewCanvasSize: (")" -gt 0 ] || fail "the search hid the matching rows"

# A click on an action text shows it above the rows (the text twice on screen).
row=$(texts "$store" | grep -i "viewCanvasSize: (" | head -1)
ui_map_click control "text=$row"
wait_for "the clicked action text is not shown above the rows" 'test "$(texts "$store" | grep -cxF -- "$row")" -ge 2'

ui_map_click control "text=Resize"
sleep 1
x=$(ui_map_field window x "title=Store State"); w=$(ui_map_field window w "title=Store State")
[ "$x" -le 2 ] && [ "$w" -ge 290 ] && [ "$w" -le 300 ] || fail "Resize gave x $x, width $w"
import -window "$store" "$work/resized.png"

kill "$apppid"; wait "$apppid" 2>/dev/null || true
python3 - "$defaults" <<'PY' || fail "settings after quitting: $(cat "$defaults")"
import base64, json, sys
d = json.load(open(sys.argv[1]))
assert d.get("storeSearchString") == "  canvas  ", d.get("storeSearchString")
assert d.get("exclusionTag") == "UPDATELAYERINVIEW", d.get("exclusionTag")
data = d["exclusions"]["data"]
texts = [e["text"] for e in json.loads(base64.b64decode(data))]
assert texts == ["lastSeenFrameSize"], texts
PY
keep
echo "debug-views: ok"
