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
# With a countdown before the take, the keyboard leaves the recorder as the countdown begins:
# what the person types during the count reaches the other client and edits nothing (a layer
# row took the words typed for a terminal as its name). A main window the person brings back
# during the take (a second start) takes keys as at idle: Ctrl+Q asks to quit.
# With no other window left, the keyboard goes to the desktop during the take.
# Then, with "Hide app when recording" off, Ctrl+Q in the main window during a take asks to
# quit, and the person minimises the recorder during a take (where the manager minimises):
# keys that still reach it (mutter leaves the keyboard on a minimised window) edit nothing,
# and at the take's end it comes back with the keyboard.
# On i3, which tiles the windows and never minimises, the recorder is withdrawn instead and
# the other client takes its place.
# Screenshots: $QTR_BINARY_DIR/test-shots/recording-keyboard.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start recording-keyboard
panel_title="title=Dovovo v6 Control Panel"

state_is() { [ "$(app_window_shown_as "$1")" = "$2" ]; }
away=$(app_hidden_as)
active() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# 0x\([0-9a-f]*\).*/\1/p' | { read -r h; [ -n "$h" ] && echo $((16#$h)); }; }
focused() { xdotool getwindowfocus 2>/dev/null; }
wait_for() {  # WHAT COMMAND...: polls the command for up to 10 s
  local what=$1 _; shift
  for _ in $(seq 1 200); do "$@" && return 0; sleep 0.05; done
  app_fail "$what (active window $(active), keyboard $(focused), main window $(app_window_shown_as "$main"))"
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
# The other client's middle, where a click gives it the keyboard (a tiling manager moves it
# as ours come and go).
other_middle() {
  xwininfo -id "$other" | awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2}
    /Width/ {w=$2} /Height/ {h=$2} END {print int(x + w / 2), int(y + h / 2)}'
}
# Gives the other client the keyboard, then the recorder's layer row.
other_then_row() {  # WHAT
  local ox oy
  read -r ox oy < <(other_middle)
  click_for_keyboard "$ox" "$oy" "$other" "$1: the other client did not take the keyboard"
  # Left of the row's name: a click there selects the row without editing the name.
  click_for_keyboard $((rx - 20)) $((ry + 10)) "$main" "$1: the recorder did not take the keyboard"
}
# Types WORD and Delete, and waits until the other client has them all.
type_to_other() {  # WORD WHAT
  local typed _
  typed=$(other_keys)
  xdotool type --delay 20 "$1" && xdotool key Delete
  for _ in $(seq 1 100); do [ "$(other_keys)" -ge $((typed + ${#1} + 1)) ] && break; sleep 0.05; done
  [ "$(other_keys)" -ge $((typed + ${#1} + 1)) ] ||
    app_fail "$2: the other client got $(($(other_keys) - typed)) of the $((${#1} + 1)) keys typed"
}
# Ctrl+Q in the main window during a take asks to quit; the person goes on recording.
quit_asks() {  # WHAT
  xdotool key --clearmodifiers ctrl+q
  UI_MAP_SECONDS=10 ui_map_wait control name="Continue Recording"
  ui_map_close_with "$(ui_map_field control win name="Continue Recording")" "Continue Recording"
  [ "$(app_status)" = "status=recording" ] || app_fail "$1: after Continue Recording: $(app_status)"
}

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
# elsewhere; a tiling one has tiled the two side by side).
if [ "$APP_WM" != i3 ]; then
  main_right=$(xwininfo -id "$main" | awk -F: '/Absolute upper-left X/ {x=$2} /Width/ {w=$2} END {print x + w + 10}')
  [ "$main_right" -le 1710 ] || app_fail "no room right of the main window (it ends at $main_right)"
  xdotool windowmove "$other" 1710 600
  at_right() { [ "$(xwininfo -id "$other" | awk -F: '/Absolute upper-left X/ {print $2 + 0}')" -ge "$main_right" ]; }
  wait_for "the other client did not move right of the main window" at_right
fi

for stop in bus shortcut panel; do
  # The other client has the keyboard, then the person picks the recorder's layer row.
  other_then_row "$stop"
  typed=$(other_keys)
  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "$stop: start"
  xdotool type --delay 20 "take" && xdotool key Delete
  app_wait_status recording 30
  wait_for "$stop: the main window did not go" state_is "$main" "$away"
  wait_for "$stop: the keyboard did not go back to the other client" is_active "$other"
  type_to_other keys "$stop, during the take"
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
  # Tiled, the two lie side by side.
  [ "$APP_WM" = i3 ] || stacked_above "$main" "$other" || app_fail "$stop: the main window came back under the other client"
  sleep 0.3  # the window manager's redraw, for the screenshot only
  import -window root "$shots/$stop-after.png" 2>/dev/null || app_fail "no screenshot"
  [ "$(layer_names)" = "$names" ] || app_fail "$stop: keys typed around the take edited the layers: $(layer_names | tr '\n' '|'), not $(tr '\n' '|' <<<"$names")"
done

# A countdown before the take: the keyboard leaves the recorder as it begins.
app_quit >/dev/null
rm -f "$UI_MAP"
app_defaults showCountdownTimer=true countdownTimerDuration=3
launch_recorder
other_then_row countdown
# The person was renaming the layer: its name field has the keyboard when the count begins
# (what is typed there renames the layer).
xdotool mousemove $((rx + 10)) $((ry + 10)) click 1
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "countdown: start"
app_wait_status countdown 20
wait_for "countdown: the keyboard stayed on the recorder" is_active "$other"
[ "$(app_status)" = "status=countdown" ] || app_fail "countdown: the keyboard left the recorder only once the count was over ($(app_status))"
type_to_other count "countdown, during the count"
[ "$(app_status)" = "status=countdown" ] || app_fail "countdown: the keys were typed after the count ($(app_status))"
[ "$(layer_names)" = "$names" ] || app_fail "countdown: keys typed during the count edited the layers: $(layer_names | tr '\n' '|'), not $(tr '\n' '|' <<<"$names")"
app_wait_status recording 30
wait_for "countdown: the main window did not go" state_is "$main" "$away"
# The person brings the main window back (a second start) and quits from it.
out=$("$APP_BIN" 2>&1) || app_fail "the second start failed: $out"
wait_for "brought back: the main window did not come back" state_is "$main" Normal
click_for_keyboard $((rx - 20)) $((ry + 10)) "$main" "brought back: the recorder did not take the keyboard"
quit_asks "brought back"
"$APP_CTL" stop >/dev/null || app_fail "countdown: stop"
app_wait_status notRecording 60
wait_for "countdown: the main window came back without the keyboard" is_active "$main"

# No other window left: the keyboard goes to the desktop, not to the hidden recorder.
exec 8>&-
for _ in $(seq 1 100); do xwininfo -id "$other" >/dev/null 2>&1 || break; sleep 0.05; done
click_for_keyboard $((rx - 20)) $((ry + 10)) "$main" "alone: the recorder did not take the keyboard"
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "alone: start"
app_wait_status recording 30
wait_for "alone: the main window did not go" state_is "$main" "$away"
not_ours() { [ "$(active)" != "$main" ] && [ "$(focused)" != "$main" ]; }
wait_for "alone: the keyboard stayed on the hidden recorder" not_ours
xdotool type --delay 20 "keys" && xdotool key Delete
"$APP_CTL" stop >/dev/null || app_fail "alone: stop"
app_wait_status notRecording 60
wait_for "alone: the main window came back without the keyboard" is_active "$main"
[ "$(layer_names)" = "$names" ] || app_fail "alone: keys typed during the take edited the layers: $(layer_names | tr '\n' '|')"
app_quit >/dev/null
rm -f "$UI_MAP"

# A take that leaves the recorder on the screen: its keys are the person's, as at idle; the
# person then minimises it, where the manager minimises.
app_defaults hideWhenRecording=false showCountdownTimer=false
launch_recorder
click_for_keyboard $((rx - 20)) $((ry + 10)) "$main" "the recorder did not take the keyboard"
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
state_is "$main" Normal || app_fail "the main window went with \"Hide app when recording\" off"
click_for_keyboard $((rx - 20)) $((ry + 10)) "$main" "left on the screen: the recorder did not take the keyboard"
quit_asks "left on the screen"
if [ "$away" = Iconic ]; then
  xdotool windowminimize "$main"
  wait_for "the person's minimise did not take" state_is "$main" Iconic
  xdotool type --delay 20 "keys" && xdotool key Delete
fi
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
# The take's end is before the person: the window they minimised comes back.
[ "$away" = Iconic ] && wait_for "the main window the person minimised did not come back at the take's end" is_active "$main"
[ "$(layer_names)" = "$names" ] || app_fail "keys typed while the person had minimised the recorder edited the layers: $(layer_names | tr '\n' '|')"
app_quit >/dev/null
echo "recording-keyboard: ok"
