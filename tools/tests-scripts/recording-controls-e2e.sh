#!/usr/bin/env bash
# The recording controls of the main window on a private display with openbox and the test
# marker unset, driven at the places the interface map (DOVOVO6_UI_MAP) gives. The profile:
# one advanced preset ("Controls": a red image, 1280 x 720 at 30 fps, HEVC, MP4) and a
# history of a one-colour movie, an audio-only file, a deleted movie and one in the trash.
#  - the toolbar shows "Recording Options" naming "HEVC - 30 fps, 1280x720" (the settings' summary), the record
#    button ("Record", "Start recording"), the time "00:00" and "Recordings";
#  - the history popup lists the four entries newest first under "Recording History (4)";
#    "Open Recordings Folder" and a row's "Show in File Manager" ask a fake file manager on the
#    session bus to show the folder and the file;
#    "Clear Missing" leaves the two that are there;
#  - the control panel (Ctrl+Shift+.) shows "n/a" for the recording size, the output size and
#    rate, and the measured free space; while recording the size grows between its polls;
#  - a press on the record button records (the button turns "Stop"), a second stops, and the
#    popup opened then lists the new movie first.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
app="$QTR_BINARY_DIR/bin/Dovovo6"
work=$(mktemp -d)
ui_session_start
cleanup() { ui_session_stop; rm -rf "$work"; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2; tail -30 "$work/app.log" >&2 || true
  echo "--- interface map:" >&2; cat "$work/map.txt" >&2 2>/dev/null || true
  [ -n "${QTR_E2E_KEEP:-}" ] && cp "$work"/*.png "$work"/*.txt "$work/app.log" "$QTR_E2E_KEEP/" 2>/dev/null
  exit 1
}
ui_fail() { fail "$@"; }

unset QTR_TESTING
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
movies="$work/movies"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
python3 "$QTR_SOURCE_DIR/tools/tests-scripts/data/recording-controls-fixture.py" "$QTR_SOURCE_DIR" \
  "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$work" "$movies"
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus"); ui_track "$(sed -n 2p <<<"$bus")"
export DOVOVO6_UI_MAP="$work/map.txt" UI_MAP="$work/map.txt"
# A file manager on the bus that logs what it is asked to show.
/usr/bin/python3 -m dbusmock --session -l "$work/fm.log" org.freedesktop.FileManager1 /org/freedesktop/FileManager1 \
  org.freedesktop.FileManager1 >"$work/fm.out" 2>&1 & ui_track $!
for _ in $(seq 1 100); do
  gdbus call --session -d org.freedesktop.FileManager1 -o /org/freedesktop/FileManager1 \
    -m org.freedesktop.DBus.Mock.AddMethod org.freedesktop.FileManager1 ShowItems ass '' '' >/dev/null 2>&1 && break
  sleep 0.1
done
shown() {  # URI: waits for the file manager to have been asked to show it
  for _ in $(seq 1 100); do grep -qF "ShowItems \"$1\"" "$work/fm.log" 2>/dev/null && return 0
    grep -qF "$1" "$work/fm.log" 2>/dev/null && return 0; sleep 0.1; done
  fail "the file manager was not asked to show $1: $(cat "$work/fm.log" 2>/dev/null)"
}

"$app" >"$work/stdout.txt" 2>"$work/app.log" & ui_track $!
UI_MAP_SECONDS=30 ui_map_wait window "title=Dovovo — Controls"
win=$(ui_map_field window id "title=Dovovo — Controls")
focus() { xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true; }

# The toolbar.
ui_map_wait control "win=$win" "name=Recording Options" "text=HEVC - 30 fps, 1280x720"
ui_map_wait control "win=$win" name=Record enabled=true
ui_map_wait control "win=$win" name=00:00
ui_map_wait control "win=$win" name=Recordings
ui_screenshot "$win" "$work/toolbar.png"

header() { ui_map_field control text "name=Recording History (${1})" 2>/dev/null || true; }
open_history() {
  local attempt
  for attempt in 1 2 3; do
    focus
    ui_map_click control "win=$win" name=Recordings
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window title=Recordings >/dev/null && return 0; sleep 0.05; done
  done
  fail "the history popup did not open after three clicks"
}
close_history() {
  local attempt
  for attempt in 1 2 3; do
    xdotool key --clearmodifiers Escape
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window title=Recordings >/dev/null || return 0; sleep 0.05; done
  done
  fail "the history popup stays open after three presses of Escape"
}
rows() {  # the row texts of the history list (in the popup window), in order
  python3 - "$UI_MAP" "$popup" <<'PY'
import sys
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    if parts[0] != "row":
        continue
    f = dict(p.split("=", 1) for p in parts[1:])
    if f.get("win") == sys.argv[2]:
        print(f.get("text", ""))
PY
}

open_history
popup=$(ui_map_field window id title=Recordings)
ui_map_wait control "win=$popup" "text=Recording History (4)"
got=$(rows | paste -sd,)
[ "$got" = "Green.mp4,Tone.m4a,Trashed.mp4,Deleted.mp4" ] || fail "rows: $got"
ui_screenshot "$popup" "$work/history.png"
# "Open Recordings Folder" and a row's "Show in File Manager" ask the file manager.
ui_map_click control "win=$popup" "name=Open Recordings Folder"
shown "file://$movies"
ui_map_wait window title=Recordings
popup=$(ui_map_field window id title=Recordings)
read -r rx ry < <(_ui_map_query center row "win=$popup" text=Green.mp4)
xdotool mousemove --sync "$rx" "$ry" click 3
ui_map_click item "menu=Green.mp4" "text=Show in File Manager"
shown "file://$movies/Green.mp4"
ui_map_click control "win=$popup" "name=Clear Missing"
ui_map_wait control "win=$popup" "text=Recording History (2)"
got=$(rows | paste -sd,)
[ "$got" = "Green.mp4,Tone.m4a" ] || fail "rows after Clear Missing: $got"
close_history

# The control panel (View > Toggle Control Panel): idle figures, the free space measured.
focus
xdotool key --clearmodifiers ctrl+shift+period
UI_MAP_SECONDS=15 ui_map_wait window "title=Dovovo v6 Control Panel"
panel=$(ui_map_field window id "title=Dovovo v6 Control Panel")
ui_map_wait control "win=$panel" "name=Recording Size" text=n/a
ui_map_wait control "win=$panel" "name=Output Size" text=1280x720
ui_map_wait control "win=$panel" "name=Frame Rate" text=30
free=$(ui_map_field control text "win=$panel" "name=Free Space")
[ -n "$free" ] && [ "$free" != "..." ] || fail "free space reads \"$free\""
ui_map_wait control "win=$panel" "name=Control Panel Parts"
ui_screenshot "$panel" "$work/panel.png"

# Record and stop; a click lost on a busy machine is repeated (at most three times).
press() {  # NOW THEN: clicks the record button named NOW until it is named THEN
  local attempt
  for attempt in 1 2 3; do
    focus
    ui_map_click control "win=$win" "name=$1" enabled=true
    for _ in $(seq 1 $((attempt * 100))); do ui_map_lines control "win=$win" "name=$2" >/dev/null && return 0; sleep 0.1; done
  done
  fail "the record button did not turn from $1 to $2 after three clicks"
}
press Record Stop
ui_map_wait control "win=$win" "name=Recording Options" enabled=false
# The time runs while recording, and the panel's recording size grows between its polls.
UI_MAP_SECONDS=15 ui_map_wait control "win=$win" name=00:02
UI_MAP_SECONDS=15 ui_map_wait control "win=$panel" "name=Recording Duration"
size1=$(ui_map_field control text "win=$panel" "name=Recording Size")
for _ in $(seq 1 120); do
  size2=$(ui_map_field control text "win=$panel" "name=Recording Size")
  [ "$size2" != "$size1" ] && [ "$size2" != "n/a" ] && break
  sleep 0.1
done
[ "$size2" != "$size1" ] && [ "$size2" != "n/a" ] || fail "the recording size stays \"$size2\""
ui_screenshot "$panel" "$work/panel-recording.png"
press Stop Record
for _ in $(seq 1 100); do ls "$movies"/Recording*.mp4 >/dev/null 2>&1 && break; sleep 0.2; done
movie=$(ls "$movies"/Recording*.mp4 2>/dev/null | head -1)
[ -n "$movie" ] || fail "no movie in $movies: $(ls "$movies")"
open_history
popup=$(ui_map_field window id title=Recordings)
UI_MAP_SECONDS=20 ui_map_wait control "win=$popup" "text=Recording History (3)"
first=$(rows | head -1)
[ "$first" = "$(basename "$movie")" ] || fail "the newest row is $first, not $(basename "$movie")"
ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$movie" | grep -q '^1280,720$' ||
  fail "the movie is not 1280x720: $(ffprobe -v error -show_streams "$movie" | head -20)"
[ -n "${QTR_E2E_KEEP:-}" ] && cp "$work"/*.png "$work"/*.txt "$QTR_E2E_KEEP/" 2>/dev/null
echo "recording controls: ok"
