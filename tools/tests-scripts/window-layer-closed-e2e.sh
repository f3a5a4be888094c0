#!/usr/bin/env bash
# Window layers whose windows go away, in the running recorder on a private display with
# openbox, driven and read through its interface map (DOVOVO6_UI_MAP). The profile: the
# main-window test's preset with five more layers, each on a test window of its own colour
# (added as the window picker adds them, side by side on the canvas). The windows are closed
# one by one:
#  - "kill": the window's program is ended by a signal (the server destroys its window);
#  - "close": the window manager's close (WM_DELETE_WINDOW: the program destroys its window);
#  - "unmap": the window is unmapped (the manager takes its frame away), then destroyed;
#  - "hidden": the layer is hidden (its row's box), its window killed, the layer shown again;
#  - "picked": a sixth window picked in the running recorder (Add Layer ▸ Single Window ▸
#    Choose...), then killed;
#  - "windowkill": while a recording runs, the window's client killed by the server.
# After each close the window's colour leaves the canvas while the windows still open keep
# theirs, the layer's row shows "Device disconnected" and the canvas the note "Please select
# a window to capture" over it, whole; the recording goes on and its movie ends without the
# window's colour. After a restart every layer starts as disconnected; File ▸ Quit ends the
# recorder cleanly. Screenshots are not blank.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_on_exit() { "$ctl" stop >/dev/null 2>&1; }
ui_app_session
ui_app_fixture main-window >/dev/null
bin="$QTR_BINARY_DIR/tools"
ui_session_wait_manager

# ---- The test windows: each lives while a holder of its own keeps its input open (a holder
# of the script's would be inherited by every program started after it).
declare -A wid pid hold
ways=(kill close windowkill unmap hidden)
declare -A colour=([kill]=ff8800 [close]=8833ff [windowkill]=00cccc [unmap]=ff66cc [hidden]=996600 [picked]=4080ff)
declare -A place=([kill]=+1000+20 [close]=+1000+280 [windowkill]=+1000+540 [unmap]=+700+540 [hidden]=+400+540
                  [picked]=+700+280)
for way in "${ways[@]}" picked; do
  mkfifo "$work/hold-$way"
  tail -f /dev/null >"$work/hold-$way" &
  hold[$way]=$!
  ui_track "${hold[$way]}"
  "$bin/x11-test-window" --color "${colour[$way]}" --title "Closed By ${way^}" --class "Closed${way^}" \
    --geometry "240x180${place[$way]}" --accept-close <"$work/hold-$way" >"$work/win-$way" &
  pid[$way]=$!
  ui_track "${pid[$way]}"
  for _ in $(seq 1 200); do grep -q '^[0-9]' "$work/win-$way" 2>/dev/null && break; sleep 0.05; done
  wid[$way]=$(head -1 "$work/win-$way")
  [ -n "${wid[$way]}" ] || fail "the test window for \"$way\" did not start"
done

# ---- The window layers, as the picker adds them, then moved apart on the canvas (1920x1080,
# offsets from its middle, y up) where the image layers leave room.
for way in "${ways[@]}"; do
  "$bin/add-layer" --presets "$presets" --preset "Three Colours" --add "window:${wid[$way]}" --timeout 10 \
    --out "$presets" >"$work/add-$way.txt" 2>&1 || fail "add-layer for \"$way\": $(cat "$work/add-$way.txt")"
done
python3 - "$presets" "${wid[kill]}" "${wid[close]}" "${wid[windowkill]}" "${wid[unmap]}" "${wid[hidden]}" <<'PY'
import base64, json, sys
path, ids = sys.argv[1], [int(i) for i in sys.argv[2:]]
d = json.load(open(path))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
offsets = [[-720.0, -380.0], [-300.0, -380.0], [400.0, 380.0], [760.0, 380.0], [0.0, -420.0]]
found = 0
for l in p["layers"]:
    info = l["specification"]["parameters"].get("singleWindowInfo")
    if not info:
        continue
    wid = json.loads(base64.b64decode(info))["windowIds"][0]
    t = l["transform"]
    t["offsetInPoints"] = offsets[ids.index(wid)]
    t["scale"] = [1.0, 1.0]
    t["initialSize"] = [240.0, 180.0]
    t["initialAspectRatio"] = 240.0 / 180.0
    found += 1
assert found == 5, found
json.dump(d, open(path, "w"), indent=1)
PY

ui_app_start
title="Dovovo — Three Colours"
ui_app_wait window "title=$title"
win=$(ui_map_field window id "title=$title")
xdotool windowsize --sync "$win" 1000 760 >/dev/null 2>&1 || true
xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true

# How many pixels of a PNG (of the canvas's part of it, when CANVAS is set) are within 15% of
# COLOUR (wide enough to count a dimmed picture of a closed window as still shown).
CANVAS=""
count() {
  local crop=(); [ -n "$CANVAS" ] && crop=(-crop "$CANVAS" +repage)
  convert "$1" "${crop[@]}" -alpha off -fuzz 15% -fill black +opaque "#$2" -fill white -opaque "#$2" -format "%[fx:int(mean*w*h+0.5)]" info:
}
shot() {  # NAME: the main window's screenshot, not blank
  for _ in $(seq 1 20); do import -window "$win" "$work/$1.png" 2>/dev/null && break; sleep 0.1; done
  [ -s "$work/$1.png" ] || fail "no screenshot of the main window"
  local colours; colours=$(convert "$work/$1.png" -colors 16 -unique-colors -format "%w" info:)
  [ "$colours" -gt 2 ] || fail "the screenshot $1 is blank"
}
# Waits (20 s) until the canvas shows each colour of OPEN (a layer is some 6000 pixels) and
# none of CLOSED (a few hundred pixels of outlines and edges aside); NAME's screenshot is the
# last one taken.
canvas_shows() {  # NAME "OPEN WAYS" "CLOSED WAYS"
  local name=$1 open=$2 closed=$3 way good n report
  for _ in $(seq 1 100); do
    shot "$name"
    good=1; report=""
    for way in $open; do n=$(count "$work/$name.png" "${colour[$way]}"); report+=" $way=$n"; [ "$n" -gt 800 ] || good=0; done
    for way in $closed; do n=$(count "$work/$name.png" "${colour[$way]}"); report+=" $way=$n"; [ "$n" -lt 300 ] || good=0; done
    [ "$good" = 1 ] && { echo "$name:$report"; return 0; }
    sleep 0.2
  done
  fail "$name: the canvas shows$report (open: $open; closed: $closed)"
}
# Of the layers whose rows the side panel lists (its list scrolls), those marked "Device
# disconnected", by name; "ok" when they are the ones of EXPECTED that are listed, and LAST
# (the layer closed last) is listed.
disconnected() {  # "EXPECTED NAMES" LAST
  python3 - "$UI_MAP" "$win" "$1" "${2:-}" <<'PY'
import sys
lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8")]
def f(parts): return dict(p.split("=", 1) for p in parts[1:] if "=" in p)
controls = [f(l) for l in lines if l[0] == "control" and f(l).get("win") == sys.argv[2]]
marks = {c["y"] for c in controls if c.get("name") == "Device disconnected"}
rows = {c["text"]: c["y"] for c in controls if c.get("name") == "Layer Name"}
marked = sorted(n for n, y in rows.items() if y in marks)
expected = sorted(n for n in sys.argv[3].split() if n in rows)
listed = not sys.argv[4] or sys.argv[4] in rows
print("ok" if marked == expected and listed else "marked: %s; listed: %s" % (" ".join(marked), " ".join(sorted(rows))))
PY
}
wait_disconnected() {  # "LAYER NAMES" [LAST]
  local got=""
  for _ in $(seq 1 100); do got=$(disconnected "$1" "${2:-}" 2>/dev/null) || true; [ "$got" = ok ] && return 0; sleep 0.1; done
  fail "the layers shown as disconnected, expected \"$1\" (${2:-} among them): $got"
}
layer_of() { echo "Closed${1^}"; }
# Waits until the canvas shows the not-connected note over N layers, each whole (not cut
# by its layer's edges).
wait_notes() {  # N
  local lines=""
  for _ in $(seq 1 100); do
    lines=$(ui_map_lines control "win=$win" "text=Please select a window to capture" 2>/dev/null) || true
    [ "$(grep -c . <<<"$lines")" = "$1" ] && ! grep -q $'\tclipped=true' <<<"$lines" && return 0
    sleep 0.1
  done
  fail "the notes over the closed windows' layers (expected $1, whole): $lines"
}

# The canvas in the main window's screenshots, as WxH+X+Y.
canvas_place() {
  ui_map_wait control "win=$win" "name=Editing canvas"
  ui_map_lines control "win=$win" "name=Editing canvas" | head -1 | python3 -c '
import sys
f = dict(p.split("=", 1) for p in sys.stdin.read().rstrip("\n").split("\t")[1:] if "=" in p)
print("%sx%s+%s+%s" % (f["w"], f["h"], f["x"], f["y"]))'
}
CANVAS=$(canvas_place)
canvas_shows start "${ways[*]}" ""
wait_disconnected ""

close_window() {  # WAY
  local way=$1
  case $way in
    kill) kill "${pid[$way]}" ;;
    close) ui_close "${wid[$way]}" ;;
    windowkill) xdotool windowkill "${wid[$way]}" ;;
    unmap)
      xdotool windowunmap --sync "${wid[$way]}"
      kill "${hold[$way]}" ;;  # its input ends: the program destroys its window
  esac
  ui_wait_exit "${pid[$way]}" 10 "the test window's program for \"$way\" did not end"
}

open="${ways[*]}"; closed=""
step() {  # WAY: closed; the layer marked, the canvas (unless hidden by a recording) without it
  close_window "$1"
  open=$(tr ' ' '\n' <<<"$open" | { grep -vx "$1" || true; } | tr '\n' ' ')
  closed+=" $1"
  local names="" way
  for way in $closed; do names+="$(layer_of "$way")"$'\n'; done
  wait_disconnected "$names" "$(layer_of "$1")"
  if [ "${2:-}" != recording ]; then
    canvas_shows "closed-$1" "$open" "$closed"
    wait_notes "$(wc -w <<<"$closed")"
  fi
  echo "closed by $1: the layer is marked disconnected"
}
step kill
step close
step unmap

# ---- A layer hidden (its row's "Show/Hide Layer" box) while its window closes, then shown
# again: its stream cannot start, and the window's last picture must not come back.
toggle_row() {  # LAYER NAME
  local xy
  xy=$(python3 - "$UI_MAP" "$win" "$1" <<'PY'
import sys
lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8")]
def f(parts): return dict(p.split("=", 1) for p in parts[1:] if "=" in p)
controls = [f(l) for l in lines if l[0] == "control" and f(l).get("win") == sys.argv[2]]
row = [c for c in controls if c.get("name") == "Layer Name" and c.get("text") == sys.argv[3]][0]
top, bottom = int(row["y"]) - 4, int(row["y"]) + int(row["h"]) + 4
box = [c for c in controls if c.get("name") == "Show/Hide Layer" and top <= int(c["y"]) <= bottom][0]
print(int(box["x"]) + int(box["w"]) // 2, int(box["y"]) + int(box["h"]) // 2)
PY
  ) || fail "no Show/Hide box in the row of $1"
  # shellcheck disable=SC2086
  xdotool mousemove --sync $xy click 1
}
toggle_row ClosedHidden
canvas_shows hidden-off "windowkill" "$closed hidden"
kill "${pid[hidden]}"
ui_wait_exit "${pid[hidden]}" 10 "the hidden layer's window program did not end"
toggle_row ClosedHidden
open=windowkill; closed+=" hidden"
wait_disconnected "ClosedClose ClosedHidden ClosedKill ClosedUnmap" ClosedHidden
canvas_shows closed-hidden "$open" "$closed"
wait_notes 4
echo "closed while its layer was hidden: the layer shown again is marked disconnected"

# ---- A window picked in the running recorder (Add Layer ▸ Single Window ▸ Choose...), then
# closed.
ui_map_click control "win=$win" "name=Add Layer"
ui_map_click item "menu=Add Layer" "text=Single Window"
ui_map_wait_gone item "menu=Add Layer" "text=Single Window"
ui_map_wait control "win=$win" "text=No window chosen yet"
ui_map_click control "win=$win" "name=Choose..."
ui_map_pick_window_cell "Closed By Picked"
picker=$UI_PICKER
ui_map_click control "win=$picker" "name=Confirm Selection"
ui_map_wait_gone window "title=Pick Window to Capture"
ui_map_wait control "win=$win" "name=Layer Name" "text=ClosedPicked"
# (The picked layer covers the canvas, the still open window's layer included.)
canvas_shows picked picked "$closed"
kill "${pid[picked]}"
ui_wait_exit "${pid[picked]}" 10 "the picked window's program did not end"
closed+=" picked"
wait_disconnected "ClosedClose ClosedHidden ClosedKill ClosedPicked ClosedUnmap" ClosedPicked
canvas_shows closed-picked "$open" "$closed"
wait_notes 5
echo "closed after it was picked: the layer is marked disconnected"

# ---- While a recording runs (the main window is hidden then): the recording goes on, and
# its picture loses the window.
touch "$work/recording-starts"
"$ctl" start >/dev/null 2>&1 || true
for _ in $(seq 1 150); do [ "$("$ctl" status 2>/dev/null)" = "status=recording" ] && break; sleep 0.1; done
[ "$("$ctl" status 2>/dev/null)" = "status=recording" ] || fail "not recording: $("$ctl" status 2>&1)"
movie=""
for _ in $(seq 1 150); do
  movie=$(find "$HOME" -newer "$work/recording-starts" -type f \( -name '*.mov' -o -name '*.mp4' \) -size +20k | head -1)
  [ -n "$movie" ] && break; sleep 0.1
done
[ -n "$movie" ] || fail "the recording writes no movie"
step windowkill recording
[ "$("$ctl" status 2>/dev/null)" = "status=recording" ] || fail "the recording stopped with the window: $("$ctl" status 2>&1)"
# A second of picture after the close.
size=$(stat -c %s "$movie")
for _ in $(seq 1 150); do [ "$(stat -c %s "$movie")" -gt $((size + 20000)) ] && break; sleep 0.1; done
"$ctl" stop >/dev/null 2>&1 || true
for _ in $(seq 1 300); do [ "$("$ctl" status 2>/dev/null)" = "status=notRecording" ] && break; sleep 0.1; done
[ "$("$ctl" status 2>/dev/null)" = "status=notRecording" ] || fail "the recording did not stop: $("$ctl" status 2>&1)"
ffmpeg -v error -i "$movie" -frames:v 1 "$work/movie-first.png" || fail "the movie's first frame cannot be read"
ffmpeg -v error -sseof -0.3 -i "$movie" -update 1 "$work/movie-last.png" || fail "the movie's last frame cannot be read"
CANVAS=""
first=$(count "$work/movie-first.png" "${colour[windowkill]}")
last=$(count "$work/movie-last.png" "${colour[windowkill]}")
green=$(count "$work/movie-last.png" 00ff00)
echo "movie: the window's colour in its first frame $first pixels, in its last $last; green $green"
[ "$first" -gt 20000 ] || fail "the movie's first frame does not show the window ($first pixels)"
[ "$last" -lt 100 ] || fail "the movie's last frame still shows the closed window ($last pixels)"
[ "$green" -gt 20000 ] || fail "the movie's last frame lost the other layers ($green green pixels)"
shot end

# ---- After a restart with every window gone: the layers start as disconnected.
# File ▸ Quit: the recorder ends cleanly.
quit_app() {
  local rc=0
  ui_map_click item menu=menubar text=File
  ui_map_click item menu=File text=Quit
  ui_wait_exit "$apppid" 30 "the recorder did not quit"
  wait "$apppid" || rc=$?
  [ "$rc" = 0 ] || fail "the recorder ended with status $rc on quitting"
}
quit_app
rm -f "$UI_MAP"
ui_app_start
ui_app_wait window "title=$title"
win=$(ui_map_field window id "title=$title")
CANVAS=$(canvas_place)
wait_disconnected "ClosedClose ClosedHidden ClosedKill ClosedPicked ClosedUnmap ClosedWindowkill"
canvas_shows restarted "" "${ways[*]} picked"
wait_notes 6
echo "restart: the layers of the closed windows start as disconnected"
keep
quit_app
echo "window-layer-closed: ok"
