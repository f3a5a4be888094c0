#!/usr/bin/env bash
# Small canvases through the whole recorder: a canvas its codec's encoder takes records (the
# movie is probed: H.264 at 8 x 8, and at 17 x 9, whose sides the writer makes even, 16 x 8;
# ProRes 4444 at 17 x 9), and one it does not take (HEVC at 8 x 8, any codec at 1 x 1) is set
# aside when the presets are read, as other bad sizes are: the file is kept beside, and the
# recorder starts with presets of its own. In the window, HEVC chosen for an 8 x 8 H.264
# canvas is refused with the reason shown, and the preset keeps H.264.
# Screenshot: $QTR_BINARY_DIR/test-shots/small-canvases.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start small-canvases

records() {  # CODEC CANVAS CONTAINER EXPECTED-WxH
  rm -rf "$APP_DATA"/presets.json* "$APP_MOVIES"
  app_preset --canvas "$2" --fps 30 --codec "$1" --container "$3" --layer display:main --layer-param audioEnabled=false
  app_launch
  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "$1 at $2: the start was refused"
  app_wait_status recording 30
  local movie="" _
  # Half a second of pictures at least.
  sleep 0.5
  "$APP_CTL" stop >/dev/null
  app_wait_status notRecording 30
  for _ in $(seq 1 100); do movie=$(app_movies | head -1); [ -n "$movie" ] && break; sleep 0.1; done
  [ -n "$movie" ] || app_fail "$1 at $2: no movie"
  local size
  size=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=s=x:p=0 "$movie")
  [ "$size" = "$4" ] || app_fail "$1 at $2: the movie is \"$size\", not $4"
  echo "$1 at $2: recorded $size"
  app_quit >/dev/null
}
set_aside() {  # CODEC CANVAS CONTAINER
  rm -rf "$APP_DATA"/presets.json*
  app_preset --canvas "$2" --fps 30 --codec "$1" --container "$3" --layer display:main
  app_launch
  local kept="" _
  for _ in $(seq 1 100); do kept=$(find "$APP_DATA" -name 'presets.json.unreadable-*' | head -1); [ -n "$kept" ] && break; sleep 0.1; done
  [ -n "$kept" ] || app_fail "$1 at $2: the presets were read, not set aside"
  grep -q '"id": *"'"$APP_PRESET_ID"'"' "$kept" || app_fail "$1 at $2: the file kept aside does not hold the preset"
  # The recorder's own presets hold no such canvas.
  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null 2>&1 && app_fail "$1 at $2: a recording of the set-aside preset started"
  echo "$1 at $2: set aside as $(basename "$kept")"
  app_quit >/dev/null
}

records h264 8x8 mp4 8x8
records h264 17x9 mp4 16x8
records prores4444 17x9 mov 16x8
set_aside hevc 8x8 mp4
set_aside hevc 17x9 mp4
set_aside h264 1x1 mp4
set_aside mjpeg 1x1 mov

# The codec menu of "Recording Options" on an 8 x 8 H.264 canvas: HEVC is refused.
rm -rf "$APP_DATA"/presets.json*
app_preset --canvas 8x8 --fps 30 --codec h264 --container mp4 --layer display:main
app_launch
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
win=$(ui_map_field item win menu=menubar text=View)
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Recording Options"
ui_map_click control "win=$win" "name=Recording Options"
UI_MAP_SECONDS=10 ui_map_wait control name=Codec text=H.264
ui_map_click control name=Codec text=H.264
UI_MAP_SECONDS=10 ui_map_wait item text=HEVC
ui_map_click item text=HEVC
reason="A canvas of 8 x 8 pixels cannot be recorded as HEVC: each side must be at least 16 pixels."
UI_MAP_SECONDS=10 ui_map_wait control "text=$reason"
import -window root "$shots/refused.png" 2>/dev/null || app_fail "no screenshot"
codec=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["presets"][0]["renderSettings"]["videoSettings"]["codec"])' \
  "$APP_DATA/presets.json")
[ "$codec" = avc1 ] || app_fail "the preset's codec is $codec after the refusal"
echo "HEVC for 8x8: refused (\"$reason\")"
app_quit >/dev/null
echo "small-canvases: ok"
