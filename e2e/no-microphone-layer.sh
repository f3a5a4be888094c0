#!/usr/bin/env bash
# A take of a preset without a microphone layer, while the preset the main window shows
# records the default source and that source plays a tone the whole take: no alert names
# a microphone, and the history's entry has no note of a silent one. (A microphone of the
# take that gives nothing is still named: e2e/silent-microphone.)
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
pactl set-default-source test_mic || app_fail "the test microphone cannot be the default source"
# Two presets, the one with the microphone selected (shown in the main window).
app_preset --canvas 320x180 --fps 30 --codec h264 --container mov --layer display:main --layer-param audioEnabled=false \
    --layer "mic:test_mic@1.0,2"
mic_preset=$APP_PRESET_ID
cp "$APP_DATA/presets.json" "$APP_WORK/with-mic.json"
app_preset --canvas 320x180 --fps 30 --codec h264 --container mov --layer display:main
plain_preset=$APP_PRESET_ID
/usr/bin/python3 - "$APP_WORK/with-mic.json" "$APP_DATA/presets.json" <<'PY' || app_fail "cannot join the presets"
import json, sys
with_mic, plain = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
with_mic["presets"] += plain["presets"]
json.dump(with_mic, open(sys.argv[2], "w"), indent=1)
PY
app_tone 440
app_launch

# take PRESET: records 4 s of PRESET; MOVIE is its movie, NOTE its history entry's note.
take() {
  app_take "$1" 4
  local _
  for _ in $(seq 1 100); do grep -q "$(basename "$MOVIE")" "$APP_DATA/recordings.json" 2>/dev/null && break; sleep 0.1; done
  NOTE=$(/usr/bin/python3 - "$APP_DATA/recordings.json" "$(basename "$MOVIE")" <<'PY'
import json, sys, urllib.parse
for r in json.load(open(sys.argv[1]))["recordings"]:
    if sys.argv[2] in urllib.parse.unquote(json.dumps(r)):
        print(r.get("problem", ""))
        sys.exit(0)
sys.exit(1)
PY
) || app_fail "no history entry for $MOVIE"
  echo "history of $(basename "$MOVIE"): '$NOTE'"
}

take "$plain_preset"
[ -z "$NOTE" ] || app_fail "the history's entry of a take without a microphone has a note: $NOTE"
if app_log_has "No sound from a microphone" 3; then app_fail "an alert names a microphone of no layer of the take"; fi

echo "PASS"
