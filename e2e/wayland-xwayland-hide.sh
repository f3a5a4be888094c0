#!/usr/bin/env bash
# The recorder on XWayland (QT_QPA_PLATFORM=xcb) in a Wayland session, with "Hide app when
# recording" on (the default): the desktop's chooser was cancelled at the launch, so Record
# opens it again (here it chooses the monitor by itself). Seen in casts of the monitor and
# in the window manager's WM_STATE:
#  - while the take runs the main window is gone (only the control panel is left of the
#    recorder) and the movie holds no main window;
#  - at the stop it is back on the monitor (a plain map of a minimised window does not bring
#    it back there).
# Casts: $QTR_BINARY_DIR/test-shots/wayland-xwayland-hide.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
wl_ui_map xcb
export QT_QPA_PLATFORM=xcb
shots="$QTR_BINARY_DIR/test-shots/wayland-xwayland-hide"
rm -rf "$shots"; mkdir -p "$shots"
W=1280; H=720

wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
wl_cast "$WL_WORK/empty.png" >/dev/null || app_fail "no cast of the empty monitor"

app_defaults 'NSWindow Frame MainWindow="0 0 1200 680"'
app_preset --canvas 640x360 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
echo 1 > "$DOVOVO6_PORTAL_DIR/cancel"
app_launch
for _ in $(seq 1 300); do grep -q '^cancel ' "$DOVOVO6_PORTAL_DIR/log" 2>/dev/null && break; sleep 0.1; done
grep -q '^cancel ' "$DOVOVO6_PORTAL_DIR/log" || app_fail "the chooser was not cancelled at the launch: $(cat "$DOVOVO6_PORTAL_DIR/log")"
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
main=$(ui_map_field item win menu=menubar text=View)

"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
app_expect_log "Saved first frame to the output file" "the first picture written" 30
wl_wait_covered less recording "the main window while the take runs"
[ "$(wm_state "$main")" = Iconic ] || app_fail "the main window is \"$(wm_state "$main")\" while the take runs"
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
for _ in $(seq 1 100); do [ "$(wm_state "$main")" = Normal ] && break; sleep 0.1; done
[ "$(wm_state "$main")" = Normal ] || app_fail "the main window stayed \"$(wm_state "$main")\" after the stop"
wl_wait_covered more after "the main window after the stop"
movie=$(app_movies | tail -1)
[ -n "$movie" ] || app_fail "no movie"
ffmpeg -v error -y -i "$movie" -frames:v 1 "$shots/first.png" || app_fail "no first picture"
app_quit >/dev/null
echo "wayland-xwayland-hide: ok"
