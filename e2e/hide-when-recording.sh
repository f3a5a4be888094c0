#!/usr/bin/env bash
# "Hide app when recording" with the defaults, in the running recorder on the test's window
# manager (QTR_TEST_WM), in both modes: the advanced window (whose title is empty while the
# toolbar carries the presets in one row) and the simple one are minimised while a
# recording runs started over the bus (withdrawn, unmapped, where the manager never
# minimises, i3, or none runs), the control panel stays up, and the main window comes back
# at the stop where it was.
# In the advanced mode a microphone pulled during the recording raises an alert: it waits
# while the window is minimised (nothing of the recorder but the panel on screen) and shows
# over the window once it is back. In the simple mode a second start while the window is
# minimised brings it back.
# Screenshots: $QTR_BINARY_DIR/test-shots/hide-when-recording.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start hide-when-recording
panel_title="title=Dovovo v6 Control Panel"
alert_title="title=The microphone PlugMic went away; its sound is silent until it is back."

# "Normal", "Iconic" or nothing, as the window manager keeps it in WM_STATE.
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
wait_wm_state() {  # ID STATE WHAT
  local _
  for _ in $(seq 1 200); do [ "$(app_window_shown_as "$1")" = "$2" ] && return 0; sleep 0.05; done
  app_fail "$3: the main window is \"$(app_window_shown_as "$1")\" (WM_STATE \"$(wm_state "$1")\"), not $2"
}
away=$(app_hidden_as)
# The window's place on the root, "X Y W H".
place() {
  xwininfo -id "$1" 2>/dev/null | awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2}
    /Width/ {w=$2} /Height/ {h=$2} END {print x+0, y+0, w+0, h+0}'
}
# Fails unless the control panel, where it shows, is up (mapped, not minimised).
panel_up() {  # WHAT
  local id
  id=$(ui_map_field window id "$panel_title" 2>/dev/null) || return 0
  [ "$(app_window_shown_as "$id")" = Normal ] || app_fail "$1: the control panel is $(app_window_shown_as "$id")"
  return 0
}
plug() {
  pactl load-module module-remap-source master=test_mic_sink.monitor source_name=plug_mic \
    source_properties=device.description=PlugMic
}

takes=0
for mode in advanced simple; do
  module=$(plug) || app_fail "cannot load the microphone"
  app_preset --canvas 640x360 --fps 30 --codec h264 --container mp4 --layer display:main \
    --layer-param audioEnabled=false --layer mic:plug_mic
  [ "$mode" = simple ] && app_simple_preset
  app_launch
  UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
  main=$(ui_map_field item win menu=menubar text=View)
  UI_MAP_SECONDS=20 ui_map_wait control "win=$main" name=Record
  wait_wm_state "$main" Normal "$mode, before the recording"
  before=$(place "$main")
  echo "$mode: the main window's title: $(xprop -id "$main" _NET_WM_NAME 2>/dev/null | sed 's/.*= //')"
  [ "$mode" = advanced ] && { ui_map_lines window "id=$main" | grep -qP '\ttitle=\t' \
    || app_fail "the advanced window shows a title: $(ui_map_lines window "id=$main")"; }
  import -window root "$shots/$mode-before.png" 2>/dev/null || app_fail "no screenshot"

  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "$mode: start"
  app_wait_status recording 30
  wait_wm_state "$main" "$away" "$mode, while recording"
  # Withdrawn, the take begins once the window is gone, not at the end of the wait's bound
  # (the log says how long the wait took).
  if [ "$away" = Withdrawn ] && [ -n "${APP_HAS_LOG:-}" ]; then
    takes=$((takes + 1))
    for _ in $(seq 1 100); do [ "$(grep -c "Our windows were gone after" "$APP_LOG")" -ge "$takes" ] && break; sleep 0.1; done
    waited=$(grep "Our windows were gone after" "$APP_LOG" | tail -1)
    [ -n "$waited" ] || app_fail "$mode: the wait for our windows left no line in the log"
    echo "$mode: ${waited#*> }"
    ! grep -q "bound ran out" <<<"$waited" || app_fail "$mode: the take began at the end of the wait's bound: ${waited#*> }"
  fi
  UI_MAP_SECONDS=15 ui_map_wait window "$panel_title"
  panel_up "$mode, while recording"
  if [ "$mode" = advanced ]; then
    pactl unload-module "$module" || app_fail "cannot pull the microphone"
    module=""
    app_expect_log "The microphone PlugMic went away" "the microphone's loss reported" 20
    # The alert waits: a second is long enough for an alert to be mapped when it does not.
    for _ in $(seq 1 20); do
      ui_map_lines window "$alert_title" >/dev/null && app_fail "an alert shows while the window is minimised"
      [ "$(app_window_shown_as "$main")" = "$away" ] || app_fail "the alert brought the main window back: $(app_window_shown_as "$main")"
      sleep 0.05
    done
    panel_up "with the alert waiting"
  else
    # A second start while the window is minimised brings it back.
    out=$("$APP_BIN" 2>&1) || app_fail "the second start failed: $out"
    grep -q "its main window is brought back" <<<"$out" || app_fail "the second start said: $out"
    wait_wm_state "$main" Normal "after a second start while recording"
    sleep 0.5  # its redraw, for the screenshot only
    import -window root "$shots/$mode-second-start.png" 2>/dev/null || app_fail "no screenshot"
  fi
  import -window root "$shots/$mode-recording.png" 2>/dev/null || app_fail "no screenshot"

  "$APP_CTL" stop >/dev/null || app_fail "$mode: stop"
  app_wait_status notRecording 60
  wait_wm_state "$main" Normal "$mode, after the stop"
  after=""
  for _ in $(seq 1 100); do after=$(place "$main"); [ "$after" = "$before" ] && break; sleep 0.05; done
  [ "$after" = "$before" ] || app_fail "$mode: the main window came back at $after, not where it was ($before)"
  if [ "$mode" = advanced ]; then
    UI_MAP_SECONDS=20 ui_map_wait window "$alert_title"
    alert=$(ui_map_field window id "$alert_title")
    [ "$(app_window_shown_as "$alert")" = Normal ] || app_fail "the alert is not up: $(app_window_shown_as "$alert")"
  fi
  sleep 0.5  # the window manager's redraw of the restored window, for the screenshot only
  import -window root "$shots/$mode-after.png" 2>/dev/null || app_fail "no screenshot"
  app_quit >/dev/null
  [ -n "$module" ] && pactl unload-module "$module"
  rm -f "$UI_MAP"
done
echo "hide-when-recording: ok"
