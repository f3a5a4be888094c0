#!/usr/bin/env bash
# Monitors set up by hand over the one output (RandR 1.5, as `xrandr --setmonitor` makes
# them) while the recorder runs, in the running recorder: a display layer records its own
# monitor's area in that monitor's shape, and one whose monitor goes away follows the display
# it falls back to, during the take and after a restart.
# The desktop is a wallpaper of eight upright bands of 240 px (x11-test-window --wallpaper):
# the left half of the screen holds bands 0-3, the right half bands 4-7. A movie's last frame
# is read where the layer's picture lies (what is not the canvas's black), along its middle
# row: which bands it shows, in order, and the picture's shape. The whole screen squeezed
# into a half shows all eight bands; a half stretched into another shape has the wrong shape.
#  1. The whole screen's layer, the screen then split into LEFT (keeping the output, and with
#     it the output's identity, which the layer holds) and RIGHT (960x540 at the top right,
#     without an output): the layer records LEFT, in LEFT's shape.
#  2. RIGHT chosen in the layer's display picker (which lists both by their names): RIGHT.
#  3. RIGHT deleted during a take: the layer goes on with the display it falls back to
#     (LEFT, the first), in LEFT's shape, in the rest of that take.
#  4. After a restart: LEFT again, in its shape.
# Screenshots: $QTR_BINARY_DIR/test-shots/monitors-set-by-hand (the movies' last frames).
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start monitors-set-by-hand
"$QTR_BINARY_DIR/tools/x11-test-window" --wallpaper >/dev/null || app_fail "no wallpaper"
# The pointer, which the movie draws, off the middle rows the test reads.
xdotool mousemove 1919 1079

# The picture in a movie's last frame: "BANDS WIDTH HEIGHT", BANDS the wallpaper's bands along
# its middle row, left to right (as "0123"), each counted once it is at least 10 px wide.
picture_of() {  # MOVIE PNG
  ffmpeg -v error -y -i "$1" -update 1 "$2" && [ -s "$2" ] || app_fail "no frame of $1"
  python3 - "$1" <<'PY'
import subprocess, sys
movie = sys.argv[1]
w, h = map(int, subprocess.check_output(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
    "stream=width,height", "-of", "csv=p=0", movie], text=True).strip().split(","))
# The last frame, as RGB bytes.
frames = subprocess.check_output(["ffmpeg", "-v", "error", "-i", movie, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"])
frame = frames[len(frames) - w * h * 3:]
px = lambda x, y: frame[(y * w + x) * 3:(y * w + x) * 3 + 3]
lit = lambda p: max(p) > 48  # the canvas is black; the darkest band is 0x60 grey
cols = [x for x in range(w) if lit(px(x, h // 2))]
if not cols:
    print("none 0 0"); sys.exit()
x0, x1 = cols[0], cols[-1]
rows = [y for y in range(h) if lit(px((x0 + x1) // 2, y))]
y0, y1 = rows[0], rows[-1]
bands = [(0x20, 0x60, 0xC0), (0xC0, 0x30, 0x20), (0x30, 0xA0, 0x40), (0xE0, 0xC0, 0x20),
         (0x80, 0x30, 0xA0), (0x20, 0xB0, 0xB0), (0xF0, 0x80, 0x40), (0x60, 0x60, 0x60)]
nearest = lambda p: min(range(8), key=lambda i: sum((a - b) ** 2 for a, b in zip(p, bands[i])))
seen, run, last = "", 0, None
for x in range(x0, x1 + 1):
    b = nearest(px(x, (y0 + y1) // 2))
    run = run + 1 if b == last else 1
    last = b
    if run == 10 and (not seen or seen[-1] != str(b)):
        seen += str(b)
print(seen, x1 - x0 + 1, y1 - y0 + 1)
PY
}
# Fails unless the movie's last frame shows BANDS in the shape W:H (within 2 %).
expect_picture() {  # WHAT BANDS W H
  local png="$shots/$(tr ' ,' '__' <<<"$1").png" got bands pw ph
  got=$(picture_of "$(app_movies | tail -1)" "$png")
  read -r bands pw ph <<<"$got"
  echo "$1: the picture shows bands $bands, ${pw}x${ph}"
  [ "$bands" = "$2" ] || app_fail "$1: the movie shows the bands $bands, not $2 (${pw}x${ph}; $png)"
  awk -v a="$pw" -v b="$ph" -v c="$3" -v d="$4" 'BEGIN { r = (a * d) / (b * c); exit !(r > 0.98 && r < 1.02) }' ||
    app_fail "$1: the picture is ${pw}x${ph}, not of the shape $3:$4 ($png)"
}
take() {  # WHAT
  rm -rf "$APP_MOVIES"; mkdir -p "$APP_MOVIES"
  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "$1: start"
  app_wait_status recording 30
}
stop_take() {  # WHAT
  "$APP_CTL" stop >/dev/null || app_fail "$1: stop"
  app_wait_status notRecording 60
  local _
  for _ in $(seq 1 100); do [ -n "$(app_movies)" ] && return 0; sleep 0.1; done
  app_fail "$1: no movie"
}
# The display the layer names in presets.json, once the recorder has written it there.
stored_display() {
  python3 - "$APP_DATA/presets.json" <<'PY'
import base64, json, sys
d = json.load(open(sys.argv[1]))
layer = d["presets"][0]["layers"][0]["specification"]["parameters"]
print(json.loads(base64.b64decode(layer["screen"]))["screenNumber"])
PY
}
# Waits (up to 10 s) until the layer has been measured once more than MEASURED times (its
# pending placement is then carried out; sets MEASURED). One that is not is told, and the
# movie shows what follows.
measures() { grep -cE "Executing [0-9]+ pending actions for layer: display 0" "$APP_LOG" 2>/dev/null; }
wait_measured() {  # WHAT
  local _
  for _ in $(seq 1 100); do [ "$(measures)" -gt "$MEASURED" ] && { MEASURED=$(measures); return 0; }; sleep 0.1; done
  echo "$1: the layer was not measured again"
}
monitor_id() {  # NAME
  "$QTR_BINARY_DIR/tools/capture-display" --list --json | python3 -c '
import json, sys
print(next(d["id"] for d in json.load(sys.stdin)["displays"] if d["name"] == sys.argv[1]))' "$1"
}

# The discovery's log says when the layer has been measured.
app_defaults 'discovery="{\"loggerName\": \"discovery\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 1920x1080 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
win=$(ui_map_field item win menu=menubar text=View)
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Record
[ -n "${APP_HAS_LOG:-}" ] || { echo "SKIP: the recorder's log cannot be seen here (no mount namespace)"; exit 77; }
MEASURED=$(measures)

# 1. Split while the recorder runs.
xrandr --setmonitor LEFT 960/254x1080/286+0+0 screen >/dev/null 2>&1 &&
  xrandr --setmonitor RIGHT 960/254x540/143+960+0 none >/dev/null 2>&1 || app_fail "the monitors could not be set"
left=$(monitor_id LEFT) && right=$(monitor_id RIGHT) || app_fail "the monitors are not listed"
wait_measured "split"
take "split"
sleep 2
stop_take "split"
expect_picture "split" 0123 960 1080
# The layer's properties: the picker names the layer's display by its monitor's name.
ui_map_click control "win=$win" "name=Layer Name" "text=display 0"
UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Select the display from which to capture" text=LEFT

# 2. RIGHT chosen in the picker.
ui_map_click control "win=$win" "name=Select the display from which to capture"
ui_map_wait item "menu=Select the display from which to capture" text=LEFT
ui_map_pick "Select the display from which to capture" RIGHT
ui_map_wait control "win=$win" "name=Select the display from which to capture" text=RIGHT
wait_measured "right"
take "right"
sleep 2
stop_take "right"
expect_picture "right" 4567 960 540

# 3. RIGHT deleted during a take.
take "right deleted"
sleep 1
xrandr --delmonitor RIGHT >/dev/null 2>&1 || app_fail "RIGHT could not be deleted"
# The layer goes over to LEFT and is measured there; the rest of the take shows it.
wait_measured "right deleted"
sleep 1
stop_take "right deleted"
expect_picture "right deleted" 0123 960 1080

# 4. After a restart.
app_quit >/dev/null
[ "$(stored_display)" = "$left" ] || app_fail "the preset names display $(stored_display), not LEFT ($left; RIGHT was $right)"
app_launch
UI_MAP_SECONDS=30 ui_map_wait control name=Record
take "after a restart"
sleep 2
stop_take "after a restart"
expect_picture "after a restart" 0123 960 1080
echo "PASS: monitors set up by hand are recorded as themselves and followed when they go"
