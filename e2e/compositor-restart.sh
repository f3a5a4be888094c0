#!/usr/bin/env bash
# A compositing manager started or replaced while the recorder runs starts and composites,
# idle after a take and during one, and the take goes on: the display capture holds no
# redirection of the screen that a manager needs for itself (every child of the root,
# redirected manually for it alone). The desktop is a window with alpha over the whole
# screen (as Plasma's and Xfce's desktops draw their wallpaper), so that the places of our
# windows are filled from beneath it, the root's background; "Hide app when recording" is
# off, so that the main window is left out during the takes too. By the test environment's
# window manager (QTR_TEST_WM):
#   openbox  idle: xcompmgr started over it; during a take begun once it was stopped again:
#            xcompmgr started again
#   kwin     idle: KWin stopped, a take, Xfce's manager started with its compositor; during a
#            take begun once that one was stopped: KWin started again
#   mutter   the same with GNOME's manager in place of KWin
# Each manager must come to composite (a window it did not make has a picture of its own)
# and still run then. A last take loses its compositing manager midway (replaced by openbox,
# or xcompmgr stopped over it). After each take its movie's last frame shows the desktop's
# colour where the main window lay and where it was moved after the manager changed.
# Screenshots: $QTR_BINARY_DIR/test-shots/compositor-restart (@NAME under QTR_TEST_WM=NAME).
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start compositor-restart
# shellcheck source=e2e/lib/screen-pictures.sh
. "$QTR_SOURCE_DIR/e2e/lib/screen-pictures.sh"
xsetroot -solid '#3366CC'
xdotool mousemove 1919 1079
desktop_colour="42 91 124"  # 2A5B7C

case "$APP_WM" in
  openbox) first=xcompmgr second=xcompmgr ;;
  kwin) first=xfwm4 second=kwin ;;
  mutter) first=xfwm4 second=mutter ;;
  *) echo "SKIP: no compositor changes are set out for $APP_WM"; exit 77 ;;
esac
for wm in "$first" "$second"; do
  test_wm_installed "$wm" || { echo "SKIP: window manager $wm ($(test_wm_program "$wm")) is not installed"; exit 77; }
done

# The desktop window, alive while fd 8 is open.
mkfifo "$APP_WORK/desktop-hold"
"$QTR_BINARY_DIR/tools/x11-test-window" --desktop --color 2A5B7C --title Desktop <"$APP_WORK/desktop-hold" \
  >"$APP_WORK/desktop.txt" 2>&1 &
APP_PIDS+=($!)
exec 8>"$APP_WORK/desktop-hold"
for _ in $(seq 1 50); do [ -s "$APP_WORK/desktop.txt" ] && break; sleep 0.1; done
[ -n "$(head -1 "$APP_WORK/desktop.txt")" ] || app_fail "no desktop window: $(cat "$APP_WORK/desktop.txt")"

# The managers this script started, the compositor of the test environment's desktop first.
compositor_pids=()
mapfile -t compositor_pids < <(awk '$1 == "wm" { print $2 }' "$DOVOVO6_TEST_ENV/pids")
[ "$APP_WM" = openbox ] && compositor_pids=()  # openbox itself stays
stop_compositors() {
  local pid
  for pid in "${compositor_pids[@]}"; do signal_own TERM "$pid"; done
  for pid in "${compositor_pids[@]}"; do
    for _ in $(seq 1 100); do own_process "$pid" || break; sleep 0.05; done
    signal_own KILL "$pid"
  done
  compositor_pids=()
  for _ in $(seq 1 100); do [ "$(test_wm_compositor_owner 2>/dev/null)" = 0x0 ] && return 0; sleep 0.05; done
  app_fail "the compositing manager did not go"
}
# Waits (up to 15 s) until the root's children are redirected for a compositing manager: a
# window mapped off the screen has a picture of its own, which only a redirection gives it.
composites() {
  /usr/bin/python3 - <<'PY'
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
xc = ctypes.cdll.LoadLibrary("libXcomposite.so.1")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateWindow.restype = ctypes.c_ulong
x.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XFreePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xc.XCompositeNameWindowPixmap.restype = ctypes.c_ulong
xc.XCompositeNameWindowPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
failed = [False]
HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
def on_error(display, event):
    failed[0] = True
    return 0
handler = HANDLER(on_error)
x.XSetErrorHandler(handler)
d = x.XOpenDisplay(None)
if not d:
    sys.exit(2)
class Attributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]
attributes = Attributes()
attributes.override_redirect = 1
CWOverrideRedirect = 1 << 9
window = x.XCreateWindow(d, x.XDefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 1, None, CWOverrideRedirect,
                         ctypes.byref(attributes))
x.XMapWindow(d, window)
x.XSync(d, 0)
for _ in range(300):
    failed[0] = False
    pixmap = xc.XCompositeNameWindowPixmap(d, window)
    x.XSync(d, 0)
    if not failed[0]:
        x.XFreePixmap(d, pixmap)
        sys.exit(0)
    time.sleep(0.05)
sys.exit(1)
PY
}
# Starts the manager NAME (once the one before has stopped) and waits until it composites
# and still runs.  start_compositor NAME WHAT
start_compositor() {
  local log="$APP_WORK/$1-$2.log" pid
  log=${log// /-}
  if [ "$1" = xcompmgr ]; then
    xcompmgr -c >"$log" 2>&1 &
    compositor_pids=($!)
  else
    ( export HOME="$DOVOVO6_TEST_ENV/home/wm" XDG_CONFIG_HOME="$DOVOVO6_TEST_ENV/home/wm/.config" \
        XDG_CACHE_HOME="$DOVOVO6_TEST_ENV/home/wm/.cache"
      test_wm_start "$1" "$log" || exit $?
      echo "${TEST_WM_PIDS[@]}" >"$APP_WORK/started" ) || app_fail "$2: $1 did not start: $(tail -5 "$log")"
    read -r -a compositor_pids <"$APP_WORK/started"
  fi
  APP_PIDS+=("${compositor_pids[@]}")
  composites || app_fail "$2: $1 does not composite: $(tail -5 "$log")"
  for pid in "${compositor_pids[@]}"; do own_process "$pid" || app_fail "$2: $1 ended: $(tail -5 "$log")"; done
  echo "$2: $1 composites"
}

# Fails unless the rectangle "X Y W H" of the picture (kept to it, 8 pixels in from its
# edges) is the desktop's colour on the whole.
shows_the_desktop() {  # PNG "X Y W H" WHAT
  local x y w h iw ih rgb r g b want
  read -r x y w h <<<"$2"
  read -r iw ih <<<"$(identify -format '%w %h' "$1")"
  w=$(( (x + w > iw ? iw : x + w) - 8 )); h=$(( (y + h > ih ? ih : y + h) - 8 ))
  x=$(( (x < 0 ? 0 : x) + 8 )); y=$(( (y < 0 ? 0 : y) + 8 ))
  rgb=$(convert "$1" -crop "$((w - x))x$((h - y))+${x}+${y}" +repage \
    -format '%[fx:int(255*mean.r+.5)] %[fx:int(255*mean.g+.5)] %[fx:int(255*mean.b+.5)]' info:)
  echo "$3: $rgb"
  read -r r g b <<<"$rgb"
  read -r -a want <<<"$desktop_colour"
  [ $((r > want[0] ? r - want[0] : want[0] - r)) -le 12 ] && [ $((g > want[1] ? g - want[1] : want[1] - g)) -le 12 ] &&
    [ $((b > want[2] ? b - want[2] : want[2] - b)) -le 12 ] || app_fail "$3: the movie shows $rgb there, not the desktop ($desktop_colour)"
}

app_defaults 'hideWhenRecording=false'
app_preset --canvas 1920x1080 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
launch_main
place=$(move_to "$main" 300 200) || exit 1

# A take first: the capture has composed the main window's place over the desktop window.
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "first take: start"
app_wait_status recording 30
screen_shot main "$shots/first-screen.png"
"$APP_CTL" stop >/dev/null || app_fail "first take: stop"
app_wait_status notRecording 60

# Idle: the manager stopped, a take without one, and the next one started after it.
stop_compositors
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "take without a manager: start"
app_wait_status recording 30
screen_shot main "$shots/unmanaged-screen.png"
"$APP_CTL" stop >/dev/null || app_fail "take without a manager: stop"
app_wait_status notRecording 60
start_compositor "$first" "idle"
screen_shot main "$shots/idle-screen.png"

# During a take begun while no manager ran (its capture made then, composing the main
# window's place from the root's background), the next one started.
rm -f "$APP_MOVIES"/*
stop_compositors
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "take: start"
app_wait_status recording 30
screen_shot main "$shots/take-unmanaged-screen.png"
start_compositor "$second" "during a take"
[ "$(app_status)" = status=recording ] || app_fail "the take did not go on: $(app_status)"
# A change the capture must take up after the manager changed (once the new one manages the
# main window), and the movie's last frame after it.  take_up WHAT X Y
take_up() {
  wait_wm_state "$main" Normal "$1: the main window"
  moved=$(move_to "$main" "$2" "$3") || exit 1
  screen_shot main "$shots/$1-screen.png"
  [ "$(app_status)" = status=recording ] || app_fail "$1: the take did not go on: $(app_status)"
  "$APP_CTL" stop >/dev/null || app_fail "$1: stop"
  app_wait_status notRecording 60
  movie_frame "$shots/$1-movie.png"
  echo "$1: the main window lay at $place, then at $moved"
  shows_the_desktop "$shots/$1-movie.png" "$(widened "$place")" "$1: where the main window lay"
  shows_the_desktop "$shots/$1-movie.png" "$(widened "$moved")" "$1: where it was moved"
  place=$moved
}
take_up "take-$second" 900 450

# During a take, the compositing manager gone: replaced by openbox, which composites nothing
# (xcompmgr stopped over openbox).
rm -f "$APP_MOVIES"/*
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "take: start"
app_wait_status recording 30
stop_compositors
if [ "$APP_WM" != openbox ]; then
  ( export HOME="$DOVOVO6_TEST_ENV/home/wm" XDG_CONFIG_HOME="$DOVOVO6_TEST_ENV/home/wm/.config" \
      XDG_CACHE_HOME="$DOVOVO6_TEST_ENV/home/wm/.cache"
    test_wm_start openbox "$APP_WORK/openbox.log" || exit $?
    echo "${TEST_WM_PIDS[@]}" >"$APP_WORK/started" ) || app_fail "openbox did not start: $(tail -5 "$APP_WORK/openbox.log")"
  read -r -a compositor_pids <"$APP_WORK/started"
  APP_PIDS+=("${compositor_pids[@]}")
fi
[ "$(app_status)" = status=recording ] || app_fail "the take did not go on without a compositing manager: $(app_status)"
take_up "take-no-compositor" 200 550
echo "compositor-restart: ok"
