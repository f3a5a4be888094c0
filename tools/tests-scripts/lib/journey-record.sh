# The second half of a person's journey through the recorder's windows (sourced by
# person-journey.sh after lib/journey.sh, whose helpers and variables it uses: journey_fail,
# journey_shot, journey_focus, journey_menu, journey_launch, journey_until; $win, $work,
# $shots, $movies, $presets, $term_wid, $term_log, $preset_name, UI_MAP):
#   journey_record_prepare   before the recorder starts: a file manager on the session bus
#                            that logs what it is asked to show ($work/fm.log), and a
#                            read-only folder for the bad inputs
#   journey_record           the record button, countdown, typing, pause and resume from the
#                            control panel, stop by the global shortcut; the history, trim,
#                            "Show in File Manager", "Move to Trash"; the files checked
#   journey_restart          quit and start again: preset, layers, places and history kept
#   journey_simple           a recording of the screen and the microphone in the simple mode
#   journey_bad_inputs       the microphone unplugged and back, a read-only recording folder,
#                            a text file dropped on the history button, the picked window
#                            closed while it is recorded
# Everything is done with xdotool on what the interface map shows.

# ---------------------------------------------------------------- helpers

# The recorder's stop shortcut (its default global shortcut).
JOURNEY_STOP_KEYS=ctrl+shift+2
JOURNEY_PANEL_KEYS=ctrl+shift+period

# The id of the window titled TITLE in the map (waited for up to SECONDS, 10).
_jr_window() {
  UI_MAP_SECONDS=${2:-10} ui_map_wait window "title=$1"
  ui_map_field window id "title=$1"
}

# The control panel, opened by its shortcut when it is not on screen; sets $jr_panel.
_jr_panel() {
  local attempt
  for attempt in 1 2 3; do
    if ui_map_lines window "title=Dovovo v6 Control Panel" >/dev/null; then
      jr_panel=$(ui_map_field window id "title=Dovovo v6 Control Panel")
      return 0
    fi
    journey_focus
    xdotool key --clearmodifiers "$JOURNEY_PANEL_KEYS"
    for _ in $(seq 1 $((attempt * 40))); do
      ui_map_lines window "title=Dovovo v6 Control Panel" >/dev/null && break
      sleep 0.05
    done
  done
  ui_map_lines window "title=Dovovo v6 Control Panel" >/dev/null || journey_fail "the control panel does not open"
  jr_panel=$(ui_map_field window id "title=Dovovo v6 Control Panel")
}

# The control panel put away by its shortcut (it floats above the main window's menus).
_jr_panel_close() {
  local attempt
  for attempt in 1 2 3; do
    ui_map_lines window "title=Dovovo v6 Control Panel" >/dev/null || return 0
    journey_focus
    xdotool key --clearmodifiers "$JOURNEY_PANEL_KEYS"
    for _ in $(seq 1 $((attempt * 40))); do
      ui_map_lines window "title=Dovovo v6 Control Panel" >/dev/null || return 0
      sleep 0.05
    done
  done
  journey_fail "the control panel stays after three presses of its shortcut"
}

# Clicks the control panel's button NAME until the panel's status reads STATUS.
_jr_panel_press() {
  local attempt
  for attempt in 1 2 3; do
    ui_map_click control "win=$jr_panel" "name=$1" enabled=true
    for _ in $(seq 1 $((attempt * 40))); do
      ui_map_lines control "win=$jr_panel" "name=$2" >/dev/null && return 0
      sleep 0.05
    done
  done
  journey_fail "the control panel's $1 does not lead to $2"
}

# Seconds since the epoch, with a fraction.
_jr_now() { date +%s.%N; }
# Sleeps until SECONDS have passed since the moment T0 (from _jr_now).
_jr_sleep_until() { python3 -c 'import sys,time; d=float(sys.argv[1])+float(sys.argv[2])-time.time(); time.sleep(max(0,d))' "$1" "$2"; }

# The history popup, opened from "Recordings"; sets $jr_popup.
_jr_open_history() {
  local attempt
  for attempt in 1 2 3; do
    if ui_map_lines window title=Recordings >/dev/null; then
      jr_popup=$(ui_map_field window id title=Recordings)
      return 0
    fi
    journey_focus
    ui_map_click control "win=$win" name=Recordings
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window title=Recordings >/dev/null && break; sleep 0.05; done
  done
  ui_map_lines window title=Recordings >/dev/null || journey_fail "the history popup did not open after three clicks"
  jr_popup=$(ui_map_field window id title=Recordings)
}
_jr_close_history() {
  local attempt
  for attempt in 1 2 3; do
    ui_map_lines window title=Recordings >/dev/null || return 0
    # Escape goes to the popup when it has the focus (a menu of it may have taken it).
    xdotool windowfocus --sync "$jr_popup" 2>/dev/null || true
    xdotool key --clearmodifiers Escape
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window title=Recordings >/dev/null || return 0; sleep 0.05; done
  done
  journey_fail "the history popup stays open after three presses of Escape"
}
# The history's row texts, in order.
_jr_rows() {
  python3 - "$UI_MAP" "$jr_popup" <<'PY'
import sys
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    if parts[0] != "row":
        continue
    f = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if f.get("win") == sys.argv[2]:
        print(f.get("text", ""))
PY
}
# A row's context menu, then its item.
_jr_row_menu() {  # ROW ITEM
  local x y attempt
  for attempt in 1 2 3; do
    _jr_open_history
    read -r x y < <(_ui_map_query center row "win=$jr_popup" "text=$1") || journey_fail "no history row $1"
    xdotool mousemove --sync $((x - 60)) "$y" click 3
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item "menu=$1" "text=$2" enabled=true >/dev/null && break; sleep 0.05; done
    ui_map_lines item "menu=$1" "text=$2" enabled=true >/dev/null && break
  done
  ui_map_click item "menu=$1" "text=$2" enabled=true
}

# Frames of a movie's first video stream (counted by decoding).
_jr_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# The newest movie of the recording folder that is not in SEEN (a file of names, one a line).
_jr_new_movie() {  # FOLDER SEEN
  local f
  while read -r f; do
    grep -qxF "$f" "$2" 2>/dev/null || { echo "$f"; return 0; }
  done < <(find "$1" -maxdepth 1 -type f \( -name '*.mp4' -o -name '*.mov' \) -printf '%T@ %p\n' 2>/dev/null | sort -rn | cut -d' ' -f2-)
  return 1
}

# ---------------------------------------------------------------- before the start

# A file manager on the session bus that logs the calls it gets (python-dbusmock, as the
# recording-controls tests use), and a read-only folder (a file system mounted read-only:
# the recorder runs in a mount namespace of its own, so it is mounted before the start).
journey_record_prepare() {
  jr_fm_log="$work/fm.log"
  /usr/bin/python3 -m dbusmock --session -l "$jr_fm_log" org.freedesktop.FileManager1 /org/freedesktop/FileManager1 \
    org.freedesktop.FileManager1 >"$work/fm.out" 2>&1 &
  APP_PIDS+=($!)
  local ok=""
  for _ in $(seq 1 100); do
    if gdbus call --session -d org.freedesktop.FileManager1 -o /org/freedesktop/FileManager1 \
      -m org.freedesktop.DBus.Mock.AddMethods org.freedesktop.FileManager1 \
      "[('ShowItems', 'ass', '', ''), ('ShowFolders', 'ass', '', ''), ('ShowItemProperties', 'ass', '', '')]" \
      >/dev/null 2>&1; then ok=1; break; fi
    sleep 0.1
  done
  [ -n "$ok" ] || journey_fail "the file manager stand-in did not start: $(cat "$work/fm.out")"
  jr_readonly="$work/readonly"
  mkdir -p "$jr_readonly"
  if mount -t tmpfs -o ro,size=1m tmpfs "$jr_readonly" 2>/dev/null; then
    jr_readonly_mounted=1
    # Unmounted before whatever the script does at its exit (which removes $work).
    local previous
    eval "previous=$(trap -p EXIT | sed 's/^trap -- //; s/ EXIT$//')"
    # shellcheck disable=SC2064
    trap "jr_rc=\$?; umount '$jr_readonly' 2>/dev/null; (exit \$jr_rc); ${previous:-:}" EXIT
  else
    jr_readonly_mounted=""
  fi
}

# Waits for the file manager stand-in to have been asked to show URI.
_jr_shown() {
  for _ in $(seq 1 100); do grep -qF "$1" "$jr_fm_log" 2>/dev/null && return 0; sleep 0.1; done
  journey_fail "the file manager was not asked to show $1: $(cat "$jr_fm_log" 2>/dev/null)"
}

# ---------------------------------------------------------------- steps 5 and 6

# Clicks the main window's record button named NOW until it is named THEN (a click lost on
# a busy machine is repeated, at most three times).
_jr_press() { UI_FOCUS=journey_focus UI_FAIL=journey_fail ui_press_record "$@"; }  # NOW THEN

# The movies the folder holds now, to tell the next one.
_jr_note_movies() { find "$1" -maxdepth 1 -type f \( -name '*.mp4' -o -name '*.mov' \) >"$work/seen.txt" 2>/dev/null || :; }

# Waits for the recording just stopped to be written: a new movie in FOLDER that ffprobe
# reads; prints its path.
_jr_wait_movie() {  # FOLDER
  local m=""
  for _ in $(seq 1 300); do
    m=$(_jr_new_movie "$1" "$work/seen.txt" || true)
    if [ -n "$m" ] && ffprobe -v error -show_entries format=duration -of csv=p=0 "$m" 2>/dev/null | grep -q '[0-9]'; then
      echo "$m"; return 0
    fi
    sleep 0.1
  done
  journey_fail "no new movie in $1: $(ls -la "$1" 2>&1)"
}

# Waits (polling often: the time matters) for a control of window WIN named NAME in the
# map; fails after SECONDS.
_jr_quick_wait() {  # WIN NAME SECONDS
  local line
  line=$(printf 'control\twin=%s\tname=%s\t' "$1" "$2")
  for _ in $(seq 1 $(($3 * 100))); do grep -qF "$line" "$UI_MAP" 2>/dev/null && return 0; sleep 0.01; done
  journey_fail "the control panel does not show $2 within $3 s"
}
# Waits (polling often) until window WIN has no control named NAME; fails after SECONDS.
_jr_quick_gone() {  # WIN NAME SECONDS
  local line
  line=$(printf 'control\twin=%s\tname=%s\t' "$1" "$2")
  for _ in $(seq 1 $(($3 * 100))); do grep -qF "$line" "$UI_MAP" 2>/dev/null || return 0; sleep 0.01; done
  journey_fail "the control panel still shows $2 after $3 s"
}
# "X Y" of the middle of the panel's control NAME.
_jr_panel_place() { UI_MAP_SECONDS=10 ui_map_wait control "win=$jr_panel" "name=$1"; _ui_map_query center control "win=$jr_panel" "name=$1"; }

# Where the window layer lies on the canvas, as fractions of the canvas: "X Y W H". The
# layer is the one the layer list calls "Single Window"; its place is that of the canvas
# control named after it, within the "Editing canvas" control.
_jr_window_layer_place() {
  python3 - "$UI_MAP" "$win" <<'PY'
import sys
rows = []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    if parts[0] != "control":
        continue
    f = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if f.get("win") == sys.argv[2]:
        rows.append(f)
types = [r for r in rows if r.get("name") == "Layer Type" and r.get("text") == "Single Window"]
if not types:
    sys.exit("no window layer in the layer list")
ty = int(types[0]["y"]) + int(types[0]["h"]) // 2
names = [r for r in rows if r.get("name") == "Layer Name" and abs(int(r["y"]) + int(r["h"]) // 2 - ty) <= 6]
if not names:
    sys.exit("no name beside the window layer's type")
layer = names[0]["text"]
canvas = next((r for r in rows if r.get("name") == "Editing canvas"), None)
placed = next((r for r in rows if r.get("name") == layer and r is not names[0]), None)
if not canvas or not placed:
    sys.exit("the canvas does not show the layer " + layer)
cx, cy, cw, ch = (int(canvas[k]) for k in "xywh")
x, y, w, h = (int(placed[k]) for k in "xywh")
print((x - cx) / cw, (y - cy) / ch, w / cw, h / ch)
PY
}

# The checks on the first movie: its length (the pause cut out), size and rate; the
# terminal window inside the top-right quarter with rounded corners at 3 s; the tone at its
# level; the captions beside it with what was typed and none of the recorder's shortcuts.
_jr_check_first_movie() {
  local got v
  read -r v _ < <(app_decoded_seconds "$movie")
  python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= 0.3 else 1)' "$v" "$jr_seen_recorded" ||
    journey_fail "the movie lasts $v s, not the $jr_seen_recorded s the control panel showed recording (about 3 s, a pause of 2 s, 3 s)"
  got=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$movie")
  [ "$got" = "1280,720" ] || journey_fail "the movie is $got, not 1280,720"
  # 30 frames a second: the frames lie on a grid of 1/30 s (the one step over the pause
  # aside: the pause lasts what it lasted, not a whole number of frames). A frame the busy
  # machine did not render in time leaves its place on the grid empty: gaps of a few frames
  # at most, and half the frames there at least.
  ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$movie" | python3 -c '
import sys
t = [float(l.strip(",")) for l in sys.stdin.read().split() if l.strip(",")]
d = [b - a for a, b in zip(t, t[1:])]
frame = 1 / 30
off_grid = [x for x in d if abs(x / frame - round(x / frame)) * frame > 0.002 or round(x / frame) < 1]
gaps = [x for x in d if x not in off_grid and round(x / frame) > 1]
ok = len(t) > 90 and len(off_grid) <= 1 and all(round(x / frame) <= 4 for x in gaps)
sys.exit(0 if ok else "%d frames, steps off the 1/30 s grid: %s; gaps: %s" % (len(t), off_grid[:10], gaps[:10]))' ||
    journey_fail "the movie is not 30 frames a second"
  ffmpeg -v error -y -ss 3 -i "$movie" -frames:v 1 "$shots/frame-3s.png" || journey_fail "no frame at 3 s"
  python3 - "$shots/frame-3s.png" "$jr_term_colour" $jr_layer_place <<'PY' || journey_fail "the frame at 3 s: see $shots/frame-3s.png"
import subprocess, sys
png, colour = sys.argv[1], [int(c) for c in sys.argv[2].split(",")]
fx, fy, fw, fh = (float(v) for v in sys.argv[3:7])
W, H = 1280, 720
x0, y0, x1, y1 = fx * W, fy * H, (fx + fw) * W, (fy + fh) * H
def fail(why):
    print("frame at 3 s: " + why, file=sys.stderr); sys.exit(1)
if x0 < W / 2 - 4 or y0 < -4 or x1 > W + 4 or y1 > H / 2 + 4:
    fail("the window layer (%d,%d)-(%d,%d) is not inside the top-right quarter" % (x0, y0, x1, y1))
def mean(x, y, w=4, h=4):
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, int(x), int(y)), "+repage", "-resize", "1x1!",
                          "-format", "%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return [int(v) for v in out.split(",")]
def near(a, b, tol):
    return max(abs(p - q) for p, q in zip(a, b)) <= tol
# The terminal's own pixels fill the layer: patches along its middle and near its edges
# (away from the typed text at its top).
inside = [((x0 + x1) / 2, (y0 + y1) / 2 + (y1 - y0) / 4), (x0 + 8, (y0 + y1) / 2 + (y1 - y0) / 4),
          (x1 - 12, (y0 + y1) / 2 + (y1 - y0) / 4), ((x0 + x1) / 2, y1 - 12)]
for x, y in inside:
    got = mean(x, y)
    if not near(got, colour, 14):
        fail("at %d,%d the colour is %s, not the terminal's %s" % (x, y, got, colour))
# Rounded corners: the very corners do not hold the terminal's colour.
for x, y in ((x0 + 1, y1 - 3), (x1 - 3, y1 - 3), (x0 + 1, y0 + 1), (x1 - 3, y0 + 1)):
    got = mean(x, y, 2, 2)
    if near(got, colour, 6):
        fail("the corner at %d,%d has the terminal's colour %s: not rounded" % (x, y, got))
PY
  # The tone (a sine of amplitude 0.5: RMS 0.35) at its level.
  ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$work/first.wav" || journey_fail "the movie has no sound"
  got=$(band_rms "$work/first.wav" 400 480 trim 0.5 5)
  python3 -c 'import sys; sys.exit(0 if 0.25 <= float(sys.argv[1]) <= 0.45 else 1)' "$got" ||
    journey_fail "the tone's RMS in the movie is $got, not about 0.35"
  # The captions: beside the movie, with the typed words and without the recorder's shortcuts.
  local srt
  srt=$(ls "${movie%.*}"_*.srt 2>/dev/null | sed -n 1p)
  [ -n "$srt" ] || journey_fail "no captions beside $movie: $(ls "$movies")"
  cp "$srt" "$shots/" 2>/dev/null || true
  tr -d '\r\n ' <"$srt" | grep -qi "helloworld" || journey_fail "the captions do not hold \"hello world\": $(cat "$srt")"
  if grep -qiE 'shift.*(2|\.|period)|⇧|⌃|ctrl' "$srt"; then
    journey_fail "the captions hold one of the recorder's shortcuts: $(cat "$srt")"
  fi
}

# Selects the layer whose type the layer list shows as TYPE ("Keypress", "Entire Screen"):
# a click on its name.
_jr_select_layer() {  # TYPE
  local attempt name wheel
  # The list shows a few rows at a time: one out of view is brought in with the wheel over
  # the list, down first, then up.
  for wheel in 0 5 5 5 4 4 4 4 4 4; do
    if [ "$wheel" != 0 ]; then
      xdotool mousemove --sync $(($(ui_map_field control x "win=$win" "name=Layer Name") + 10)) \
        $(($(ui_map_field control y "win=$win" "name=Layer Name") + 8)) click "$wheel"
      sleep 0.3
    fi
    name=$(_jr_layer_of_type "$1") && break
  done
  [ -n "$name" ] || journey_fail "no layer of the type $1 in the layer list"
  for attempt in 1 2 3; do
    journey_focus
    ui_map_click control "win=$win" "name=Layer Name" "text=$name"
    for _ in $(seq 1 $((attempt * 40))); do
      ui_map_lines control "win=$win" "text=Properties: $name" >/dev/null && return 0
      sleep 0.05
    done
  done
  journey_fail "the inspector does not show the layer $name"
}
# The name of the layer whose row in view shows TYPE, from the interface map.
_jr_layer_of_type() {  # TYPE
  python3 - "$UI_MAP" "$win" "$1" 2>/dev/null <<'PY'
import sys
rows = []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    f = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if parts[0] == "control" and f.get("win") == sys.argv[2]:
        rows.append(f)
t = next(r for r in rows if r.get("name") == "Layer Type" and r.get("text") == sys.argv[3])
ty = int(t["y"]) + int(t["h"]) // 2
print(next(r["text"] for r in rows if r.get("name") == "Layer Name" and abs(int(r["y"]) + int(r["h"]) // 2 - ty) <= 6))
PY
}
# Ticks (true) or clears (false) the inspector's box NAME, on its box (a box takes clicks on
# itself and its text only).
_jr_set_box() {  # NAME true|false
  UI_MAP_SECONDS=10 ui_map_wait control "win=$win" "name=$1"
  ui_map_lines control "win=$win" "name=$1" "checked=$2" >/dev/null && return 0
  local bx by bh
  bx=$(ui_map_field control x "win=$win" "name=$1"); by=$(ui_map_field control y "win=$win" "name=$1")
  bh=$(ui_map_field control h "win=$win" "name=$1")
  xdotool mousemove --sync $((bx + 8)) $((by + bh / 2)) click 1
  UI_MAP_SECONDS=5 ui_map_wait control "win=$win" "name=$1" "checked=$2"
}
# The keypress layer writes a captions file; the screen's and the window's own sound is
# left out (the tone's player is an application too: the screen's sound would hear it
# beside the microphone).
_jr_layer_settings() {
  _jr_select_layer Keypress
  _jr_set_box "Create captions" true
  journey_shot keypress-captions "$win"
  _jr_select_layer "Entire Screen"
  _jr_set_box "App Audio" false
  _jr_select_layer "Single Window"
  _jr_set_box "App Audio" false
  journey_shot window-audio "$win"
}

# The main window as wide as the screen when its toolbar does not show "Recordings" (a
# narrow window moves the toolbar's last items behind its "more" button): a double click on
# its title bar, as a person maximizes a window.
_jr_wide_enough() {
  ui_map_lines control "win=$win" name=Recordings >/dev/null && return 0
  local ax ay ry
  ax=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ { print $4 }')
  ay=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ { print $4 }')
  # The frame's own offset above the window: the title bar's height.
  ry=$(xwininfo -id "$win" | awk '/Relative upper-left Y/ { print $4 }')
  [ "${ry:-0}" -gt 4 ] || journey_fail "the main window has no title bar to maximize it by"
  xdotool mousemove --sync $((ax + 200)) $((ay - ry / 2)) click --repeat 2 --delay 80 1
  UI_MAP_SECONDS=10 ui_map_wait control "win=$win" name=Recordings
  journey_shot maximized "$win"
}

journey_record() {
  _jr_wide_enough
  _jr_layer_settings
  _jr_panel
  journey_shot panel-idle "$jr_panel"
  # The panel's buttons stay where they are; they are clicked at once when it is time.
  local pause_at resume_at t0 tp tr
  pause_at=$(_jr_panel_place Pause); resume_at=$(_jr_panel_place Resume)
  jr_layer_place=$(_jr_window_layer_place) || journey_fail "cannot place the window layer"
  # The terminal's colour (its background, the most frequent), from its own window.
  import -window "$term_wid" "$work/term.png" || journey_fail "cannot capture the terminal"
  jr_term_colour=$(convert "$work/term.png" -format %c histogram:info:- | sort -rn | sed -n 1p |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/')
  _jr_note_movies "$movies"
  # The record button: the countdown first (the button turns to a disabled "Stop"), its
  # window on screen; then the recording.
  _jr_press Record Stop
  UI_MAP_SECONDS=5 ui_map_wait control "win=$jr_panel" name=Countdown
  journey_shot countdown
  _jr_quick_wait "$jr_panel" Recording 15
  t0=$(_jr_now)
  # Typing into the terminal while it is recorded.
  journey_focus "$term_wid"
  xdotool type --delay 60 "hello world"
  xdotool key Return
  journey_until 5 "the terminal did not take \"hello world\"" grep -qx "hello world" "$term_log"
  journey_shot recording
  # Three seconds recorded, two paused, three more.
  _jr_sleep_until "$t0" 3
  tp=$(_jr_now)
  # shellcheck disable=SC2086
  xdotool mousemove --sync $pause_at click 1
  _jr_quick_wait "$jr_panel" Paused 5
  jr_paused_seen=$(_jr_now)
  journey_shot paused "$jr_panel"
  _jr_sleep_until "$tp" 2
  tr=$(_jr_now)
  # shellcheck disable=SC2086
  xdotool mousemove --sync $resume_at click 1
  _jr_quick_wait "$jr_panel" Recording 5
  jr_resumed_seen=$(_jr_now)
  _jr_sleep_until "$tr" 3
  # Stop by the global shortcut, whichever window has the focus.
  xdotool key --clearmodifiers "$JOURNEY_STOP_KEYS"
  _jr_quick_gone "$jr_panel" Recording 20
  jr_stopped_seen=$(_jr_now)
  # What the panel showed recorded, as the script saw it: a busy machine may carry out a
  # click or a key late, the movie holds what was recorded all the same.
  jr_seen_recorded=$(python3 -c 'import sys; a = [float(v) for v in sys.argv[1:]]; print("%.3f" % (a[1] - a[0] + a[3] - a[2]))' \
    "$t0" "$jr_paused_seen" "$jr_resumed_seen" "$jr_stopped_seen")
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Record enabled=true
  movie=$(_jr_wait_movie "$movies")
  journey_shot stopped
  echo "journey: recorded $movie"
  _jr_check_first_movie
  _jr_panel_close
  _jr_history_steps
}

# The history right after the stop: the new movie first, with a thumbnail (a picture, not
# the popup's plain background); trimmed by its first second; shown in the file manager;
# moved to the trash.
_jr_history_steps() {
  local name first frames tframes
  name=$(basename "$movie")
  _jr_open_history
  # At once: the popup opened right after the stop lists it.
  UI_MAP_SECONDS=3 ui_map_wait row "win=$jr_popup" "text=$name"
  first=$(_jr_rows | sed -n 1p)
  [ "$first" = "$name" ] || journey_fail "the newest row is \"$first\", not $name"
  _jr_thumbnail_shown "$name"
  journey_shot history "$jr_popup"

  # Trim: the trim bar's start moved by a second (ten presses of Right), then the export.
  _jr_row_menu "$name" "Trim and create new media"
  local trim
  trim=$(_jr_window Trim 15)
  UI_MAP_SECONDS=20 ui_map_click control "win=$trim" "name=Set Trim Start  End" enabled=true
  UI_MAP_SECONDS=10 ui_map_wait control "win=$trim" "name=Trim bar"
  ui_map_click control "win=$trim" "name=Trim bar"
  # The click put the nearer handle where it landed; Home-like reset: back to the start.
  for _ in $(seq 1 100); do xdotool key --clearmodifiers Left; done
  for _ in $(seq 1 10); do xdotool key --clearmodifiers Right; done
  journey_shot trim "$trim"
  ui_map_click control "win=$trim" "name=Trim OK"
  _jr_note_movies "$movies"
  UI_MAP_SECONDS=10 ui_map_click control "win=$trim" "name=Export Trimmed Video" enabled=true
  UI_MAP_SECONDS=60 ui_map_wait_gone window title=Trim
  trimmed=$(_jr_wait_movie "$movies")
  # The frames of the recording from its second second on (a busy machine may have left
  # out a frame of the first), one frame either way, and a second less of it.
  frames=$(ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$movie" |
    awk -F, '$1 != "" && $1 + 0.0005 >= 1 { n++ } END { print n + 0 }')
  tframes=$(_jr_frames "$trimmed")
  [ "$tframes" -ge $((frames - 1)) ] && [ "$tframes" -le $((frames + 1)) ] ||
    journey_fail "the trimmed movie has $tframes frames, the recording $frames after its first second"
  local whole cut
  read -r whole _ < <(app_decoded_seconds "$movie"); read -r cut _ < <(app_decoded_seconds "$trimmed")
  python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2]) - 1) <= 0.07 else 1)' "$whole" "$cut" ||
    journey_fail "the trimmed movie lasts $cut s, the recording $whole s: not one second less"
  _jr_open_history
  UI_MAP_SECONDS=10 ui_map_wait row "win=$jr_popup" "text=$(basename "$trimmed")"
  journey_shot history-trimmed "$jr_popup"

  # "Show in File Manager" on the recording: the file manager is asked for its path.
  _jr_row_menu "$name" "Show in File Manager"
  _jr_shown "$movie"
  journey_shot shown-in-file-manager

  # "Move to Trash" on the untrimmed one: in the trash with its .trashinfo, not in the history.
  _jr_row_menu "$name" "Move to Trash"
  _jr_open_history
  UI_MAP_SECONDS=10 ui_map_wait_gone row "win=$jr_popup" "text=$name"
  ui_map_wait row "win=$jr_popup" "text=$(basename "$trimmed")"
  [ ! -e "$movie" ] || journey_fail "$movie is still in the recording folder"
  [ -f "$XDG_DATA_HOME/Trash/files/$name" ] || journey_fail "$name is not in the trash: $(ls -R "$XDG_DATA_HOME/Trash" 2>&1)"
  [ -f "$XDG_DATA_HOME/Trash/info/$name.trashinfo" ] || journey_fail "no .trashinfo for $name"
  journey_shot history-trashed "$jr_popup"
  _jr_close_history
}

# The row's thumbnail shows a picture: the box at the row's left holds many colours, not
# the row's plain background.
_jr_thumbnail_shown() {  # ROW
  local px py rx ry rh n=0
  for _ in $(seq 1 50); do
    px=$(ui_map_field window x "id=$jr_popup"); py=$(ui_map_field window y "id=$jr_popup")
    rx=$(ui_map_field row x "win=$jr_popup" "text=$1"); ry=$(ui_map_field row y "win=$jr_popup" "text=$1")
    rh=$(ui_map_field row h "win=$jr_popup" "text=$1")
    import -window "$jr_popup" "$work/rows.png" 2>/dev/null || { sleep 0.1; continue; }
    # The thumbnail box: 48 x 30 at the row's left edge (2 px in), vertically centred.
    n=$(convert "$work/rows.png" -crop "44x26+$((rx - px + 4))+$((ry - py + rh / 2 - 13))" +repage -format %k info:)
    [ "$n" -ge 8 ] && return 0
    sleep 0.1
  done
  cp "$work/rows.png" "$shots/no-thumbnail.png" 2>/dev/null || true
  journey_fail "the row $1 shows no thumbnail ($n colours in its box)"
}

# ---------------------------------------------------------------- step 7

# The selected preset as stored: its name, canvas, rate, and each layer's name, kind and
# place, one a line (what must come back after a restart).
_jr_preset_summary() {
  python3 - "$presets" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = next(p for p in d["presets"] if p["id"] == d.get("selectedPresetID"))
v = p["renderSettings"]["videoSettings"]
print(p["name"], v["targetFrameSize"], v["targetFrameRate"])
for l in sorted(p["layers"], key=lambda l: l["order"]):
    t = l["transform"]
    print(l["order"], l["name"], list(l["specification"]["layerType"]), t["offsetInPoints"], t["scale"],
          l["specification"]["parameters"].get("cornerRadius"), l["specification"]["parameters"].get("shadowOpacity"))
PY
}
# The layer list's names, top to bottom, as the main window shows them.
_jr_layer_names() {
  python3 - "$UI_MAP" "$win" <<'PY'
import sys
rows = []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    f = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if parts[0] == "control" and f.get("win") == sys.argv[2] and f.get("name") == "Layer Name":
        rows.append((int(f["y"]), f.get("text", "")))
print(",".join(t for _, t in sorted(rows)))
PY
}

# The layer list scrolled to its top by the wheel over a row's name (the list shows a few
# rows at a time; the map lists the rows in view).
_jr_layer_list_top() {
  local _
  for _ in 1 2 3; do
    xdotool mousemove --sync $(($(ui_map_field control x "win=$win" "name=Layer Name") + 10)) \
      $(($(ui_map_field control y "win=$win" "name=Layer Name") + 8)) click 4 click 4
    sleep 0.3
  done
}

# File ▸ Quit, then the recorder started again: the same preset selected with the same
# layers in the same places, the layer list and the history as they were.
journey_restart() {
  local before layers rows_before after
  # presets.json is written within two seconds of a change; the quit writes what is left.
  journey_focus
  _jr_wide_enough
  _jr_layer_list_top
  layers=$(_jr_layer_names)
  _jr_open_history
  rows_before=$(_jr_rows | paste -sd,)
  _jr_close_history
  # (The map is not written again once the recorder has gone: the menu's closing is not
  # waited for, the process's end is.)
  journey_open_menu File
  ui_map_click item menu=File text=Quit
  ui_wait_exit "$apppid" 30 "the recorder did not quit"
  before=$(_jr_preset_summary)
  journey_launch
  _jr_wide_enough
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Selected Preset" "text=$preset_name"
  after=$(_jr_preset_summary)
  [ "$after" = "$before" ] || journey_fail "the preset changed over the restart: before
$before
after
$after"
  _jr_layer_list_top
  # The list may show more rows than before the quit (its height follows the window's): the
  # rows seen before come first, in their order.
  same_rows() { [[ "$(_jr_layer_names)," == "$layers,"* ]]; }
  for _ in $(seq 1 50); do same_rows && break; sleep 0.1; done
  same_rows || journey_fail "the layer list reads \"$(_jr_layer_names)\", not \"$layers\" first"
  _jr_open_history
  [ -z "$rows_before" ] || UI_MAP_SECONDS=10 ui_map_wait row "win=$jr_popup" "text=${rows_before%%,*}"
  [ "$(_jr_rows | paste -sd,)" = "$rows_before" ] ||
    journey_fail "the history lists \"$(_jr_rows | paste -sd,)\" after the restart, not \"$rows_before\""
  journey_shot restart-history "$jr_popup"
  _jr_close_history
  journey_shot restarted "$win"
}

# ---------------------------------------------------------------- step 8

# View ▸ Show Simple Mode: the screen and the microphone chosen there, a recording of a few
# seconds, listed in the history, with the tone in it; then back to the advanced mode.
journey_simple() {
  journey_menu View "Show Simple Mode"
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Entire Screen"
  # The notice of the preset simple mode took (it lies over the simple view, which shows
  # behind it), read and put away with its OK.
  local _ attempt
  for _ in $(seq 1 30); do
    ui_map_lines control "win=$win" name=OK >/dev/null && break
    sleep 0.1
  done
  if ui_map_lines control "win=$win" name=OK >/dev/null; then
    journey_shot simple-notice "$win"
    for attempt in 1 2 3; do
      ui_map_click control "win=$win" name=OK
      for _ in $(seq 1 $((attempt * 40))); do ui_map_lines control "win=$win" name=OK >/dev/null || break 2; sleep 0.05; done
    done
    ui_map_lines control "win=$win" name=OK >/dev/null && journey_fail "the simple mode's notice stays after three clicks on OK"
  fi
  journey_focus
  ui_map_click control "win=$win" "name=Entire Screen"
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Microphone
  ui_map_click control "win=$win" name=Microphone
  ui_map_pick Microphone TestMic
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Microphone text=TestMic
  _jr_set_box "Record microphone" true
  # The tone's player is an application: without the screen's own sound the microphone is
  # what is heard.
  _jr_set_box "Record application audio" false
  journey_shot simple-mode "$win"
  _jr_note_movies "$movies"
  _jr_press Record Stop
  _jr_panel
  _jr_quick_wait "$jr_panel" Recording 20
  sleep 3
  xdotool key --clearmodifiers "$JOURNEY_STOP_KEYS"
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Record enabled=true
  simple_movie=$(_jr_wait_movie "$movies")
  _jr_panel_close
  _jr_open_history
  UI_MAP_SECONDS=5 ui_map_wait row "win=$jr_popup" "text=$(basename "$simple_movie")"
  journey_shot simple-history "$jr_popup"
  _jr_close_history
  ffmpeg -v error -y -i "$simple_movie" -vn -ac 1 -ar 48000 "$work/simple.wav" || journey_fail "the simple-mode movie has no sound"
  local got
  got=$(band_rms "$work/simple.wav" 400 480 trim 0.5 2)
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) >= 0.2 else 1)' "$got" ||
    journey_fail "the simple-mode movie does not hold the tone (RMS $got)"
  echo "journey: simple mode recorded $simple_movie (tone RMS $got)"
  journey_menu View "Show Pro Mode"
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "name=Selected Preset"
}

# ---------------------------------------------------------------- bad inputs

# The microphone's module (the remapped source test_mic): its index and its arguments.
_jr_mic_module() {
  pactl list short modules | awk -F'\t' '$2 == "module-remap-source" && $3 ~ /source_name=test_mic( |$)/ { print $1 "\t" $3; exit }'
}

# True when the control panel's meter NAME shows a level: more than a few pixels of its
# box are coloured (the bar), not the grey of an empty track.
_jr_meter_lit() {  # NAME
  local mx my mw mh px py n
  mx=$(ui_map_field control x "win=$jr_panel" "name=$1") || return 1
  my=$(ui_map_field control y "win=$jr_panel" "name=$1"); mw=$(ui_map_field control w "win=$jr_panel" "name=$1")
  mh=$(ui_map_field control h "win=$jr_panel" "name=$1")
  px=$(ui_map_field window x "id=$jr_panel"); py=$(ui_map_field window y "id=$jr_panel")
  # (A capture of a window that is being mapped again can hang: it is bounded.)
  timeout 10 import -window "$jr_panel" "$work/meter.png" 2>/dev/null || return 1
  n=$(convert "$work/meter.png" -crop "${mw}x${mh}+$((mx - px))+$((my - py))" +repage -colorspace HSL -channel G -separate \
    -threshold 35% -format '%[fx:int(mean*w*h+0.5)]' info:)
  [ "${n:-0}" -ge 10 ]
}

# Clicks OK of the alert WIN titled TITLE until it has gone.
_jr_dismiss() {  # WIN TITLE
  local attempt
  for attempt in 1 2 3; do
    ui_map_lines window "id=$1" >/dev/null || return 0
    journey_focus "$1"
    UI_MAP_SECONDS=5 ui_map_click control "win=$1" name=OK
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window "id=$1" >/dev/null || return 0; sleep 0.05; done
  done
  journey_fail "the alert \"$2\" stays after three clicks on OK"
}

# File ▸ Settings..., "Choose..." beside "Where to save Recordings:", the folder typed into
# the folder dialog; the settings show it; the window closed.
_jr_choose_folder() {  # FOLDER
  local settings dialog
  # The control panel floats over the main window's menu bar.
  _jr_panel_close
  journey_menu File "Settings..."
  settings=$(_jr_window Settings 20)
  UI_MAP_SECONDS=10 ui_map_click control "win=$settings" "name=Choose..."
  dialog=$(_jr_window "Choose a Folder" 20)
  UI_MAP_SECONDS=10 ui_map_wait control "win=$dialog" enabled=true name=Choose
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 10 "$1"
  journey_shot folder-dialog "$dialog"
  xdotool key --clearmodifiers Return
  UI_MAP_SECONDS=20 ui_map_wait_gone window "title=Choose a Folder"
  UI_MAP_SECONDS=10 ui_map_wait control "win=$settings" "text=$1"
  journey_shot settings-folder "$settings"
  ui_close "$settings"
  UI_MAP_SECONDS=10 ui_map_wait_gone window title=Settings
}

# Record pressed with the read-only folder chosen: an alert names it and where the
# recording goes instead, on the screen before anything else happens (no countdown, no
# recording: the alert waits for its OK); once it is answered the countdown and the
# recording follow, and the settings hold the default folder again.
_jr_folder_refused() {
  local line alert="" attempt _
  for attempt in 1 2 3; do
    journey_focus
    ui_map_click control "win=$win" name=Record enabled=true
    for _ in $(seq 1 $((attempt * 100))); do
      line=$(grep -F "$jr_readonly cannot be used" "$UI_MAP" 2>/dev/null | grep '^control' | head -1 || true)
      if [ -n "$line" ]; then alert=$(sed -n 's/^control\twin=\([0-9]*\)\t.*/\1/p' <<<"$line"); break 2; fi
      # Anything of the start shown first would be a start that went on before saying so.
      ui_map_lines control "win=$jr_panel" name=Countdown >/dev/null && break 2
      ui_map_lines control "win=$jr_panel" name=Recording >/dev/null && break 2
      sleep 0.05
    done
  done
  [ -n "$alert" ] || journey_fail "nothing says the read-only recording folder $jr_readonly cannot be used (the panel: $(ui_map_lines control "win=$jr_panel" | head -2))"
  grep -F "$jr_readonly cannot be used" "$UI_MAP" | grep -qF "saved in $movies" ||
    journey_fail "the alert does not say where the recording is saved: $line"
  journey_shot readonly-folder
  # A message a person cannot see says nothing: nothing lies over the alert.
  journey_window_seen "$alert" ||
    journey_fault "the alert that the read-only folder cannot be used is covered: see readonly-folder.png"
  ui_map_lines window title=Countdown >/dev/null && journey_fail "the countdown shows while the folder alert waits for its OK"
  ui_map_lines control "win=$jr_panel" name=Countdown >/dev/null && journey_fail "the countdown began before the folder alert was answered"
  ui_map_lines control "win=$jr_panel" name=Recording >/dev/null && journey_fail "the recording began before the folder alert was answered"
  journey_until 10 "the settings do not hold the default folder again: $(cat "$defaults" 2>&1)" python3 -c '
import json, os, sys
got = json.load(open(sys.argv[1])).get("movieOutputFolderPath", "")
sys.exit(os.path.realpath(os.path.expanduser(got)) != os.path.realpath(sys.argv[2]))' "$defaults" "$movies"
  _jr_dismiss "$alert" "$(ui_map_field window title "id=$alert")"
  # Answered: the start goes on, its countdown first.
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Stop
}

journey_bad_inputs() {
  journey_focus
  _jr_wide_enough

  # The microphone unplugged: its row says so; plugged back: the row says nothing more and
  # the control panel's meter hears the tone again.
  local module index args
  module=$(_jr_mic_module)
  [ -n "$module" ] || journey_fail "no module gives the microphone test_mic: $(pactl list short modules)"
  index=${module%%$'\t'*}; args=${module#*$'\t'}
  _jr_panel
  journey_until 20 "the control panel's microphone meter does not move with the tone" _jr_meter_lit "Mic Audio"
  pactl unload-module "$index" || journey_fail "cannot unplug the microphone"
  # The recorder says so, in an alert of its own.
  local alert="" _
  for _ in $(seq 1 200); do
    alert=$(ui_map_lines window | grep -F "went away" | sed -n 's/.*\tid=\([0-9]*\)\t.*/\1/p' | sed -n 1p || true)
    [ -n "$alert" ] && break
    sleep 0.1
  done
  [ -n "$alert" ] || journey_fail "nothing says the microphone went away"
  journey_shot mic-unplugged
  ui_map_click control "win=$alert" name=OK
  # shellcheck disable=SC2086
  pactl load-module module-remap-source $args >/dev/null || journey_fail "cannot plug the microphone back"
  # (Whether the sound came back is heard in the next recording, below.)
  journey_shot mic-plugged "$jr_panel"

  # A text file dropped on "Recordings": refused, the history as it was.
  local drag="$QTR_BINARY_DIR/tools/drag-files" notes="$work/notes.txt" tx ty rows_before
  echo "not a recording" >"$notes"
  _jr_open_history
  rows_before=$(_jr_rows | paste -sd,)
  _jr_close_history
  read -r tx ty < <(_ui_map_query center control "win=$win" name=Recordings)
  "$drag" --geometry 200x120+1000+600 "$notes" >"$work/drag.txt" 2>"$work/drag.log" &
  APP_PIDS+=($!)
  ui_wait_line "$work/drag.txt" '^window=[0-9]+$' 15
  # A press before the window manager shows the window would reach what lies below it.
  local dragwin
  dragwin=$(sed -n 's/^window=//p' "$work/drag.txt")
  ui_drag_from "$dragwin" 1100 660 "$tx" "$ty"
  # Longer than drag-files' own 30 s for the target's answer, so that its verdict is read.
  ui_wait_line "$work/drag.txt" '^drag action=' 40
  # The refusal is said in an alert naming the file.
  local refusal="\"notes.txt\" was not added to the recordings" refused
  refused=$(_jr_window "$refusal" 20) || journey_fail "nothing says the dropped text file was refused"
  UI_MAP_SECONDS=10 ui_map_wait control "win=$refused" "text=It does not open as a movie or a sound file."
  journey_shot text-refused
  journey_window_seen "$refused" || journey_fault "the refusal of the dropped text file is covered: see text-refused.png"
  _jr_dismiss "$refused" "$refusal"
  _jr_open_history
  [ "$(_jr_rows | paste -sd,)" = "$rows_before" ] || journey_fail "the dropped text file changed the history: $(_jr_rows | paste -sd,)"
  journey_shot text-dropped "$jr_popup"
  _jr_close_history
  app_status >/dev/null || journey_fail "the recorder stopped answering after the drop"

  # A read-only recording folder chosen in Settings: the start says so before its countdown
  # and records into the default folder, which the settings take back.
  [ -n "$jr_readonly_mounted" ] && _jr_choose_folder "$jr_readonly"

  # The picked window closed while it is recorded: the recording goes on to its stop.
  local t0 closed_movie v
  _jr_panel
  _jr_note_movies "$movies"
  if [ -n "$jr_readonly_mounted" ]; then
    _jr_folder_refused
  else
    echo "journey: no read-only file system could be mounted; the read-only recording folder is not tried"
    _jr_press Record Stop
  fi
  _jr_quick_wait "$jr_panel" Recording 20
  t0=$(_jr_now)
  sleep 1
  if declare -F journey_close_terminal >/dev/null; then journey_close_terminal; else ui_close "$term_wid"; fi
  journey_shot window-closed
  _jr_sleep_until "$t0" 4
  ui_map_lines control "win=$jr_panel" name=Recording >/dev/null ||
    journey_fail "the recording did not go on after its window closed: $(ui_map_lines control "win=$jr_panel" | head -3)"
  xdotool key --clearmodifiers "$JOURNEY_STOP_KEYS"
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Record enabled=true
  closed_movie=$(_jr_wait_movie "$movies")
  read -r v _ < <(app_decoded_seconds "$closed_movie")
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) >= 3.5 else 1)' "$v" ||
    journey_fail "the recording whose window closed lasts $v s, not the 4 s it was recorded"
  # The microphone plugged back in is heard in it.
  ffmpeg -v error -y -i "$closed_movie" -vn -ac 1 -ar 48000 "$work/closed.wav" || journey_fail "no sound in $closed_movie"
  local level; level=$(band_rms "$work/closed.wav" 400 480 trim 0.5 3)
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) >= 0.2 else 1)' "$level" ||
    journey_fail "the microphone plugged back in is not heard (the tone's RMS is $level)"
  _jr_panel_close
  journey_shot after-window-closed "$win"
  echo "journey: bad inputs handled"
}
