#!/usr/bin/env bash
# What a person checks in the simple mode, on a private display with openbox, driven at the
# places the interface map (DOVOVO6_UI_MAP) gives. A fresh profile with "saveRecordingPeriodically"
# on, a fake camera "Test Camera" (QTR_FAKE_CAMERA: a white bar sweeping left to right) and a
# microphone "ChecksMic":
#  - the microphone's "Volume" set to 35 with the keyboard stores 0.35 in presets.json;
#  - "Audio Only" leaves the "Video" group out of the page, "Entire Screen" brings it back;
#  - the periodic-saving warning shows once H.264 is chosen for MP4 (not for HEVC) and goes
#    with "MP4" off;
#  - a folder typed into the folder chooser of "Choose..." is stored and the next movie is
#    written there;
#  - "Flip" flips the camera's picture: the bar moves the other way in the movie;
#  - the microphone unplugged mid-recording: the recorder says so, the recording goes on and
#    its movie is readable;
#  - in the single-column layout "Show Me" frames the display in green until 3 s after the
#    last press, and a start scheduled with "Timer" shows "Starting in", "Cancel" brings
#    "Timer" back, and a second one starts by itself.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/simple-mode.sh"
simple_profile '"saveRecordingPeriodically": true'
typed="$work/typed"
mkdir -p "$typed"
simple_mic "simple_checks_$$" ChecksMic

layer_parameter() {  # LAYER KEY: the parameter of the selected preset's layer of that name
  python3 - "$presets" "$1" "$2" <<'PY' 2>/dev/null || true
import json, sys
path, layer, key = sys.argv[1:]
def walk(v):
    if isinstance(v, dict):
        if v.get("name") == layer:
            found = find(v)
            if found is not None:
                yield found
        for x in v.values():
            yield from walk(x)
    elif isinstance(v, list):
        for x in v:
            yield from walk(x)
def find(v):
    if isinstance(v, dict):
        if key in v and isinstance(v[key], (str, int, float)):
            return v[key]
        for x in v.values():
            r = find(x)
            if r is not None:
                return r
    elif isinstance(v, list):
        for x in v:
            r = find(x)
            if r is not None:
                return r
    return None
for value in walk(json.load(open(path))):
    print(value)
    break
PY
}
wait_parameter() {  # LAYER KEY VALUE
  for _ in $(seq 1 100); do [ "$(layer_parameter "$1" "$2")" = "$3" ] && return 0; sleep 0.1; done
  fail "the layer $1's $2 is \"$(layer_parameter "$1" "$2")\", not \"$3\""
}
new_movie() {  # FOLDER NAME: waits for the movie written after a stop, readable by ffprobe
  local movie="$1/$2"
  for _ in $(seq 1 150); do
    [ -s "$movie" ] && ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie" >/dev/null 2>&1 && break
    sleep 0.2
  done
  ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie" >/dev/null 2>&1 || fail "no readable movie $movie: $(ls "$1")"
  echo "$movie"
}
# The direction the camera's bar moves in MOVIE's bottom-right third: 1 (rightwards) or -1.
bar_direction() {
  camera_bar "$1" 0.8 2.5 | python3 -c '
import sys
lines = sys.stdin.read().split()
w = int(lines[0].split("=")[1])
centres = [float(c) for c in lines[1:] if c != "-"]
steps = [b - a for a, b in zip(centres, centres[1:]) if 0 < abs(b - a) < w / 4]
right = sum(1 for s in steps if s > 0)
left = sum(1 for s in steps if s < 0)
print("frames=%d right=%d left=%d" % (len(centres), right, left), file=sys.stderr)
if right + left < 5 or min(right, left) * 3 > max(right, left):
    print(0)
else:
    print(1 if right > left else -1)
'
}

start_app
ui_map_wait control "win=$win" "name=Record Camera"
simple_choose_sources ChecksMic

# The microphone's "Volume" (the lower of the two) to 35 from the keyboard: Home, three pages
# of ten, five steps.
read -r vx vy < <(ui_map_lines control "win=$win" name=Volume | python3 -c '
import sys
best = None
for line in sys.stdin:
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:])
    x, y, w, h = (int(f[k]) for k in "xywh")
    if f.get("text", "").isdigit() and (best is None or y > best[1]):
        best = (x + w // 2, y + h // 2)
print(*best)')
focus
xdotool mousemove --sync "$vx" "$vy" click 1
ui_map_wait control "win=$win" name=Volume text=9000
xdotool key --clearmodifiers --delay 50 Home Prior Prior Prior Right Right Right Right Right
wait_parameter "Audio Input" audioVolume 0.35
ui_map_wait control "win=$win" "text=35 %"

# "Audio Only" leaves the "Video" group out; "Entire Screen" brings it back.
ui_map_click control "win=$win" "name=Audio Only"
UI_MAP_SECONDS=20 ui_map_wait_gone control "win=$win" "name=Record Camera"
ui_map_wait_gone control "win=$win" "text=Display to Record"
ui_map_wait_gone control "win=$win" "text=Video"
ui_map_wait control "win=$win" "name=Record microphone"
ui_map_wait control "win=$win" "text=Audio"
ui_screenshot "$win" "$work/audio-only.png"
ui_map_click control "win=$win" "name=Entire Screen"
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Record Camera"
ui_map_wait control "win=$win" "text=Video"
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Camera "text=Test Camera"

# "Output & Timer": the periodic-saving warning for MP4 with H.264, gone without MP4.
warning="'Save Periodically' is not available for MP4 & H.264"
ui_map_click row "win=$win" view=Settings index=2
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" "name=Choose..."
# The fresh preset records HEVC, which can be saved periodically: no warning until H.264.
ui_map_wait control "win=$win" text=HEVC
ui_map_wait_gone control "win=$win" "name=$warning"
ui_map_click control "win=$win" text=HEVC
ui_map_click item text=H.264
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" text=H.264
ui_map_wait control "win=$win" "name=$warning"
ui_screenshot "$win" "$work/periodic-warning.png"
ui_map_click control "win=$win" name=MP4 checked=true
ui_map_wait control "win=$win" name=MP4 checked=false
ui_map_wait_gone control "win=$win" "name=$warning"
ui_map_click control "win=$win" name=MP4 checked=false
ui_map_wait control "win=$win" name=MP4 checked=true
ui_map_wait control "win=$win" "name=$warning"

# A folder typed into the chooser is stored, named by the example and used by the next movie.
ui_map_click control "win=$win" "name=Choose..."
UI_MAP_SECONDS=20 ui_map_wait window "title=Choose Folder"
chooser=$(ui_map_field window id "title=Choose Folder")
xdotool windowactivate --sync "$chooser" >/dev/null 2>&1 || true
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$typed"
xdotool key Return
UI_MAP_SECONDS=10 ui_map_wait_gone window "title=Choose Folder"
for _ in $(seq 1 50); do [ "$(stored movieOutputFolderPath)" = "$typed" ] && break; sleep 0.1; done
[ "$(stored movieOutputFolderPath)" = "$typed" ] || fail "the typed folder is not stored: $(stored movieOutputFolderPath)"
ui_map_wait control "win=$win" "text=Example: $typed/Recording.mp4"
press Record Stop
sleep 4
press Stop Record
plain=$(new_movie "$typed" Recording.mp4)
[ -z "$(ls "$movies")" ] || fail "a movie went to the old folder: $(ls "$movies")"

# "Flip" flips the camera's picture: the bar runs the other way.
ui_map_click row "win=$win" view=Settings index=1
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" name=Flip checked=false
ui_map_click control "win=$win" name=Flip
ui_map_wait control "win=$win" name=Flip checked=true
wait_parameter Camera flipHorizontal true
press Record Stop
sleep 4
press Stop Record
flipped=$(new_movie "$typed" "Recording 2.mp4")
ffmpeg -v error -y -ss 1.5 -i "$plain" -frames:v 1 "$work/plain-frame.png"
ffmpeg -v error -y -ss 1.5 -i "$flipped" -frames:v 1 "$work/flipped-frame.png"
dplain=$(bar_direction "$plain")
dflipped=$(bar_direction "$flipped")
echo "bar direction: plain $dplain, flipped $dflipped"
[ "$dplain" = 1 ] || fail "the camera's bar does not run rightwards without Flip ($dplain)"
[ "$dflipped" = -1 ] || fail "the camera's bar does not run leftwards with Flip ($dflipped)"

# The microphone unplugged mid-recording: told, the recording goes on, the movie is readable.
press Record Stop
sleep 2
pactl unload-module "$micmodule" || fail "cannot unplug the microphone"
alert=""
for _ in $(seq 1 200); do
  alert=$(ui_map_lines window | grep -F "went away" | sed -n 's/.*\tid=\([0-9]*\)\t.*/\1/p' | sed -n 1p || true)
  [ -n "$alert" ] && break
  sleep 0.1
done
[ -n "$alert" ] || fail "nothing says the microphone went away"
ui_screenshot "$alert" "$work/mic-unplugged-alert.png"
ui_map_close_with "$alert" OK
ui_map_wait control "win=$win" name=Stop
sleep 2
press Stop Record
unplugged=$(new_movie "$typed" "Recording 3.mp4")
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$unplugged" | sort | paste -sd,)
[ "$streams" = "audio,video" ] || fail "the movie with the unplugged microphone holds $streams"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$unplugged")
awk -v d="$length" 'BEGIN { exit !(d > 3) }' || fail "the recording did not go on after the unplug: $length s"
if ui_map_lines window | grep -F "Failed to add audio" >/dev/null; then
  fail "an alert says the microphone's audio could not be added"
fi

# The single-column layout (taller than the window here: the warning row takes room).
simple_column_layout
ui_screenshot "$win" "$work/column-summary.png"

# "Show Me": the display framed in green (thickness 10, inset 5) until 3 s after the last press.
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
green() {  # R G B: near #34C759
  [ $(( ($1 - 0x34) * ($1 - 0x34) + ($2 - 0xC7) * ($2 - 0xC7) + ($3 - 0x59) * ($3 - 0x59) )) -lt 2700 ]
}
green_at() {  # PNG X,Y
  # shellcheck disable=SC2046
  green $(convert "$1" -crop "1x1+${2%,*}+${2#*,}" +repage -depth 8 rgb:- | od -An -tu1)
}
# The highlight is drawn in a window of its own over the whole display (which may stay
# mapped, empty, for other outlines): framed while its left edge is green.
framed() {
  local id
  id=$(ui_map_field window id title= x=0 y=0 "w=$sw" "h=$sh" 2>/dev/null) || return 1
  # shellcheck disable=SC2046
  green $(import -window "$id" -crop "1x1+10+$((sh / 2))" +repage -depth 8 rgb:- 2>/dev/null | od -An -tu1) 2>/dev/null
}
framed && fail "the display is framed before Show Me"
# A click lost on a busy machine is repeated; the 3 s count from when the frame is first seen
# (the press was handled by then).
first=""
for attempt in 1 2 3; do
  focus
  xdotool mousemove --sync 1 1
  ui_map_click control "win=$win" "name=Show Me"
  for _ in $(seq 1 $((attempt * 15))); do
    if framed; then first=$(date +%s.%N); break; fi
    sleep 0.05
  done
  [ -n "$first" ] && break
done
[ -n "$first" ] || fail "Show Me does not show its frame over the display"
# Pressed again 1.5 s after the first press, before its 3 s are over.
sleep "$(awk -v a="$first" -v n="$(date +%s.%N)" 'BEGIN { d = 1.5 - (n - a); print (d > 0 ? d : 0) }')"
# (xdotool's synchronous move waits long for a pointer already where it is sent: away first.)
xdotool mousemove --sync 1 1
ui_map_click control "win=$win" "name=Show Me"
second=$(date +%s.%N)
awk -v a="$first" -v b="$second" 'BEGIN { exit !(b - a < 2.8) }' \
  || fail "the second Show Me came $(awk -v a="$first" -v b="$second" 'BEGIN { print b - a }') s after the first, too late to tell"
frame=$(ui_map_field window id title= x=0 y=0 "w=$sw" "h=$sh")
import -window "$frame" "$work/show-me.png"
gone=""
for _ in $(seq 1 200); do
  if ! framed; then gone=$(date +%s.%N); break; fi
  sleep 0.05
done
[ -n "$gone" ] || fail "the green frame stays more than 10 s after the last Show Me"
echo "Show Me: pressed at $first and $second, the frame gone at $gone"
awk -v a="$second" -v g="$gone" 'BEGIN { exit !(g - a >= 2.5) }' \
  || fail "the green frame went $(awk -v a="$second" -v g="$gone" 'BEGIN { print g - a }') s after the second press, before 3 s"
# Green along the four edges, 10 pixels inset by 5; nothing outside them or in the middle.
for p in "10,$((sh / 2))" "$((sw - 11)),$((sh / 2))" "$((sw / 2)),10" "$((sw / 2)),$((sh - 11))"; do
  green_at "$work/show-me.png" "$p" || fail "the frame is not green at $p"
done
for p in "2,$((sh / 2))" "20,$((sh / 2))" "$((sw / 2)),$((sh / 2))"; do
  if green_at "$work/show-me.png" "$p"; then fail "the frame is green at $p, outside its 10 pixels inset by 5"; fi
done

# A start scheduled 6 s after the press: "Starting in" and "Cancel"; "Cancel" brings "Timer"
# back; scheduled again, the recording starts by itself.
ui_map_click control "win=$win" name=Timer
UI_MAP_SECONDS=10 ui_map_wait control "text=Not Set"
ui_map_click control "text=Not Set"
ui_map_click item "text=After Duration"
UI_MAP_SECONDS=10 ui_map_wait control "text=0:30:00"
ui_map_click control "text=0:30:00"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "00:00:06"
xdotool key Return
for _ in $(seq 1 100); do ui_map_lines control | grep -q 'text=Starts in' && break; sleep 0.1; done
ui_map_lines control | grep -q 'text=Starts in' || fail "the timer does not say when the recording starts"
ui_screenshot "$(ui_map_field window id active=true)" "$work/timer-popover.png" || true
xdotool key Escape
UI_MAP_SECONDS=10 ui_map_wait_gone control "text=Not Set"
ui_map_wait_gone control "text=After Duration"
focus
ui_map_click control "win=$win" name=Record enabled=true
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" name=Cancel
starting=$(ui_map_lines control "win=$win" | grep -o 'text=Starting in[^	]*' | head -1 || true)
[ -n "$starting" ] || fail "the waiting start does not read \"Starting in\""
echo "waiting: $starting"
ui_screenshot "$win" "$work/waiting.png"
ui_map_click control "win=$win" name=Cancel
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" name=Timer
ui_map_wait_gone control "win=$win" name=Cancel
ui_map_click control "win=$win" name=Record enabled=true
UI_MAP_SECONDS=10 ui_map_wait control "win=$win" name=Cancel
pressed=$(date +%s)
UI_MAP_SECONDS=40 ui_map_wait_gone control "win=$win" name=Cancel
ui_map_wait control "win=$win" name=Stop
started=$(date +%s)
[ $((started - pressed)) -ge 4 ] || fail "the scheduled start came after $((started - pressed)) s, not 6"
sleep 2
press Stop Record
new_movie "$typed" "Recording 4.mp4" >/dev/null
ui_screenshot "$win" "$work/column.png"
quit_app
keep
echo "simple mode checks: ok"
