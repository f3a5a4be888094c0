# Whole-application interface tests from outside the process: a private X display with a
# window manager, windows found by title, input through xdotool, screenshots through
# ImageMagick's import, pixel checks with a tolerance. Source it from a test script:
#
#   . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
#   ui_session_start                      # own Xvfb + openbox (or QTR_TEST_WM); exports DISPLAY
#   trap ui_session_stop EXIT
#   "$app" & ui_track $!
#   win=$(ui_wait_window "Dovovo6 UI Gallery")
#   ui_click "$win" 20 24
#   ui_screenshot "$win" "$dir/shot.png"
#   ui_expect_pixel "$dir/shot.png" 5 5 efefef 12
#
# The display is private (not the shared test display) because a window manager changes
# where and how every other test's windows appear. Everything started here is stopped by
# its own PID, while that still names it (own-processes.sh).

. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xvfb-start.sh"

UI_SESSION_DIR=""
UI_SESSION_PIDS=()

ui_fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts Xvfb (UI_SCREEN_SIZE, 1280x800 unless set, 24 bits) and openbox; exports DISPLAY
# and a private XDG_CONFIG_HOME/XDG_CACHE_HOME so nothing of the user's is read or written.
ui_session_start() {
  UI_SESSION_DIR=$(mktemp -d)
  mkdir -p "$UI_SESSION_DIR/config" "$UI_SESSION_DIR/cache"
  start_xvfb "$UI_SESSION_DIR/xvfb.log" "$UI_SESSION_DIR/displayfd" -screen 0 "${UI_SCREEN_SIZE:-1280x800}x24" -nolisten tcp -noreset ||
    ui_fail "Xvfb did not start: $(cat "$UI_SESSION_DIR/xvfb.log")"
  UI_SESSION_PIDS+=("$XVFB_PID")
  local display=$XVFB_DISPLAY
  export DISPLAY=":$display"
  export XDG_CONFIG_HOME="$UI_SESSION_DIR/config" XDG_CACHE_HOME="$UI_SESSION_DIR/cache"
  # Another window manager where QTR_TEST_WM names one (scripts/test-env-wm).
  if [ -n "${QTR_TEST_WM:-}" ] && [ "$QTR_TEST_WM" != openbox ]; then
    . "$QTR_SOURCE_DIR/scripts/test-env-wm"
    test_wm_installed "$QTR_TEST_WM" || { echo "SKIP: window manager $QTR_TEST_WM is not installed"; exit 77; }
    test_wm_start "$QTR_TEST_WM" "$UI_SESSION_DIR/wm.log" || ui_fail "$QTR_TEST_WM did not start"
    UI_SESSION_PIDS+=("${TEST_WM_PIDS[@]}")
    return 0
  fi
  openbox --sm-disable >"$UI_SESSION_DIR/openbox.log" 2>&1 &
  UI_SESSION_PIDS+=($!)
  local i
  for i in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      # Every script's first window then finds a manager that takes it in.
      ui_session_wait_manager
      return 0
    fi
    sleep 0.05
  done
  ui_fail "openbox did not start: $(cat "$UI_SESSION_DIR/openbox.log")"
}

# Waits up to SECONDS (20) until the window manager takes in windows mapped from now on. It
# names itself on the root before its event loop runs, and a window mapped in between can be
# left unmapped and unmanaged for good: a script that opens a window of its own before the
# recorder's calls this first. A small probe window is mapped until the manager has framed it.
ui_session_wait_manager() {
  local seconds=${1:-20} start=$SECONDS pid id i
  while [ $((SECONDS - start)) -lt "$seconds" ]; do
    xmessage -geometry +0+0 -title ui-session-probe probe >/dev/null 2>&1 &
    pid=$!
    for i in $(seq 1 40); do
      id=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "ui-session-probe".*/\1/p' | head -1)
      if [ -n "$id" ] && xprop -id "$id" WM_STATE 2>/dev/null | grep -q 'window state'; then
        kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
        return 0
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  done
  ui_fail "the window manager took in no window within ${seconds}s: $(cat "$UI_SESSION_DIR/openbox.log")"
}

# Stops what the session started (and what the script handed to ui_track), newest first.
ui_session_stop() {
  local i
  for ((i = ${#UI_SESSION_PIDS[@]} - 1; i >= 0; i--)); do signal_own TERM "${UI_SESSION_PIDS[i]}"; done
  sleep 0.1
  for ((i = ${#UI_SESSION_PIDS[@]} - 1; i >= 0; i--)); do signal_own KILL "${UI_SESSION_PIDS[i]}"; done
  UI_SESSION_PIDS=()
  [ -n "$UI_SESSION_DIR" ] && rm -rf "$UI_SESSION_DIR"
  UI_SESSION_DIR=""
}

# Stops the process with the session.
ui_track() { UI_SESSION_PIDS+=("$1"); }

# The id of the visible top-level window whose title is exactly TITLE (EWMH _NET_WM_NAME),
# waiting up to SECONDS (10).
ui_wait_window() {
  local title=$1 seconds=${2:-10} id i
  for i in $(seq 1 $((seconds * 20))); do
    id=$(xsearch --onlyvisible --name "^${title}\$" 2>/dev/null | head -1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.05
  done
  ui_fail "no window titled \"$title\" within ${seconds}s"
}

# A left click at X,Y inside the window (its own coordinates).
ui_click() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; }

# Types TEXT into the window that has the focus.
ui_type() { xdotool type --delay 20 "$1"; }

# Asks the window manager to close the window (as its close button does) and waits up to
# 10 s for it to be hidden or gone. A busy window manager can miss a key press that
# arrives while it is still busy with the activation, so the press is repeated (up to
# three times) while the window stays on screen; a window that does not hide fails.
ui_close() {
  local attempt i
  for attempt in 1 2 3; do
    xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4 2>/dev/null || true
    for i in $(seq 1 $((attempt * 40))); do
      ui_window_shown "$1" || return 0
      sleep 0.05
    done
  done
  ui_window_shown "$1" && ui_fail "window $1 still shown after three requests to close it"
  return 0
}

# True while the window exists and is mapped.
ui_window_shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Drags from the window WINDOW (once the manager shows it), pressed at X,Y, onto TX,TY: a few
# steps out of the source window, then onto the target (XDND needs motion to follow), and
# the release there.
ui_drag_from() {  # WINDOW X Y TX TY
  local window=$1 x=$2 y=$3 tx=$4 ty=$5 i
  for _ in $(seq 1 200); do ui_window_shown "$window" && break; sleep 0.05; done
  xdotool mousemove --sync "$x" "$y" mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((x + (tx - x) * i / 8)) $((y + (ty - y) * i / 8)); sleep 0.05
  done
  xdotool mousemove --sync $((tx + 1)) "$ty"; sleep 0.2
  xdotool mousemove --sync "$tx" "$ty"; sleep 0.2
  xdotool mouseup 1
}

# Waits up to SECONDS for process PID to end; when it does not, prints what its threads
# were doing (when gdb is there) and fails with MESSAGE.
ui_wait_exit() {
  local pid=$1 seconds=$2 message=$3 i
  for i in $(seq 1 $((seconds * 20))); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  if command -v gdb >/dev/null; then
    timeout 30 gdb -p "$pid" -batch -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)' >&2 || true
  fi
  ui_fail "$message"
}

ui_screenshot() { import -window "$1" "$2" || ui_fail "import could not capture window $1"; }

# "R G B" of the pixel at X,Y of a PNG.
ui_pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# Fails unless the pixel at X,Y is within TOL of RRGGBB in each channel.
ui_expect_pixel() {
  local png=$1 x=$2 y=$3 hex=$4 tol=$5 r g b
  read -r r g b <<<"$(ui_pixel "$png" "$x" "$y")"
  local er=$((16#${hex:0:2})) eg=$((16#${hex:2:2})) eb=$((16#${hex:4:2}))
  local dr=$((r - er)) dg=$((g - eg)) db=$((b - eb))
  [ ${dr#-} -le "$tol" ] && [ ${dg#-} -le "$tol" ] && [ ${db#-} -le "$tol" ] ||
    ui_fail "pixel $x,$y of $png is $r $g $b, expected #$hex within $tol"
}

# Waits up to SECONDS for a line matching the pattern in FILE.
ui_wait_line() {
  local file=$1 pattern=$2 seconds=${3:-10} i
  for i in $(seq 1 $((seconds * 20))); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  ui_fail "no line matching \"$pattern\" in $file within ${seconds}s: $(tail -5 "$file")"
}

# ---------------------------------------------------------------- the recorder's own session
# The opening the recorder's interface tests share; source ui-map.sh too. Call it at the top:
#
#   ui_app_session                        # $work, the display, fail/keep, a fresh home, a bus
#   layer=$(ui_app_fixture debug-views)   # data/debug-views-fixture.py writes the profile
#   ui_app_start                          # the recorder; $apppid
#   ui_app_wait window "title=Store State"
#
# ui_app_session: the binaries ($app, $ctl), a work folder $work removed at the end, the
# private display, `fail` (the log's last lines, the whole screen, the interface map, then
# `keep`; it also answers for ui_fail) and `keep` (copies the screenshots, texts and logs into
# $QTR_E2E_KEEP when that is set); the test marker unset; a fresh home ($HOME, $XDG_DATA_HOME,
# $XDG_CONFIG_HOME and $work/images made; $presets and $defaults name the recorder's files);
# a session bus of its own, so the recorder's service never meets another test's; the
# interface map at $work/map.txt. At the end, the caller's `ui_app_on_exit` runs when it is
# defined, the PulseAudio modules listed in `modules` are unloaded, then the session stops.
ui_app_session() {
  app="$QTR_BINARY_DIR/bin/Dovovo6"
  ctl="$QTR_BINARY_DIR/bin/dovovo6-ctl"
  work=$(mktemp -d)
  modules=()
  keep() {
    [ -n "${QTR_E2E_KEEP:-}" ] && cp "$work"/*.png "$work"/*.txt "$work"/*.log "$QTR_E2E_KEEP/" 2>/dev/null
    return 0
  }
  fail() {
    echo "FAIL: $*" >&2; tail -40 "$work/app.log" >&2 || true
    import -window root "$work/failed-root.png" 2>/dev/null || true
    # The stack first: a long map is what a shortened log leaves out.
    ui_app_main_thread >&2
    echo "--- interface map:" >&2; cat "$work/map.txt" >&2 2>/dev/null || true
    keep
    exit 1
  }
  ui_fail() { fail "$@"; }
  trap _ui_app_cleanup EXIT
  ui_session_start
  unset QTR_TESTING
  export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$work/images"
  presets="$XDG_DATA_HOME/Dovovo6/presets.json"
  defaults="$XDG_CONFIG_HOME/Dovovo6/defaults.json"
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus"); ui_track "$(sed -n 2p <<<"$bus")"
  export DOVOVO6_UI_MAP="$work/map.txt" UI_MAP="$work/map.txt"
}

# Where the recorder's main thread is now (a stack from gdb, when it is installed): a test
# that gives up on a click shows whether the application was busy or waiting.
ui_app_main_thread() {
  [ -n "${apppid:-}" ] && kill -0 "$apppid" 2>/dev/null && command -v gdb >/dev/null || return 0
  echo "--- the application's main thread:"
  timeout 30 gdb -p "$apppid" -batch -ex "thread 1" -ex "bt 40" 2>/dev/null | grep -E '^#' || true
}

_ui_app_cleanup() {
  if declare -F ui_app_on_exit >/dev/null; then ui_app_on_exit || true; fi
  local m
  for m in "${modules[@]}"; do pactl unload-module "$m" 2>/dev/null || true; done
  ui_session_stop
  rm -rf "$work"
}

# Writes the profile of data/NAME-fixture.py into the fresh home (its images into
# $work/images); what the fixture prints is printed.
ui_app_fixture() {
  python3 "$QTR_SOURCE_DIR/tools/tests-scripts/data/$1-fixture.py" "$QTR_SOURCE_DIR" "$XDG_DATA_HOME" \
    "$XDG_CONFIG_HOME" "$work/images"
}

# Starts the recorder (standard output into $work/stdout.txt, errors into $work/app.log),
# stopped with the session; its PID in $apppid.
ui_app_start() {
  "$app" >"$work/stdout.txt" 2>"$work/app.log" &
  apppid=$!
  ui_track "$apppid"
}

# Waits up to 30 s (the recorder's start-up) for the interface map to match.
ui_app_wait() { UI_MAP_SECONDS=30 ui_map_wait "$@"; }
