# Sourced by the end-to-end tests that compare what the recorder took with the screen
# itself (after app-env.sh, whose app_fail they use): windows' places and states on the
# test display, the screen as the capture reads it, and a movie's last frame.
#
#   . "$QTR_SOURCE_DIR/e2e/lib/screen-pictures.sh"
#   first=$(move_to "$main" 300 200) || exit 1   # a failure in $(...) ends only the subshell
#   screen_shot main "$shots/screen.png"

capture="$QTR_BINARY_DIR/tools/capture-display"

wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
wait_wm_state() {  # ID STATE WHAT
  local _
  for _ in $(seq 1 200); do [ "$(wm_state "$1")" = "$2" ] && return 0; sleep 0.05; done
  app_fail "$3: the window is \"$(wm_state "$1")\", not $2"
}
# The client area of a window in root coordinates: "X Y W H".
client_rect() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}
# Whether a rectangle "X Y W H" lies at X0 Y0 (within a frame's offset, which managers add
# in their own ways).
lies_at() {  # X0 Y0 "X Y W H"
  local rx ry
  read -r rx ry _ _ <<<"$3"
  [ $((rx - $1)) -ge 0 ] && [ $((rx - $1)) -le 60 ] && [ $((ry - $2)) -ge 0 ] && [ $((ry - $2)) -le 60 ]
}
# Moves a window's client to X Y and waits until it lies there; prints its rectangle. With
# "may", a window the manager does not move (one it keeps unmapped) is left where it is.
move_to() {  # ID X Y [may]
  local _ r
  xdotool windowmove "$1" "$2" "$3" 2>/dev/null
  for _ in $(seq 1 100); do
    r=$(client_rect "$1")
    lies_at "$2" "$3" "$r" && { echo "$r"; return 0; }
    sleep 0.05
  done
  [ "${4:-}" = may ] && { echo "$r"; return 0; }
  app_fail "the window did not move to $2,$3: it lies at $r"
}
# Launches the recorder (app_launch) and waits for its main window (sets `main` to its id),
# made small enough to move about the screen (and a monitor) whole. Needs ui-map.sh.
launch_main() {
  app_launch
  UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
  main=$(ui_map_field item win menu=menubar text=View)
  UI_MAP_SECONDS=20 ui_map_wait control "win=$main" name=Record
  wait_wm_state "$main" Normal "the main window at the launch"
  # Small enough to move about the screen (and a monitor) whole.
  xdotool windowsize "$main" 720 480 2>/dev/null
  local _
  for _ in $(seq 1 100); do read -r _ _ mw _ <<<"$(client_rect "$main")"; [ "$mw" -lt 1000 ] && break; sleep 0.05; done
}
# A rectangle "X Y W H" widened by the breadth of a compositing manager's shadow.
widened() { local x y w h; read -r x y w h <<<"$1"; echo "$((x - 40)) $((y - 40)) $((w + 80)) $((h + 80))"; }
# The screen as the capture reads it (our windows included), once it has settled (two reads
# in a row alike: a manager's animation may still run): PNG of display N (an id, or main).
screen_shot() {  # DISPLAY OUT
  local _ before="$APP_WORK/screen-before.png" difference
  "$capture" --display "$1" --frames 1 --idle-ms 300 --out "$before" >/dev/null 2>&1 || app_fail "no picture of the screen"
  for _ in $(seq 1 20); do
    "$capture" --display "$1" --frames 1 --idle-ms 300 --out "$2" >/dev/null 2>&1 || app_fail "no picture of the screen"
    difference=$(compare -metric AE "$before" "$2" null: 2>&1)
    [ "$difference" = 0 ] && return 0
    cp "$2" "$before"
  done
  app_fail "the screen did not settle: $difference pixels changed between the last two pictures"
}
# The movie's last frame: the screen as it was at the stop (a screen that stays as it is
# gives no new frames; the last change is a second old by then).
movie_frame() {  # OUT
  local movie
  movie=$(app_movies | tail -1)
  [ -n "$movie" ] || app_fail "no movie in $APP_MOVIES"
  ffmpeg -v error -y -i "$movie" -update 1 "$1" && [ -s "$1" ] || app_fail "no frame of $movie"
}
