#!/usr/bin/env bash
# The recorder's main window on Qt's Wayland platform, where a client cannot un-minimise its
# own window, with "Hide app when recording" on (the default), seen in casts of the monitor:
#  - a recording hides the main window (the control panel stays) and the stop brings it back;
#  - a second start during a recording brings the hidden window back;
#  - a second start with a launcher's activation token (XDG_ACTIVATION_TOKEN, made by
#    tools/launch-token as a launcher on the X display makes one) raises the window from
#    under another that covers the monitor, and brings it back once the person has
#    minimised it (its title bar's button, clicked through e2e/lib/wayland-click.py).
# (Where the window comes back is the compositor's: its size and place are not judged.)
# Casts: $QTR_BINARY_DIR/test-shots/wayland-window-back.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
export QT_QPA_PLATFORM=wayland
shots="$QTR_BINARY_DIR/test-shots/wayland-window-back"
rm -rf "$shots"; mkdir -p "$shots"
W=1280; H=720

wl_cast "$WL_WORK/empty.png" >/dev/null || app_fail "no cast of the empty monitor"
# The monitor once the compositor's animations have ended, for the eye: SHOT.
settled_shot() {
  wl_wait_settled && cp "$WL_WORK/settle-b.png" "$shots/$1-settled.png"
  return 0
}
second_start() {  # [TOKEN]
  local out
  out=$(env ${1:+XDG_ACTIVATION_TOKEN=$1} "$APP_BIN" 2>&1) || app_fail "the second start failed: $out"
  grep -q "its main window is brought back" <<<"$out" || app_fail "the second start said: $out"
}

app_defaults 'NSWindow Frame MainWindow="0 0 1200 680"'
app_preset --canvas 640x360 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch
wl_wait_covered more before "the main window after the launch"

# A recording hides the main window; its stop brings it back.
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
wl_wait_covered less recording "the main window while recording"
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
wl_wait_covered more after "the main window after the stop"
settled_shot after

# A second start while the window is hidden for a recording brings it back.
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "the second recording's start"
app_wait_status recording 30
wl_wait_covered less hidden "the main window while the second recording runs"
second_start "$("$QTR_BINARY_DIR/tools/launch-token")"
wl_wait_covered more second-start "the main window after a second start while recording"
settled_shot second-start
"$APP_CTL" stop >/dev/null || app_fail "the second recording's stop"
app_wait_status notRecording 60

# A window of another client over the whole monitor; a second start with the launcher's
# token raises the recorder's window over it.
COVER=30c060
wl_native_window $COVER $W $H
wl_wait_colour $COVER $W $H "$shots/covered.png" >/dev/null || app_fail "the covering window"
token=$("$QTR_BINARY_DIR/tools/launch-token") || app_fail "no launcher token"
second_start "$token"
for _ in $(seq 1 40); do
  wl_cast "$shots/raised.png" >/dev/null || app_fail "the monitor cast failed"
  read -r _ _ _ _ n <<<"$(wl_colour_box "$shots/raised.png" $COVER)"
  [ "$n" -lt $((W * H * 9 / 10)) ] && break
done
# The window (the preview in it shows the covering window again) over a tenth or more.
[ "$n" -lt $((W * H * 9 / 10)) ] || app_fail "the second start did not raise the window: $n pixels of the covering window show"
settled_shot raised

# The person minimises the window (its title bar's minimise button, left of the two others);
# a second start with a launcher's token brings it back.
read -r bw bh bx by <<<"$(convert "$shots/raised-settled.png" -alpha off -fuzz 3% -fill black -opaque "#$COVER" \
  -fill white +opaque black -format '%@' info: | tr 'x+' '  ')"
[ "${bw:-0}" -gt 200 ] || app_fail "the raised window is not in the cast"
/usr/bin/python3 "$QTR_SOURCE_DIR/e2e/lib/wayland-click.py" $((bx + bw - 64)) $((by + 16)) || app_fail "no click"
for _ in $(seq 1 40); do
  wl_cast "$shots/minimised.png" >/dev/null || app_fail "the monitor cast failed"
  read -r _ _ _ _ n <<<"$(wl_colour_box "$shots/minimised.png" $COVER)"
  [ "$n" -ge $((W * H * 99 / 100)) ] && break
done
[ "$n" -ge $((W * H * 99 / 100)) ] || app_fail "the window was not minimised by its button ($shots/minimised.png)"
second_start "$("$QTR_BINARY_DIR/tools/launch-token")"
for _ in $(seq 1 40); do
  wl_cast "$shots/unminimised.png" >/dev/null || app_fail "the monitor cast failed"
  read -r _ _ _ _ n <<<"$(wl_colour_box "$shots/unminimised.png" $COVER)"
  [ "$n" -lt $((W * H * 9 / 10)) ] && break
done
[ "$n" -lt $((W * H * 9 / 10)) ] || app_fail "a second start left the minimised window minimised ($shots/unminimised.png)"
settled_shot unminimised
app_quit || app_fail "SIGTERM ended the recorder with $?"
echo "PASS"
