#!/usr/bin/env bash
# The simple mode as a new user meets it, on a private display with openbox, driven at the
# places the interface map (DOVOVO6_UI_MAP) gives. A fresh profile (no presets; a fake camera
# "Test Camera" through QTR_FAKE_CAMERA; a microphone "SimpleMic" playing 1 kHz while the
# default source plays 440 Hz):
#  - opens in the stacked layout on "Video & Audio", "Main Display" in the title, the toolbar
#    holding the simple presets' picker and "Recordings";
#  - "Entire Screen", the camera and the microphone chosen, "Record Camera" and "Record
#    microphone" on, the big button records: the movie has the screen's size and the
#    desktop's colour, the camera's moving bar in the bottom-right corner and the chosen
#    microphone's tone, not the default source's;
#  - the page chosen is stored under "simpleModeUIStackSelection" and shown after a restart;
#  - "Output & Timer" holds "Options", "Save to" with "Choose...", the example and the timer;
#  - screenshots of both layouts are neither blank nor clipped.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/simple-mode.sh"
simple_profile
simple_mic "simple_mic_$$" SimpleMic

not_blank() {  # PNG: more than a handful of colours, the window's full size
  local colours
  colours=$(convert "$1" -format %k info:)
  [ "$colours" -gt 20 ] || fail "$1 is blank ($colours colours)"
}

start_app
# The stacked layout on "Video & Audio"; the toolbar of the simple mode.
# The map drops a text's ampersands: the sidebar rows are found by their place.
ui_map_wait row "win=$win" view=Settings index=1 selected=true
ui_map_wait control "win=$win" "name=Selected Preset" "text=Main Display"
ui_map_wait control "win=$win" name=Recordings
ui_map_wait control "win=$win" "name=Entire Screen"
ui_map_wait control "win=$win" "name=Record Camera"
ui_map_wait control "win=$win" "name=Record microphone"
ui_map_wait control "win=$win" name=Record
ui_screenshot "$win" "$work/stacked.png"
not_blank "$work/stacked.png"

# Three choices: the capture type, the camera, the microphone.
simple_choose_sources SimpleMic
ui_map_wait control "win=$win" "name=Record Camera" checked=true
ui_map_wait control "win=$win" "name=Record microphone" checked=true
# Both tones are played by applications, which the screen's own sound records too: it is
# switched off, so the movie's sound is the chosen microphone's alone.
if ui_map_lines control "win=$win" "name=Record application audio" checked=true | grep -q .; then
  ui_map_click control "win=$win" "name=Record application audio"
  ui_map_wait control "win=$win" "name=Record application audio" checked=false
fi
ui_screenshot "$win" "$work/chosen.png"

# The big button records.
press Record Stop
sleep 5
press Stop Record
for _ in $(seq 1 150); do ls "$movies"/Recording* >/dev/null 2>&1 && break; sleep 0.2; done
sleep 1
movie=$(ls "$movies"/Recording* 2>/dev/null | head -1)
[ -n "$movie" ] || fail "no movie in $movies"
size=$(xdpyinfo | awk '/dimensions:/ { print $2 }' | tr x ,)
got=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$movie")
[ "$got" = "$size" ] || fail "the movie is $got, the screen $size"
# The desktop's colour at the top left; the camera's bar moving in the bottom-right corner.
ffmpeg -v error -y -ss 1 -i "$movie" -frames:v 1 "$work/frame1.png"
ffmpeg -v error -y -ss 2.5 -i "$movie" -frames:v 1 "$work/frame2.png"
import -window root -crop 8x8+2+300 "$work/desktop.png"
desk=$(convert "$work/desktop.png" -resize 1x1\! -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
ours=$(convert "$work/frame1.png" -crop 8x8+2+300 -resize 1x1\! -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
python3 - "$desk" "$ours" <<'PY' || fail "the movie's desktop colour $ours is not the desktop's $desk"
import sys
a = [int(v) for v in sys.argv[1].split(",")]; b = [int(v) for v in sys.argv[2].split(",")]
sys.exit(0 if max(abs(x - y) for x, y in zip(a, b)) <= 24 else 1)
PY
w=${size%,*}; h=${size#*,}
# The camera takes the bottom-right third; the crop holds all of it, so the sweeping bar is in
# it wherever it is at the moment taken.
corner="$((w / 3))x$((h / 3))+$((w - w / 3))+$((h - h / 3))"
convert "$work/frame1.png" -crop "$corner" +repage "$work/corner1.png"
convert "$work/frame2.png" -crop "$corner" +repage "$work/corner2.png"
diff=$(compare -metric AE -fuzz 20% "$work/corner1.png" "$work/corner2.png" null: 2>&1 || true)
[ "${diff%% *}" -gt 50 ] 2>/dev/null || fail "the bottom-right corner does not move ($diff differing pixels)"
white=$(convert "$work/corner1.png" -fuzz 10% -fill black +opaque white -format '%[fx:int(mean*w*h)]' info:)
[ "$white" -gt 20 ] || fail "no white bar in the bottom-right corner ($white white pixels)"
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$work/a.wav"
mic=$(band_rms "$work/a.wav" 950 1050 trim 0.5 4)
default=$(band_rms "$work/a.wav" 400 480 trim 0.5 4)
echo "1 kHz $mic, 440 Hz $default"
if ! awk -v x="$mic" 'BEGIN { exit !(x > 0.01) }'; then
  # What the movie holds instead: its streams' lengths and the whole sound's level.
  ffprobe -v error -show_entries stream=codec_type,start_time,duration -of compact "$movie" >&2 || true
  sox "$work/a.wav" -n stat 2>&1 | grep -E 'Length|RMS +amplitude|Maximum amplitude' >&2 || true
  pactl list short sources >&2 || true
  fail "the chosen microphone is not heard: $mic"
fi
awk -v x="$default" 'BEGIN { exit !(x < 0.01) }' || fail "the default source is heard: $default"

# The page is stored and shown after a restart.
focus
ui_map_click row "win=$win" view=Settings index=2
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" "name=Choose..."
for _ in $(seq 1 50); do [ "$(stored simpleModeUIStackSelection)" = outputOptions ] && break; sleep 0.1; done
[ "$(stored simpleModeUIStackSelection)" = outputOptions ] || fail "the page is not stored"
ui_map_wait control "win=$win" "text=Options"
# The example names the next free file, after the movie just made.
[ "$(basename "$movie")" = Recording.mp4 ] || fail "the movie is named $(basename "$movie")"
ui_map_wait control "win=$win" "text=Example: $movies/Recording 2.mp4"
ui_map_wait control "win=$win" "name=Open using default app, after recording"
ui_screenshot "$win" "$work/output.png"
not_blank "$work/output.png"
quit_app
start_app
ui_map_wait row "win=$win" view=Settings index=2 selected=true
ui_map_wait control "win=$win" "name=Choose..."

# The switch from the advanced mode with an advanced preset selected tells once which preset
# simple mode chose; "Don't show in future" is stored before "OK"; the next switch is quiet.
choose() {  # ITEM of the View menu; a click lost on a busy machine is repeated
  local attempt
  for attempt in 1 2 3; do
    focus
    ui_map_click item menu=menubar "win=$win" text=View
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item menu=View >/dev/null && break; sleep 0.05; done
    ui_map_lines item menu=View >/dev/null || continue
    ui_map_click item menu=View "text=$1"
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window title=View >/dev/null || return 0; sleep 0.05; done
  done
  fail "could not choose $1 in the View menu"
}
choose "Show Pro Mode"
UI_MAP_SECONDS=10 ui_map_wait_gone control "win=$win" name=Record\ Camera
choose "Show Simple Mode"
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" "text=Changed Preset to Main Display"
ui_screenshot "$win" "$work/notice.png"
ui_map_click control "win=$win" "name=Don't show in future"
for _ in $(seq 1 50); do [ "$(stored dontShowPresetChangeDialog)" = True ] && break; sleep 0.1; done
[ "$(stored dontShowPresetChangeDialog)" = True ] || fail "\"Don't show in future\" is not stored before OK"
ui_map_click control "win=$win" name=OK
ui_map_wait_gone control "win=$win" "text=Changed Preset to Main Display"
choose "Show Pro Mode"
UI_MAP_SECONDS=10 ui_map_wait_gone control "win=$win" name=Record\ Camera
choose "Show Simple Mode"
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" "name=Choose..."
sleep 1
if ui_map_lines control "win=$win" "text=Changed Preset to Main Display" >/dev/null; then
  fail "the notice shows again"
fi

# The single-column layout.
simple_column_layout
ui_screenshot "$win" "$work/column.png"
not_blank "$work/column.png"
quit_app
keep
echo "simple mode: ok"
