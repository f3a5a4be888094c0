#!/usr/bin/env bash
# A home on a read-only file system: the recorder says which folder takes no file and what
# to do, in a window and on its error output, then ends (status 1) without touching a file:
# first with a home of nothing yet, then with the settings' folder alone read-only and
# presets already kept in a writable data folder. Skipped (77) where a file system cannot
# be mounted.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main
ro="$APP_WORK/ro"
mkdir -p "$ro"
if ! mount -t tmpfs -o ro,size=1m tmpfs "$ro" 2>/dev/null; then
  echo "skipped: cannot mount a read-only file system here"
  exit 77
fi
unmount() { umount "$ro" 2>/dev/null; app_env_cleanup; }
trap unmount EXIT

# Starts the recorder, waits for its message, answers it; fails unless the message names
# FOLDER and it ends with status 1.  refused FOLDER
refused() {
  local map="$APP_WORK/map.txt" pid rc
  rm -f "$map"
  DOVOVO6_UI_MAP="$map" "$APP_BIN" >"$APP_WORK/out.log" 2>"$APP_WORK/err.log" &
  pid=$!
  APP_PIDS+=("$pid")
  local shown=""
  for _ in $(seq 1 200); do
    grep -q "cannot keep .* in $1: Read-only file system" "$map" 2>/dev/null && { shown=1; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$shown" ] || app_fail "no message naming $1: $(cat "$APP_WORK/err.log" "$map" 2>/dev/null | tail -20)"
  grep -q "start Dovovo6 again" "$map" || app_fail "the message says not what to do: $(cat "$map")"
  win=$(awk -F'\t' '$1 == "window" { sub("id=", "", $2); print $2; exit }' "$map")
  xdotool windowactivate --sync "$win" key --clearmodifiers Return 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && app_fail "still running after its message was answered"
  wait "$pid"; rc=$?
  [ "$rc" -eq 1 ] || app_fail "ended with $rc: $(tail -5 "$APP_WORK/err.log")"
  grep -q "cannot keep .* in $1: Read-only file system" "$APP_WORK/err.log" || app_fail "not on the error output"
}

# A home of nothing yet on a read-only file system.
saved_home=$HOME saved_data=$XDG_DATA_HOME saved_config=$XDG_CONFIG_HOME
export HOME="$ro"
unset XDG_DATA_HOME XDG_CONFIG_HOME
refused "$ro/.local/share/Dovovo6"
echo "read-only home: refused with its message"

# Presets kept in a writable folder, the settings' folder read-only: refused too, and the
# presets are left as they were.
export HOME="$saved_home" XDG_DATA_HOME="$saved_data" XDG_CONFIG_HOME="$ro/config"
before=$(sha256sum <"$APP_DATA/presets.json")
listing=$(ls -la "$APP_DATA")
refused "$ro/config/Dovovo6"
[ "$(sha256sum <"$APP_DATA/presets.json")" = "$before" ] || app_fail "the presets were changed"
[ "$(ls -la "$APP_DATA")" = "$listing" ] || app_fail "the data folder was changed: $(ls -la "$APP_DATA")"
echo "read-only settings folder: refused, presets untouched"

# Writable again: the recorder starts on the presets it had.
export XDG_CONFIG_HOME="$saved_config"
app_launch
"$APP_CTL" presets "$APP_PRESET_ID" | grep -q "^id=$APP_PRESET_ID" || app_fail "the preset is gone"
echo "read-only-home: ok"
