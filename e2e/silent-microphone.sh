#!/usr/bin/env bash
# Two microphones, one of which gives nothing all along (a pipe source nobody feeds) while
# the other hears a paced tone: the movie keeps the tone, and the person is told which
# microphone gave nothing, in an alert after the stop and in the history's entry; the one
# that was heard is not named.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
pactl load-module module-pipe-source source_name=silent_mic file="$APP_WORK/silent.fifo" format=float32le rate=48000 \
    channels=1 source_properties=device.description=Silent_Microphone >/dev/null || app_fail "cannot load the pipe source"
app_preset --canvas 320x180 --fps 30 --codec h264 --container mov --layer display:main --layer-param audioEnabled=false \
    --layer "mic:test_mic@1.0,2" --layer "mic:silent_mic@1.0,2"
app_tone 440
app_launch
app_take "$APP_PRESET_ID" 4
movie=$MOVIE
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$APP_WORK/a.wav" || app_fail "the movie has no sound"
peak=$(sox "$APP_WORK/a.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
awk -v x="${peak:-0}" 'BEGIN { exit !(x > 0.1) }' || app_fail "the heard microphone is not in the movie: $peak"
app_expect_log "No sound from a microphone: .*Silent_Microphone" "the alert names the silent microphone"
if app_log_has "No sound from a microphone: .*TestMic" 1; then app_fail "the heard microphone is named as silent"; fi
for _ in $(seq 1 100); do grep -q "$(basename "$movie")" "$APP_DATA/recordings.json" 2>/dev/null && break; sleep 0.1; done
/usr/bin/python3 - "$APP_DATA/recordings.json" "$(basename "$movie")" <<'PY' || app_fail "the history's entry does not name the silent microphone"
import json, sys, urllib.parse
history, name = json.load(open(sys.argv[1])), sys.argv[2]
for r in history["recordings"]:
    if name in urllib.parse.unquote(json.dumps(r)):
        note = r.get("problem", "")
        print("history:", note)
        sys.exit(0 if "Silent_Microphone" in note and "TestMic" not in note else 1)
sys.exit(1)
PY
echo "PASS"
