#!/usr/bin/env bash
# The recorder's own windows and tray item, driven from outside on a private display with a
# window manager (openbox) and an X11 tray host (trayer), a private session bus, a fresh
# profile and the test marker unset. The user defaults open every window at start: the
# windows are found by title and photographed (none blank); "Preset Debugging" sits at the
# right edge of the available area, its frame's top at the area's top and 38 less high;
# the control panel is the topmost client and clicking it leaves the active window
# active; closed by the window manager it is off in the defaults after quit and stays
# closed on restart; the preview window moved with xdotool reopens where it was put. The
# tray icon shows in a tray started after the recorder, changes when a recording starts,
# and its menu's "Stop Recording" ends the recording.
# Screenshots are kept in $QTR_BINARY_DIR/test-shots/windows-e2e.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
app="$QTR_BINARY_DIR/bin/Dovovo6"
ctl="$QTR_BINARY_DIR/bin/dovovo6-ctl"
shots="$QTR_BINARY_DIR/test-shots/windows-e2e"
rm -rf "$shots"; mkdir -p "$shots"
work=$(mktemp -d)
apppid=""
fail() {
  echo "FAIL: $*" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$shots/failure.png" 2>/dev/null
  [ -f "$work/app.log" ] && tail -40 "$work/app.log" >&2
  exit 1
}
cleanup() {
  signal_own TERM "$apppid"
  ui_session_stop
  rm -rf "$work"
}
trap cleanup EXIT
ui_fail() { fail "$@"; }

ui_session_start
# A desktop with a colour the preview can show.
xsetroot -solid '#3a6ea5'
unset QTR_TESTING
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/Dovovo6"
defaults="$XDG_CONFIG_HOME/Dovovo6/defaults.json"
cat > "$defaults" <<JSON
{"showPreviewInSimpleMode": true, "controlPanelIsShowing": true, "showPresetDebugging": true,
 "showClockDebugging": true, "showStatisticsView": true, "showStoreState": true, "showInstanceDebugging": true,
 "openInFinderAfterRecording": false, "movieOutputFolderPath": "$work/movies"}
JSON

# A private session bus with the sleep inhibitors the recorder asks for.
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/screensaver-mock.sh"
ui_private_bus

# The tray host, along the bottom right.
start_tray() {
  trayer --edge bottom --align right --widthtype pixel --width 96 --heighttype pixel --height 32 \
    --SetDockType true --SetPartialStrut true --transparent false --tint 0xd0d0d0 >"$work/trayer.log" 2>&1 &
  traypid=$!
  ui_track $traypid
  for _ in $(seq 1 100); do xsearch --onlyvisible --class trayer >/dev/null 2>&1 && break; sleep 0.05; done
  tray=$(xsearch --onlyvisible --class trayer | head -1)
  [ -n "$tray" ] || fail "trayer did not start"
}
start_tray

start_app() {
  "$app" >>"$work/app.log" 2>&1 &
  apppid=$!
  for _ in $(seq 1 200); do "$ctl" status >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "the recorder did not offer its bus service"
}
quit_app() {
  kill -TERM "$apppid"
  local rc=0
  wait "$apppid" || rc=$?
  apppid=""
  [ "$rc" -eq 0 ] || fail "the recorder ended with $rc"
}
# "x y width height" of a client window on the screen.
geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                           /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}'
}
# Left, top, right, bottom of a client's frame (its window-manager decoration included).
frame_of() {
  local x y w h l r t b
  read -r x y w h <<<"$(geometry_of "$1")"
  read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
  echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}
deviation() { convert "$1" -colorspace Gray -format "%[fx:standard_deviation]" info:; }
# Fails when the picture is one flat colour.
not_blank() {
  local sd
  sd=$(deviation "$1")
  awk -v s="$sd" 'BEGIN { exit !(s > 0.01) }' || fail "$1 is blank (deviation $sd)"
}
# Photographs the window until the picture is not one flat colour (a live view fills in
# once its first frames arrive), for up to 20 s. A picture the server refuses while the
# window manager still places the window is taken again; the last try's refusal fails.
shoot_filled() {
  local i
  for i in $(seq 1 40); do
    xdotool windowraise "$1"
    sleep 0.2
    if [ "$i" -lt 40 ]; then import -window "$1" "$2" 2>/dev/null || { sleep 0.5; continue; }
    else ui_screenshot "$1" "$2"; fi
    awk -v s="$(deviation "$2")" 'BEGIN { exit !(s > 0.01) }' && return 0
    sleep 0.5
  done
  not_blank "$2"
}
near() { local d=$(($1 - $2)); [ "${d#-}" -le 2 ]; }

start_app
titles=("Preview & Layout" "Dovovo v6 Control Panel" "Preset Debugging" "Clock Debugging" "Stats" "Store State"
        "Instance Count")
declare -A win
for t in "${titles[@]}"; do
  win[$t]=$(ui_wait_window "$t" 30)
done
sleep 1  # let the developer views fill and the placement settle
for t in "${titles[@]}"; do
  f="$shots/$(tr ' &' '__' <<<"$t").png"
  shoot_filled "${win[$t]}" "$f"
done
import -window root "$shots/desktop.png"

# "Preset Debugging": right edge, top of the available area, 38 less high.
read -r wx wy ww wh _ <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')"
read -r fl ft fr fb <<<"$(frame_of "${win[Preset Debugging]}")"
echo "work area $wx $wy $ww $wh; preset debugging frame $fl $ft $fr $fb"
near "$fr" $((wx + ww)) || fail "Preset Debugging's right side is at $fr, not $((wx + ww))"
near "$ft" "$wy" || fail "Preset Debugging's top is at $ft, not $wy"
near $((fb - ft)) $((wh - 38)) || fail "Preset Debugging's frame is $((fb - ft)) high, not $((wh - 38))"

# The control panel: topmost, and clicking it leaves the active window active.
panel=${win[Dovovo v6 Control Panel]}
top=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g' | awk '{print $NF}')
[ "$((top))" -eq "$panel" ] || fail "the topmost client is $top, not the control panel $panel"
main=$(ui_wait_window "Dovovo — Main Display")  # simple mode names its preset
xdotool windowactivate --sync "$main"
active_before=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')
# On its background, below the buttons (a press there is the window manager's move).
read -r px py pw ph <<<"$(geometry_of "$panel")"
xdotool mousemove --sync $((px + pw / 2)) $((py + ph - 2)) click 1
sleep 0.5
active_after=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')
[ "$active_before" = "$active_after" ] || fail "clicking the control panel made $active_after active"

# Dragging its background moves it, towards the middle of the screen (it is placed beside the
# main window, often near an edge, where the window manager's edge resistance would hold it).
read -r sw sh <<<"$(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')"
dx=10; [ $((px + pw / 2)) -gt $((sw / 2)) ] && dx=-10
dy=5; [ $((py + ph / 2)) -gt $((sh / 2)) ] && dy=-5
xdotool mousemove --sync $((px + pw / 2)) $((py + ph - 2)) mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove_relative --sync -- "$dx" "$dy"; sleep 0.05; done
xdotool mouseup 1
# (The first step starts the move; the window follows the pointer from there.)
dragged() {
  read -r qx qy _ _ <<<"$(geometry_of "$panel")"
  [ $(((qx - px) * dx / 10)) -ge 40 ] && [ $(((qy - py) * dy / 5)) -ge 20 ]
}
for _ in $(seq 1 40); do dragged && break; sleep 0.1; done
dragged || fail "dragging the panel left it at $qx,$qy (from $px,$py)"

# Closed with the window manager's close button: off in the defaults, closed on restart.
xdotool windowactivate --sync "$panel" 2>/dev/null || xdotool windowraise "$panel"
read -r pl pt pr pb <<<"$(frame_of "$panel")"
read -r _ _ ptop _ <<<"$(xprop -id "$panel" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
xdotool mousemove --sync $((pr - 10)) $((pt + ptop / 2)) click 1
for _ in $(seq 1 100); do xsearch --onlyvisible --name '^Dovovo v6 Control Panel$' >/dev/null 2>&1 || break; sleep 0.1; done
xsearch --onlyvisible --name '^Dovovo v6 Control Panel$' >/dev/null 2>&1 && fail "the control panel did not close"

# The preview window moved elsewhere.
preview=${win[Preview & Layout]}
xdotool windowsize --sync "$preview" 640 400
xdotool windowmove --sync "$preview" 150 120
sleep 0.5
moved=$(geometry_of "$preview")
quit_app
grep -Eq '"controlPanelIsShowing": (0|false)' "$defaults" || fail "the control panel is still on: $(grep controlPanel "$defaults")"

# This time the recorder starts before the tray host.
kill "$traypid"
for _ in $(seq 1 100); do xsearch --onlyvisible --class trayer >/dev/null 2>&1 || break; sleep 0.05; done
start_app
preview=$(ui_wait_window "Preview & Layout" 30)
ui_wait_window "Stats" 30 >/dev/null
sleep 1
xsearch --onlyvisible --name '^Dovovo v6 Control Panel$' >/dev/null 2>&1 && fail "the control panel came back"
again=$(geometry_of "$preview")
read -r mx my mw mh <<<"$moved"; read -r ax ay aw ah <<<"$again"
near "$ax" "$mx" && near "$ay" "$my" && near "$aw" "$mw" && near "$ah" "$mh" ||
  fail "the preview reopened at $again, it was put at $moved"
ui_screenshot "$preview" "$shots/preview-reopened.png"

# A tray host started later gets the icon.
shoot_tray() {
  local x y w h
  read -r x y w h <<<"$(geometry_of "$tray")"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1" || fail "no picture of the tray"
}
start_tray
for _ in $(seq 1 40); do
  shoot_tray "$shots/tray.png"
  awk -v s="$(deviation "$shots/tray.png")" 'BEGIN { exit !(s > 0.01) }' && break
  sleep 0.25
done
not_blank "$shots/tray.png"

# A recording started with dovovo6-ctl changes the tray icon; a click on the icon opens the
# menu, and its "Stop Recording" ends the recording.
shoot_tray "$shots/tray-idle.png"
"$ctl" start || fail "dovovo6-ctl start"
for _ in $(seq 1 300); do [ "$("$ctl" status)" = "status=recording" ] && break; sleep 0.1; done
[ "$("$ctl" status)" = "status=recording" ] || fail "no recording: $("$ctl" status)"
for _ in $(seq 1 40); do
  shoot_tray "$shots/tray-recording.png"
  [ "$(compare -metric AE "$shots/tray-idle.png" "$shots/tray-recording.png" null: 2>&1)" -gt 20 ] && break
  sleep 0.25
done
[ "$(compare -metric AE "$shots/tray-idle.png" "$shots/tray-recording.png" null: 2>&1)" -gt 20 ] ||
  fail "the tray icon did not change when the recording started"
import -window root "$shots/before-menu.png"
read -r tx ty tw th <<<"$(geometry_of "$tray")"
xdotool mousemove --sync $((tx + tw - 16)) $((ty + th / 2)) click 1
for _ in $(seq 1 40); do
  import -window root "$shots/desktop-menu.png"
  [ "$(compare -metric AE "$shots/before-menu.png" "$shots/desktop-menu.png" null: 2>&1)" -gt 500 ] && break
  sleep 0.25
done
[ "$(compare -metric AE "$shots/before-menu.png" "$shots/desktop-menu.png" null: 2>&1)" -gt 500 ] ||
  fail "no menu opened on the tray icon"
convert "$shots/desktop-menu.png" -crop 420x420+860+380 +repage "$shots/tray-menu.png"
# The first item that can be chosen while recording is "Stop Recording".
xdotool key Down Return
for _ in $(seq 1 300); do [ "$("$ctl" status)" = "status=notRecording" ] && break; sleep 0.1; done
[ "$("$ctl" status)" = "status=notRecording" ] || fail "Stop Recording from the tray menu left $("$ctl" status)"
quit_app
echo "windows-e2e: ok"
