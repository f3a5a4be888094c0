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
app_wait_start_window "$map" "$pid" "did not answer" "frozen recorder"
echo "the window came after $(($(date +%s) - started)) s"
grep -q "Dovovo6 is already running for this user but it did not answer within 10 seconds: process $APP_PID" "$map" \
  || app_fail "the window does not say which recorder did not answer: $(grep -v '^item' "$map")"
grep -qF "$lock" "$map" || app_fail "the window does not name the lock: $(cat "$map")"
grep -q "Quit Dovovo6 there (or end process $APP_PID)" "$map" || app_fail "the window says not what to do: $(cat "$map")"
app_answer_start_window "$map" "$pid" "$shots/no-answer.png" "frozen recorder"
[ "$APP_START_RC" -eq 1 ] || app_fail "the start that got no answer ended with $APP_START_RC: $(cat "$APP_WORK/err-second.log")"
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
