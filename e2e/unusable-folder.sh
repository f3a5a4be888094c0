#!/usr/bin/env bash
# A recording folder that was deleted is made again and recorded into. One that takes no
# file (a read-only file system) is reported before the countdown: the default folder takes
# its place when it can, else nothing starts; either way no file is made in it.
# The read-only cases are skipped (77) where a file system cannot be mounted.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_defaults showCountdownTimer=true countdownTimerDuration=2.0
app_preset --canvas 320x180 --fps 30 --codec h264 --container mp4 --layer display:main
app_launch

record_once() {  # records about a second; fails unless it ends with notRecording
  "$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
  app_wait_status recording 30
  sleep 1
  "$APP_CTL" stop || app_fail "stop"
  app_wait_status notRecording 30
}

# Deleted: made again.
mkdir -p "$APP_MOVIES"; rmdir "$APP_MOVIES"
record_once
[ "$(app_movies | wc -l)" -eq 1 ] || app_fail "deleted folder: $(ls -la "$APP_MOVIES" 2>&1)"
echo "deleted folder: made again, recorded $(app_movies)"
app_quit

# Read-only (mounted before the launch: the recorder runs in a mount namespace of its own).
rm -rf "$APP_MOVIES"; mkdir -p "$APP_MOVIES"
if ! mount -t tmpfs -o ro,size=1m tmpfs "$APP_MOVIES" 2>/dev/null; then
  echo "skipped: cannot mount a read-only file system here"
  exit 77
fi
unmount() { umount "$APP_MOVIES" 2>/dev/null; app_env_cleanup; }
trap unmount EXIT
app_launch
fallback="$HOME/Videos/Dovovo6"
# The start waits for the alert's OK: answered as asking (5).
"$APP_CTL" start --preset "$APP_PRESET_ID" >"$APP_WORK/ctl.txt" 2>&1; rc=$?
[ "$rc" -eq 5 ] && grep -qx "start=asking" "$APP_WORK/ctl.txt" ||
  app_fail "the start that waits for the alert ended with $rc: $(cat "$APP_WORK/ctl.txt")"
seen="" answered=""
for _ in $(seq 1 300); do
  s=$(app_status)
  # The alert saying so (a box without a title of its own) waits for its OK before the
  # countdown begins: each shown window of the recorder is given a Return until it starts.
  if [ -z "$answered" ] && [ "$s" = "status=notRecording" ]; then
    for w in $(xdotool search --onlyvisible --class "Dovovo" 2>/dev/null); do
      xdotool windowactivate --sync "$w" key --clearmodifiers Return 2>/dev/null || true
    done
  fi
  [ "$s" = "status=notRecording" ] || answered=1
  if [ "$s" = "status=countdown" ] && [ -z "$seen" ]; then
    seen=1
    if [ -n "$APP_HAS_LOG" ]; then
      grep -q "The recording folder $APP_MOVIES cannot be used" "$APP_LOG" || app_fail "the countdown began before the error"
    fi
  fi
  [ "$s" = "status=recording" ] && break
  sleep 0.05
done
[ -n "$seen" ] || app_fail "no countdown with the default folder: $(app_status)"
app_wait_status recording 30
"$APP_CTL" stop; app_wait_status notRecording 30
app_expect_log "The recording folder $APP_MOVIES cannot be used .*Recordings are saved in $fallback" "the folder error"
[ -z "$(ls -A "$APP_MOVIES")" ] || app_fail "a file in the read-only folder: $(ls -la "$APP_MOVIES")"
[ "$(app_movies "$fallback" | wc -l)" -eq 1 ] || app_fail "not recorded into $fallback: $(ls -la "$fallback" 2>&1)"

# Read-only, and the default folder unusable too: nothing starts.
app_quit
rm -rf "$HOME/Videos"; echo "not a folder" > "$HOME/Videos"
python3 - "$XDG_CONFIG_HOME/Dovovo6/defaults.json" "$APP_MOVIES" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); d["movieOutputFolderPath"] = sys.argv[2]
json.dump(d, open(sys.argv[1], "w"))
PY
app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" >"$APP_WORK/ctl.txt" 2>&1; rc=$?
[ "$rc" -eq 6 ] || app_fail "a start with no usable folder ended with $rc: $(cat "$APP_WORK/ctl.txt")"
grep -q "cannot be used" "$APP_WORK/ctl.txt" || app_fail "the start's answer does not say why: $(cat "$APP_WORK/ctl.txt")"
for _ in $(seq 1 40); do
  s=$(app_status)
  [ "$s" = "status=notRecording" ] || app_fail "a start with no usable folder went to $s"
  sleep 0.1
done
app_expect_log "Could not record: the recording folder $APP_MOVIES cannot be used" "the error"
[ -z "$(ls -A "$APP_MOVIES")" ] || app_fail "a file in the read-only folder"
echo "unusable-folder: ok"
