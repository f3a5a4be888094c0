#!/usr/bin/env bash
# Devices that come and go while the simple mode records, on a private display with openbox,
# driven at the places the interface map (DOVOVO6_UI_MAP) gives. A fresh profile, a fake
# camera "Test Camera" (QTR_FAKE_CAMERA: a white bar sweeping left to right) that the test
# unplugs and plugs back through QTR_FAKE_CAMERA_UNPLUG_FILE, and a microphone "DevicesMic"
# (a 1000 Hz tone) whose module the test unloads and loads again. One recording of screen,
# camera and microphone:
#  - the camera unplugged: its row goes (no camera is there to choose), the recording goes
#    on, and the camera's corner of the movie stops showing the moving bar; plugged back, the
#    row is back with the menu naming it, and the bar moves again;
#  - the microphone unplugged: one alert says it went away, naming it once, and its menu names the device by
#    its identifier; loaded again, the menu names it and its tone is heard again in the movie;
#  - no alert says a microphone's audio could not be added; the movie is readable and runs
#    past every unplug.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/simple-mode.sh"
simple_profile
export QTR_FAKE_CAMERA_UNPLUG_FILE="$work/camera-unplugged"
simple_mic "simple_devices_$$" DevicesMic
start_app
since() { awk -v a="$1" -v n="$(date +%s.%N)" 'BEGIN { printf "%.2f", n - a }'; }
alerts_gone() {  # the ids of the windows saying a microphone went away
  ui_map_lines window | grep -F "went away" | sed -n 's/.*\tid=\([0-9]*\)\t.*/\1/p' || true
}

ui_map_wait control "win=$win" "name=Record Camera"
simple_choose_sources DevicesMic
ui_map_wait control "win=$win" "name=Record Camera" checked=true
ui_map_wait control "win=$win" "name=Record microphone" checked=true

press Record Stop
started=$(date +%s.%N)
sleep 4

# The camera pulled out.
: >"$QTR_FAKE_CAMERA_UNPLUG_FILE"
camera_out=$(since "$started")
UI_MAP_SECONDS=20 ui_map_wait_gone control "win=$win" "name=Record Camera"
ui_map_wait_gone control "win=$win" name=Camera
ui_screenshot "$win" "$work/camera-unplugged.png"
ui_map_wait control "win=$win" name=Stop
sleep 4

# The microphone pulled out: said once, named by its identifier.
pactl unload-module "$micmodule" || fail "cannot unplug the microphone"
mic_out=$(since "$started")
alert=""
for _ in $(seq 1 200); do
  alert=$(alerts_gone | sed -n 1p)
  [ -n "$alert" ] && break
  sleep 0.1
done
[ -n "$alert" ] || fail "nothing says the microphone went away"
# It names the microphone once, as a person knows it (not the recorder's own layer names).
ui_map_lines window "id=$alert" | grep -qF "title=The microphone DevicesMic went away; its sound is silent until it is back." ||
  fail "the alert does not name the microphone alone: $(ui_map_lines window "id=$alert")"
ui_screenshot "$alert" "$work/mic-unplugged-alert.png"
ui_map_close_with "$alert" OK
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Microphone "text=AVF Device $mic"
ui_map_wait control "win=$win" name=Stop

# The microphone plugged back: named again, heard again, no second alert.
simple_load_mic
mic_in=$(since "$started")
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Microphone text=DevicesMic
sleep 5
[ -z "$(alerts_gone)" ] || fail "a second alert says the microphone went away"

# The camera plugged back: its row is back, naming it, still chosen.
rm -f "$QTR_FAKE_CAMERA_UNPLUG_FILE"
camera_in=$(since "$started")
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Camera "text=Test Camera"
ui_map_wait control "win=$win" "name=Record Camera" checked=true
ui_screenshot "$win" "$work/camera-back.png"
sleep 3
press Stop Record
stopped=$(since "$started")
echo "camera out at $camera_out s, back at $camera_in s; microphone out at $mic_out s, back at $mic_in s; stopped at $stopped s"

movie="$movies/Recording.mp4"
for _ in $(seq 1 150); do
  [ -s "$movie" ] && ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie" >/dev/null 2>&1 && break
  sleep 0.2
done
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie" 2>/dev/null) \
  || fail "no readable movie: $(ls "$movies")"
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$movie" | sort | paste -sd,)
echo "movie: $length s, $streams"
[ "$streams" = "audio,video" ] || fail "the movie holds $streams"
awk -v d="$length" -v c="$camera_in" 'BEGIN { exit !(d > c) }' \
  || fail "the recording did not go on past the unplugs: $length s, the camera back at $camera_in s"

# The camera's corner: the bar moves before the unplug and stands still or is gone after it.
# The recording's start lags the press a little, which moves these windows only earlier.
bar_moves() {  # FROM LENGTH: the number of frame-to-frame moves of the bar in the corner
  camera_bar "$movie" "$1" "$2" | python3 -c '
import sys
lines = sys.stdin.read().split()
w = int(lines[0].split("=")[1])
centres = [None if c == "-" else float(c) for c in lines[1:]]
moves = sum(1 for a, b in zip(centres, centres[1:]) if a is not None and b is not None and 0.5 < abs(b - a) < w / 4)
print("frames=%d with-bar=%d moves=%d" % (len(centres), sum(c is not None for c in centres), moves), file=sys.stderr)
print(moves)
'
}
before=$(bar_moves 1 "$(awk -v t="$camera_out" 'BEGIN { print t - 1.5 }')")
after=$(bar_moves "$(awk -v t="$camera_out" 'BEGIN { print t + 1.5 }')" \
  "$(awk -v a="$camera_out" -v b="$camera_in" 'BEGIN { print b - a - 2 }')")
back=$(bar_moves "$(awk -v t="$camera_in" 'BEGIN { print t + 1.5 }')" 1.5)
echo "bar moves: $before before the camera's unplug, $after while it was out, $back after it was back"
[ "$before" -ge 10 ] || fail "the camera's bar does not move in the movie before the unplug ($before moves)"
[ "$after" -le 2 ] || fail "the camera's corner still shows the moving bar after the unplug ($after moves)"
[ "$back" -ge 10 ] || fail "the camera's bar does not move again after it was plugged back ($back moves)"

# The microphone's tone: heard before its unplug and again after it was loaded again.
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$work/sound.wav" || fail "the movie's sound cannot be read"
tone_before=$(band_rms "$work/sound.wav" 900 1100 trim 1 "$(awk -v t="$mic_out" 'BEGIN { print t - 1.5 }')")
tone_back=$(band_rms "$work/sound.wav" 900 1100 trim "$(awk -v t="$mic_in" 'BEGIN { print t + 2 }')" 3)
echo "1000 Hz: $tone_before before the microphone's unplug, $tone_back after it was back"
awk -v x="$tone_before" 'BEGIN { exit !(x > 0.01) }' || fail "the microphone is not heard before its unplug: $tone_before"
awk -v x="$tone_back" 'BEGIN { exit !(x > 0.01) }' || fail "the microphone's sound does not come back: $tone_back"

if ui_map_lines window | grep -F "Failed to add audio" >/dev/null; then
  fail "an alert says the microphone's audio could not be added"
fi
grep -F "Failed to add audio" "$work/app.log" && fail "the log says the microphone's audio could not be added"
keep
echo "simple mode devices: ok"
