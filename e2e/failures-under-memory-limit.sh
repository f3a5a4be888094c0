#!/usr/bin/env bash
# A take that fails for a reason of its file while the recorder runs under a limit of its
# address space (prlimit --as) that leaves it far less than 512 MB free once it records, but
# room enough: the alert tells the file's own reason, never that memory ran out. The
# recording folder's file system fills up (a tmpfs of 256 KB), the movie meets a file-size limit
# (prlimit --fsize), both at once, and the movie is removed: each is said in its own words,
# what was kept plays and is in the history, and a removed movie kept nothing.
# Skipped (77) where a tmpfs cannot be mounted.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
shots="$QTR_BINARY_DIR/test-shots/failures-under-memory-limit"
rm -rf "$shots"; mkdir -p "$shots"
mkdir -p "$APP_MOVIES"
if ! mount -t tmpfs -o size=256k tmpfs "$APP_MOVIES" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here"
  exit 77
fi
umount "$APP_MOVIES"
unmount() { umount "$APP_MOVIES" 2>/dev/null; app_env_cleanup; }
trap unmount EXIT
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mov --layer display:main --layer-param audioEnabled=false \
    --layer "mic:test_mic@1.0,2"
app_tone 440
unlimited=$APP_BIN

# The idle size, and the limit of the launch: 450 MB above it, room for a take (its threads'
# stacks and arenas, the encoder's pictures: a few hundred MB). Once the take records, the
# limit is lowered to 300 MB above the size it then has: less than 512 MB is free from then
# on, and still room.
app_idle_size
limit_kib=$((IDLE_KIB + 450 * 1024))

# take WHAT EXPECTED [prlimit options]: a take under the limit (and the options) that ends by
# itself; its alert must match EXPECTED (an extended regular expression) and never name memory.
take() {
  local what=$1 expected=$2 alert movie n free_kib
  shift 2
  printf '#!/bin/sh\nexec prlimit --as=%s: %s -- %s "$@"\n' "$((limit_kib * 1024))" "$*" "$unlimited" >"$APP_WORK/limited"
  chmod +x "$APP_WORK/limited"
  APP_BIN="$APP_WORK/limited"
  app_moving_pattern
  app_launch
  n=$(grep -c "Recording aborted: " "$APP_LOG" 2>/dev/null)
  "$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "$what: start"
  app_wait_status recording 30
  local size_kib
  size_kib=$(awk '/^VmSize:/ { print $2 }' "/proc/$APP_PID/status")
  prlimit --pid "$APP_PID" --as=$(((size_kib + 300 * 1024) * 1024)) || app_fail "$what: the limit cannot be lowered"
  echo "$what: recording at $size_kib KiB, 300 MB left to it"
  if [ "$what" = removed ]; then
    for _ in $(seq 1 100); do movie=$(app_movies | head -1); [ -s "$movie" ] && break; sleep 0.1; done
    rm -f "$movie"
  fi
  for _ in $(seq 1 600); do [ "$(app_status)" = "status=notRecording" ] && break; sleep 0.1; done
  [ "$(app_status)" = "status=notRecording" ] || app_fail "$what: still $(app_status)"
  for _ in $(seq 1 100); do [ "$(grep -c "Recording aborted: " "$APP_LOG" 2>/dev/null)" -gt "${n:-0}" ] && break; sleep 0.1; done
  alert=$(grep "Recording aborted: " "$APP_LOG" 2>/dev/null | tail -1)
  if [ -z "$APP_HAS_LOG" ]; then
    echo "note: the recorder's log cannot be seen here; the alert's text not checked"
  else
    echo "$what: ${alert#*showAlert > }"
    [ -n "$alert" ] || app_fail "$what: no alert"
    grep -qiE "memory" <<<"$alert" && app_fail "$what: the alert names memory: $alert"
    grep -qE "$expected" <<<"$alert" || app_fail "$what: the alert does not say \"$expected\": $alert"
  fi
  local win
  win=$(app_window_titled "Recording aborted")
  [ -n "$win" ] || app_fail "$what: no alert window"
  # Photographed once the pattern over the whole screen is gone.
  app_end_moving_pattern
  app_shoot "$win" "$shots/${what// /-}.png"
  app_quit; local rc=$?
  [ "$rc" -eq 0 ] || app_fail "$what: SIGTERM ended with $rc"
  movie=$(app_movies | head -1)
  if [ "$what" = removed ]; then
    [ -z "$movie" ] || app_fail "$what: a movie is left: $movie"
    grep -q "Recording" "$APP_DATA/recordings.json" 2>/dev/null && app_fail "$what: the history lists a movie: $(cat "$APP_DATA/recordings.json")"
  else
    [ -n "$movie" ] || app_fail "$what: no movie kept: $(ls -la "$APP_MOVIES")"
    ffmpeg -v error -i "$movie" -f null - 2>"$APP_WORK/decode.txt" || app_fail "$what: the movie does not decode: $(cat "$APP_WORK/decode.txt")"
    read -r video audio <<<"$(app_decoded_seconds "$movie")"
    echo "$what: $video s of video, $audio s of audio kept"
    awk -v v="$video" 'BEGIN { exit !(v >= 0.3) }' || app_fail "$what: only $video s of video kept"
    grep -q "$(basename "$movie")" "$APP_DATA/recordings.json" 2>/dev/null \
      || app_fail "$what: the kept movie is not in the history: $(cat "$APP_DATA/recordings.json" 2>/dev/null)"
  fi
  umount "$APP_MOVIES" 2>/dev/null
  rm -rf "$APP_MOVIES" "$APP_DATA/recordings.json"
  mkdir -p "$APP_MOVIES"
}

mount -t tmpfs -o size=256k tmpfs "$APP_MOVIES" || app_fail "no tmpfs"
take "disk full" "$APP_MOVIES/.*No space left on device.*kept in: $APP_MOVIES/"
take "file-size limit" "$APP_MOVIES/.*file size limit.*kept in: $APP_MOVIES/" --fsize=$((256 * 1024))
mount -t tmpfs -o size=256k tmpfs "$APP_MOVIES" || app_fail "no tmpfs"
take "disk full and file-size limit" "$APP_MOVIES/.*(No space left on device|file size limit).*kept in: $APP_MOVIES/" \
  --fsize=$((256 * 1024))
take removed "removed.*Nothing of the recording was kept"
echo "failures-under-memory-limit: ok"
