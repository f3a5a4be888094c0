#!/usr/bin/env bash
# The developer windows of the recorder, on a private display with openbox and the test marker
# unset, driven at the places its interface map (DOVOVO6_UI_MAP) gives. The profile: one preset
# "Debugging" (1280x720 at 30 fps) with a 320x240 red image layer "Picture" at (-300, 120) and,
# added by the add-layer tool, a layer of a 400x300 blue test window; the Store State and
# Preset Debugging windows open at launch; a development machine.
#  - Store State: "Store (N)" counts every kept entry; text typed into "Exclude:" + Return hides
#    every row containing it (any case) while N does not drop, and its chip's button brings
#    them back; "Add Common Exclusions" twice gives one "lastSeenFrameSize"; "  canvas  " in
#    "Search:" keeps only rows containing it; a clicked action text shows above the rows;
#    "Resize" makes a 300-wide column at x 0 from the top of the work area; the search, the
#    typed exclusion and the exclusions are in the settings after the recorder quits, and the
#    Store State window shows them again when it is started anew;
#  - Preset Debugging: the global lines (the 30 fps preset's throttle target 31.5, two
#    transforms, one texture stream, the render frame counting up, the recording state
#    following dovovo6-ctl start and stop) and each layer's card: the image's ("Type: Image",
#    the picture's own size from the device, the transform's "Initial: 320x240 with ar: 1.33"
#    and "Offset: (-300.00, 120.00), ...", the masks) and the window's ("Type: Single Window",
#    the window's size); the "Audio" indicator gray on the image's card and green on the
#    window's, read from the screen; the pointer on a row of the window's composition shows
#    the window's colour in the picture; "Discover" logs "setNeedsDiscovery" in Store State and
#    leaves Edit's Undo as it was;
#  - the layer name's context menu ends with a separator and "Force Recompute viewFrame", whose
#    action is logged as "updateLayerInViewSpace" and leaves Undo as it was.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
# The test window comes before the recorder's: the window manager must be taking windows in.
ui_session_wait_manager
# The window of the window layer, in a colour nothing else on screen has (it lives while its
# input stays open).
wincolour=2060a0
mkfifo "$work/window.in"
exec 7<>"$work/window.in"
"$QTR_BINARY_DIR/tools/x11-test-window" --color "$wincolour" --title "Debugged Window" --geometry 400x300+860+480 \
  <"$work/window.in" >"$work/window.txt" 2>&1 & ui_track $!
# It prints its id once it has asked for the window to be shown.
for _ in $(seq 1 300); do [ -s "$work/window.txt" ] && break; sleep 0.1; done
wid=$(head -1 "$work/window.txt")
[[ "$wid" =~ ^[0-9]+$ ]] || fail "the test window did not start: $(cat "$work/window.txt")"
layer_id=$(ui_app_fixture debug-views)
# The window's layer goes in as the add-layer tool adds it (waiting for the window to be listed):
# discovered at the window's size.
"$QTR_BINARY_DIR/tools/add-layer" --presets "$presets" --preset Debugging --add "window:$wid" --timeout 20 \
  --out "$work/with-window.json" >"$work/add-layer.txt" 2>&1 || fail "add-layer: $(cat "$work/add-layer.txt")"
cp "$work/with-window.json" "$presets"
window_layer=$(sed -n 's/^layer=\([^ ]*\) name=.*/\1/p' "$work/add-layer.txt")
window_name=$(sed -n 's/^layer=[^ ]* name=//p' "$work/add-layer.txt")
[ -n "$window_layer" ] && [ -n "$window_name" ] || fail "add-layer named no layer: $(cat "$work/add-layer.txt")"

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
# The preset's own part scrolls: its controls are gathered while the wheel turns over it, each
# moment's into $cards, with a screenshot when an "Audio" indicator is on screen; cards.py
# tells which layer's card each belongs to.
cards="$work/cards.txt"
: >"$cards"
snaps=0
cardspy="$QTR_SOURCE_DIR/tools/tests-scripts/data/debug-cards.py"
wheel_at() {
  local x y w h
  x=$(ui_map_field window x "title=Preset Debugging"); y=$(ui_map_field window y "title=Preset Debugging")
  w=$(ui_map_field window w "title=Preset Debugging"); h=$(ui_map_field window h "title=Preset Debugging")
  echo $((x + w / 2)) $((y + h - 40))
}
debug_controls() { grep -P "^control\twin=$debug\t" "$UI_MAP" || true; }
snap() {
  local a b
  snaps=$((snaps + 1))
  a=$(debug_controls)
  if grep -qP "\tname=Audio\ttext=Audio\t" <<<"$a"; then
    import -window root "$work/snap-$snaps.png"
    b=$(debug_controls)
    # Kept only when the map did not move while the screen was read.
    [ "$a" = "$b" ] || rm -f "$work/snap-$snaps.png"
  fi
  { echo "snapshot $snaps"; echo "$a"; } >>"$cards"
}
gather() {  # [CONDITION]: turns the wheel down until CONDITION (shell text) holds, or through the whole list
  # shellcheck disable=SC2046
  xdotool mousemove --sync $(wheel_at)
  for _ in $(seq 1 60); do
    snap
    if [ -n "${1:-}" ] && eval "$1"; then return 0; fi
    xdotool click 5; sleep 0.15
  done
  [ -z "${1:-}" ] || fail "never on screen in Preset Debugging: $1"
}
to_top() {
  # shellcheck disable=SC2046
  xdotool mousemove --sync $(wheel_at); for _ in $(seq 1 60); do xdotool click 4; done
}
expect_card() {  # LAYER TEXT: the layer's card shows TEXT
  python3 "$cardspy" "$cards" lines >"$work/card-lines.txt"
  grep -qxF -- "$1	$2" "$work/card-lines.txt" ||
    fail "the card of \"$1\" shows no \"$2\": $(grep -F -- "$1	" "$work/card-lines.txt" | cut -f2 | tr '\n' '|')"
}
expect_card_prefix() {
  grep -qF -- "$1	$2" "$work/card-lines.txt" || fail "the card of \"$1\" shows no line starting \"$2\""
}
expect_line() { texts "$debug" | grep -qxF -- "$1" || fail "Preset Debugging shows no \"$1\": $(texts "$debug" | tr '\n' '|')"; }
line_value() { texts "$debug" | sed -n "s/^$1//p" | head -1; }
# Raised above Store State, as tall as the screen allows, asked to be narrower than it can be;
# placed wholly on the screen at its right edge.
activate "$debug"
xdotool windowsize --sync "$debug" 300 760 2>/dev/null || true
debug_w=$(xwininfo -id "$debug" | sed -n 's/^ *Width: //p')
xdotool windowmove --sync "$debug" $((1280 - debug_w - 4)) 0 2>/dev/null || true
wait_for "no layer card is shown" 'texts "$debug" | grep -qE "^Layer: .* - (not )?selected$"'

# The global lines, above the list.
wait_for "two transforms are not listed" 'texts "$debug" | grep -qxF "Transform Store, #2"'
expect_line "Current Render FPS: 31.500000"
expect_line "RFP: RFP for: Debugging"
expect_line "NonZero Layout: true"
expect_line "Compositor canvasSize: 1280x720"
expect_line "Tex Pub Creates: 1"
expect_line "Recording State: notRecording"
texts "$debug" | grep -qE "^RFP ID: [0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$" || fail "no renderer id"
texts "$debug" | grep -qE "^Audio Debugging View: \([0-9]+\)$" || fail "no audio debugging line"
frame=$(line_value "Render Frame: ")
[ -n "$frame" ] || fail "no render frame line"
wait_for "the render frame stays at $frame" 'test "$(line_value "Render Frame: ")" -gt "$frame"'
# At its narrowest the window still shows the top panel's lines whole.
wx=$(ui_map_field window x "title=Preset Debugging"); ww=$(ui_map_field window w "title=Preset Debugging")
for t in "Transform Store, #2" "Recording State: notRecording" "Force Compositor Relayout" "Force Renderer Update" \
  "$(texts "$debug" | grep -m1 '^Composition ID: ')"; do
  cx=$(ui_map_field control x "win=$debug" "text=$t") || fail "no \"$t\" in Preset Debugging"
  cw=$(ui_map_field control w "win=$debug" "text=$t"); clipped=$(ui_map_field control clipped "win=$debug" "text=$t")
  [ "$clipped" = false ] && [ "$cx" -ge "$wx" ] && [ $((cx + cw)) -le $((wx + ww)) ] ||
    fail "\"$t\" at $cx+$cw (clipped $clipped) is not whole in Preset Debugging at $wx+$ww"
done

# The cards read the discovery state once a second: the list is gone through again until the
# window's card has shown its (three passes at most).
for pass in 1 2 3; do
  gather
  python3 "$cardspy" "$cards" lines >"$work/card-lines.txt"
  grep -qxF "$window_name	Discovery Complete" "$work/card-lines.txt" && break
  to_top
done
expect_card "$window_name" "Discovery Complete"
# The synchroniser keeps a record of each layer.
grep -qP "^\tLayer map: #2 layers in map$" "$work/card-lines.txt" ||
  fail "the synchroniser summary: $(grep -P "^\tLayer map" "$work/card-lines.txt")"
expect_card Picture "ID: ${layer_id^^}"
expect_card Picture "Discovery Not Required"
expect_card Picture "Native Size: 320x240"
expect_card Picture "Type: Image"
expect_card Picture "Native Size From Device: 640x360"
expect_card Picture "Initial: 320x240 with ar: 1.33"
expect_card Picture "Offset: (-300.00, 120.00), Realtime Offset: (0.00, 0.00)"
expect_card Picture "Hashes"
expect_card Picture "Masks"
expect_card Picture "Full Mask (inactive)"
expect_card Picture "AI Person Mask"
expect_card Picture "Full Mask"
expect_card Picture "Background Offset: (0, 0)"
expect_card Picture "Humans Rect Uniform: <none>"
expect_card_prefix Picture "Root Anchor: (0.5, 0.5), Pos: ("
expect_card "$window_name" "ID: ${window_layer^^}"
expect_card "$window_name" "Type: Single Window"
expect_card "$window_name" "Native Size: 400x300"
expect_card "$window_name" "Native Size From Device: 400x300"
expect_card "$window_name" "Initial: 400x300 with ar: 1.33"
expect_card "$window_name" "Offset: (0.00, 0.00), Realtime Offset: (0.00, 0.00)"
expect_card "$window_name" "Full Mask (inactive)"
# Fitted to the 1280x720 canvas: 960x720.
expect_card "$window_name" "Full Mask Layer Bounds: (0x0, 960x720)"
expect_card "$window_name" "Hashes"
expect_card_prefix "$window_name" "Root Anchor: (0.5, 0.5), Pos: ("
# One card is selected (the layer added last), the other is not; each has its own order.
grep -qxF "Picture	Layer: Picture - not selected" "$work/card-lines.txt" || fail "the picture's card: $(grep -F "Picture	Layer:" "$work/card-lines.txt")"
grep -qxF "$window_name	Layer: $window_name - selected" "$work/card-lines.txt" || fail "the window's card is not the selected one"
orders=$(grep -P "\tOrder: " "$work/card-lines.txt" | sort | cut -f2 | tr '\n' ' ')
[ "$orders" = "Order: 0 Order: 1 " ] || fail "the cards' orders: $orders"

# "Audio": gray on the image's card, green on the window's, as the screen shows them.
audio_colour() {  # LAYER: "on", "off" or what the pixel is, from the first clean screenshot of its indicator
  local o x y w h n px
  while read -r o x y w h n; do
    [ "$o" = "$1" ] && [ -f "$work/snap-$n.png" ] || continue
    px=$(ui_pixel "$work/snap-$n.png" $((x + 2)) $((y + h / 2)))
    # shellcheck disable=SC2086
    set -- "$1" $px
    if [ $((${2} - 52)) -le 12 ] && [ $((52 - ${2})) -le 12 ] && [ "$3" -ge 187 ] && [ "$4" -le 101 ]; then echo on
    elif [ "$2" -ge 130 ] && [ "$2" -le 154 ] && [ "$3" -ge 130 ] && [ "$3" -le 154 ]; then echo off
    else echo "$px"; fi
    return 0
  done < <(python3 "$cardspy" "$cards" audio)
  echo "never on screen"
}
[ "$(audio_colour Picture)" = off ] || fail "the image's Audio indicator is $(audio_colour Picture), not gray"
[ "$(audio_colour "$window_name")" = on ] || fail "the window's Audio indicator is $(audio_colour "$window_name"), not green"

# The pointer on a row of the window's composition shows the window in the layer picture.
to_top
: >"$cards"
gather 'python3 "$cardspy" "$cards" tag "$window_name" >"$work/tag.txt"'
read -r tx ty tag <"$work/tag.txt"
xdotool mousemove --sync "$((tx - 3))" "$ty" mousemove --sync "$tx" "$ty"
UI_MAP_SECONDS=20 ui_map_wait control "win=$debug" "name=Layer picture"
import -window root "$work/layer-picture.png"
ui_expect_pixel "$work/layer-picture.png" "$tx" "$ty" "$wincolour" 24
[ "$(convert "$work/layer-picture.png" -crop "${ww}x760+${wx}+0" +repage -format '%k' info:)" -gt 8 ] || fail "the Preset Debugging window is blank"
echo "hovered the window's composition row \"$tag\""
xdotool mousemove --sync $(wheel_at)

# The recording state follows the recorder.
"$ctl" start >"$work/ctl-start.txt" 2>&1 || fail "dovovo6-ctl start: $(cat "$work/ctl-start.txt")"
UI_MAP_SECONDS=30 ui_map_wait control "win=$debug" "text=Recording State: recording"
import -window "$debug" "$work/preset-debugging-recording.png"
"$ctl" stop >"$work/ctl-stop.txt" 2>&1 || fail "dovovo6-ctl stop: $(cat "$work/ctl-stop.txt")"
UI_MAP_SECONDS=30 ui_map_wait control "win=$debug" "text=Recording State: notRecording"
import -window "$debug" "$work/preset-debugging.png"

# Edit's first item (the Undo entry) as the main window's menu bar shows it.
undo_text() {
  ui_map_click item menu=menubar text=Edit
  ui_map_wait item menu=Edit
  ui_map_lines item menu=Edit | head -1 | tr '\t' '\n' | sed -n 's/^text=//p'
  xdotool key Escape
}
undo_before=$(undo_text)
activate "$debug"
to_top
gather 'texts "$debug" | grep -qx Discover'
ui_map_click control "text=Discover"
wait_for "Discover logged no setNeedsDiscovery" 'test "$(newest setneedsdiscovery)" -gt 0'
[ "$(undo_text)" = "$undo_before" ] || fail "Discover changed Edit's first item from \"$undo_before\""

# The layer name's context menu on a development machine.
last=$(newest updatelayerinviewspace)
xy=$(_ui_map_query center control "name=Layer Name") || fail "no layer name field"
# shellcheck disable=SC2086
xdotool mousemove --sync $xy click 3
ui_map_wait item "text=Force Recompute viewFrame"
# The debug section closes the menu: a separator, then the command.
ui_map_lines item "menu=Layer Name" | tail -2 | grep -o 'text=[^	]*\|separator=[a-z]*' | tr '\n' ' ' >"$work/menu-end.txt"
[ "$(cat "$work/menu-end.txt")" = "text= separator=true text=Force Recompute viewFrame separator=false " ] ||
  fail "the layer name's menu ends with: $(cat "$work/menu-end.txt")"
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

# Started anew, the Store State window shows the same search, the typed exclusion and the chip
# (the map of the recorder that quit is not read for the new one's).
rm -f "$UI_MAP"
ui_app_start
UI_MAP_SECONDS=30 ui_map_wait window "title=Store State"
store=$(ui_map_field window id "title=Store State")
ui_map_wait control "win=$store" "name=Search:" "text=  canvas  "
ui_map_wait control "win=$store" "name=Exclude:" "text=UPDATELAYERINVIEW"
ui_map_wait control "win=$store" "name=Remove exclusion lastSeenFrameSize"
timeout 30 import -window "$store" "$work/store-restarted.png" || fail "no screenshot of the restarted Store State"
keep
echo "debug-views: ok"
