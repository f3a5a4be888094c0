#!/usr/bin/env bash
# No sound server when the recorder starts and records a display and a microphone: the
# picture is recorded from the start, and the microphone joins once the server is back
# (killed before the launch, started again 12 s later). The movie holds the whole picture
# and a sound track that begins late; no alert with the writer's own debug text shows.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
app_env_start
app_display_and_mic_preset
# Down from now for 12 s (the daemon is gone at once).
"$QTR_SOURCE_DIR/scripts/test-env" restart-pulse "$APP_WORK/env" --down-ms 12000 & APP_PIDS+=($!)
restarter=$!
for _ in $(seq 1 50); do [ -S "$APP_WORK/env/run/pulse-native" ] || break; sleep 0.1; done
[ -S "$APP_WORK/env/run/pulse-native" ] && app_fail "the sound server did not go"
app_launch
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
# Past the warm-up's 3 s, still without a server: the recording goes on.
for _ in $(seq 1 50); do sleep 0.1; [ "$(app_status)" = status=recording ] || app_fail "ended: $(app_status)"; done
wait "$restarter" || app_fail "the sound server did not come back"
wait_for_sound_server || app_fail "the sound server does not answer"
mic_tone_loop test_mic_sink 440 0.5 & APP_PIDS+=($!)
# The microphone's time to find the server again, and some sound after it.
sleep 8
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 60
movie=$(app_movies | head -1)
[ -n "$movie" ] || app_fail "no movie: $(ls -la "$APP_MOVIES" 2>&1)"
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "movie $movie: video ${video}s, audio ends at ${audio}s"
awk -v v="$video" 'BEGIN { exit !(v >= 12) }' || app_fail "only ${video}s of picture"
awk -v a="$audio" -v v="$video" 'BEGIN { exit !(a > 0 && a <= v + 1) }' || app_fail "no sound joined (audio ${audio}s)"
# No window shows the writer's debug text.
if [ -n "${DISPLAY:-}" ]; then
  for w in $(xdotool search --onlyvisible --class "Dovovo" 2>/dev/null); do
    xdotool getwindowname "$w" 2>/dev/null
  done | grep -q "Named buffers" && app_fail "an alert shows the writer's debug text"
fi
echo "no-sound-server-at-start: ok"
