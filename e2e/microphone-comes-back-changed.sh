#!/usr/bin/env bash
# A microphone that goes away for a second and comes back with another channel layout and
# rate, several times in one take (mono, stereo at 44.1 kHz, six channels, mono again), is
# heard again within the take after each return, and in the next take of the same run. The
# microphone is a remapped source of the environment's paced null sink, which hears a
# 440 Hz tone throughout.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
app_env_start
module=""
# The microphone as CHANNELS [RATE], named alike each time.
source_with() {
  local map=""
  [ "$1" = 6 ] && map="channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right"
  # shellcheck disable=SC2086
  module=$(pactl load-module module-remap-source master=test_mic_sink.monitor source_name=back_mic channels="$1" \
    ${2:+rate=$2} $map source_properties=device.description=ReturningMic) || app_fail "cannot load the microphone ($1 channels)"
}
source_with 1
app_defaults 'audio="{\"loggerName\": \"audio\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 320x180 --fps 30 --layer display:main --layer-param audioEnabled=false --layer mic:back_mic@1,2
mic_tone_loop test_mic_sink 440 0.5 & APP_PIDS+=($!)
app_launch

# Records while the microphone changes as the arguments say ("1", "2 44100", "6", ...): each
# layout is kept for 4 s, with the microphone gone for 1 s before each change. Leaves the
# movie's sound in $APP_WORK/NAME.wav and the moments the layouts began (seconds into the
# take) in BEGUN.
take() {  # NAME LAYOUT...
  local name=$1; shift
  rm -rf "$APP_MOVIES"; mkdir -p "$APP_MOVIES"
  "$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start ($name)"
  app_wait_status recording 30
  local started layout
  started=$(date +%s.%N)
  BEGUN=(0)
  sleep 4
  for layout in "$@"; do
    pactl unload-module "$module" || app_fail "cannot take the microphone away"
    sleep 1
    # shellcheck disable=SC2086
    source_with $layout
    BEGUN+=("$(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { printf "%.2f", a - b }')")
    sleep 4
  done
  "$APP_CTL" stop || app_fail "stop ($name)"
  app_wait_status notRecording 30
  local movie="" _
  for _ in $(seq 1 100); do movie=$(app_movies); [ -n "$movie" ] && break; sleep 0.1; done
  [ -n "$movie" ] || app_fail "no movie of the $name take: $(ls -la "$APP_MOVIES")"
  ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$APP_WORK/$name.wav" || app_fail "the $name take has no sound"
}

# Fails unless the tone is heard in the last 2 s of each layout's 4 s.
heard_after_each_change() {  # NAME LAYOUT-NAMES...
  local name=$1 i=0 rms label; shift
  for label in "$@"; do
    rms=$(band_rms "$APP_WORK/$name.wav" 400 480 trim "$(awk -v t="${BEGUN[i]}" 'BEGIN { printf "%.2f", t + 1.8 }')" 2)
    echo "$name, $label: 440 Hz at $rms"
    awk -v x="${rms:-0}" 'BEGIN { exit !(x > 0.01) }' || app_fail "the microphone is not heard in the $name take once it is $label: $rms"
    i=$((i + 1))
  done
}

take changes "2 44100" 6 1
heard_after_each_change changes mono "stereo at 44.1 kHz" "six channels" "mono again"
take next 2
heard_after_each_change next mono stereo
echo "PASS"
