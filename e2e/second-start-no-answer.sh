#!/usr/bin/env bash
# A second start while the first recorder is frozen (SIGSTOP): its call to bring the main
# window back gets no answer, so it says so, on its error output and in the window a start
# has for a recorder it cannot reach (which process holds the lock, that it did not answer,
# what to do; photographed into $QTR_BINARY_DIR/test-shots/second-start-no-answer), and ends
# with 1 without "its main window is brought back". Once the first one runs again, a second
# start hands over to it and ends with 0.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
shots="$QTR_BINARY_DIR/test-shots/second-start-no-answer"
rm -rf "$shots"; mkdir -p "$shots"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch
lock="$APP_DATA/instance.lock"
thaw() { kill -CONT "$APP_PID" 2>/dev/null; app_env_cleanup; }
trap thaw EXIT

kill -STOP "$APP_PID"
map="$APP_WORK/map-second.txt"
started=$(date +%s)
DOVOVO6_UI_MAP="$map" "$APP_BIN" >"$APP_WORK/out-second.log" 2>"$APP_WORK/err-second.log" &
pid=$!
APP_PIDS+=("$pid")
shown=""
for _ in $(seq 1 300); do
  grep -q "did not answer" "$map" 2>/dev/null && { shown=1; break; }
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$shown" ] || app_fail "no window saying the recorder did not answer: $(cat "$APP_WORK/err-second.log" "$map" 2>/dev/null | tail -10)"
echo "the window came after $(($(date +%s) - started)) s"
grep -q "Dovovo6 is already running for this user but it did not answer within 10 seconds: process $APP_PID" "$map" \
  || app_fail "the window does not say which recorder did not answer: $(grep -v '^item' "$map")"
grep -qF "$lock" "$map" || app_fail "the window does not name the lock: $(cat "$map")"
grep -q "Quit Dovovo6 there (or end process $APP_PID)" "$map" || app_fail "the window says not what to do: $(cat "$map")"
win=$(awk -F'\t' '$1 == "window" { sub("id=", "", $2); print $2; exit }' "$map")
for _ in $(seq 1 50); do import -window "$win" "$shots/no-answer.png" 2>/dev/null && break; sleep 0.2; done
[ -s "$shots/no-answer.png" ] || app_fail "the window could not be photographed"
xdotool windowactivate --sync "$win" key --clearmodifiers Return 2>/dev/null || true
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && app_fail "still running after its window was answered"
wait "$pid"; rc=$?
[ "$rc" -eq 1 ] || app_fail "the start that got no answer ended with $rc: $(cat "$APP_WORK/err-second.log")"
grep -q "did not answer within 10 seconds: process $APP_PID" "$APP_WORK/err-second.log" || app_fail "not on the error output"
grep -q "brought back" "$APP_WORK/err-second.log" && app_fail "it says the window was brought back: $(cat "$APP_WORK/err-second.log")"
echo "frozen recorder: the second start said it did not answer, and ended with 1"

# Running again: the hand-over works, the window is brought back.
kill -CONT "$APP_PID"
DOVOVO6_UI_MAP="$APP_WORK/map-third.txt" timeout 60 "$APP_BIN" >"$APP_WORK/out-third.log" 2>"$APP_WORK/err-third.log"; rc=$?
[ "$rc" -eq 0 ] || app_fail "the start after the thaw ended with $rc: $(cat "$APP_WORK/err-third.log")"
grep -q "^Dovovo6 is already running: its main window is brought back$" "$APP_WORK/err-third.log" \
  || app_fail "no hand-over after the thaw: $(cat "$APP_WORK/err-third.log")"
app_status | grep -q "^status=notRecording$" || app_fail "the first recorder does not answer after the thaw"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "second-start-no-answer: ok"
