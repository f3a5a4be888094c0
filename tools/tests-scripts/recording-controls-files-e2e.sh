#!/usr/bin/env bash
# The history's files from outside the process (the set-up of lib/recording-controls.sh):
#  - files dragged from another program (tools/drag-files) onto "Recordings": the recorder
#    prints "Receive: " with their URIs; a movie and a sound file join the history (the sound
#    as audio only), a text file named .mov and a file in the trash do not;
#  - the green movie's row shows a green thumbnail;
#  - its "Open" hands it to the default player (a logging one, from mimeapps.list), a double
#    click to the player chosen in the settings for movies (the same one);
#  - Ctrl+Space on the selected row previews it in a window titled with its name;
#  - "Trim and create new media" opens "Trim"; setting the trim and exporting writes a copy
#    (ffprobe reads a movie of the source's size), adds it to the history and closes "Trim";
#  - "Move to Trash" moves the file with its .trashinfo into the trash of the data home and
#    its row goes.
set -euo pipefail
extra_defaults='{"appToUseToOpenVideo": "log-player"}'
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/recording-controls.sh"
drag="$QTR_BINARY_DIR/tools/drag-files"

# What is dropped: a movie, a sound, a text file named as a movie and a trashed movie.
drops="$work/drops"
mkdir -p "$drops"
ffmpeg -v error -y -f lavfi -i "color=c=#0000ff:size=320x180:rate=30" -t 2 -c:v libx264 -pix_fmt yuv420p "$drops/Blue.mov"
ffmpeg -v error -y -f lavfi -i "sine=frequency=660:duration=1" -c:a aac "$drops/Voice.m4a"
echo "not a movie" > "$drops/Notes.mov"
trashed="$XDG_DATA_HOME/Trash/files/Trashed.mp4"
[ -f "$trashed" ] || fail "the fixture has no trashed movie"

# 1. The drop onto "Recordings".
ui_map_wait control "win=$win" name=Recordings
read -r tx ty < <(_ui_map_query center control "win=$win" name=Recordings)
"$drag" --geometry 200x120+1000+600 "$drops/Blue.mov" "$drops/Voice.m4a" "$drops/Notes.mov" "$trashed" \
  >"$work/drag.txt" 2>"$work/drag.log" & ui_track $!
ui_wait_line "$work/drag.txt" '^window=[0-9]+$' 15
dragwin=$(sed -n 's/^window=//p' "$work/drag.txt")
ui_drag_from "$dragwin" 1100 660 "$tx" "$ty"
ui_wait_line "$work/drag.txt" '^drag action=' 30
grep -qx 'drag action=copy' "$work/drag.txt" || fail "the drop was not taken: $(cat "$work/drag.txt" "$work/drag.log")"
ui_wait_line "$work/stdout.txt" '^Receive: ' 10
received=$(grep '^Receive: ' "$work/stdout.txt" | head -1)
for f in "$drops/Blue.mov" "$drops/Voice.m4a" "$drops/Notes.mov" "$trashed"; do
  grep -qF "file://$f" <<<"$received" || fail "\"Receive: \" does not list $f: $received"
done
for _ in $(seq 1 100); do
  got=$(stored_history 2>/dev/null | sort | paste -sd,)
  [ "$got" = "Blue.mov:false,Deleted.mp4:false,Green.mp4:false,Tone.m4a:true,Trashed.mp4:false,Voice.m4a:true" ] && break
  sleep 0.1
done
[ "$got" = "Blue.mov:false,Deleted.mp4:false,Green.mp4:false,Tone.m4a:true,Trashed.mp4:false,Voice.m4a:true" ] ||
  fail "recordings.json after the drop: $got"

# 2. The rows: the green movie's thumbnail is green.
open_history
UI_MAP_SECONDS=15 ui_map_wait control "win=$popup" "text=Recording History (6)"
row_field() { ui_map_field row "$1" "win=$popup" "text=$2"; }
thumb_is() {  # NAME RRGGBB: the middle of the row's thumbnail has the colour (waited for)
  local px py rx ry rh
  px=$(ui_map_field window x "id=$popup"); py=$(ui_map_field window y "id=$popup")
  for _ in $(seq 1 60); do
    rx=$(row_field x "$1"); ry=$(row_field y "$1"); rh=$(row_field h "$1")
    ui_screenshot "$popup" "$work/rows.png"
    # The thumbnail box: 48 x 30 at the row's left edge (2 px inset), vertically centred.
    if ui_expect_pixel "$work/rows.png" $((rx - px + 2 + 24)) $((ry - py + rh / 2)) "$2" 40 2>/dev/null; then return 0; fi
    sleep 0.2
  done
  ui_expect_pixel "$work/rows.png" $((rx - px + 2 + 24)) $((ry - py + rh / 2)) "$2" 40
}
( thumb_is Green.mp4 00ff00 ) || fail "the thumbnail of Green.mp4 is not green"
( thumb_is Blue.mov 0000ff ) || fail "the thumbnail of Blue.mov is not blue"

# 3. "Open" and a double click reach the player.
green="$movies/Green.mp4"
menu_on Green.mp4 Open
played "$green" 1
ui_map_lines window title=Recordings >/dev/null || open_history
read -r x y < <(_ui_map_query center row "win=$popup" text=Green.mp4)
xdotool mousemove --sync $((x - 60)) "$y" click --repeat 2 --delay 80 1
played "$green" 2

# 4. Ctrl+Space previews the selected row.
ui_map_lines window title=Recordings >/dev/null || open_history
read -r x y < <(_ui_map_query center row "win=$popup" text=Green.mp4)
xdotool mousemove --sync $((x - 60)) "$y" click 1
ui_map_wait row "win=$popup" text=Green.mp4 selected=true
xdotool key --clearmodifiers ctrl+space
UI_MAP_SECONDS=15 ui_map_wait window title=Green.mp4
preview=$(ui_map_field window id title=Green.mp4)
ui_close "$preview"

# 5. Trim the blue movie: the copy is written, joins the history, and "Trim" closes.
ui_map_lines window title=Recordings >/dev/null || open_history
menu_on Blue.mov "Trim and create new media"
UI_MAP_SECONDS=15 ui_map_wait window title=Trim
trim=$(ui_map_field window id title=Trim)
# (The map drops a text's ampersands, as it does mnemonics.)
UI_MAP_SECONDS=20 ui_map_click control "win=$trim" "name=Set Trim Start  End" enabled=true
ui_map_click control "win=$trim" "name=Trim OK"
UI_MAP_SECONDS=10 ui_map_click control "win=$trim" "name=Export Trimmed Video" enabled=true
UI_MAP_SECONDS=30 ui_map_wait_gone window title=Trim
copy=$(ls "$drops"/Blue_*.mov 2>/dev/null | head -1)
[ -n "$copy" ] || fail "no trimmed copy beside Blue.mov: $(ls "$drops")"
ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$copy" | grep -q '^320,180$' ||
  fail "the trimmed copy is not a 320x180 movie: $(ffprobe -v error -show_streams "$copy" 2>&1 | head -20)"
for _ in $(seq 1 100); do grep -qxF "$(basename "$copy"):false" <<<"$(stored_history)" && break; sleep 0.1; done
grep -qxF "$(basename "$copy"):false" <<<"$(stored_history)" || fail "the trimmed copy is not in the history: $(stored_history)"

# 6. "Move to Trash": file and .trashinfo in the data home's trash, the row gone.
ui_map_lines window title=Recordings >/dev/null || open_history
menu_on Green.mp4 "Move to Trash"
UI_MAP_SECONDS=10 ui_map_wait_gone row "win=$popup" text=Green.mp4
[ ! -e "$green" ] || fail "Green.mp4 is still in the recordings folder"
[ -f "$XDG_DATA_HOME/Trash/files/Green.mp4" ] || fail "Green.mp4 is not in the trash: $(ls -R "$XDG_DATA_HOME/Trash")"
info="$XDG_DATA_HOME/Trash/info/Green.mp4.trashinfo"
[ -f "$info" ] && grep -qx '\[Trash Info\]' "$info" && grep -q "^Path=$green\$\|^Path=$(python3 -c 'import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1]))' "$green")\$" "$info" ||
  fail "no .trashinfo naming $green: $(cat "$info" 2>/dev/null)"
for _ in $(seq 1 100); do grep -q '^Green.mp4:' <<<"$(stored_history)" || break; sleep 0.1; done
grep -q '^Green.mp4:' <<<"$(stored_history)" && fail "Green.mp4 stays in recordings.json: $(stored_history | paste -sd,)"
[ -n "${QTR_E2E_KEEP:-}" ] && cp "$work"/*.png "$work"/*.txt "$QTR_E2E_KEEP/" 2>/dev/null
echo "recording controls, files: ok"
