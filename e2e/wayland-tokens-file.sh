#!/usr/bin/env bash
# The screen-cast tokens file on a Wayland session replaced by what cannot be tokens: a pipe
# nobody writes, a link to an endless device, a file of 100 MB. Each time the recorder (its
# address space capped, so that a read without bound ends it instead of the machine) sets
# it aside with a line in its log, asks the chooser as with no token, records a movie with
# a picture (not black), keeps the new token in a file of the user's own, and ends on SIGTERM.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
export QT_QPA_PLATFORM=wayland
app_defaults hideWhenRecording=false
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
tokens="$XDG_CONFIG_HOME/Dovovo6/screen-cast-tokens.json"
unlimited=$APP_BIN

# Records a second; prints the new movie's path.
record() {
  local before movie
  before=$(app_movies)
  "$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "$1: start"
  app_wait_status recording 30
  sleep 1
  "$APP_CTL" stop >/dev/null || app_fail "$1: stop"
  app_wait_status notRecording 60
  movie=$(comm -13 <(echo "$before") <(app_movies))
  [ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "$1: no new movie: $(ls -la "$APP_MOVIES")"
  echo "$movie"
}
# The movie's last frame shows the monitor (the recorder's own window), not black.
has_picture() {
  rm -f "$WL_WORK/frame.png"
  # Every frame decoded in turn over the one picture: the last one stays.
  ffmpeg -v error -y -i "$2" -update 1 "$WL_WORK/frame.png" && [ -s "$WL_WORK/frame.png" ] || app_fail "$1: no frame"
  [ "$(convert "$WL_WORK/frame.png" -format '%[fx:maxima.intensity > 0.2]' info:)" = 1 ] || app_fail "$1: the movie is black"
}
# SIGTERM ends the recorder within 30 s, with 0.
quit_within() {
  kill -TERM "$APP_PID"
  local _
  for _ in $(seq 1 300); do kill -0 "$APP_WAIT" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_WAIT" 2>/dev/null && app_fail "$1: SIGTERM did not end the recorder"
  wait "$APP_WAIT" || app_fail "$1: SIGTERM ended with $?"
}

# The idle size, and a token kept as usual.
app_launch
record "with no file" >/dev/null
[ "$(wl_app_choices)" = 1 ] || app_fail "the chooser was asked $(wl_app_choices) times for the first take"
[ -s "$tokens" ] || app_fail "no token kept"
idle_kib=$(awk '/^VmSize:/ { print $2 }' "/proc/$APP_PID/status")
quit_within "with no file"
# Room for the recorder and a take, far less than an endless read would take.
cap=$(((idle_kib + 2 * 1024 * 1024) * 1024))
printf '#!/bin/sh\nexec prlimit --as=%s -- %s "$@"\n' "$cap" "$unlimited" >"$APP_WORK/limited"
chmod +x "$APP_WORK/limited"
APP_BIN="$APP_WORK/limited"

asked=1
for kind in fifo device large; do
  rm -f "$tokens"
  case $kind in
    fifo) mkfifo "$tokens" ;;
    device) ln -s /dev/zero "$tokens" ;;
    large) printf '{"display:1": {"token": "x"}}' >"$tokens"; truncate -s 100M "$tokens" ;;
  esac
  : >"$APP_LOG" 2>/dev/null
  app_launch
  movie=$(record "$kind")
  has_picture "$kind" "$movie"
  asked=$((asked + 1))
  [ "$(wl_app_choices)" = "$asked" ] || app_fail "$kind: the chooser was asked $(wl_app_choices) times, not $asked"
  app_expect_log "The file $tokens could not be read because it (is not a regular file|is larger than the 1 MiB a data file may hold); it was kept as $tokens.unreadable-" "$kind: the line in the log"
  [ -f "$tokens" ] && [ ! -L "$tokens" ] || app_fail "$kind: the new token is not in a file of its own: $(ls -la "$(dirname "$tokens")")"
  [ "$(stat -c %a "$tokens")" = 600 ] || app_fail "$kind: the tokens file is readable by others: $(stat -c %a "$tokens")"
  quit_within "$kind"
  aside=$(find "$(dirname "$tokens")" -maxdepth 1 -name 'screen-cast-tokens.json.unreadable-*' | wc -l)
  echo "$kind: set aside, asked again, recorded; $aside set aside so far"
  [ "$aside" -ge 1 ] || app_fail "$kind: nothing set aside"
  find "$(dirname "$tokens")" -maxdepth 1 -name 'screen-cast-tokens.json.unreadable-*' -delete
done
echo "wayland-tokens-file: ok"
