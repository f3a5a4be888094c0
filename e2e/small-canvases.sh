#!/usr/bin/env bash
# Small canvases through the whole recorder: a canvas its codec's encoder takes records (the
# movie is probed: H.264 at 8 x 8, and at 17 x 9, whose sides the writer makes even, 16 x 8;
# ProRes 4444 at 17 x 9), and one it does not take (HEVC at 8 x 8, any codec at 1 x 1) is set
# aside when the presets are read, as other bad sizes are: the file is kept beside, and the
# recorder starts with presets of its own.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start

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
echo "small-canvases: ok"
