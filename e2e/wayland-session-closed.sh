#!/usr/bin/env bash
# The compositor ends the screen-cast session of a display layer in the middle of a
# recording on a Wayland session: the layer disconnects (its stream stopped by itself), the
# recording goes on to its stop, and the movie decodes to its end with every second of it,
# the window's colour in its frames from before the end of the cast.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
export QT_QPA_PLATFORM=wayland

COLOUR=2050e0
# The recorder's windows stay as they are while it records (no control panel rising over
# the test's windows).
app_defaults hideWhenRecording=false
# The layers' log lines, where a stream that stops by itself is said.
app_defaults 'layers="{\"loggerName\": \"layers\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch
# Shown after the recorder's window has opened and raised itself, on top of it.
wl_wait_settled || app_fail "the recorder's window did not settle"
wl_native_window $COLOUR 320 200
place=$(wl_wait_colour $COLOUR 320 200 "$WL_WORK/monitor.png") || app_fail "the test window"
read -r x y <<<"$place"
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
# The take is timed from its first written picture, not from the start call.
app_expect_log "Saved first frame to the output file" "the first picture written" 30
started=$(date +%s.%N)
sleep 2
closed=$(gdbus call --session --dest org.dovovo6.PortalTestBackend --object-path /org/dovovo6/PortalTestBackend \
           --method org.dovovo6.PortalTestBackend.CloseSessions)
case "$closed" in "(uint32 0,)"|"") app_fail "the recorder held no cast for the compositor to end: $closed" ;; esac
cut=$(date +%s.%N)
app_expect_log 'Capture stream stopped by itself' "the display layer's stream stopped by itself when its session closed" 10
sleep 2
[ "$(app_status)" = "status=recording" ] || app_fail "the recording did not go on: $(app_status)"
"$APP_CTL" stop >/dev/null || app_fail "stop"
stopped=$(date +%s.%N)
app_wait_status notRecording 60

movie=$(app_movies)
[ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "movies: $(ls -la "$APP_MOVIES")"
ffmpeg -v error -i "$movie" -f null - 2>"$APP_WORK/decode.txt" || app_fail "the movie does not decode: $(cat "$APP_WORK/decode.txt")"
[ ! -s "$APP_WORK/decode.txt" ] || app_fail "the movie decodes with errors: $(head -5 "$APP_WORK/decode.txt")"
read -r video _ <<<"$(app_decoded_seconds "$movie")"
length=$(awk -v a="$started" -v b="$stopped" 'BEGIN { print b - a }')
echo "recorded $length s, $video s of video; the cast ended $(awk -v a="$started" -v b="$cut" 'BEGIN { print b - a }') s in"
awk -v v="$video" -v l="$length" 'BEGIN { exit !(v >= l - 1) }' || app_fail "only $video s of video of $length s recorded"
ffmpeg -v error -y -ss 1 -i "$movie" -frames:v 1 "$WL_WORK/frame.png" || app_fail "no frame at 1 s"
found=$(wl_rect_count "$WL_WORK/frame.png" $COLOUR "$x" "$y" 320 200 8%)
[ "$found" -ge $((320 * 200 * 95 / 100)) ] || app_fail "the frame at 1 s has $found pixels of the window at $x,$y"
echo "PASS"
