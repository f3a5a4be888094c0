#!/usr/bin/env bash
# The main window's columns in the running recorder (advanced mode): with the properties
# set to the right ("propertiesPanelOnLeft" false) and the transform debugging on
# ("showTransformDebug"), the debugging column is on the left, the preview in the middle and
# the properties on the right; the window is photographed into
# $QTR_BINARY_DIR/test-shots/main-columns.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start main-columns
app_defaults propertiesPanelOnLeft=false showTransformDebug=true showDebuggingMenuItemsInHelp=true
card="$APP_WORK/card.png"
convert -size 320x180 xc:"#2060c0" "$card" || app_fail "no image"
app_preset --canvas 640x360 --fps 30 --layer "image:$card@0,0,320,180"
python3 - "$APP_DATA/presets.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["viewMode"] = "advanced"
d["presets"][0]["mode"] = "advanced"
json.dump(d, open(sys.argv[1], "w"), indent=1)
PY
app_launch

UI_MAP_SECONDS=20 ui_map_wait control text="COMMENTED OUT"
win=$(ui_map_field control win text="COMMENTED OUT")
wx=$(ui_map_field window x id="$win"); ww=$(ui_map_field window w id="$win")
debug_x=$(ui_map_field control x text="COMMENTED OUT")
props_x=$(ui_map_field control x win="$win" name="Add Layer")
canvas_x=$(ui_map_field control x win="$win" name="Editing canvas")
import -window "$win" "$shots/columns.png" || app_fail "no photograph of the window"
echo "window x=$wx w=$ww; debug x=$debug_x; canvas x=$canvas_x; properties x=$props_x"
[ "$debug_x" -lt $((wx + ww / 3)) ] || app_fail "the debugging column is not on the left"
[ "$props_x" -gt "$canvas_x" ] || app_fail "the properties are not right of the preview"
[ "$canvas_x" -gt "$debug_x" ] || app_fail "the preview is not right of the debugging column"
app_quit >/dev/null
echo "main-columns: ok"
