#!/usr/bin/env bash
# The keyboard around a recording that hides the recorder ("Hide app when recording", the
# default), in the running recorder on the test's window manager (QTR_TEST_WM). Another
# client had the keyboard, then the person selected the recorder's layer row; for each way
# of stopping (over the bus, the global shortcut Ctrl-Shift-2, the control panel's Stop):
#  - a take started over the bus, with keys typed into the recorder at once: once the take
#    runs, the keyboard is the other client's (the window manager's active window), and
#    what the person types then reaches it;
#  - none of those keys edits the preset: its layer keeps its row and its name (a Delete
#    removed the layer, letters renamed it, where the keyboard stayed on the minimised
#    window);
#  - at the stop the main window is back, raised over the other client, active and with the
#    keyboard.
# With no other window left, the keyboard goes to the desktop during the take.
# Then, with "Hide app when recording" off, the person minimises the recorder during a take:
# keys that still reach it (mutter leaves the keyboard on a minimised window) edit nothing.
# Screenshots: $QTR_BINARY_DIR/test-shots/recording-keyboard.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start recording-keyboard
panel_title="title=Dovovo v6 Control Panel"

wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
state_is() { [ "$(wm_state "$1")" = "$2" ]; }
active() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# 0x\([0-9a-f]*\).*/\1/p' | { read -r h; [ -n "$h" ] && echo $((16#$h)); }; }
focused() { xdotool getwindowfocus 2>/dev/null; }
wait_for() {  # WHAT COMMAND...: polls the command for up to 10 s
  local what=$1 _; shift
  for _ in $(seq 1 200); do "$@" && return 0; sleep 0.05; done
  app_fail "$what (active window $(active), keyboard $(focused), main window $(wm_state "$main"))"
}
is_active() { [ "$(active)" = "$1" ] && [ "$(focused)" = "$1" ]; }
# The layer rows' names, one a line.
layer_names() { ui_map_lines control "win=$main" "name=Layer Name" | sed -n 's/.*\ttext=\([^\t]*\)\t.*/\1/p'; }
# Whether the first window lies above the second in the window manager's stacking order.
stacked_above() {
  local order
  order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr -d ',' | tr ' ' '\n' |
    while read -r h; do [ -n "$h" ] && echo $((h)); done)
  [ "$(grep -nx "$1" <<<"$order" | cut -d: -f1)" -gt "$(grep -nx "$2" <<<"$order" | cut -d: -f1)" ] 2>/dev/null
}
# Clicks at X Y until WINDOW has the keyboard (a busy window manager may take the first
# click for its own), for up to 10 s.
click_for_keyboard() {  # X Y WINDOW WHAT
  local _
  for _ in $(seq 1 10); do
    xdotool mousemove "$1" "$2" click 1
    for _ in $(seq 1 20); do is_active "$3" && return 0; sleep 0.05; done
  done
  app_fail "$4 (active window $(active), keyboard $(focused))"
}
other_keys() { grep -c '^key ' "$APP_WORK/keys.txt" 2>/dev/null || true; }

# Launches the recorder with the preset of one display layer; sets main (its main window),
# names (its layer rows' names) and rx ry (the first row's name field).
launch_recorder() {
  app_preset --canvas 640x360 --fps 30 --layer display:main --layer-param audioEnabled=false
  app_launch
  UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
  main=$(ui_map_field item win menu=menubar text=View)
  UI_MAP_SECONDS=20 ui_map_wait control "win=$main" "name=Layer Name"
  names=$(layer_names)
  [ -n "$names" ] || app_fail "no layer row"
  read -r rx ry < <(ui_map_lines control "win=$main" "name=Layer Name" | head -1 |
    sed -n 's/.*\tx=\([0-9-]*\)\ty=\([0-9-]*\)\tw=.*/\1 \2/p')
}

mkfifo "$APP_WORK/hold-keys"
"$QTR_BINARY_DIR/tools/x11-test-window" --color 336699 --title "Typing Client" --geometry 200x300+1700+600 \
  --report-keys <"$APP_WORK/hold-keys" >"$APP_WORK/keys.txt" 2>&1 &
APP_PIDS+=($!)
exec 8>"$APP_WORK/hold-keys"
other=""
for _ in $(seq 1 100); do other=$(head -1 "$APP_WORK/keys.txt" 2>/dev/null); [ -n "$other" ] && break; sleep 0.05; done
[ -n "$other" ] || app_fail "no other client"

launch_recorder
# Right of the main window, where a click reaches it (a window manager may have placed it
# elsewhere).
main_right=$(xwininfo -id "$main" | awk -F: '/Absolute upper-left X/ {x=$2} /Width/ {w=$2} END {print x + w + 10}')
[ "$main_right" -le 1710 ] || app_fail "no room right of the main window (it ends at $main_right)"
xdotool windowmove "$other" 1710 600
at_right() { [ "$(xwininfo -id "$other" | awk -F: '/Absolute upper-left X/ {print $2 + 0}')" -ge "$main_right" ]; }
wait_for "the other client did not move right of the main window" at_right

for stop in bus shortcut panel; do
  # The other client has the keyboard, then the person picks the recorder's layer row.
  click_for_keyboard 1810 750 "$other" "$stop: the other client did not take the keyboard"
  # Left of the row's name: a click there selects the row without editing the name.
  click_for_keyboard $((rx - 20)) $((ry + 10)) "$main" "$stop: the recorder did not take the keyboard"
  typed=$(other_keys)
  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "$stop: start"
  xdotool type --delay 20 "take" && xdotool key Delete
  app_wait_status recording 30
  wait_for "$stop: the main window did not go" state_is "$main" Iconic
  wait_for "$stop: the keyboard did not go back to the other client" is_active "$other"
  xdotool type --delay 20 "keys" && xdotool key Delete
  for _ in $(seq 1 100); do [ "$(other_keys)" -ge $((typed + 5)) ] && break; sleep 0.05; done
  [ "$(other_keys)" -ge $((typed + 5)) ] || app_fail "$stop: the other client got $(($(other_keys) - typed)) of the 5 keys typed during the take"
  import -window root "$shots/$stop-recording.png" 2>/dev/null || app_fail "no screenshot"
  case $stop in
    bus) "$APP_CTL" stop >/dev/null || app_fail "stop over the bus" ;;
    shortcut) xdotool key ctrl+shift+2 ;;
    panel)
      UI_MAP_SECONDS=15 ui_map_wait control "name=Stop" enabled=true
      panel=$(ui_map_field window id "$panel_title")
      ui_map_click control "win=$panel" name=Stop enabled=true ;;
  esac
  app_wait_status notRecording 60
  wait_for "$stop: the main window did not come back" state_is "$main" Normal
  wait_for "$stop: the main window came back without the keyboard" is_active "$main"
  stacked_above "$main" "$other" || app_fail "$stop: the main window came back under the other client"
  sleep 0.3  # the window manager's redraw, for the screenshot only
  import -window root "$shots/$stop-after.png" 2>/dev/null || app_fail "no screenshot"
  [ "$(layer_names)" = "$names" ] || app_fail "$stop: keys typed around the take edited the layers: $(layer_names | tr '\n' '|'), not $(tr '\n' '|' <<<"$names")"
done

# No other window left: the keyboard goes to the desktop, not to the hidden recorder.
exec 8>&-
for _ in $(seq 1 100); do xwininfo -id "$other" >/dev/null 2>&1 || break; sleep 0.05; done
click_for_keyboard $((rx - 20)) $((ry + 10)) "$main" "alone: the recorder did not take the keyboard"
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "alone: start"
app_wait_status recording 30
wait_for "alone: the main window did not go" state_is "$main" Iconic
not_ours() { [ "$(active)" != "$main" ] && [ "$(focused)" != "$main" ]; }
wait_for "alone: the keyboard stayed on the hidden recorder" not_ours
xdotool type --delay 20 "keys" && xdotool key Delete
"$APP_CTL" stop >/dev/null || app_fail "alone: stop"
app_wait_status notRecording 60
wait_for "alone: the main window came back without the keyboard" is_active "$main"
[ "$(layer_names)" = "$names" ] || app_fail "alone: keys typed during the take edited the layers: $(layer_names | tr '\n' '|')"
app_quit >/dev/null
rm -f "$UI_MAP"

# The person minimises the recorder during a take that leaves it on the screen.
app_defaults hideWhenRecording=false
launch_recorder
click_for_keyboard $((rx - 20)) $((ry + 10)) "$main" "the recorder did not take the keyboard"
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
[ "$(wm_state "$main")" = Normal ] || app_fail "the main window went with \"Hide app when recording\" off"
xdotool windowminimize "$main"
wait_for "the person's minimise did not take" state_is "$main" Iconic
xdotool type --delay 20 "keys" && xdotool key Delete
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
[ "$(layer_names)" = "$names" ] || app_fail "keys typed while the person had minimised the recorder edited the layers: $(layer_names | tr '\n' '|')"
app_quit >/dev/null
echo "recording-keyboard: ok"
