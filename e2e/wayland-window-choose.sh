#!/usr/bin/env bash
# The advanced mode's window layer on a Wayland session (the recorder on XWayland, clicked
# through its interface map): its "Choose..." is offered (the screen permission is the
# portal's, not a read of XWayland's root window), opens the desktop's chooser for a window
# once, and the layer names the chosen window as the portal names it. A display layer whose
# chooser the person cancelled at launch is not asked for again by that Choose.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
wl_ui_map xcb

# A window for the chooser to share (it shares the focused one).
wl_native_window 30a0c0 400 300
place=$(wl_wait_colour 30a0c0 400 300 "$WL_WORK/monitor.png") || app_fail "the native window"
read -r wx wy <<<"$place"
# The chooser picks the window at this point (and restores it from the layer's token).
echo "$((wx + 200)) $((wy + 150))" > "$DOVOVO6_PORTAL_DIR/window"
# The layers' log lines say what each capture did.
app_defaults hideWhenRecording=false 'layers="{\"loggerName\": \"layers\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false \
  --layer window:choose --layer-param audioEnabled=false
echo 1 > "$DOVOVO6_PORTAL_DIR/cancel"
monitors() { grep -cE '^(choose|cancel) monitor' "$DOVOVO6_PORTAL_DIR/log" || true; }
monitors_before=$(monitors)
app_launch
for _ in $(seq 1 300); do grep -q '^cancel monitor' "$DOVOVO6_PORTAL_DIR/log" && break; sleep 0.1; done
grep -q '^cancel monitor' "$DOVOVO6_PORTAL_DIR/log" || app_fail "the display layer's chooser was not cancelled"
ui_map_click control name="Layer Name" text="window 1"
ui_map_wait control name="Choose..."
[ "$(ui_map_field control enabled name="Choose...")" = true ] || app_fail "Choose... is greyed out: $(ui_map_lines control name="Choose...")"
before=$(wl_window_choices)
ui_map_click control name="Choose..."
restores_before=$(grep -c '^restore window' "$DOVOVO6_PORTAL_DIR/log")
for _ in $(seq 1 300); do [ "$(wl_window_choices)" -gt "$before" ] && break; sleep 0.1; done
# The layer's capture then opens the chosen window from its token, asking nobody.
for _ in $(seq 1 300); do [ "$(grep -c '^restore window' "$DOVOVO6_PORTAL_DIR/log")" -gt "$restores_before" ] && break; sleep 0.1; done
[ "$(wl_window_choices)" = $((before + 1)) ] || app_fail "Choose... asked the chooser $(($(wl_window_choices) - before)) times"
[ "$(($(monitors) - monitors_before))" = 1 ] \
  || ui_fail "the window layer's Choose... asked for the cancelled display too"
ui_map_wait control name="Window title"
ui_map_field control text name="Window title" | grep -q '^Window chosen on the d' \
  || app_fail "the layer names its window $(ui_map_field control text name="Window title")"
echo "PASS"
