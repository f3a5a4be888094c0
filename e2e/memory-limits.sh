#!/usr/bin/env bash
# The recorder under a limit of its address space (prlimit --as), a little above the size it
# has when idle and well below it, each run several times: it never aborts, crashes or
# hangs. A recorder that started stays: it records, or stops its recording with the
# shortage said, or refuses the take with an alert that names memory (never a library's
# "Generic error"); it answers the bus after it and ends on SIGTERM within 10 s with exit 0.
# A launch without the room says what it lacks and ends with exit 1. Every movie left is
# playable; none is empty.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
shots="$QTR_BINARY_DIR/test-shots/memory-limits"
rm -rf "$shots"; mkdir -p "$shots"
# Takes in H.264 unless another codec is named (hevc: its encoder starts threads of its own
# as it opens).
codec=${1:-h264}
app_display_and_mic_preset "$codec"
app_tone 440
unlimited=$APP_BIN

app_idle_size
idle_kib=$IDLE_KIB

run=0
# One run under LIMIT_KIB: a start, a stop, SIGTERM.
limited_run() {
  local limit=$1 rc started=""
  run=$((run + 1))
  printf '#!/bin/sh\nexec prlimit --as=%s -- %s "$@"\n' "$((limit * 1024))" "$unlimited" >"$APP_WORK/limited"
  chmod +x "$APP_WORK/limited"
  APP_BIN="$APP_WORK/limited"
  rm -rf "$APP_MOVIES"; mkdir -p "$APP_MOVIES"
  : >"$APP_WORK/app.log"
  app_launch_or_end
  if [ -z "$APP_PID" ]; then
    wait "$APP_WAIT"; rc=$?
    echo "run $run ($limit KiB): the start ended with $rc"
    [ "$rc" = 1 ] || app_fail "run $run: a start without the room ended with $rc, not 1: $(tail -3 "$APP_WORK/app.log")"
    grep -q "Dovovo6 cannot start: there is not enough memory\|Dovovo6 ran out of" "$APP_WORK/app.log" \
      || app_fail "run $run: a start without the room does not say what it lacks: $(tail -3 "$APP_WORK/app.log")"
    return
  fi
  timeout 20 "$APP_CTL" start --preset "$APP_PRESET_ID" >"$APP_WORK/start.txt" 2>&1 && started=yes
  if [ -z "$started" ] && kill -0 "$APP_PID" 2>/dev/null; then
    grep -q "not enough memory to record" "$APP_WORK/start.txt" ||
      app_fail "run $run: a take refused for want of memory does not say so: $(cat "$APP_WORK/start.txt")"
    local win
    win=$(app_window_titled "Could not record")
    [ -n "$win" ] || app_fail "run $run: no alert for the refused take"
    app_shoot "$win" "$shots/refused-$run.png"
  fi
  grep -q "Generic error in an external library" "$APP_WORK/start.txt" "$APP_WORK/app.log" &&
    app_fail "run $run: a library's error stands for the shortage: $(cat "$APP_WORK/start.txt")"
  local _
  for _ in $(seq 1 40); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$APP_PID" 2>/dev/null; then
    timeout 10 "$APP_CTL" status >/dev/null || app_fail "run $run: the recorder does not answer the bus"
    timeout 20 "$APP_CTL" stop >/dev/null 2>&1
    for _ in $(seq 1 100); do [ "$(timeout 5 "$APP_CTL" status 2>/dev/null)" = status=notRecording ] && break; sleep 0.1; done
    timeout 10 "$APP_CTL" status >/dev/null || app_fail "run $run: the recorder does not answer the bus after the stop"
    kill -TERM "$APP_PID"
    for _ in $(seq 1 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$APP_PID" 2>/dev/null && app_fail "run $run: the recorder did not end within 10 s of SIGTERM"
  fi
  wait "$APP_WAIT"; rc=$?
  echo "run $run ($limit KiB): started ${started:-no}, ended with $rc"
  [ "$rc" = 0 ] || app_fail "run $run: the recorder ended with $rc (started ${started:-no}): $(tail -5 "$APP_WORK/app.log")"
  local movie
  while read -r movie; do
    [ -n "$movie" ] || continue
    [ -s "$movie" ] || app_fail "run $run: an empty movie was left: $movie"
    ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie" >/dev/null 2>&1 \
      || app_fail "run $run: an unplayable movie was left: $movie"
  done <<<"$(app_movies)"
}

# app_launch, where a start that ends by itself (no room) leaves APP_PID empty.
app_launch_or_end() {
  APP_PID=""
  APP_HAS_LOG=""
  "$APP_BIN" >>"$APP_WORK/app.log" 2>&1 &
  APP_WAIT=$!
  APP_PIDS+=("$APP_WAIT")
  local _
  for _ in $(seq 1 300); do app_status >/dev/null && break; kill -0 "$APP_WAIT" 2>/dev/null || return 0; sleep 0.1; done
  app_status >/dev/null || app_fail "run $run: the recorder neither answered the bus nor ended"
  APP_PID=$APP_WAIT
}

limits=($((idle_kib + 150000)) $((idle_kib + 50000)) $((idle_kib - 600000)))
# The HEVC encoder takes hundreds of MB more as it opens (its threads' stacks and arenas, its
# pictures): also where the rest of a take fits and the encoder may not.
[ "$codec" = hevc ] && limits=($((idle_kib + 450000)) $((idle_kib + 300000)) "${limits[@]}")
for limit in "${limits[@]}"; do
  limited_run "$limit"
  limited_run "$limit"
done
echo "PASS"
