#!/usr/bin/env bash
# A new user's simple mode when the sound daemon answers only after the recorder's start-up
# wait: the daemon is paused (SIGSTOP) while the recorder starts and goes on 3 s later. The
# simple preset still gets its "Audio Input" layer on the default microphone, once, and a
# recording of it holds the microphone's tone; after a Save & Quit the stored preset has that
# one layer. The microphone is the daemon's 440 Hz sine source: no application plays it, so
# the display's own sound (every application's output) cannot bring the tone in instead.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
app_env_start
pulse=$(awk '$1 == "pulse" { p = $2 } END { print p }' "$APP_WORK/env/pids")
[ -n "$pulse" ] || app_fail "no sound daemon in the test environment"
# The daemon goes on whatever happens to the script (the clean-up stops it by its PID).
resume_daemon() { kill -CONT "$pulse" 2>/dev/null || true; }
trap 'resume_daemon; app_env_cleanup' EXIT

# A fresh profile (no presets: the simple mode's defaults), with the simple mode's log.
/usr/bin/python3 - "$XDG_CONFIG_HOME/Dovovo6/defaults.json" "$APP_MOVIES" <<'PY'
import json, sys
path, movies = sys.argv[1], sys.argv[2]
d = {"lastSavedVersion": 3, "haveSetupDefaults": True, "dontTryToSleepSystemOnRecord": True,
     "openInFinderAfterRecording": False, "recordingOpenWhenFinished": False, "showCountdownTimer": False,
     "countdownTimerDuration": 0.0, "hideWhenRecording": False, "movieOutputFolderPath": movies,
     "showPermissionsDialogIfSomeAreMissing": False, "loggingEnabled": True}
for name in ("app", "simple", "audio"):
    d[name] = json.dumps({"loggerName": name, "enabled": True, "level": 2})
json.dump(d, open(path, "w"), indent=1)
PY
mkdir -p "$APP_MOVIES"
prompt_null_sinks test_out || app_fail "cannot set up the null sink"
pactl set-default-source test_sine || app_fail "cannot make test_sine the default source"

kill -STOP "$pulse" || app_fail "cannot pause the sound daemon"
paused=$(date +%s.%N)
# Goes on 3 s after the pause, while the recorder waits for it or has given up waiting.
( sleep 3; kill -CONT "$pulse" ) & APP_PIDS+=($!)
app_launch
wait_for_sound_server || app_fail "the sound daemon did not answer after the pause"
echo "daemon answered $(awk -v a="$paused" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s after the pause"
app_expect_log "after the start-up wait" "the late first device list" 20
app_expect_log "Creating a new layer: Audio Input" "the simple mode's microphone layer" 20

"$APP_CTL" start || app_fail "start"
app_wait_status recording 30
sleep 4
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30
movie=""
for _ in $(seq 1 100); do movie=$(app_movies); [ -n "$movie" ] && break; sleep 0.1; done
[ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "movies: $(ls -la "$APP_MOVIES")"
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$APP_WORK/a.wav" || app_fail "the movie has no sound: $movie"
tone=$(band_rms "$APP_WORK/a.wav" 400 480 trim 0.5 3)
echo "440 Hz in the recording: $tone"
awk -v x="$tone" 'BEGIN { exit !(x > 0.01) }' || app_fail "the microphone is not heard: $tone"

app_quit
layers=$(/usr/bin/python3 - "$APP_DATA/presets.json" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
presets = state["presets"] if isinstance(state, dict) else state
selected = state.get("selectedPresetID") if isinstance(state, dict) else None
for p in presets:
    if selected and p.get("id") != selected:
        continue
    for layer in p.get("layers", []):
        if layer.get("name") == "Audio Input":
            params = layer.get("specification", {}).get("parameters", {}) or layer.get("specification", {})
            print(json.dumps(params, sort_keys=True))
PY
) || app_fail "cannot read the stored presets"
echo "stored Audio Input layers: $layers"
[ "$(grep -c . <<<"$layers")" -eq 1 ] || app_fail "the selected preset holds $(grep -c . <<<"$layers") \"Audio Input\" layers"
grep -q '"avDeviceID": "test_sine"' <<<"$layers" || app_fail "the \"Audio Input\" layer is not on test_sine: $layers"
echo "PASS"
