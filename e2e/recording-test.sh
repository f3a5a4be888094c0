#!/usr/bin/env bash
# Help ▸ "Continuous recording test (10s)" in the running recorder (debugging items shown),
# chosen through the interface map: the first test movie is checked with a duration of
# 9.5-10.5 s (its 10 s count from the first written picture, so the wait for the first
# sound at the start does not come off the movie); choosing the item again stops the test
# and no later iteration begins. With
# the recording folder on a 700 MB file system the test prints the free-space floor line
# and records nothing.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
small="$APP_WORK/small"
mounted=""
trap '[ -n "$mounted" ] && umount "$small" 2>/dev/null; app_env_cleanup' EXIT
export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
ui_fail() { app_fail "$@"; }
# shellcheck source=tools/tests-scripts/lib/ui-map.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
app_defaults showDebuggingMenuItemsInHelp=true
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch

choose_test() {
  ui_map_wait window title=  # the main window (untitled while the presets sit in the toolbar)
  ui_map_choose "$(ui_map_field window id title=)" Help "Continuous recording test (10s)"
}
wait_log() {  # REGEX SECONDS
  local _
  for _ in $(seq 1 $(($2 * 10))); do grep -qE "$1" "$APP_WORK/app.log" && return 0; sleep 0.1; done
  app_fail "no line matching \"$1\" within $2 s"
}

choose_test
wait_log '^Starting continuous testing$' 10
wait_log '^Duration: [0-9.]+, iteration: 1$' 45
duration=$(sed -n 's/^Duration: \([0-9.]*\), iteration: 1$/\1/p' "$APP_WORK/app.log")
awk -v d="$duration" 'BEGIN { exit !(d >= 9.5 && d <= 10.5) }' || app_fail "the first test movie lasts $duration s"
echo "first test movie: $duration s"
choose_test
wait_log '^Stopping continuous recording$' 15
last=$(sed -n 's/^Begin a new test recording, iteration: \([0-9]*\),.*/\1/p' "$APP_WORK/app.log" | tail -1)
# One more interval: a test left running would begin its next iteration meanwhile.
sleep 11
now=$(sed -n 's/^Begin a new test recording, iteration: \([0-9]*\),.*/\1/p' "$APP_WORK/app.log" | tail -1)
[ "$now" = "$last" ] || app_fail "iteration $now began after the stop (last before it: $last)"
grep -q '^\*\*\*ERROR\*\*\*' "$APP_WORK/app.log" && app_fail "the check found errors: $(grep '^\*\*\*ERROR' "$APP_WORK/app.log")"
app_quit >/dev/null

# The recording folder on a file system of 700 MB, short of the 1 GiB floor.
mkdir -p "$small"
if mount -t tmpfs -o size=700m tmpfs "$small" 2>/dev/null; then
  mounted=1
  : > "$APP_WORK/app.log"
  APP_MOVIES="$small"
  app_preset --canvas 320x180 --fps 30 --layer display:main
  app_launch
  choose_test
  wait_log '^\*\*\*ERROR\*\*\* Free space below the floor, stopping continuous recording: [0-9]+ MB free, 1024 MB needed, iteration: 1$' 15
  grep -E '^\*\*\*ERROR\*\*\* Free space' "$APP_WORK/app.log"
  # The floor line ends the test: once the recorder has quit, nothing can have begun since.
  app_quit >/dev/null
  grep -q '^Begin a new test recording' "$APP_WORK/app.log" && app_fail "a test recording began below the floor"
  [ -z "$(find "$small" -type f)" ] || app_fail "files were written below the floor: $(find "$small" -type f)"
else
  echo "note: no file system can be mounted here; the free-space floor is checked by the unit tests only"
fi
echo "recording-test: ok"
