#!/usr/bin/env bash
# The main window's toolbar row and the control panel's first place, on a private 1920x1080
# display with openbox, a fresh profile of one advanced preset with a long name ("Lesson 1 —
# a rather long preset name for the weekly class", HEVC 1920x1080 at 30 fps) and the preset
# and output controls in the row, everything found through the interface map:
#  - at 1100 px (the opening width), 1200 px and the screen's whole width, "Selected Preset"
#    (its whole name in its text), "Recording Options" ("HEVC - 30 fps, 1920x1080"), Record,
#    the time and "Recordings" are in the window, not clipped, on Record's row, and no two
#    controls of the row overlap; at the whole width the canvas size and the rate are in the
#    row too and nothing is behind "More Toolbar Items";
#  - the control panel opened with Ctrl+Shift+. (no frame kept) covers none of the main
#    window's menu bar items and toolbar controls, is wholly on the screen, and dragged down
#    and right keeps its title bar on the screen.
# With the argument "corner" the display is 1280x800: the row at 1100 px as above, and the
# panel, with no room beside or below the main window, opens over the main window's
# bottom-right corner, clear of its menu bar, row and middle third, and above it.
# Screenshots are kept in $QTR_BINARY_DIR/test-shots/toolbar-row (or toolbar-row-corner).
set -euo pipefail
mode=${1:-wide}
if [ "$mode" = corner ]; then export UI_SCREEN_SIZE=1280x800; else export UI_SCREEN_SIZE=1920x1080; fi
screen_w=${UI_SCREEN_SIZE%x*}
screen_h=${UI_SCREEN_SIZE#*x}
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
shots="$QTR_BINARY_DIR/test-shots/toolbar-row"
[ "$mode" != corner ] || shots="$shots-corner"
rm -rf "$shots"; mkdir -p "$shots"
name="Lesson 1 — a rather long preset name for the weekly class"
python3 "$QTR_SOURCE_DIR/tools/tests-scripts/data/toolbar-row-fixture.py" "$QTR_SOURCE_DIR" "$XDG_DATA_HOME" \
  "$XDG_CONFIG_HOME" "$work/images" "$name"
ui_app_start
ui_app_wait control name=Record
win=$(ui_map_field control win name=Record)

# "left top right bottom" of a client's frame (its window-manager decoration included).
frame_of() {
  local x y w h l r t b
  read -r x y w h <<<"$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                                               /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}')"
  read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
  echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}

# Checks the row in the map as it is now; prints what is wrong (nothing: all is well).
#   row_faults WIDTH [wide]
row_faults() {
  python3 - "$UI_MAP" "$win" "$1" "${2:-}" "$name" <<'PY'
import sys
path, win, width, wide, name = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "wide", sys.argv[5]
windows, controls = [], []
for line in open(path, encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    f = dict(p.split("=", 1) for p in parts[1:])
    for k in ("x", "y", "w", "h"):
        if k in f:
            f[k] = int(f[k])
    if parts[0] == "window" and f.get("id") == win:
        windows.append(f)
    elif parts[0] == "control" and f.get("win") == win:
        controls.append(f)
if not windows:
    sys.exit(print("the main window is not in the map") or 0)
window = windows[0]
if abs(window["w"] - width) > 2:
    sys.exit(print(f"the window is {window['w']} px wide, not {width}") or 0)
def one(n):
    return next((c for c in controls if c["name"] == n), None)
record = one("Record")
if not record:
    sys.exit(print("no Record") or 0)
# The row is the preview column's, right of the side panel (its layer list's right side).
layers = next((c for c in controls if c["name"] == "Layers" and c["text"] == ""), None)
left = layers["x"] + layers["w"] if layers else window["x"]
low, high = record["y"] - 8, record["y"] + record["h"] + 8
row = [c for c in controls if c["x"] >= left and low <= c["y"] + c["h"] / 2 <= high]
faults = []
wanted = ["Selected Preset", "Recording Options", "Record", "00:00", "Recordings"]
if wide:
    wanted += ["Canvas Size", "Render FPS"]
for n in wanted:
    c = next((c for c in row if c["name"] == n), None)
    if not c:
        faults.append(f"{n} is not in the row")
        continue
    if c["clipped"] != "false":
        faults.append(f"{n} is clipped")
    if c["x"] < window["x"] or c["x"] + c["w"] > window["x"] + window["w"]:
        faults.append(f"{n} at {c['x']}+{c['w']} is outside the window {window['x']}+{window['w']}")
recordings = one("Recordings")
if recordings and abs((recordings["y"] + recordings["h"] / 2) - (record["y"] + record["h"] / 2)) > record["h"] / 2:
    faults.append(f"Recordings (y {recordings['y']}) is not on Record's row (y {record['y']})")
picker = one("Selected Preset")
if picker and picker["text"] != name:
    faults.append(f"the picker's text is \"{picker['text']}\"")
options = one("Recording Options")
if options and options["text"] != "HEVC - 30 fps, 1920x1080":
    faults.append(f"Recording Options reads \"{options['text']}\"")
more = one("More Toolbar Items")
if wide and more and more["enabled"] == "true":
    faults.append("at the whole width an item is behind More Toolbar Items")
def inside(a, b):  # a control within another (a group and its parts)
    return b["x"] <= a["x"] and a["x"] + a["w"] <= b["x"] + b["w"] and b["y"] <= a["y"] and a["y"] + a["h"] <= b["y"] + b["h"]
for i, a in enumerate(row):
    for b in row[i + 1:]:
        if inside(a, b) or inside(b, a):
            continue
        if a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"]:
            faults.append(f"{a['name']} ({a['x']}+{a['w']}) overlaps {b['name']} ({b['x']}+{b['w']})")
print("\n".join(faults))
PY
}
# Resizes the main window to WIDTH x 700 and waits up to 10 s for the row to be right.
check_row() {  # WIDTH SHOT [wide]
  local faults=""
  xdotool windowsize --sync "$win" "$1" 700 2>/dev/null || xdotool windowsize "$win" "$1" 700
  for _ in $(seq 1 100); do
    faults=$(row_faults "$1" "${3:-}")
    [ -z "$faults" ] && break
    sleep 0.1
  done
  grep -P "^control\twin=$win\t" "$UI_MAP" >"$shots/$2-controls.txt" || true
  ui_screenshot "$win" "$shots/$2.png"
  [ -z "$faults" ] || fail "at $1 px: $faults"
  echo "row at $1 px: fine"
}

check_row 1100 row-1100
if [ "$mode" != corner ]; then
  check_row 1200 row-1200
  # The whole width: the frame against the screen's left and right edges.
  read -r fl _ fr _ <<<"$(frame_of "$win")"
  xdotool windowmove --sync "$win" 0 40 2>/dev/null || xdotool windowmove "$win" 0 40
  borders=$(( (fr - fl) - $(xwininfo -id "$win" | awk '/^  Width/ {print $NF}') ))
  check_row $((1920 - borders)) row-widest wide
fi

# The control panel's first place, beside a main window at its opening size.
check_row 1100 row-before-panel
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers ctrl+shift+period
ui_map_wait window "title=Dovovo v6 Control Panel"
panel=$(ui_map_field window id "title=Dovovo v6 Control Panel")
# Faults of the panel's frame against the screen and the main window's menu bar items and
# row controls (nothing: all is well).
panel_faults() {
  read -r pl pt pr pb <<<"$(frame_of "$panel")"
  read -r ml mt mr mb <<<"$(frame_of "$win")"
  python3 - "$UI_MAP" "$win" "$pl" "$pt" "$pr" "$pb" "$screen_w" "$screen_h" "$mode" "$ml" "$mt" "$mr" "$mb" <<'PY'
import sys
path, win = sys.argv[1], sys.argv[2]
l, t, r, b, sw, sh = map(int, sys.argv[3:9])
mode = sys.argv[9]
ml, mt, mr, mb = map(int, sys.argv[10:14])
faults = []
if mode == "corner":
    if not (ml <= l and r <= mr and mt <= t and b <= mb):
        faults.append(f"the panel {l},{t} to {r},{b} is not over the main window {ml},{mt} to {mr},{mb}")
    w, h = mr - ml, mb - mt
    if l < ml + 2 * w // 3 and ml + w // 3 < r and t < mt + 2 * h // 3 and mt + h // 3 < b:
        faults.append("the panel covers the main window's middle third")
if l < 0 or t < 0 or r > sw or b > sh:
    faults.append(f"the panel's frame {l},{t} to {r},{b} is not wholly on the screen")
record = None
lines = []
for line in open(path, encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    f = dict(p.split("=", 1) for p in parts[1:])
    if f.get("win") != win:
        continue
    lines.append((parts[0], f))
    if parts[0] == "control" and f.get("name") == "Record":
        record = f
band = int(record["y"]) + int(record["h"]) if record else 0
for kind, f in lines:
    x, y, w, h = (int(f[k]) for k in ("x", "y", "w", "h"))
    if (kind == "item" and f.get("menu") == "menubar") or (kind == "control" and y < band):
        if x < r and l < x + w and y < b and t < y + h:
            faults.append(f"the panel covers {f.get('text') or f.get('name')}")
print("\n".join(faults))
PY
}
faults=""
for _ in $(seq 1 100); do
  faults=$(panel_faults)
  [ -z "$faults" ] && break
  sleep 0.1
done
import -window root "$shots/control-panel.png"
[ -z "$faults" ] || fail "$faults"
echo "control panel at $(frame_of "$panel"): clear of the menu bar and the row"
# Above the main window: later in the window manager's stacking order.
stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
order=$(for id in $stacking; do printf '%d\n' "$id"; done)
main_at=$(grep -nx "$win" <<<"$order" | cut -d: -f1)
panel_at=$(grep -nx "$panel" <<<"$order" | cut -d: -f1)
[ -n "$main_at" ] && [ -n "$panel_at" ] && [ "$panel_at" -gt "$main_at" ] ||
  fail "the panel is not above the main window (stacking: $stacking; main $win, panel $panel)"
echo "the panel is above the main window"

# Dragged down and right by its background (below its buttons), its title bar with the close
# button stays on the screen.
read -r pl0 pt0 _ _ <<<"$(frame_of "$panel")"
read -r px py pw ph <<<"$(xwininfo -id "$panel" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                                              /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}')"
xdotool mousemove --sync $((px + pw / 2)) $((py + ph - 2)) mousedown 1
for _ in 1 2 3 4 5 6; do xdotool mousemove_relative --sync 10 5; sleep 0.05; done
xdotool mouseup 1
for _ in $(seq 1 40); do read -r ql qt qr qb <<<"$(frame_of "$panel")"; [ "$ql" -gt "$pl0" ] && break; sleep 0.1; done
import -window root "$shots/control-panel-dragged.png"
[ "$ql" -gt "$pl0" ] || fail "dragging the panel left it at $ql,$qt (from $pl0,$pt0)"
[ "$qr" -le "$screen_w" ] && [ "$qt" -ge 0 ] || fail "the dragged panel's frame is at $ql,$qt to $qr,$qb, off the screen"
echo "dragged to $ql $qt $qr $qb"
