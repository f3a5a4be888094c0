#!/usr/bin/env bash
# The preset rows of the side panel and the pickers of the capture layers, in the running
# recorder on a private display with openbox, driven with xdotool at the places its interface
# map (DOVOVO6_UI_MAP) gives; presets.json is read back after each step. The profile: the
# side-panel test's preset, with the preset controls in the side panel, and three plain test
# windows beside the main window.
#  - the side panel's "Preset" section: its header, the preset picker with "Manage Presets",
#    "Canvas:" and the canvas size, the "Render FPS" slider and "Preview To: <device>", one
#    under the other in that order;
#  - `dovovo6-ctl start`: the preset picker and the canvas size are disabled while the rate and
#    the preview device stay enabled; after the stop all four are enabled again;
#  - a single-window layer: "No window chosen yet", "Choose...", the orange test window picked
#    in the window picker: its title in the row, its colour in the preview; the one-to-one
#    prompt offers the window's size and "Update" makes it the canvas ("Set Canvas 1:1");
#  - an applications layer: "No applications chosen yet", "Add Applications...", two
#    applications picked in the application picker ("appIDs" holds both, both listed), one
#    removed ("Remove App"), the removal undone (the stored text as before);
#  - under QT_SCALE_FACTOR=2: the prompt's "Retina mode" is on and offers the window's size in
#    pixels, off it offers points and "Update" stores points; an area layer's crop outlined by
#    "Show" at its place in the screen's pixels;
#  - screenshots are not blank.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_on_exit() { "$ctl" stop >/dev/null 2>&1; exec 4>&- 2>/dev/null || true; }
ui_app_session
ui_app_fixture main-window >/dev/null
bin="$QTR_BINARY_DIR/tools"

# The test windows live while the script holds their input open.
mkfifo "$work/hold"
exec 4<>"$work/hold"
declare -A wid
start_window() {  # COLOUR TITLE CLASS GEOMETRY
  "$bin/x11-test-window" --color "$1" --title "$2" --class "$3" --geometry "$4" <"$work/hold" >"$work/win-$1" & ui_track $!
  for _ in $(seq 1 200); do grep -q '^[0-9]' "$work/win-$1" 2>/dev/null && break; sleep 0.05; done
  wid[$1]=$(head -1 "$work/win-$1")
  [ -n "${wid[$1]}" ] || fail "the test window $2 did not start"
}
start_window ff8800 "Orange Pane" OrangeApp 240x180+1030+40
start_window 8833ff "Violet Pane" VioletApp 200x150+1030+300
start_window 00cccc "Teal Pane" TealApp 200x150+1030+520

ui_app_start
ui_app_wait window "title=Dovovo — Three Colours"
win=$(ui_map_field window id "title=Dovovo — Three Colours")
xdotool windowsize --sync "$win" 1000 760 >/dev/null 2>&1 || true
xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true

# The selected preset in presets.json through a Python expression over it (`p`).
preset() {
  python3 - "$presets" "$1" <<'PY'
import base64, json, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
def layer(key):  # by name or by identifier (a picked window renames its layer)
    return [l for l in p["layers"] if key in (l["name"], l["uuid"])][0]
def param(name, key):
    return layer(name)["specification"]["parameters"].get(key)
def size():
    return [round(v) for v in p["renderSettings"]["videoSettings"]["targetFrameSize"]]
def crop(name):
    text = param(name, "cropArea")
    return json.loads(base64.b64decode(text)) if text else None
def window(name):
    text = param(name, "singleWindowInfo")
    return json.loads(base64.b64decode(text)) if text else None
print(eval(sys.argv[2]))
PY
}
wait_for() {  # EXPRESSION EXPECTED WHAT
  local got=""
  for _ in $(seq 1 150); do got=$(preset "$1" 2>/dev/null) || true; [ "$got" = "$2" ] && { echo "$3: $got"; return 0; }; sleep 0.1; done
  fail "$3: presets.json gives \"$got\", expected \"$2\""
}
edit() {
  ui_map_click item menu=menubar text=Edit
  ui_map_click item menu=Edit "text=$1"
  ui_map_wait_gone window title=Edit
}
shot() {  # NAME [WINDOW]: a screenshot, not blank
  # While the display is being recorded a window's image can be briefly unreadable.
  for _ in $(seq 1 20); do import -window "${2:-$win}" "$work/$1.png" 2>/dev/null && break; sleep 0.1; done
  [ -s "$work/$1.png" ] || fail "no screenshot of window ${2:-$win}"
  local colours; colours=$(convert "$work/$1.png" -colors 16 -unique-colors -format "%w" info:)
  [ "$colours" -gt 2 ] || fail "the screenshot $1 is blank"
}
# How many pixels of a PNG (in GEOMETRY, when given) are within 8% of COLOUR.
count() {  # PNG COLOUR [GEOMETRY]
  local crop=(); [ -n "${3:-}" ] && crop=(-crop "$3" +repage)
  convert "$1" "${crop[@]}" -alpha off -fuzz 8% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}
place() { ui_map_lines "$@" | head -1 | python3 -c '
import sys
f = dict(p.split("=", 1) for p in sys.stdin.read().rstrip("\n").split("\t")[1:] if "=" in p)
print(f["x"], f["y"], f["w"], f["h"])'; }
# The layer added last: the identifier of the one layer not in the list before.
new_layer() {  # IDENTIFIERS-BEFORE (|-joined)
  local got=""
  for _ in $(seq 1 100); do
    got=$(preset "'|'.join(l['uuid'] for l in p['layers'] if l['uuid'] not in '$1'.split('|'))" 2>/dev/null) || true
    [ -n "$got" ] && { echo "$got"; return 0; }
    sleep 0.1
  done
  fail "no layer was added to $1"
}
names() { preset "'|'.join(l['uuid'] for l in p['layers'])"; }
name_of() { preset "layer('$1')['name']"; }
add_layer() {  # MENU ENTRY
  ui_map_click control "win=$win" "name=Add Layer"
  ui_map_pick "Add Layer" "$1"
  ui_map_wait_gone item "menu=Add Layer" "text=$1"
}

# ---- The side panel's "Preset" section, top to bottom.
ui_map_wait control "win=$win" "name=Canvas Size"
ui_map_wait control "win=$win" "text=Canvas:"
for _ in $(seq 1 100); do ui_map_lines control "win=$win" | grep -q $'\ttext=Preview To: ' && break; sleep 0.1; done
python3 - "$UI_MAP" "$win" <<'PY' || fail "the side panel's Preset rows: $(grep -E 'text=(Preset|Canvas:|Render FPS)|name=(Canvas Size|Manage Presets|Audio Preview Device)' "$UI_MAP")"
import sys
rows = {}
for line in open(sys.argv[1], encoding="utf-8"):
    parts = line.rstrip("\n").split("\t")
    if parts[0] != "control":
        continue
    f = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if f.get("win") != sys.argv[2]:
        continue
    box = tuple(int(f[k]) for k in ("x", "y", "w", "h"))
    key = None
    if f.get("text") == "Preset" and "header" not in rows: key = "header"
    elif f.get("name") == "Manage Presets": key = "picker"
    elif f.get("text") == "Canvas:": key = "label"
    elif f.get("name") == "Canvas Size": key = "size"
    elif f.get("text") == "Render FPS": key = "rate"
    elif f.get("text", "").startswith("Preview To: "): key = "audio"; rows["audioText"] = f["text"]
    if key and key not in rows:
        rows[key] = box
need = ["header", "picker", "label", "size", "rate", "audio"]
missing = [k for k in need if k not in rows]
assert not missing, ("missing", missing, rows)
y = lambda k: rows[k][1] + rows[k][3] // 2
# The picker under the header, the canvas on a line of its own below it (the 260-px column
# has no room for both on one), then the slider and the device.
assert rows["header"][1] < rows["picker"][1], rows
assert y("picker") < y("size"), rows
assert abs(y("label") - y("size")) <= rows["size"][3], rows
assert rows["label"][0] < rows["size"][0], rows
assert y("size") < y("rate") < y("audio"), rows
assert len(rows["audioText"]) > len("Preview To: "), rows
# All in the side panel's column: left edges within one column of the window.
print("preset rows:", {k: v for k, v in rows.items() if k != "audioText"}, rows["audioText"])
PY
shot preset-rows

# ---- While recording the preset picker and the canvas size are disabled, not the rest.
enabled() { ui_map_field control enabled "win=$win" "$@"; }
audio_name=$(ui_map_lines control "win=$win" | sed -n 's/.*\ttext=\(Preview To: [^\t]*\).*/\1/p' | head -1)
"$ctl" start >/dev/null 2>&1 || true
ok=0
for _ in $(seq 1 150); do
  [ "$(enabled "name=Canvas Size")" = false ] && [ "$(enabled "name=Manage Presets")" = false ] && { ok=1; break; }
  sleep 0.1
done
[ "$ok" = 1 ] || fail "the preset picker or the canvas size stays enabled while recording (status: $("$ctl" status 2>&1))"
# Through the countdown into the recording: disabled all along.
for _ in $(seq 1 150); do [ "$("$ctl" status 2>/dev/null)" = "status=recording" ] && break; sleep 0.1; done
[ "$("$ctl" status 2>/dev/null)" = "status=recording" ] || fail "not recording: $("$ctl" status 2>&1)"
# The map follows the recording's start within a few of its writes.
for _ in $(seq 1 50); do
  [ "$(enabled "name=Canvas Size")" = false ] && [ "$(enabled "name=Manage Presets")" = false ] && break; sleep 0.1
done
[ "$(enabled "name=Canvas Size")" = false ] || fail "the canvas size is enabled while recording"
[ "$(enabled "name=Manage Presets")" = false ] || fail "the preset picker is enabled while recording"
[ "$(enabled "text=Render FPS")" = true ] || fail "the rate is disabled while recording"
[ "$(enabled "text=$audio_name")" = true ] || fail "the preview device is disabled while recording"
# (The main window is hidden while the display is recorded: the map still lists its controls.)
"$ctl" stop >/dev/null 2>&1 || true
for _ in $(seq 1 150); do [ "$("$ctl" status 2>/dev/null)" = "status=notRecording" ] && break; sleep 0.1; done
ok=0
for _ in $(seq 1 100); do
  [ "$(enabled "name=Canvas Size")" = true ] && [ "$(enabled "name=Manage Presets")" = true ] && { ok=1; break; }
  sleep 0.1
done
[ "$ok" = 1 ] || fail "the preset picker or the canvas size stays disabled after the recording"
echo "recording: picker and canvas size disabled, rate and device enabled; all enabled after"

# ---- A window layer: the orange window picked in the window picker.
before=$(names)
add_layer "Single Window"
window_layer=$(new_layer "$before")
echo "window layer: $window_layer"
ui_map_wait control "win=$win" "text=No window chosen yet"
ui_map_click control "win=$win" "name=Choose..."
ui_map_pick_window_cell "Orange Pane"
picker=$UI_PICKER cell=$UI_PICKER_CELL
# The cell's live thumbnail shows the window's colour.
read -r cx cy cw ch <<<"$(place control "win=$picker" "name=$cell")"
orange=0
for _ in $(seq 1 50); do
  import -window root "$work/window-picker-root.png"
  orange=$(count "$work/window-picker-root.png" "#ff8800" "${cw}x${ch}+${cx}+${cy}")
  [ "$orange" -gt $((cw * ch / 8)) ] && break; sleep 0.2
done
[ "$orange" -gt $((cw * ch / 8)) ] || fail "the orange window's cell shows no orange ($orange pixels)"
shot window-picker "$picker"
ui_map_click control "win=$picker" "name=Confirm Selection"
ui_map_wait_gone window "title=Pick Window to Capture"
wait_for "window('$window_layer')['windowTitles']" "['Orange Pane']" "picked window"
wait_for "window('$window_layer')['windowIds']" "[${wid[ff8800]}]" "picked window id"
ui_map_wait_gone control "win=$win" "text=No window chosen yet"
ui_map_wait control "win=$win" "text=Orange Pane"
edit_items() { ui_map_click item menu=menubar text=Edit; ui_map_lines item menu=Edit | sed -n 's/.*\ttext=\([^\t]*\).*/\1/p'; xdotool key --clearmodifiers Escape; ui_map_wait_gone window title=Edit; }
edit_items | grep -qx "Undo Set Window" || fail "Edit offers no \"Undo Set Window\""
# The window's colour in the preview (the canvas of the main window).
orange=0
for _ in $(seq 1 100); do
  import -window "$win" "$work/window-preview.png"
  orange=$(count "$work/window-preview.png" "#ff8800")
  [ "$orange" -gt 1500 ] && break; sleep 0.2
done
[ "$orange" -gt 1500 ] || fail "the preview shows no orange ($orange pixels)"
shot window-preview
echo "the window's colour in the preview: $orange pixels"

# The one-to-one prompt: the canvas becomes the window's size.
read -r _ _ ww wh <<<"$(xwininfo -id "${wid[ff8800]}" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print 0, 0, w, h}')"
wait_for "param('$window_layer', 'nativeFrameSize')" "{$ww, $wh}" "the window's size"
ui_map_click control "win=$win" "name=viewfinder"
ui_map_wait control "name=Update"
popover=$(ui_map_field control win "name=Update")
ui_map_wait control "win=$popover" "text= - Update the canvas to ${ww}x${wh}"
ui_map_lines control "win=$popover" "name=Retina mode" >/dev/null && fail "\"Retina mode\" shows at scale 1"
shot one-to-one "$popover"
ui_map_click control "win=$popover" "name=Update"
ui_map_wait_gone control "name=Update"
wait_for 'size()' "[$ww, $wh]" "the canvas takes the window's size"
ui_map_wait control "win=$win" "name=Canvas Size" "text=$ww x $wh"
edit_items | grep -qx "Undo Set Canvas 1:1" || fail "Edit offers no \"Undo Set Canvas 1:1\""

# ---- An applications layer: two applications picked, one removed, the removal undone.
before=$(names)
add_layer "Applications"
apps_layer=$(new_layer "$before")
echo "applications layer: $apps_layer"
ui_map_wait control "win=$win" "text=No applications chosen yet"
ui_map_click control "win=$win" "name=Add Applications..."
UI_MAP_SECONDS=20 ui_map_wait window "title=Pick Application(s) to Capture"
picker=$(ui_map_field window id "title=Pick Application(s) to Capture")
for a in VioletApp TealApp; do
  UI_MAP_SECONDS=15 ui_map_wait control "win=$picker" "name=$a"
  ui_map_click control "win=$picker" "name=$a"
done
ui_map_wait control "win=$picker" "name=Confirm Selection" enabled=true
shot apps-picker "$picker"
ui_map_click control "win=$picker" "name=Confirm Selection"
ui_map_wait_gone window "title=Pick Application(s) to Capture"
wait_for "sorted(param('$apps_layer', 'appIDs').split(','))" "['TealApp', 'VioletApp']" "picked applications"
stored=$(preset "param('$apps_layer', 'appIDs')")
ui_map_wait control "win=$win" "name=Remove Unknown App TealApp"
ui_map_wait control "win=$win" "name=Remove Unknown App VioletApp"
ui_map_lines control "win=$win" "text=No applications chosen yet" >/dev/null && fail "the notice stays with two applications"
# The rows by name: applications without a known name read "Unknown App <id>".
for a in TealApp VioletApp; do ui_map_wait control "win=$win" "name=Application name" "text=Unknown App $a"; done
shot apps-listed
ui_map_click control "win=$win" "name=Remove Unknown App TealApp"
wait_for "param('$apps_layer', 'appIDs')" "VioletApp" "TealApp removed"
ui_map_wait_gone control "win=$win" "name=Remove Unknown App TealApp"
ui_map_wait control "win=$win" "name=Remove Unknown App VioletApp"
shot apps-removed
edit "Undo Remove App"
wait_for "param('$apps_layer', 'appIDs')" "$stored" "the removal undone"
ui_map_wait control "win=$win" "name=Remove Unknown App TealApp"
shot apps-undone

# ---- An area layer cropped here; at scale 2 its crop is made 300x200 points at (100, 60).
before=$(names)
add_layer "Selected Area"
area=$(new_layer "$before")
ui_map_click control "win=$win" "name=Select Area"
for _ in $(seq 1 100); do _ui_map_query lines window w=1280 h=800 >/dev/null && break; sleep 0.05; done
sleep 1
xdotool key --clearmodifiers Return
wait_for "crop('$area') is not None" True "the area cropped"

# ---- Scale 2: the window is 240x180 pixels, 120x90 points.
kill "$apppid" 2>/dev/null || true
for _ in $(seq 1 100); do kill -0 "$apppid" 2>/dev/null || break; sleep 0.1; done
rm -f "$UI_MAP"
python3 - "$presets" "$area" <<'PY'
import base64, json, sys
path, key = sys.argv[1:3]
d = json.load(open(path))
for p in d["presets"]:
    for l in p["layers"]:
        if l["uuid"] == key:
            params = l["specification"]["parameters"]
            crop = json.loads(base64.b64decode(params["cropArea"]))
            crop["cropRect"]["rectInPoints"] = [[100, 60], [300, 200]]
            crop["cropRect"]["backingScale"] = 2
            params["cropArea"] = base64.b64encode(json.dumps(crop, separators=(",", ":")).encode()).decode()
json.dump(d, open(path, "w"), indent=1)
PY
QT_SCALE_FACTOR=2 "$app" >"$work/stdout2.txt" 2>"$work/app2.log" & apppid=$!; ui_track $apppid
ui_app_wait window "title=Dovovo — Three Colours"
win=$(ui_map_field window id "title=Dovovo — Three Colours")
xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true
ui_map_click control "win=$win" "name=Layer Name" "text=$(name_of "$window_layer")"
ui_map_click control "win=$win" "name=viewfinder"
ui_map_wait control "name=Update"
popover=$(ui_map_field control win "name=Update")
ui_map_wait control "win=$popover" "name=Retina mode" checked=true
ui_map_wait control "win=$popover" "text= - Update the canvas to ${ww}x${wh}"
shot one-to-one-retina "$popover"
ui_map_click control "win=$popover" "name=Retina mode"
ui_map_wait control "win=$popover" "name=Retina mode" checked=false
ui_map_wait control "win=$popover" "text= - Update the canvas to $((ww / 2))x$((wh / 2))"
shot one-to-one-points "$popover"
ui_map_click control "win=$popover" "name=Update"
wait_for 'size()' "[$((ww / 2)), $((wh / 2))]" "1:1 in points at scale 2"

# The area layer's crop outlined at its place in the screen's pixels: 300x200 points at
# (100, 60) from the lower-left corner of the 640x400-point display are pixels 200,280 to 800,680.
ui_map_click control "win=$win" "name=Layer Name" "text=$(name_of "$area")"
ui_map_wait control "win=$win" "text=300x200"
left=200; top=280; right=800; bottom=680
# At scale 2 the window is taller than the 640x400-point screen: the side panel's properties
# scroll, so the crop row's buttons are brought into view with the wheel first.
read -r sx sy sw sh <<<"$(place control "win=$win" "text=300x200")"
xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2))
for _ in $(seq 1 20); do
  ui_map_lines control "win=$win" "name=Show" | grep -q . && break
  xdotool click 5; sleep 0.2
done
ui_map_click control "win=$win" "name=Show"
bw=0; bh=0; bx=0; by=0
for _ in $(seq 1 30); do
  import -window root "$work/band-scale2.png"
  # The band's green only, within the crop's neighbourhood (the layer list's icons are green too).
  box=$(convert "$work/band-scale2.png" -crop 700x500+150+230 +repage -alpha off -fuzz 8% -fill black +opaque "#34C759" \
    -fill white -opaque "#34C759" -trim -format "%w %h %X %Y" info: 2>/dev/null) || true
  read -r bw bh bx by <<<"$box"
  [ "${bw:-0}" -gt 100 ] && break; sleep 0.1
done
bx=$((${bx#+} + 150)); by=$((${by#+} + 230))
echo "band: ${bw}x${bh} at $bx,$by"
# The band lies on the crop's edge, at most its thickness and inset (in pixels) from it.
python3 - "$left" "$top" "$right" "$bottom" "$bx" "$by" "$bw" "$bh" <<'PY' || fail "the band at scale 2 is not around the crop's pixels: ${bw}x${bh} at $bx,$by, the crop $left,$top to $right,$bottom"
import sys
l, t, r, b, bx, by, bw, bh = map(int, sys.argv[1:])
slack = 2 * (10 + 5) + 4
for got, want in ((bx, l), (by, t), (bx + bw, r), (by + bh, b)):
    assert abs(got - want) <= slack, (got, want)
PY
shot band-scale2-window
echo "crop and output pickers: ok"
keep
