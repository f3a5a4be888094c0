#!/usr/bin/env bash
# During a take of a microphone that is also heard, and of the display's sound, the sound
# server lists every stream of the recorder under the application's name, a capture by the
# input it records (the microphone by its own name), never by a name of the recorder's
# inner parts.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_preset --canvas 320x180 --fps 30 --codec h264 --container mov --layer display:main --layer "mic:test_mic@1.0,3"
app_tone 440
app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
# STREAMS: "KIND<tab>APPLICATION<tab>MEDIA" for each stream of the recorder's process.
streams() {
  local kind
  for kind in source-outputs sink-inputs; do
    pactl -f json list "$kind" | /usr/bin/python3 -c '
import json, sys
for s in json.load(sys.stdin):
    p = s.get("properties", {})
    if p.get("application.process.id") == sys.argv[1]:
        print(sys.argv[2], p.get("application.name", ""), p.get("media.name", ""), sep="\t")' "$APP_PID" "$kind"
  done
}
listed=""
for _ in $(seq 1 100); do
  listed=$(streams)
  grep -qP '^source-outputs\tDovovo6\tTestMic$' <<<"$listed" && break
  sleep 0.1
done
printf '%s\n' "$listed"
grep -qP '^source-outputs\tDovovo6\tTestMic$' <<<"$listed" || app_fail "the microphone's capture is not listed as Dovovo6's TestMic"
grep -q '^sink-inputs' <<<"$listed" || app_fail "the microphone that is heard has no playback stream"
bad=$(grep -vP '^[a-z-]+\tDovovo6\t' <<<"$listed")
[ -z "$bad" ] || app_fail "streams not listed under the application's name: $bad"
bad=$(grep -P '\t(AUHAL|Dovovo6[^\t]*)$' <<<"$listed")
[ -z "$bad" ] || app_fail "streams named by the recorder's inner parts, not by what they are: $bad"
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30
echo "PASS"
