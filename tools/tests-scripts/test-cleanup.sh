#!/usr/bin/env bash
# The tests stop what they start: after the sleep-control script test (three private buses
# and two mocks), after the device-watch test (a private sound server) and after a
# whole-application test that ends with the recorder still
# running (e2e/lib/app-env.sh: its window manager, its test environment and the journal
# listener beside the recorder), no process they started is left. Found by the mark every
# child inherits, with the listing CI ends with (.ci/leftovers).
set -euo pipefail
root="$QTR_SOURCE_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export DOVOVO6_RUN_MARK="test-cleanup-$$-$(date +%s%N)"
left() {  # WHAT: fails when a process of the mark is still running a moment after WHAT ended
  local _
  for _ in $(seq 1 20); do
    "$root/.ci/leftovers" list "$DOVOVO6_RUN_MARK" > "$work/left" && return 0
    sleep 0.1
  done
  fail "$1 left: $(cat "$work/left")"
}

bash "$root/tools/tests-scripts/sleep-control.sh" > "$work/sleep.log" 2>&1 || fail "sleep-control: $(tail -20 "$work/sleep.log")"
left "tools/sleep-control"

# A private sound server off the session bus must not start a bus of its own on the display.
bash "$root/tools/tests-scripts/audio-devices-watch.sh" > "$work/watch.log" 2>&1 ||
  fail "audio-devices-watch: $(tail -20 "$work/watch.log")"
left "audio_devices_watch"

cat > "$work/app.sh" <<'SH'
set -euo pipefail
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch
if [ -n "$APP_HAS_LOG" ]; then echo "journal listener started"; fi
SH
bash "$work/app.sh" > "$work/app.log" 2>&1 || fail "the recorder's test set-up: $(tail -20 "$work/app.log")"
grep -q "journal listener started" "$work/app.log" || echo "note: no private journal here; the listener is not started"
left "a whole-application test"
echo "test-cleanup: ok"
