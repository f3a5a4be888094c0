#!/usr/bin/env bash
# "Preview & Layout" in the running recorder (simple mode, "showPreviewInSimpleMode" on) holds
# the editing canvas of the selected preset: its picture, and a view for each layer that a
# click selects (the layer's outline shows on the layer's edge, also while the main window
# shows a canvas of its own at another size; the store's selected layer follows). Found and
# clicked through the interface map; the window is photographed into
# $QTR_BINARY_DIR/test-shots/preview-layout.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start preview-layout
card="$APP_WORK/card.png"
convert -size 320x180 xc:'#d04080' "$card" || app_fail "no image"
app_defaults showPreviewInSimpleMode=true
# A simple preset holds the simple mode's own layers, which it adds at the start where they
# are missing, above the others: its display is here, off, in the bottom-right quarter.
app_preset --canvas 640x360 --fps 30 --layer "image:$card@0,0,320,180" --layer display:main --layer-param enabled=false
app_simple_preset
/usr/bin/python3 - "$APP_DATA/presets.json" <<'PY2'
import json, sys
d = json.load(open(sys.argv[1]))
for layer in d["presets"][0]["layers"]:
    if layer["name"].startswith("display "):
        layer["name"] = "Display"
        layer["specification"]["layerType"] = {"scKit": {"kind": 3}}
        layer["transform"].update(offsetInPoints=[160.0, -90.0], initialSize=[320.0, 180.0])
json.dump(d, open(sys.argv[1], "w"), indent=1)
PY2
app_launch

UI_MAP_SECONDS=20 ui_map_wait window "title=Preview & Layout"
win=$(ui_map_field window id "title=Preview & Layout")
ui_map_wait control win="$win" name="image 0"
near() {  # PNG X Y R G B: the pixel within the compositor's rounding of the colour
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info: |
    awk -v r="$4" -v g="$5" -v b="$6" '{ d = ($1-r)^2 + ($2-g)^2 + ($3-b)^2; exit !(d < 300) }'
}
# Photographs the window into PNG until COMMAND... holds for it (up to 10 s).
shoot_until() {  # PNG COMMAND...
  local png=$1 _; shift
  for _ in $(seq 1 50); do
    import -window "$win" "$png" 2>/dev/null && "$@" && return 0
    sleep 0.2
  done
  return 1
}
eval "$(xdotool getwindowgeometry --shell "$win")"
card_shown() { near "$shots/before.png" $((WIDTH / 4)) $((HEIGHT / 4)) 208 64 128; }
shoot_until "$shots/before.png" card_shown
# The picture shows the card's colour in its top-left quarter.
near "$shots/before.png" $((WIDTH / 4)) $((HEIGHT / 4)) 208 64 128 || app_fail "the card is not in the picture's top-left quarter"
near "$shots/before.png" $((WIDTH * 3 / 4)) $((HEIGHT * 3 / 4)) 0 0 0 || app_fail "the canvas beside the card is not black"
selected() {
  python3 - "$APP_DATA/presets.json" <<'PY'
import json, sys
print(json.load(open(sys.argv[1]))["presets"][0].get("selectedLayerID") or "")
PY
}
[ -z "$(selected)" ] || app_fail "a layer is selected before the click"
ui_map_click control win="$win" name="image 0"
for _ in $(seq 1 50); do [ -n "$(selected)" ] && break; sleep 0.1; done
[ -n "$(selected)" ] || app_fail "the click selected no layer"
outline_on_edge() {
  local x
  for x in $((WIDTH / 2 - 2)) $((WIDTH / 2 - 1)) $((WIDTH / 2)) $((WIDTH / 2 + 1)); do
    near "$shots/selected.png" "$x" $((HEIGHT / 8)) 255 204 0 && return 0
    near "$shots/selected.png" "$x" $((HEIGHT / 8)) 142 142 147 && return 0
  done
  return 1
}
shoot_until "$shots/selected.png" outline_on_edge
# The selection outline (#ffcc00 while the application is active, #8e8e93 otherwise).
python3 - "$shots/selected.png" <<'PY' || app_fail "no selection outline in the window"
import subprocess, sys
out = subprocess.run(["convert", sys.argv[1], "-format", "%c", "histogram:info:-"], capture_output=True, text=True).stdout.upper()
assert "#FFCC00" in out or "#8E8E93" in out, out[:600]
PY
# The outline lies on the card's right edge, the middle of the picture (the main window's
# canvas, of another size, lays the same preset out meanwhile).
outline_on_edge || app_fail "the outline is not on the card's edge"
app_quit >/dev/null
echo "preview-layout: ok"
