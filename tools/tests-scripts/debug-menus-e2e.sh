#!/usr/bin/env bash
# How a person reaches the developer windows and the developer settings of the recorder, on a
# private display with openbox and the test marker unset, driven at the places its interface
# map (DOVOVO6_UI_MAP) gives. The profile: the debug-views preset, the debug windows closed,
# the debug items in the Help menu, a stored width multiple of 8, not a development machine.
#  - Help ▸ "Show Store State Debug View" and "Show Preset Debug View" open their windows, and
#    the first closes its window again; without "showDebuggingMenuItemsInHelp" (turned off in
#    the Debugging tab) the Help menu has neither;
#  - the layer name's context menu has no debug section here;
#  - File ▸ Settings... ▸ Debugging: every row of the form; the audit-log, saved-frames and
#    trace switches enabled only with what they need; the three restart notes come with their
#    change and go when it is undone; "80a" in Trace Port stores 4317 and "+8080" 8080; the
#    width menu reads the stored 8; the drop slider's end stores 100.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
ui_app_fixture debug-views >/dev/null
python3 - "$defaults" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d.update({"showStoreState": False, "showPresetDebugging": False, "isAKnownDevMachine": False,
          "makeWidthMultipleOfValue": 8})
json.dump(d, open(sys.argv[1], "w"))
PY

wait_for() {  # WHAT CONDITION: CONDITION (shell text) is evaluated anew each time
  for _ in $(seq 1 100); do eval "$2" && return 0; sleep 0.1; done
  fail "$1"
}
stored() {  # KEY: the value stored under KEY in the settings file, as JSON
  python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' "$defaults" "$1" 2>/dev/null || true
}

ui_app_start
ui_app_wait control "name=Layer Name"
main=$(ui_map_field control win "name=Layer Name")

# ---- Help
ui_map_choose "$main" Help "Show Store State Debug View"
ui_app_wait window "title=Store State"
ui_map_choose "$main" Help "Show Preset Debug View"
ui_app_wait window "title=Preset Debugging"
ui_map_choose "$main" Help "Show Store State Debug View"
ui_map_wait_gone window "title=Store State"
ui_map_wait window "title=Preset Debugging"

# ---- The layer name's context menu on a machine that is not a development machine.
xdotool windowactivate --sync "$main" 2>/dev/null || true
xy=$(_ui_map_query center control "name=Layer Name") || fail "no layer name field"
# shellcheck disable=SC2086
xdotool mousemove --sync $xy click 3
ui_map_wait item "menu=Layer Name" "text=Reset name to default"
! ui_map_lines item "menu=Layer Name" "text=Force Recompute viewFrame" >/dev/null || fail "a debug command on a plain machine"
! ui_map_lines item "menu=Layer Name" "separator=true" >/dev/null || fail "a separator in the plain layer name menu"
xdotool key Escape
ui_map_wait_gone item "menu=Layer Name"

# ---- File ▸ Settings... ▸ Debugging
ui_map_choose "$main" File "Settings..."
ui_app_wait window "title=Settings"
settings=$(ui_map_field window id "title=Settings")
ui_map_click control "win=$settings" "name=Debugging"
ui_map_wait control "win=$settings" "text=Emit Trace"
xdotool windowactivate --sync "$settings" 2>/dev/null || true
import -window "$settings" "$work/debugging.png"

row() { ui_map_lines control "win=$settings" "$@"; }
enabled() { ui_map_field control enabled "win=$settings" "text=$1"; }
# The 30 controls on screen from the start (the three notes come later).
switches=("Use queue based video writer" "Round width to 'multiple of' when performing crop"
  "Show Debug menu items in Help menu" "Show Statistics" "Use 'safe' version of SCKit start/stop"
  "Create recording audit logs" "Open recording audit logs after recording" "Only for important events"
  "Dump all the video frame timings" "Collect render stats and show graph"
  "Use new SCKit audio (requires restart app if changed" "Gather and show circular buffer statistics"
  "Emit stats for PID Control" "Emit stats for Metal texture usage" "Disable the rendering compositor"
  "Don't render to preview windows" "Show Dovovo V6 in recording" "Check for frames with excessive 'clear' color"
  "Save found frames to ~/Desktop/PLR" "Show Metal HUD" "Let nil textures through the render path" "Emit Trace"
  "Emit Actions in Trace" "Emit Rendered Frames in Trace" "Emit Audio Frames in Trace")
for s in "${switches[@]}"; do
  row "text=$s" >/dev/null || fail "the Debugging tab has no switch \"$s\""
  [ "$(ui_map_field control clipped "win=$settings" "text=$s")" = false ] || fail "\"$s\" is cut"
done
[ "$(ui_map_field control text "win=$settings" "name=Width multiple")" = 8 ] || fail "the width menu does not read the stored 8"
for c in "Default ABL Pool Size" "%age of ABL Pool to drop" "Trace Host" "Trace Port"; do
  row "name=$c" >/dev/null || fail "the Debugging tab has no \"$c\""
done
[ "$(row "text=Changing this requires a restart" | wc -l)" = 2 ] || fail "the two restart footnotes are not beside the trace fields"
pool_note="You need to restart Dovovo for this to take effect"
[ "$(row "name=$pool_note" | wc -l)" = 0 ] || fail "a restart note before any change"
! row "name=You need to restart streams/presets" >/dev/null || fail "the streams note before any change"

# A switch is clicked on its box (a switch can be wider than its box and label).
flip() {
  local x y h
  ui_map_wait control "win=$settings" "text=$1"
  x=$(ui_map_field control x "win=$settings" "text=$1"); y=$(ui_map_field control y "win=$settings" "text=$1")
  h=$(ui_map_field control h "win=$settings" "text=$1")
  xdotool mousemove --sync $((x + 8)) $((y + h / 2)) click 1
}
# Enablement.
expect_enabled() {  # TEXT true|false
  wait_for "\"$1\" is not enabled=$2 (it is $(enabled "$1"))" "test \"\$(enabled \"$1\")\" = $2"
}
for s in "Open recording audit logs after recording" "Only for important events" "Dump all the video frame timings" \
  "Save found frames to ~/Desktop/PLR" "Emit Actions in Trace" "Emit Rendered Frames in Trace" "Emit Audio Frames in Trace"; do
  expect_enabled "$s" false
done
flip "Create recording audit logs"
expect_enabled "Open recording audit logs after recording" true
expect_enabled "Dump all the video frame timings" true
expect_enabled "Only for important events" false
flip "Open recording audit logs after recording"
expect_enabled "Only for important events" true
flip "Create recording audit logs"
expect_enabled "Only for important events" false
expect_enabled "Open recording audit logs after recording" false
[ "$(stored openAuditLogsAfterRecording)" = true ] || fail "a disabled switch lost its value: $(stored openAuditLogsAfterRecording)"
flip "Check for frames with excessive 'clear' color"
expect_enabled "Save found frames to ~/Desktop/PLR" true

# "Emit Trace" enables its three switches and brings its note; off again, the note goes.
flip "Emit Trace"
for s in "Emit Actions in Trace" "Emit Rendered Frames in Trace" "Emit Audio Frames in Trace"; do expect_enabled "$s" true; done
ui_map_wait control "win=$settings" "name=$pool_note"
import -window "$settings" "$work/debugging-notes.png"
flip "Emit Trace"
ui_map_wait_gone control "win=$settings" "name=$pool_note"
expect_enabled "Emit Actions in Trace" false

# The buffer statistics switch and its note.
flip "Gather and show circular buffer statistics"
ui_map_wait control "win=$settings" "name=You need to restart streams/presets"
flip "Gather and show circular buffer statistics"
ui_map_wait_gone control "win=$settings" "name=You need to restart streams/presets"

# A slider's own line (its heading is a line of the same name): "x y w h ticks".
slider() {
  awk -F'\t' -v win="win=$settings" -v name="name=$1" -v heading="text=$1" '
    $1 == "control" && $2 == win && $3 == name && $4 != heading {
      for (i = 4; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = substr($i, length(kv[1]) + 2) }
      print f["x"], f["y"], f["w"], f["h"], f["text"]; exit }' "$UI_MAP"
}
slider_ticks() { slider "$1" | cut -d' ' -f5; }
# The pool size: a click on the groove's start steps it down a page and shows the note; a
# page up brings it back to the very value it had and hides it.
start_ticks=$(slider_ticks "Default ABL Pool Size")
[ -n "$start_ticks" ] || fail "no pool size slider"
read -r sx sy sw sh _ <<<"$(slider "Default ABL Pool Size")"
xdotool mousemove --sync $((sx + 2)) $((sy + sh / 2)) click 1
wait_for "the pool size did not change" 'test "$(slider_ticks "Default ABL Pool Size")" != "$start_ticks"'
ui_map_wait control "win=$settings" "name=$pool_note"
xdotool key Page_Up
wait_for "the pool size did not come back to $start_ticks" 'test "$(slider_ticks "Default ABL Pool Size")" = "$start_ticks"'
ui_map_wait_gone control "win=$settings" "name=$pool_note"

# The drop slider's end stores 100.
read -r sx sy sw sh _ <<<"$(slider "%age of ABL Pool to drop")"
xdotool mousemove --sync $((sx + sw - 2)) $((sy + sh / 2)) click 1
xdotool key End
wait_for "the drop slider's end stored $(stored percentageOfAudioFramesToDrop)" 'test "$(stored percentageOfAudioFramesToDrop)" = 100'

# The trace port.
type_port() {
  ui_map_click control "win=$settings" "name=Trace Port"
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  ui_map_wait control "win=$settings" "name=Trace Port" "text=$1"
}
type_port "+8080"
wait_for "+8080 stored $(stored tracePort)" 'test "$(stored tracePort)" = 8080'
type_port "80a"
wait_for "80a stored $(stored tracePort)" 'test "$(stored tracePort)" = 4317'

# Without the debug items, the Help menu has neither window's item.
flip "Show Debug menu items in Help menu"
wait_for "the switch did not turn the Help items off" 'test "$(stored showDebuggingMenuItemsInHelp)" = false'
import -window "$settings" "$work/debugging-after.png"
ui_close "$settings"
xdotool windowactivate --sync "$main" 2>/dev/null || true
ui_map_click item menu=menubar text=Help
ui_map_wait item menu=Help
! ui_map_lines item menu=Help "text=Show Store State Debug View" >/dev/null || fail "the Store State item without the debug items"
! ui_map_lines item menu=Help "text=Show Preset Debug View" >/dev/null || fail "the Preset Debug item without the debug items"
xdotool key Escape
keep
echo "debug-menus: ok"
