#!/usr/bin/env bash
# A display layer on a Wayland session records the compositor's monitor through the
# screen-cast portal, started and stopped with dovovo6-ctl: the movie is 1280x720 and its
# frames show the client window of the test's colour at the window's place, for a native
# Wayland client and for an XWayland one. A second recording with the same layer, and one
# after a new launch, ask the chooser nothing (the layer's restore token).
#   wayland-display.sh [xcb]   the recorder itself on XWayland instead of natively
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
if [ "${1:-}" = xcb ]; then export QT_QPA_PLATFORM=xcb; else export QT_QPA_PLATFORM=wayland; fi

NATIVE=d02090; X=30b040
# The recorder's windows stay as they are while it records (no control panel rising over
# the test's windows).
app_defaults hideWhenRecording=false
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch

# The test's windows, shown after the recorder's own (on top of it); their places as the
# compositor's monitor shows them.
show_windows() {
  local pid i
  # The recorder's window has opened and raised itself: the test's go on top of it.
  wl_wait_settled || app_fail "the recorder's window did not settle"
  if [ ${#WL_PIDS[@]} -gt 0 ]; then
    for pid in "${WL_PIDS[@]}"; do signal_own TERM "$pid"; done
    WL_PIDS=()
    # Gone from the monitor before the new ones are looked for.
    for i in $(seq 1 40); do
      wl_cast "$WL_WORK/monitor.png" >/dev/null || app_fail "the monitor cast failed"
      [ -z "$(wl_window_patch "$WL_WORK/monitor.png" $NATIVE 320 200)" ] \
        && [ -z "$(wl_window_patch "$WL_WORK/monitor.png" $X 240 160)" ] && break
    done
  fi
  wl_native_window $NATIVE 320 200
  wl_x_window $X 240 160 760 420
  local place
  place=$(wl_wait_colour $NATIVE 320 200 "$WL_WORK/monitor.png") || app_fail "the native window"
  read -r nx ny <<<"$place"
  place=$(wl_wait_colour $X 240 160 "$WL_WORK/monitor.png") || app_fail "the XWayland window"
  read -r xx xy <<<"$place"
}
show_windows

# Records about SECONDS; prints the new movie's path.
record() {
  local before movie
  before=$(app_movies)
  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
  app_wait_status recording 30
  sleep "$1"
  "$APP_CTL" stop >/dev/null || app_fail "stop"
  app_wait_status notRecording 60
  movie=$(comm -13 <(echo "$before") <(app_movies))
  [ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "no new movie: $(ls -la "$APP_MOVIES")"
  echo "$movie"
}

# The movie's frame at 1 s holds both windows at their places, in their colours.
check_frame() {
  local movie=$1 what=$2 colour w h x y found
  [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$movie")" = 1280,720 ] \
    || app_fail "$what: the movie is not 1280x720"
  ffmpeg -v error -y -ss 1 -i "$movie" -frames:v 1 "$WL_WORK/frame.png" || app_fail "$what: no frame at 1 s"
  for colour in "$NATIVE 320 200 $nx $ny" "$X 240 160 $xx $xy"; do
    read -r colour w h x y <<<"$colour"
    # At its place, within the encoder's rounding: 95% of its pixels in its colour.
    found=$(wl_rect_count "$WL_WORK/frame.png" "$colour" "$x" "$y" "$w" "$h" 8%)
    [ "$found" -ge $((w * h * 95 / 100)) ] \
      || app_fail "$what: the ${w}x$h window of #$colour at $x,$y has $found of its pixels in the movie; the colour's patches: $(wl_colour_patches "$WL_WORK/frame.png" "$colour" 8% | tr '\n' ';')"
  done
}

# The person is asked once for the monitor, whatever the recorder does with it after.
asked_once() {
  [ "$(wl_app_choices)" = 1 ] || app_fail "$1: the recorder has asked the chooser $(wl_app_choices) times, not once: $(cat "$DOVOVO6_PORTAL_DIR/log")"
}

first=$(record 3)
check_frame "$first" "the first recording"
asked_once "the first recording"

second=$(record 2)
check_frame "$second" "the second recording"
asked_once "the second recording"

# A new launch keeps the layer's token.
app_quit >/dev/null 2>&1
app_launch
show_windows
third=$(record 2)
check_frame "$third" "the recording after a new launch"
asked_once "the recording after a new launch"
echo "PASS"
