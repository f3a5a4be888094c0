# Sourced by the whole-application fault tests: the recorder as the run command starts it,
# on a test environment of its own (scripts/test-env: Xvfb 1920x1080, PulseAudio with the
# paced null sink test_mic_sink, a session bus) with a window manager (openbox, or the one
# QTR_TEST_WM names: APP_WM), a fresh home, settings that
# ask for no sleep inhibitor and no countdown, and one preset written by tools/preset-file.
# Nothing is shared with other tests: no RUN_SERIAL needed.
#
#   . "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
#   app_env_start                           # sets APP_WORK, APP_MOVIES, APP_DATA; traps EXIT
#   app_preset --canvas 640x360 --fps 30 --layer display:main --layer mic:test_mic
#   app_tone 440                            # a paced tone into test_mic_sink (test_mic hears it)
#   app_launch                              # waits for the bus service
#   "$APP_CTL" start --preset "$APP_PRESET_ID"; app_wait_status recording 30
#
# app_defaults KEY=JSON ... adds settings before the launch. Every process started here is
# stopped by its own PID, while that still names it (own-processes.sh).

. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"

APP_BIN="$QTR_BINARY_DIR/bin/Dovovo6"
APP_CTL="$QTR_BINARY_DIR/bin/dovovo6-ctl"
APP_PIDS=()
APP_PID=""
APP_WORK=""
APP_EXTRA_DEFAULTS=()

app_fail() {
  echo "FAIL: $*" >&2
  [ -n "$APP_WORK" ] && [ -f "$APP_WORK/app.log" ] && tail -40 "$APP_WORK/app.log" >&2
  exit 1
}

app_env_cleanup() {
  local i listener=""
  for ((i = ${#APP_PIDS[@]} - 1; i >= 0; i--)); do signal_own TERM "${APP_PIDS[i]}"; done
  # The journal listener, when its wrapper was stopped before it could stop it.
  [ -n "$APP_WORK" ] && [ -s "$APP_WORK/journal-listener.pid" ] && listener=$(cat "$APP_WORK/journal-listener.pid")
  signal_own TERM "$listener"
  sleep 0.2
  for ((i = ${#APP_PIDS[@]} - 1; i >= 0; i--)); do signal_own KILL "${APP_PIDS[i]}"; done
  signal_own KILL "$listener"
  [ -n "$APP_WORK" ] && "$QTR_SOURCE_DIR/scripts/test-env" stop "$APP_WORK/env" >/dev/null 2>&1
  if [ -n "${APP_KEEP_ON_FAIL:-}" ]; then echo "kept $APP_WORK" >&2; else [ -n "$APP_WORK" ] && rm -rf "$APP_WORK"; fi
  return 0
}

# app_env_start --wayland: a Wayland session of its own instead (scripts/test-env start
# DIR --wayland: a headless compositor with a 1280x720 monitor and XWayland, PipeWire, the
# screen-cast portal whose chooser answers by itself), with no X window manager to start.
# app_env_start --wayland gnome-shell: that session on the desktop's own shell, whose
# chooser is its dialog (e2e/lib/gnome-chooser.py answers it); skipped where the shell is
# not installed.
app_env_start() {
  local mode=${1:-} shell=()
  [ "$mode" = --wayland ] && [ -n "${2:-}" ] && shell=(--shell "$2")
  APP_WORK=$(mktemp -d)
  trap app_env_cleanup EXIT
  # The window manager: QTR_TEST_WM (one of scripts/test-env-wm's names; openbox unless
  # set). A test run for a manager this machine lacks is skipped.
  local wm=()
  if [ "$mode" != --wayland ]; then
    APP_WM=${QTR_TEST_WM:-openbox}
    . "$QTR_SOURCE_DIR/scripts/test-env-wm"
    test_wm_program "$APP_WM" >/dev/null || app_fail "QTR_TEST_WM=$APP_WM: not a window manager of the tests ($TEST_WM_NAMES)"
    test_wm_installed "$APP_WM" || { echo "SKIP: window manager $APP_WM ($(test_wm_program "$APP_WM")) is not installed"; exit 77; }
    wm=(--wm "$APP_WM")
  fi
  local rc=0
  QTR_TEST_MIC=1 "$QTR_SOURCE_DIR/scripts/test-env" start "$APP_WORK/env" $mode "${shell[@]}" "${wm[@]}" >/dev/null || rc=$?
  # 3: the shell asked for is not installed here.
  [ "$rc" -eq 3 ] && { echo "SKIP: the shell ${2:-} (or its portal backend) is not installed"; exit 77; }
  [ "$rc" -eq 0 ] || app_fail "no test environment"
  # shellcheck disable=SC1091
  . "$APP_WORK/env/env"
  unset QTR_TESTING
  export HOME="$APP_WORK/home" XDG_DATA_HOME="$APP_WORK/home/data" XDG_CONFIG_HOME="$APP_WORK/home/config"
  export XDG_CACHE_HOME="$APP_WORK/home/cache"
  mkdir -p "$XDG_DATA_HOME/Dovovo6" "$XDG_CONFIG_HOME/Dovovo6" "$XDG_CACHE_HOME"
  APP_DATA="$XDG_DATA_HOME/Dovovo6"
  APP_MOVIES="$APP_WORK/movies"
  return 0
}

# The sound tests' preset: the display without its sound and the test microphone (test_mic,
# at full volume, recorded), 640x360 h264 in mp4.
app_display_and_mic_preset() {
  app_preset --canvas 640x360 --fps 30 --codec "${1:-h264}" --container mp4 --layer display:main --layer-param audioEnabled=false \
      --layer "mic:test_mic@1.0,2"
}

# The keypress tests' preset: the display without its sound and a keypress layer over the
# top half that writes a caption file beside the movie, 640x360 in mov.
app_keypress_caption_preset() {
  app_preset --canvas 640x360 --fps 30 --container mov --layer display:main --layer-param audioEnabled=false \
      --layer keypress@0,0,640,180 --layer-param keypressEmitCaptionFile=true
}

# app_ui_env_start [SHOTS]: app_env_start for a test that finds the interface through its
# map (ui-map.sh, whose failures are app_fail's); with SHOTS, it photographs it into $shots,
# the emptied folder $QTR_BINARY_DIR/test-shots/SHOTS (SHOTS@NAME under QTR_TEST_WM=NAME: a
# test's runs under several window managers run at once).
app_ui_env_start() {
  if [ -n "${1:-}" ]; then
    shots="$QTR_BINARY_DIR/test-shots/$1${QTR_TEST_WM:+@$QTR_TEST_WM}"
    rm -rf "$shots"; mkdir -p "$shots"
  fi
  app_env_start
  export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
  ui_fail() { app_fail "$@"; }
  # shellcheck source=tools/tests-scripts/lib/ui-map.sh
  . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
}

app_defaults() { APP_EXTRA_DEFAULTS+=("$@"); }

# Writes presets.json (the preset of the flags, selected) and defaults.json; sets APP_PRESET_ID.
app_preset() {
  local out
  out=$("$QTR_BINARY_DIR/tools/preset-file" "$@" --out "$APP_DATA/presets.json") || app_fail "preset-file $*"
  APP_PRESET_ID=$(sed -n 's/^id=//p' <<<"$out")
  /usr/bin/python3 - "$XDG_CONFIG_HOME/Dovovo6/defaults.json" "$APP_MOVIES" "${APP_EXTRA_DEFAULTS[@]}" <<'PY'
import json, sys
path, movies, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
d = {"lastSavedVersion": 3, "haveSetupDefaults": True, "dontTryToSleepSystemOnRecord": True,
     "openInFinderAfterRecording": False, "showCountdownTimer": False, "countdownTimerDuration": 0.0,
     "movieOutputFolderPath": movies, "showPermissionsDialogIfSomeAreMissing": False,
     "createRecordingAuditLogs": True,
     # The shell's and the recording's log lines (the tests read them through the journal).
     "loggingEnabled": True}
for name in ("app", "video"):
    d[name] = json.dumps({"loggerName": name, "enabled": True, "level": 2})
for item in extra:
    key, value = item.split("=", 1)
    d[key] = json.loads(value)
json.dump(d, open(path, "w"), indent=1)
PY
}

# Makes the preset of app_preset a simple one, shown in simple mode.
app_simple_preset() {
  /usr/bin/python3 - "$APP_DATA/presets.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["viewMode"] = "simple"
d["presets"][0]["mode"] = "simple"
d["lastSimpleModePresetID"] = d["presets"][0]["id"]
json.dump(d, open(sys.argv[1], "w"), indent=1)
PY
}

# A paced tone into test_mic_sink, which the microphone test_mic hears: FREQ [SECONDS].
app_tone() {
  sox -n -t raw -r 48000 -e float -b 32 -c 1 - synth "${2:-600}" sine "$1" vol 0.5 2>/dev/null \
    | pacat --device=test_mic_sink --format=float32le --rate=48000 --channels=1 --latency-msec=100 &
  APP_PIDS+=($!)
}

app_status() { "$APP_CTL" status 2>/dev/null; }
app_wait_status() {  # STATE SECONDS
  local _
  for _ in $(seq 1 $(($2 * 10))); do [ "$(app_status)" = "status=$1" ] && return 0; sleep 0.1; done
  app_fail "status $(app_status), expected $1"
}

# The recorder writes its log to the journal when the journal's socket exists. Where a mount
# namespace can be made, it runs with a private /run whose journal socket is a listener
# writing APP_LOG (one "PRIORITY CATEGORY MESSAGE" line per entry); APP_LOG stays empty
# (and app_log_has answers 2) where it cannot.
APP_LOG=""
app_launch() {
  APP_LOG="$APP_WORK/journal.txt"
  if unshare -m true 2>/dev/null; then
    APP_HAS_LOG=1
    # The listener's PID goes to a file: a test that ends with the recorder still running
    # stops this wrapper before it can stop the listener, and the clean-up stops it by that
    # PID. The wrapper takes the file away once it has stopped the listener itself.
    unshare -m bash -c 'mount -t tmpfs tmpfs /run || exit 97
      /usr/bin/python3 "$0" /run/systemd/journal/socket "$1" & l=$!
      echo $l > "$3"
      for _ in $(seq 1 100); do [ -S /run/systemd/journal/socket ] && break; sleep 0.02; done
      "$2"; rc=$?; kill $l; wait $l; rm -f "$3"; exit $rc' \
      "$QTR_SOURCE_DIR/e2e/lib/journal-listener.py" "$APP_LOG" "$APP_BIN" "$APP_WORK/journal-listener.pid" \
      >>"$APP_WORK/app.log" 2>&1 &
  else
    APP_HAS_LOG=""
    "$APP_BIN" >>"$APP_WORK/app.log" 2>&1 &
  fi
  APP_WAIT=$!
  APP_PIDS+=("$APP_WAIT")
  local _
  for _ in $(seq 1 300); do app_status >/dev/null && break; kill -0 "$APP_WAIT" 2>/dev/null || break; sleep 0.1; done
  app_status >/dev/null || app_fail "the recorder did not offer its bus service"
  # The recorder's own process (the one holding the bus name).
  APP_PID=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID io.dovovo.Dovovo6 | grep -o '[0-9]\+' | tail -1)
  [ -n "$APP_PID" ] || app_fail "no process holds the recorder's bus name"
  APP_PIDS+=("$APP_PID")
}

# SIGTERM to the recorder; answers its exit status.
app_quit() {
  kill -TERM "$APP_PID"
  wait "$APP_WAIT"
}

# Waits up to SECONDS (10) for a log line matching the extended regular expression; 2 when
# the recorder's log cannot be seen here.
app_log_has() {
  [ -n "${APP_HAS_LOG:-}" ] || return 2
  local _
  for _ in $(seq 1 $((${2:-10} * 10))); do grep -qE "$1" "$APP_LOG" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# Fails unless a log line matches within SECONDS (10); only notes it where the log cannot
# be seen.  app_expect_log REGEX WHAT [SECONDS]
app_expect_log() {
  app_log_has "$1" "${3:-10}"
  case $? in
    0) return 0 ;;
    2) echo "note: the recorder's log cannot be seen here; $2 not checked" ;;
    *) app_fail "$2: no log line matching \"$1\": $(tail -5 "$APP_LOG")" ;;
  esac
}

# How the window manager shows the window ID: "Iconic" (minimised, mapped or not: mutter
# keeps it mapped), "Normal" (mapped, whatever a manager wrote in WM_STATE, or none runs) or
# "Withdrawn" (unmapped and not minimised).
app_window_shown_as() {
  if xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; then echo Iconic
  elif xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo Normal
  else echo Withdrawn; fi
}
# How a take with "Hide app when recording" sends our windows away on the test's manager:
# minimised ("Iconic"), or withdrawn where the manager never minimises (i3) or none runs.
app_hidden_as() { case ${APP_WM:-openbox} in i3 | none) echo Withdrawn ;; *) echo Iconic ;; esac; }

# The movies in the recording folder (not the audit logs), one a line.
app_movies() { find "${1:-$APP_MOVIES}" -maxdepth 1 -type f \( -name '*.mp4' -o -name '*.mov' -o -name '*.m4a' \) 2>/dev/null | sort; }

# A take of SECONDS of the preset PRESET (ID) into the emptied recording folder: started,
# recording, stopped, its movie found; sets MOVIE.  app_take PRESET SECONDS
app_take() {
  rm -rf "$APP_MOVIES"; mkdir -p "$APP_MOVIES"
  "$APP_CTL" start --preset "$1" || app_fail "start"
  app_wait_status recording 30
  sleep "$2"
  "$APP_CTL" stop || app_fail "stop"
  app_wait_status notRecording 30
  MOVIE=""
  local _
  for _ in $(seq 1 100); do MOVIE=$(app_movies); [ -n "$MOVIE" ] && break; sleep 0.1; done
  [ -n "$MOVIE" ] || app_fail "no movie"
}

# Pictures that never compress away: the whole display changes 60 times a second, until the
# test ends or closes fd 7; APP_PATTERN_PID is the program drawing them.
app_moving_pattern() {
  mkfifo "$APP_WORK/pattern-in"
  "$QTR_BINARY_DIR/bench/moving-pattern" --rate 60 < "$APP_WORK/pattern-in" > "$APP_WORK/pattern-win" &
  APP_PATTERN_PID=$!
  APP_PIDS+=("$APP_PATTERN_PID")
  exec 7> "$APP_WORK/pattern-in"
}

# The recorder's address space as started, before any recording, in KiB: IDLE_KIB. The
# recorder is launched for it and ended again.
app_idle_size() {
  app_launch
  IDLE_KIB=$(awk '/^VmSize:/ { print $2 }' "/proc/$APP_PID/status")
  app_quit >/dev/null 2>&1 || app_fail "the recorder did not end on SIGTERM without a limit"
  [ -n "$IDLE_KIB" ] || app_fail "no idle size"
  echo "idle address space: $IDLE_KIB KiB"
}

# The first shown window titled TITLE (an extended regular expression, anchored), waited for
# up to 5 s; prints its id, or nothing when none shows.
app_window_titled() {
  local _ win=""
  for _ in $(seq 1 50); do
    win=$(xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  echo "$win"
}

# Photographs window WIN into FILE once it is drawn (a window just mapped, or one that
# another covers, is one colour); fails when it cannot.
app_shoot() {
  local _
  for _ in $(seq 1 50); do
    import -window "$1" "$2" 2>/dev/null || app_fail "no screenshot of window $1"
    [ "$(convert "$2" -format %k info: 2>/dev/null)" -gt 1 ] && return 0
    sleep 0.1
  done
  app_fail "window $1 is not drawn in $2"
}

# Ends the moving pattern (app_moving_pattern), which covers every window, and waits for it.
app_end_moving_pattern() {
  local _
  exec 7>&-
  signal_own TERM "$APP_PATTERN_PID"
  for _ in $(seq 1 50); do kill -0 "$APP_PATTERN_PID" 2>/dev/null || break; sleep 0.1; done
  rm -f "$APP_WORK/pattern-in"
}

# Seconds of decodable video and of decodable audio of a movie: "VIDEO AUDIO".
app_decoded_seconds() {
  local v a
  # The last video frame's start plus one frame.
  v=$(ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$1" 2>/dev/null \
      | awk 'NF { n++; if (n > 1) d = $1 - p; p = $1 } END { print p + d }')
  # The last audio frame's start plus its length (AAC: 1024 samples).
  a=$(ffprobe -v error -select_streams a:0 -show_entries frame=pts_time,nb_samples -of csv=p=0 "$1" 2>/dev/null \
      | awk -F, -v r="$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$1")" \
          '$1 != "" { e = $1 + (($2 > 0 ? $2 : 1024) / (r > 0 ? r : 48000)) } END { print e + 0 }')
  echo "${v:-0} ${a:-0}"
}

# Waits for the keypress caption file beside the movie and prints its path; fails without one.
app_caption_file() {
  local srt="" _
  for _ in $(seq 1 100); do
    srt=$(find "$APP_MOVIES" -maxdepth 1 -name '*_captions.srt' | head -1)
    [ -n "$srt" ] && break
    sleep 0.1
  done
  [ -n "$srt" ] || app_fail "no caption file beside the movie: $(ls "$APP_MOVIES" 2>&1 | tr '\n' ' ')"
  echo "$srt"
}

# Another client to type into, a plain window at the bottom right; sets APP_OTHER to its id.
# app_other_client COLOR TITLE GEOMETRY: another such window.
app_other_client() {
  mkfifo "$APP_WORK/hold"
  "$QTR_BINARY_DIR/tools/x11-test-window" --color "${1:-336699}" --title "${2:-Other Client}" --geometry "${3:-300x200+1550+820}" \
    <"$APP_WORK/hold" >"$APP_WORK/other.txt" 2>&1 &
  APP_PIDS+=($!)
  exec 9>"$APP_WORK/hold"
  APP_OTHER=""
  local _
  for _ in $(seq 1 50); do APP_OTHER=$(head -1 "$APP_WORK/other.txt" 2>/dev/null); [ -n "$APP_OTHER" ] && break; sleep 0.1; done
  [ -n "$APP_OTHER" ] || app_fail "no other client"
}

# A start that ends with a window of its own (a start-up problem: the recorder cannot be
# reached, its name is taken): waits up to SECONDS (30) while PID runs for the window, found in
# the interface map MAP by a text matching PATTERN (grep's); fails with WHAT otherwise.
#   app_wait_start_window MAP PID PATTERN WHAT [SECONDS]
app_wait_start_window() {
  local _
  for _ in $(seq 1 $((${5:-30} * 10))); do
    grep -q "$3" "$1" 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  app_fail "$4: no window matching \"$3\": $(grep -v '^item' "$1" 2>/dev/null | tail -10)"
}

# Photographs that window into SHOT, answers it (Return) and waits for PID to end; sets
# APP_START_RC to its exit status. On the display DISPLAY names.
#   app_answer_start_window MAP PID SHOT WHAT
app_answer_start_window() {
  local win _
  win=$(awk -F'\t' '$1 == "window" { sub("id=", "", $2); print $2; exit }' "$1")
  for _ in $(seq 1 50); do import -window "$win" "$3" 2>/dev/null && break; sleep 0.2; done
  [ -s "$3" ] || app_fail "$4: the window could not be photographed"
  xdotool windowactivate --sync "$win" key --clearmodifiers Return 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$2" 2>/dev/null && app_fail "$4: still running after its window was answered"
  wait "$2"; APP_START_RC=$?
}
