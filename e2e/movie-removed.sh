#!/usr/bin/env bash
# The movie file, or its whole folder, removed while it is being recorded, or the movie
# replaced by a link (to another movie, to /dev/null, to a folder, to another user's file):
# the recording stops by itself and its alert says that the movie was removed and that
# nothing was kept; it never points at a file that does not exist, the history gains no row
# (whose Open would open what the link leads to), and the link and what it leads to stay as
# they are. The recorder goes on: a next take records.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
shots="$QTR_BINARY_DIR/test-shots/movie-removed"
rm -rf "$shots"; mkdir -p "$shots"
app_preset --canvas 640x360 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
app_launch
# What the links lead to, and how each was before.
ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=30 -t 1 -c:v libx264 -pix_fmt yuv420p "$APP_WORK/other.mp4" \
  || app_fail "no movie to link to"
mkdir -p "$APP_WORK/a folder"
echo "kept" > "$APP_WORK/a folder/inside.txt"
head -c 4000 /dev/urandom > "$APP_WORK/theirs.mov"
if [ "$(id -u)" = 0 ]; then chown 65534:65534 "$APP_WORK/theirs.mov"; chmod 600 "$APP_WORK/theirs.mov"; fi
targets_before=$(md5sum "$APP_WORK/other.mp4" "$APP_WORK/a folder/inside.txt" "$APP_WORK/theirs.mov"; stat -c '%F %U' /dev/null "$APP_WORK/theirs.mov")

# One take whose movie goes away by WHAT (file or folder), or is replaced by a link to TARGET.
removed_take() {
  local what=$1 target=${2:-} movie win alert n
  n=$(grep -c "Recording aborted: " "$APP_LOG" 2>/dev/null)
  mkdir -p "$APP_MOVIES"
  "$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "$what: start"
  app_wait_status recording 30
  for _ in $(seq 1 100); do movie=$(app_movies | head -1); [ -n "$movie" ] && [ -s "$movie" ] && break; sleep 0.1; done
  [ -n "$movie" ] || app_fail "$what: no movie is being written"
  case $what in
    file) rm -f "$movie" ;;
    folder) rm -rf "$APP_MOVIES" ;;
    link*) rm -f "$movie"; ln -s "$target" "$movie" ;;
  esac
  for _ in $(seq 1 200); do [ "$(app_status)" = "status=notRecording" ] && break; sleep 0.1; done
  [ "$(app_status)" = "status=notRecording" ] || app_fail "$what: still $(app_status) with the movie gone"
  for _ in $(seq 1 50); do [ "$(grep -c "Recording aborted: " "$APP_LOG" 2>/dev/null)" -gt "${n:-0}" ] && break; sleep 0.1; done
  alert=$(grep "Recording aborted: " "$APP_LOG" 2>/dev/null | tail -1)
  [ -n "$APP_HAS_LOG" ] || { echo "note: the recorder's log cannot be seen here; the alert's text not checked"; return; }
  echo "$what: $alert"
  [ "$(grep -c "Recording aborted: " "$APP_LOG")" -gt "${n:-0}" ] || app_fail "$what: no alert"
  grep -qF "kept in" <<<"$alert" && app_fail "$what: the alert says a removed movie was kept: $alert"
  grep -qi "removed" <<<"$alert" && grep -qi "nothing.*kept" <<<"$alert" ||
    app_fail "$what: the alert does not say the movie was removed and nothing kept: $alert"
  win=$(xdotool search --name "^Recording aborted\$" 2>/dev/null | head -1)
  [ -n "$win" ] || app_fail "$what: no alert window"
  import -window "$win" "$shots/$what.png" 2>/dev/null || app_fail "$what: no screenshot of the alert"
  xdotool windowactivate --sync "$win" key --clearmodifiers Return 2>/dev/null || true
  for _ in $(seq 1 50); do xdotool search --onlyvisible --name "^Recording aborted\$" >/dev/null 2>&1 || break; sleep 0.1; done
  # The note of the take goes once the recorder has dealt with its end (the history's entry,
  # if any, is made in the same turn): after it, and after a bus answer, the history is
  # what the take left.
  for _ in $(seq 1 100); do ls "$APP_DATA"/recording-in-progress*.json >/dev/null 2>&1 || break; sleep 0.1; done
  ls "$APP_DATA"/recording-in-progress*.json >/dev/null 2>&1 && app_fail "$what: the take's note stays"
  app_status >/dev/null || app_fail "$what: the recorder does not answer"
  grep -q "$(basename "$movie")" "$APP_DATA/recordings.json" 2>/dev/null &&
    app_fail "$what: the history lists the movie that was not kept: $(cat "$APP_DATA/recordings.json")"
  case $what in
    link*)
      [ -L "$movie" ] && [ "$(readlink "$movie")" = "$target" ] || app_fail "$what: the link in the movie's place changed"
      [ "$(md5sum "$APP_WORK/other.mp4" "$APP_WORK/a folder/inside.txt" "$APP_WORK/theirs.mov"; stat -c '%F %U' /dev/null "$APP_WORK/theirs.mov")" = "$targets_before" ] ||
        app_fail "$what: what the link leads to changed"
      rm -f "$movie" ;;
  esac
}
removed_take file
removed_take folder
removed_take link-movie "$APP_WORK/other.mp4"
removed_take link-null /dev/null
removed_take link-folder "$APP_WORK/a folder"
removed_take link-theirs "$APP_WORK/theirs.mov"

# The recorder goes on: a next take records into the folder made again.
mkdir -p "$APP_MOVIES"
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "the next start"
app_wait_status recording 30
sleep 1
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30
movie=$(app_movies | head -1)
[ -n "$movie" ] && ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie" >/dev/null 2>&1 ||
  app_fail "the next take left no playable movie: $(ls -la "$APP_MOVIES")"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "movie-removed: ok"
