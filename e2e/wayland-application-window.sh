#!/usr/bin/env bash
# The simple mode's "Application" on a Wayland session (the recorder on XWayland, clicked
# through its interface map): the desktop shares one window, chosen in its own chooser, and
# the view names it as the portal does instead of "No applications chosen yet"; "Add
# Applications..." asks the desktop's chooser again (no picker of our own, which could list
# no window); cancelled there, the alert names the layer "Application" and the view says no
# window is chosen.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
wl_ui_map xcb

wait_log() {  # REGEX N: until N lines of the chooser's log match
  local _
  for _ in $(seq 1 300); do [ "$(grep -cE "$1" "$DOVOVO6_PORTAL_DIR/log")" -ge "$2" ] && return 0; sleep 0.1; done
  ui_fail "the chooser's log has $(grep -cE "$1" "$DOVOVO6_PORTAL_DIR/log") lines of $1, not $2"
}

app_defaults hideWhenRecording=false
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_simple_preset
app_launch
ui_map_click control name=Application
wait_log '^choose window' 1
ui_map_wait control name="Window chosen on the desktop"
ui_map_lines control name="No applications chosen yet" >/dev/null && app_fail "the view still says no application is chosen"

# Another window: the desktop's chooser, once, and no window of ours.
windows_before=$(ui_map_lines window | grep -c .)
ui_map_click control name="Add Applications..."
wait_log '^choose window' 2
ui_map_wait control name="Window chosen on the desktop"
[ "$(ui_map_lines window | grep -c .)" = "$windows_before" ] || app_fail "a window of ours opened: $(ui_map_lines window)"

# Cancelled: one alert naming the layer as the person knows it, and no window chosen.
echo 1 > "$DOVOVO6_PORTAL_DIR/cancel"
ui_map_click control name="Add Applications..."
wait_log '^cancel window' 1
ui_map_wait window title="Screen Recording permission not granted"
alert=$(ui_map_field window id title="Screen Recording permission not granted")
ui_map_lines control win="$alert" | grep -q 'text=The layer "Application" records nothing' \
  || app_fail "the alert does not name the layer Application: $(ui_map_lines control win="$alert")"
ui_map_wait control name="No applications chosen yet"
[ "$(wl_window_choices)" = 2 ] || app_fail "the cancel asked again by itself"
echo "PASS"
