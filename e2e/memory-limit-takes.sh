#!/usr/bin/env bash
# Takes of 1080p at 60 frames a second with a camera (the stand-in of QTR_FAKE_CAMERA) while
# the recorder's address space is limited (prlimit --pid, the soft limit) to a little more
# than it has: from below what a start checks for to what a take needs. Each take is told
# truly: refused at the start or at the writer's start (not enough memory), aborted in its
# first second (the shortage, and "kept" only of a movie that holds a frame: one that holds
# none is said not to be kept, is removed and is not listed), or it records. One take then
# meets the limit after a minute: it is kept whole, plays and is listed. The recorder stays.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
shots="$QTR_BINARY_DIR/test-shots/memory-limit-takes"
rm -rf "$shots"; mkdir -p "$shots"
export QTR_FAKE_CAMERA="Desk Camera"
app_preset --canvas 1920x1080 --fps 60 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false \
    --layer "camera:fake-camera:Desk Camera@0,0,640,360" --layer "mic:test_mic@1.0,2"
app_tone 440 900
app_launch
movies_listed() { python3 - "$APP_DATA/recordings.json" <<'PY'
import json, sys
try:
    print(len(json.load(open(sys.argv[1]))["recordings"]))
except FileNotFoundError:
    print(0)
PY
}
# Decoded pictures of a movie (0 when none decodes).
frames_of() {
  local n
  n=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1" 2>/dev/null)
  [[ $n =~ ^[0-9]+$ ]] && echo "$n" || echo 0
}
# The limit at SIZE plus MARGIN MB (its soft limit: it can be raised again).
limit_to() { prlimit --pid "$APP_PID" --as=$((($1 + $2 * 1024) * 1024)): || app_fail "the limit cannot be set"; }
unlimit() { prlimit --pid "$APP_PID" --as=unlimited: || app_fail "the limit cannot be lifted"; }
answer_alerts() {
  local w
  for w in $(xdotool search --onlyvisible --name "^(Recording aborted|Could not record)\$" 2>/dev/null); do
    xdotool windowactivate --sync "$w" key --clearmodifiers Return 2>/dev/null || true
  done
}

refused=0 aborted=0 recorded=0 take=0
for margin in $(seq 130 20 330); do
  take=$((take + 1))
  rm -rf "$APP_MOVIES"; mkdir -p "$APP_MOVIES"
  listed=$(movies_listed)
  n=$(grep -cE "showAlert > (Recording aborted|Could not record): " "$APP_LOG" 2>/dev/null)
  limit_to "$(awk '/^VmSize:/ { print $2 }' "/proc/$APP_PID/status")" "$margin"
  timeout 20 "$APP_CTL" start --preset "$APP_PRESET_ID" >"$APP_WORK/start.txt" 2>&1; started=$?
  kill -0 "$APP_PID" 2>/dev/null || app_fail "take $take ($margin MB): the recorder ended: $(tail -5 "$APP_WORK/app.log")"
  if [ "$started" != 0 ]; then
    grep -q "not enough memory to record" "$APP_WORK/start.txt" ||
      app_fail "take $take ($margin MB): a refused take does not name memory: $(cat "$APP_WORK/start.txt")"
    outcome=refused; refused=$((refused + 1))
  else
    # In its first seconds the take is aborted, or it records.
    for _ in $(seq 1 30); do [ "$(app_status)" = status=notRecording ] && break; sleep 0.1; done
    if [ "$(app_status)" = status=notRecording ]; then
      outcome=aborted; aborted=$((aborted + 1))
    else
      outcome=recorded; recorded=$((recorded + 1))
      timeout 20 "$APP_CTL" stop >/dev/null || app_fail "take $take ($margin MB): no stop"
      app_wait_status notRecording 30
    fi
  fi
  unlimit
  # Once the recorder has dealt with the take's end (its note goes, then a bus answer), the
  # history and the folder are what the take left.
  for _ in $(seq 1 100); do ls "$APP_DATA"/recording-in-progress*.json >/dev/null 2>&1 || break; sleep 0.1; done
  app_status >/dev/null || app_fail "take $take ($margin MB): the recorder does not answer"
  movie=$(app_movies | head -1)
  alert=""
  if [ "$outcome" = aborted ]; then
    for _ in $(seq 1 100); do [ "$(grep -cE "showAlert > Recording aborted: " "$APP_LOG" 2>/dev/null)" -gt "${n:-0}" ] && break; sleep 0.1; done
    alert=$(grep -E "showAlert > Recording aborted: " "$APP_LOG" | tail -1 | sed 's/.*showAlert > //')
    [ -n "$APP_HAS_LOG" ] && [ -z "$alert" ] && app_fail "take $take ($margin MB): aborted without an alert"
    win=$(app_window_titled "Recording aborted")
    [ -n "$win" ] || app_fail "take $take ($margin MB): no alert window"
    app_shoot "$win" "$shots/aborted-$take.png"
  fi
  kept=none
  [ -n "$movie" ] && kept="$(basename "$movie") of $(stat -c %s "$movie") bytes, $(frames_of "$movie") frames"
  echo "take $take ($margin MB above its size): $outcome; movie $kept; listed $(($(movies_listed) - listed)); ${alert:0:220}"
  case $outcome in
    refused)
      [ -z "$movie" ] || app_fail "take $take: a refused take left $movie"
      [ "$(movies_listed)" = "$listed" ] || app_fail "take $take: a refused take is listed" ;;
    aborted)
      if [ -n "$APP_HAS_LOG" ]; then
        grep -q "ran out of memory" <<<"$alert" || app_fail "take $take: the abort does not say memory ran out: $alert"
      fi
      if [ -n "$movie" ]; then
        [ "$(frames_of "$movie")" -gt 0 ] ||
          app_fail "take $take: $movie is kept but holds no frame ($(stat -c %s "$movie") bytes): $alert"
        [ "$(movies_listed)" -gt "$listed" ] || app_fail "take $take: the kept movie is not listed"
        [ -z "$APP_HAS_LOG" ] || grep -q "kept in: $movie" <<<"$alert" || app_fail "take $take: the alert does not say where it was kept: $alert"
      else
        [ "$(movies_listed)" = "$listed" ] || app_fail "take $take: a take that kept nothing is listed: $(cat "$APP_DATA/recordings.json")"
        [ -z "$APP_HAS_LOG" ] || grep -q "Nothing of the recording was kept" <<<"$alert" ||
          app_fail "take $take: nothing was kept, and the alert does not say so: $alert"
        grep -q "kept in" <<<"$alert" && app_fail "take $take: the alert says a movie that is not there was kept: $alert"
      fi ;;
    recorded)
      [ -n "$movie" ] && [ "$(frames_of "$movie")" -gt 0 ] || app_fail "take $take: no movie that plays"
      [ "$(movies_listed)" -gt "$listed" ] || app_fail "take $take: the movie is not listed" ;;
  esac
  answer_alerts
  # More room than two takes that recorded had records too.
  [ "$recorded" -ge 2 ] && break
done
echo "refused $refused, aborted $aborted, recorded $recorded"
[ "$refused" -gt 0 ] && [ "$aborted" -gt 0 ] && [ "$recorded" -gt 0 ] ||
  app_fail "the limits did not give a refused, an aborted and a recorded take: the margins no longer cover what a take needs"

# After a minute: the take records with room, then the limit falls below what it has. It
# goes on or ends for want of memory, and either way its minute is kept, plays and is listed.
rm -rf "$APP_MOVIES"; mkdir -p "$APP_MOVIES"
listed=$(movies_listed)
n=$(grep -cE "showAlert > Recording aborted: " "$APP_LOG" 2>/dev/null)
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "the long take did not start"
app_wait_status recording 30
sleep 60
limit_to "$(awk '/^VmSize:/ { print $2 }' "/proc/$APP_PID/status")" -50
timeout 30 "$APP_CTL" stop >/dev/null
for _ in $(seq 1 300); do [ "$(app_status)" = status=notRecording ] && break; sleep 0.1; done
unlimit
kill -0 "$APP_PID" 2>/dev/null || app_fail "the recorder ended at the limit: $(tail -5 "$APP_WORK/app.log")"
[ "$(app_status)" = status=notRecording ] || app_fail "the long take still $(app_status)"
for _ in $(seq 1 100); do ls "$APP_DATA"/recording-in-progress*.json >/dev/null 2>&1 || break; sleep 0.1; done
app_status >/dev/null || app_fail "the recorder does not answer after the long take"
movie=$(app_movies | head -1)
[ -n "$movie" ] || app_fail "the long take kept no movie"
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "after a minute: $video s of video, $audio s of audio kept in $(basename "$movie")"
awk -v v="$video" 'BEGIN { exit !(v >= 59) }' || app_fail "the long take kept only $video s"
[ "$(movies_listed)" -gt "$listed" ] || app_fail "the long take is not listed"
# Ended for want of memory, it says so and where the minute was kept.
if [ "$(grep -cE "showAlert > Recording aborted: " "$APP_LOG" 2>/dev/null)" -gt "${n:-0}" ]; then
  alert=$(grep -E "showAlert > Recording aborted: " "$APP_LOG" | tail -1 | sed 's/.*showAlert > //')
  echo "after a minute: $alert"
  grep -q "ran out of memory.*kept in: $movie" <<<"$alert" || app_fail "the long take's abort: $alert"
fi
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "memory-limit-takes: ok"
