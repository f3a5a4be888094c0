#!/usr/bin/env bash
# The history's "Trim and create new media" window as a person meets it (the set-up of
# lib/recording-controls.sh), photographed into $QTR_BINARY_DIR/test-shots/trim-window:
#  - Escape closes "Trim";
#  - an export that succeeds closes it and a notice says that the trimmed movie was written,
#    naming the file, which is there;
#  - an export of a movie removed meanwhile keeps "Trim" open and says why in a person's
#    words (the movie is no longer there), not in the trimmer's names for the failure.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/recording-controls.sh"
shots="$QTR_BINARY_DIR/test-shots/trim-window"
rm -rf "$shots"; mkdir -p "$shots"
green="$movies/Green.mp4"

open_trim() {  # ROW: "Trim" opened on the row's movie; sets $trim
  menu_on "$1" "Trim and create new media"
  UI_MAP_SECONDS=15 ui_map_wait window title=Trim
  trim=$(ui_map_field window id title=Trim)
}
set_range() {  # the trim bar opened and taken as it is: the whole movie
  # (The map drops a text's ampersands, as it does mnemonics.)
  UI_MAP_SECONDS=20 ui_map_click control "win=$trim" "name=Set Trim Start  End" enabled=true
  ui_map_click control "win=$trim" "name=Trim OK"
}

# 1. Escape closes it.
open_trim Green.mp4
ui_screenshot "$trim" "$shots/1-trim-window.png"
xdotool windowactivate --sync "$trim" key --clearmodifiers Escape
UI_MAP_SECONDS=10 ui_map_wait_gone window title=Trim

# 2. An export that succeeds: "Trim" closes and a notice names the written movie.
open_trim Green.mp4
set_range
UI_MAP_SECONDS=10 ui_map_click control "win=$trim" "name=Export Trimmed Video" enabled=true
UI_MAP_SECONDS=30 ui_map_wait_gone window title=Trim
UI_MAP_SECONDS=10 ui_map_wait control "text=The trimmed movie was written"
notice=$(ui_map_field control win "text=The trimmed movie was written")
written=$(ui_map_lines control "win=$notice" | sed -n "s|.*\ttext=\($movies/Green_[^\t]*\.mp4\)\t.*|\1|p" | head -1)
[ -n "$written" ] || fail "the notice names no trimmed movie: $(ui_map_lines control "win=$notice")"
[ -f "$written" ] || fail "the notice names $written, which is not there: $(ls "$movies")"
ffprobe -v error -select_streams v -show_entries stream=codec_tag_string -of csv=p=0 "$written" | grep -qx hvc1 \
  || fail "$written is not a trimmed movie"
ui_screenshot "$notice" "$shots/2-written.png"
ui_map_click control "win=$notice" name=OK
UI_MAP_SECONDS=10 ui_map_wait_gone control "text=The trimmed movie was written"

# 3. The movie removed while "Trim" is open: the export says so, and "Trim" stays.
open_trim Green.mp4
set_range
mv "$green" "$work/Green-aside.mp4"
ui_map_click control "win=$trim" "name=Export Trimmed Video" enabled=true
UI_MAP_SECONDS=30 ui_map_wait control "win=$trim" "name=Trim Error" \
  "text=The movie could not be trimmed: the movie cannot be opened: it is no longer there."
ui_screenshot "$trim" "$shots/3-failed.png"
xdotool windowactivate --sync "$trim" key --clearmodifiers Escape
UI_MAP_SECONDS=10 ui_map_wait_gone window title=Trim
keep
echo "trim window: ok"
