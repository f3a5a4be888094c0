#!/usr/bin/env bash
# Every key of a burst typed into another client reaches the keypress layer: a recording
# with a keypress layer that writes a caption file, another client focused, 50 keys typed
# at xdotool's own speed, then a stop; the caption file's last text is the 50 keys, in order,
# and each key added one text.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_keypress_caption_preset
app_launch

app_other_client

"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
xdotool windowactivate --sync "$APP_OTHER" >/dev/null 2>&1 || app_fail "cannot focus the other client"
typed="qwertyuiopasdfghjklzxcvbnm1234567890mnbvcxzlkjhgfd"
[ "$(printf %s "$typed" | python3 -c 'import sys; print(len(sys.stdin.read()))')" -eq 50 ] ||
  app_fail "the burst is not 50 keys"
xdotool type "$typed"
# The last key's caption closes at the stop.
sleep 1
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30

srt=$(app_caption_file) || exit 1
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
