#!/usr/bin/env bash
# The simple mode's "Record Camera" row shows as soon as the stand-in camera is found, at any
# start:
#  - a later start with QTR_FAKE_CAMERA set, after a first start without it (the devices
#    are found before the stored presets are loaded, and the load changes no view mode);
#    and none at the start after that without it (the preset keeps its camera layer);
#  - a camera that appears a moment after the start (QTR_FAKE_CAMERA_UNPLUG_FILE present at
#    the start, taken away once the window shows).
# Screenshots: $QTR_BINARY_DIR/test-shots/camera-row-at-start.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start camera-row-at-start
# A first start as a person makes it: no presets yet, the default ones made in simple mode.
cat >"$XDG_CONFIG_HOME/Dovovo6/defaults.json" <<JSON
{"showPermissionsDialogIfSomeAreMissing": false, "dontTryToSleepSystemOnRecord": true}
JSON

start() {  # SHOT: the recorder started, its simple mode's audio rows shown
  rm -f "$UI_MAP"
  app_launch
  UI_MAP_SECONDS=40 ui_map_wait control "name=Record microphone"
  win=$(ui_map_field control win "name=Record microphone")
}
# A step that fails leaves its picture.
ui_fail() { import -window "${win:-root}" "$shots/failed.png" 2>/dev/null; app_fail "$@"; }
camera_row() {  # SHOT: the row, waited for (20 s), photographed
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Record Camera"
  import -window "$win" "$shots/$1.png"
}

# 1. No camera at the first start: no row.
start
[ -z "$(ui_map_lines control "win=$win" "name=Record Camera")" ] || app_fail "a camera row without a camera"
import -window "$win" "$shots/1-first-start-without-camera.png"
app_quit

# 2. The next start with the stand-in camera: the row comes without a mode switch.
export QTR_FAKE_CAMERA="Desk Camera"
start
camera_row 2-later-start-with-camera
ui_map_wait control "win=$win" name=Camera "text=Desk Camera"
app_quit

# 3. The start after, without the camera: no row, though the preset keeps its camera layer
#    (the previous start made it) for when a camera is back.
unset QTR_FAKE_CAMERA
grep -q '"name": *"Camera"' "$APP_DATA/presets.json" || app_fail "the camera start left no camera layer: $(head -c 400 "$APP_DATA/presets.json")"
start
[ -z "$(ui_map_lines control "win=$win" "name=Record Camera")" ] || ui_fail "a camera row without a camera, after a start with one"
import -window "$win" "$shots/3-later-start-without-camera.png"
app_quit
grep -q '"name": *"Camera"' "$APP_DATA/presets.json" || app_fail "the camera layer went at a start without the camera"

# 4. A camera that appears a moment after the start (another one, on a fresh profile).
rm -rf "$APP_DATA"/* "$XDG_CONFIG_HOME/Dovovo6"/*.json
cat >"$XDG_CONFIG_HOME/Dovovo6/defaults.json" <<JSON
{"showPermissionsDialogIfSomeAreMissing": false, "dontTryToSleepSystemOnRecord": true}
JSON
export QTR_FAKE_CAMERA="Late Camera" QTR_FAKE_CAMERA_UNPLUG_FILE="$APP_WORK/camera-unplugged"
: >"$QTR_FAKE_CAMERA_UNPLUG_FILE"
start
[ -z "$(ui_map_lines control "win=$win" "name=Record Camera")" ] || app_fail "a camera row before the camera came"
rm -f "$QTR_FAKE_CAMERA_UNPLUG_FILE"
camera_row 4-camera-after-the-start
ui_map_wait control "win=$win" name=Camera "text=Late Camera"
app_quit
echo "the camera row shows at every start"
