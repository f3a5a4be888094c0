#!/usr/bin/env bash
# The recorder on XWayland (QT_QPA_PLATFORM=xcb) on the desktop's own shell (gnome-shell,
# headless), whose chooser is its "Screen Share" dialog, answered as a person would through
# its accessibility nodes (e2e/lib/gnome-chooser.py); what the screen shows is read from
# frames of the compositor's own cast (e2e/lib/mutter-cast.py), every frame it sends while a
# take begins. "Hide app when recording" is on (the default); a window of the person's is at
# the screen's top-left corner, the main window at its bottom-right.
#  1. The screen shared at the launch, with "Remember this selection": launched again, the
#     kept token asks nothing at Record, and the control panel (shown for the first time)
#     is where it shows on X11, beside the main window (over its bottom-right corner, which
#     the hidden main window leaves free), in every frame from its first on; never at the
#     screen's top-left corner over the person's window.
#  2. Without a token, the chooser cancelled at the launch: the next Record asks again, and
#     once the person shares the screen the take has no main window in any frame of the
#     screen or of the movie (its menu bar's place shows the desktop); it is back at the stop.
# Pictures: $QTR_BINARY_DIR/test-shots/wayland-gnome-chooser.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland gnome-shell
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
wl_ui_map xcb
ui_fail() { app_fail "$@"; }
shots="$QTR_BINARY_DIR/test-shots/wayland-gnome-chooser"
rm -rf "$shots"; mkdir -p "$shots"

chooser() { /usr/bin/python3 "$QTR_SOURCE_DIR/e2e/lib/gnome-chooser.py" "$@"; }
screen_cast() { /usr/bin/python3 "$QTR_SOURCE_DIR/e2e/lib/mutter-cast.py" "$@" >/dev/null; }
# The recorder's window colour (its menu bar, panels, the control panel's face).
FACE=efefef
PERSON=c03070
# Pixels of a colour in a rectangle: PICTURE COLOUR X Y W H.
count() { wl_rect_count "$1" "$2" "$3" "$4" "$5" "$6" 2%; }
# The largest patch of the face colour in a picture, outside the top bar: "W H X Y AREA"
# ("0 0 0 0 0" when there is none).
face_box() {
  local best
  best=$(wl_colour_patches "$1" $FACE 1% | awk '$4 >= 32 && $5 > a { a = $5; l = $0 } END { print l }')
  echo "${best:-0 0 0 0 0}"
}
# The main window (its X window, which XWayland's windows are drawn where X places), its
# place, and whether a picture shows its menu bar and toolbar row there.
main_place() {
  UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
  main=$(ui_map_field item win menu=menubar text=View)
  read -r mx my mw mh <<<"$(xwininfo -id "$main" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')"
  [ "${mw:-0}" -gt 600 ] && [ "${mx:-0}" -ge 400 ] || app_fail "the main window is not at the bottom-right: ${mw:-?}x${mh:-?}+${mx:-?}+${my:-?}"
  screen_cast "$shots/$1.png" || app_fail "no cast of the screen"
  menu_bar_shown "$shots/$1.png" || app_fail "the main window's menu bar is not at its place ${mw}x$mh+$mx+$my ($shots/$1.png)"
}
menu_bar_shown() { [ "$(count "$1" $FACE "$mx" "$my" "$mw" 60)" -gt $((mw * 60 / 2)) ]; }
# Whether none of the pictures shows it (counted in $checked; the first that does: $shown).
no_main_window() {
  checked=0; shown=""
  local f
  for f in "$@"; do
    [ -e "$f" ] || continue
    checked=$((checked + 1))
    menu_bar_shown "$f" && { shown=$f; return 1; }
  done
  return 0
}
wm_state() { xprop -id "$main" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
wait_back() {
  for _ in $(seq 1 100); do [ "$(wm_state)" = Normal ] && return 0; sleep 0.1; done
  app_fail "the main window stayed \"$(wm_state)\" after the stop"
}

wl_x_window $PERSON 400 240 0 40
app_defaults 'NSWindow Frame MainWindow="420 290 860 390"'
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false

# 1. Shared at the first launch; the second asks nothing, and its first take's control
# panel is beside the main window from its first frame on.
app_launch
chooser share 60 >/dev/null || app_fail "no chooser to share the screen in at the launch"
main_place launch
app_quit >/dev/null
app_launch
main_place relaunch
screen_cast "$shots/start" --for 4 &
cast=$!
sleep 1
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "the start with the kept token"
app_wait_status recording 30
wait "$cast" || app_fail "no cast of the take's start"
[ "$(chooser count)" = 0 ] || app_fail "the kept token asked the chooser"
"$APP_CTL" stop >/dev/null || app_fail "the stop"
app_wait_status notRecording 60
wait_back
app_quit >/dev/null
# The panel's place once it has settled: the last frame's face, the main window gone.
last=$(ls "$shots"/start-*.png | tail -1)
read -r pw ph px py _ <<<"$(face_box "$last")"
[ "$pw" -gt 300 ] && [ "$pw" -lt 600 ] || app_fail "no control panel alone on the screen at the take's start ($last: ${pw}x$ph+$px+$py)"
# Beside the main window as on X11: over its bottom-right corner, a little in from it.
[ $((mx + mw - px - pw)) -ge 0 ] && [ $((mx + mw - px - pw)) -le 40 ] && [ $((my + mh - py - ph)) -ge 0 ] \
  && [ $((my + mh - py - ph)) -le 40 ] \
  || app_fail "the control panel (${pw}x$ph+$px+$py) is not over the main window's (${mw}x$mh+$mx+$my) bottom-right corner ($last)"
seen=0
for f in "$shots"/start-*.png; do
  [ "$(count "$f" $PERSON 0 80 400 200)" -ge $((400 * 200 * 95 / 100)) ] || app_fail "the person's window is covered at the take's start ($f)"
  # Until the main window has gone its face is not the panel's alone.
  menu_bar_shown "$f" && continue
  read -r _ _ fx fy fn <<<"$(face_box "$f")"
  # A window the compositor has not had a picture of yet is black.
  [ "$fn" -eq 0 ] && continue
  seen=$((seen + 1))
  # Placed before it shows, the panel takes the main window's frame for its own: the
  # manager's title bar of it may be a few pixels lower, and it is moved by that much once
  # framed.
  [ $((fx - px)) -ge -4 ] && [ $((fx - px)) -le 4 ] && [ $((fy - py)) -ge -4 ] && [ $((fy - py)) -le 4 ] \
    || app_fail "the control panel shows at $fx,$fy before its place $px,$py ($f)"
done
[ "$seen" -ge 1 ] || app_fail "no frame shows the control panel"

# 2. The token forgotten: the chooser cancelled at the launch, then Record asks again and
# the person shares the screen.
rm -f "$XDG_CONFIG_HOME/Dovovo6/screen-cast-tokens.json"
movies_before=$(app_movies)
app_launch
chooser cancel 60 >/dev/null || app_fail "no chooser to cancel at the launch"
main_place cancelled
sleep 1
[ "$(chooser count)" = 0 ] || app_fail "the cancelled chooser asked again by itself"
"$APP_CTL" start --preset "$APP_PRESET_ID" > "$APP_WORK/start.txt" 2>&1 &
ctl=$!
chooser share 30 >/dev/null || app_fail "Record did not ask the chooser again after its cancel at the launch"
wait "$ctl" || app_fail "the start: $(cat "$APP_WORK/start.txt")"
app_wait_status recording 30
app_expect_log "Saved first frame to the output file" "the first picture written" 30
screen_cast "$shots/take" --for 3 || app_fail "no cast of the take"
[ "$(wm_state)" = Iconic ] || app_fail "the main window is \"$(wm_state)\" during the take"
no_main_window "$shots"/take-*.png || app_fail "the main window shows during the take ($shown)"
[ "$checked" -ge 1 ] || app_fail "the compositor sent no frame of the take"
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
wait_back
movie=$(comm -13 <(echo "$movies_before") <(app_movies))
[ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "no new movie: $(ls -la "$APP_MOVIES")"
ffmpeg -v error -y -i "$movie" -vf fps=10 "$shots/movie-%03d.png" || app_fail "the movie does not decode"
no_main_window "$shots"/movie-*.png || app_fail "the movie holds the main window ($shown)"
[ "$checked" -ge 10 ] || app_fail "the movie has $checked pictures at 10 a second"
app_quit >/dev/null
echo "PASS"
