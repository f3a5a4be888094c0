#!/usr/bin/env bash
# A window layer on a Wayland session records the one window chosen in the desktop's
# chooser, through the screen-cast portal: two client windows of their own colours (a
# native one and an XWayland one), the native one chosen (tools/preset-file --layer
# window:choose, as the layer's "Choose..." asks), then a recording started and stopped with
# dovovo6-ctl. The movie's frames are that window's colour over most of the canvas and hold
# nothing of the other window; the recording restores the choice from its token and asks
# the chooser nothing more.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
export QT_QPA_PLATFORM=wayland

CHOSEN=c03070; OTHER=20a0c0
wl_native_window $CHOSEN 640 400
wl_x_window $OTHER 240 150 0 560
place=$(wl_wait_colour $CHOSEN 640 400 "$WL_WORK/monitor.png") || app_fail "the native window"
read -r cx cy <<<"$place"
wl_wait_colour $OTHER 240 150 "$WL_WORK/monitor.png" >/dev/null || app_fail "the XWayland window"

# The chooser picks the window at this point.
echo "$((cx + 620)) $((cy + 380))" > "$DOVOVO6_PORTAL_DIR/window"
app_defaults hideWhenRecording=false 'NSWindow Frame MainWindow="700 300 560 400"'
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer window:choose --layer-param audioEnabled=false
rm -f "$DOVOVO6_PORTAL_DIR/window"
[ "$(wl_app_choices)" = 1 ] || app_fail "choosing the window asked the chooser $(wl_app_choices) times: $(cat "$DOVOVO6_PORTAL_DIR/log")"

app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
# The take is timed from its first written picture, not from the start call.
app_expect_log "Saved first frame to the output file" "the first picture written" 30
sleep 3
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
movie=$(app_movies)
[ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "movies: $(ls -la "$APP_MOVIES")"
[ "$(wl_app_choices)" = 1 ] || app_fail "the recording asked the chooser again: $(cat "$DOVOVO6_PORTAL_DIR/log")"

[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$movie")" = 1280,720 ] \
  || app_fail "the movie is not 1280x720"
ffmpeg -v error -y -ss 1 -i "$movie" -frames:v 1 "$WL_WORK/frame.png" || app_fail "no frame at 1 s"
read -r _ _ _ _ chosen <<<"$(wl_colour_box "$WL_WORK/frame.png" $CHOSEN 8%)"
read -r _ _ _ _ other <<<"$(wl_colour_box "$WL_WORK/frame.png" $OTHER 8%)"
echo "the frame at 1 s: $chosen pixels of the chosen window's colour, $other of the other's"
# The 16:10 window, fitted into the 16:9 canvas or filling it, covers at least 80% of it.
[ "$chosen" -ge $((1280 * 720 * 80 / 100)) ] || app_fail "the chosen window fills only $chosen pixels of the frame"
[ "$other" = 0 ] || app_fail "the frame shows $other pixels of the other window"
echo "PASS"
