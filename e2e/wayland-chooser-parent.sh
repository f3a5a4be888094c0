#!/usr/bin/env bash
# The desktop's chooser is tied to the recorder's main window: the Start of a display
# layer's screen cast names the window as the portal names parent windows, "wayland:HANDLE"
# (exported through xdg-foreign) on Qt's Wayland platform, "x11:XID" (in hex) under XWayland.
#   wayland-chooser-parent.sh [xcb]   the recorder on XWayland instead of natively
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
if [ "${1:-}" = xcb ]; then export QT_QPA_PLATFORM=xcb; else export QT_QPA_PLATFORM=wayland; fi
export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
# shellcheck source=tools/tests-scripts/lib/ui-map.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_fail() { app_fail "$@"; }

app_defaults hideWhenRecording=false
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch
for _ in $(seq 1 300); do [ "$(wl_app_choices)" -ge 1 ] && break; sleep 0.1; done
[ "$(wl_app_choices)" = 1 ] || app_fail "the display layer did not ask the chooser: $(cat "$DOVOVO6_PORTAL_DIR/log")"
parents=$(sed -n 's/^start parent //p' "$DOVOVO6_PORTAL_DIR/log")
[ "$(wc -l <<<"$parents")" = 1 ] || app_fail "requests: $parents"
echo "the chooser's parent: $parents"
if [ "$QT_QPA_PLATFORM" = xcb ]; then
  # The main window's own X window (the map names windows by their native ids).
  ui_map_wait window active=true
  id=$(ui_map_lines window | awk -F'\t' '{ for (i = 2; i <= NF; i++) if ($i ~ /^id=/) print substr($i, 4) }' | head -1)
  [ "$parents" = "x11:$(printf %x "$id")" ] || app_fail "the parent $parents is not the main window's x11:$(printf %x "$id")"
else
  # The compositor makes the handle of any printable characters (spaces too).
  [[ "$parents" =~ ^wayland:.+$ ]] || app_fail "the parent is not an exported Wayland window: '$parents'"
fi
echo "PASS"
