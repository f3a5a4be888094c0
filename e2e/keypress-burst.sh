#!/usr/bin/env bash
# Every key of a burst typed into another client reaches the keypress layer: a recording
# with a keypress layer that writes a caption file, another client focused, 50 keys typed
# at xdotool's own speed, then a stop; the caption file's last text is the 50 keys, in order,
# and each key added one text.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_preset --canvas 640x360 --fps 30 --container mov --layer display:main --layer-param audioEnabled=false \
    --layer keypress@0,0,640,180 --layer-param keypressEmitCaptionFile=true
app_launch

# Another client, to type into.
mkfifo "$APP_WORK/hold"
"$QTR_BINARY_DIR/tools/x11-test-window" --color 336699 --title "Other Client" --geometry 300x200+1550+820 \
  <"$APP_WORK/hold" >"$APP_WORK/other.txt" 2>&1 &
APP_PIDS+=($!)
exec 9>"$APP_WORK/hold"
other=""
for _ in $(seq 1 50); do other=$(head -1 "$APP_WORK/other.txt" 2>/dev/null); [ -n "$other" ] && break; sleep 0.1; done
[ -n "$other" ] || app_fail "no other client"

"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || app_fail "cannot focus the other client"
typed="qwertyuiopasdfghjklzxcvbnm1234567890mnbvcxzlkjhgfd"
[ "$(printf %s "$typed" | python3 -c 'import sys; print(len(sys.stdin.read()))')" -eq 50 ] ||
  app_fail "the burst is not 50 keys"
xdotool type "$typed"
# The last key's caption closes at the stop.
sleep 1
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30

srt=""
for _ in $(seq 1 100); do
  srt=$(find "$APP_MOVIES" -maxdepth 1 -name '*_captions.srt' | head -1)
  [ -n "$srt" ] && break
  sleep 0.1
done
[ -n "$srt" ] || app_fail "no caption file beside the movie: $(ls "$APP_MOVIES" 2>&1 | tr '\n' ' ')"
texts=$(grep -v -- '-->' "$srt" | grep -v '^[0-9]*$' | tr -d '\r' | sed '/^$/d')
last=$(tail -1 <<<"$texts")
if [ "$last" != "$typed" ]; then
  echo "captions:" >&2; cat "$srt" >&2
  app_fail "the burst is captioned as \"$last\" (${#last} keys), not the 50 typed keys"
fi
# Each key shows as it is typed: one text for each key, each one key longer than the last.
n=$(grep -c . <<<"$texts")
[ "$n" -eq 50 ] || app_fail "$n caption texts for 50 keys"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "keypress-burst: ok"
