#!/usr/bin/env bash
# The recorder's peak memory at start with a preset of many display layers: started on a
# test environment of its own (e2e/lib/app-env.sh) with one preset of N display layers, it is
# asked to quit S seconds after its bus service answers (the start-up's own work done by
# then); /usr/bin/time -v gives the peak.
#
#   bench/start-memory-layers.sh [--layers N] [--settle S] [--build DIR]     (N: 1000, S: 10)
#
# Prints "layers=N peak_rss_mb=M presets_file_kb=K started=yes|no". Goal: a few MB a layer
# at most (under 1,500 MB for 1,000 layers), or a refusal of the file with its message.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
layers=1000
settle=10
while [ $# -gt 0 ]; do
  case "$1" in
    --layers) layers=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: start-memory-layers.sh [--layers N] [--settle S] [--build DIR]" >&2; exit 2 ;;
  esac
done
export QTR_SOURCE_DIR="$here" QTR_BINARY_DIR="$build"
# shellcheck source=e2e/lib/app-env.sh
. "$here/e2e/lib/app-env.sh"
app_env_start
flags=()
for _ in $(seq 1 "$layers"); do flags+=(--layer display:main); done
app_preset --canvas 640x360 --fps 30 "${flags[@]}"
/usr/bin/time -v -o "$APP_WORK/time.txt" "$APP_BIN" >"$APP_WORK/app.log" 2>&1 &
timed=$!
APP_PIDS+=("$timed")
started=no
for _ in $(seq 1 1200); do
  app_status >/dev/null && { started=yes; break; }
  kill -0 "$timed" 2>/dev/null || break
  sleep 0.1
done
[ "$started" = yes ] && sleep "$settle"
pid=$(pgrep -P "$timed" -x Dovovo6 | head -1)
[ -n "$pid" ] && kill -TERM "$pid"
for _ in $(seq 1 600); do kill -0 "$timed" 2>/dev/null || break; sleep 0.1; done
wait "$timed" 2>/dev/null
peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$APP_WORK/time.txt")
echo "layers=$layers peak_rss_mb=$(( ${peak_kb:-0} / 1024 )) presets_file_kb=$(( $(stat -c %s "$APP_DATA/presets.json") / 1024 )) started=$started"
