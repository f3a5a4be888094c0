#!/usr/bin/env bash
# A six-channel microphone (5.1) with the same 0.5-peak tone on every channel is recorded at
# the level the same tone has from a mono microphone (within 1 dB), never past full scale;
# then one with a different tone on each channel stays under full scale too. The microphones
# are remapped sources of a six-channel null sink and of the environment's paced mono one.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
pactl load-module module-null-sink sink_name=six_sink channels=6 rate=48000 \
  channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right >/dev/null || app_fail "no six-channel sink"
pactl load-module module-remap-source master=six_sink.monitor source_name=six_mic channels=6 remix=no \
  channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right \
  master_channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right \
  source_properties=device.description=SixChannelMic >/dev/null || app_fail "no six-channel microphone"
pactl load-module module-remap-source master=test_mic_sink.monitor source_name=mono_mic channels=1 \
  source_properties=device.description=MonoMic >/dev/null || app_fail "no mono microphone"

# TONES: one sox synth argument list per channel ("sine 440" six times, or six tones).
six_tones() {
  sox -n -t raw -r 48000 -e float -b 32 -c 6 - synth 600 "$@" vol 0.5 2>/dev/null \
    | pacat --device=six_sink --format=float32le --rate=48000 --channels=6 --latency-msec=20 \
        --channel-map=front-left,front-right,front-center,lfe,rear-left,rear-right &
  TONES_PID=$!
  APP_PIDS+=("$TONES_PID")
}

# Records 5 s of MIC in a launch of its own; PEAK is the peak of the movie's sound after its
# first seconds.
take() {  # MIC NAME
  app_preset --canvas 320x180 --fps 30 --container mp4 --layer display:main --layer-param audioEnabled=false \
    --layer "mic:$1@1.0,2"
  app_launch
  rm -rf "$APP_MOVIES"; mkdir -p "$APP_MOVIES"
  "$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start ($2)"
  app_wait_status recording 30
  sleep 5
  "$APP_CTL" stop || app_fail "stop ($2)"
  app_wait_status notRecording 30
  local movie="" _
  for _ in $(seq 1 100); do movie=$(app_movies); [ -n "$movie" ] && break; sleep 0.1; done
  [ -n "$movie" ] || app_fail "no movie of the $2 take"
  ffmpeg -v error -y -i "$movie" -vn -ar 48000 "$APP_WORK/$2.wav" || app_fail "the $2 take has no sound"
  app_quit >/dev/null 2>&1
  PEAK=$(sox "$APP_WORK/$2.wav" -n trim 1.5 2.5 stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
}

app_tone 440
take mono_mic mono; mono=$PEAK
six_tones sine 440 sine 440 sine 440 sine 440 sine 440 sine 440
take six_mic six-same; same=$PEAK
signal_own TERM "$TONES_PID"
six_tones sine 300 sine 500 sine 700 sine 900 sine 1100 sine 1300
take six_mic six-mixed; mixed=$PEAK
echo "peaks: mono $mono, six channels of the same tone $same, six tones $mixed"
[ -n "$mono" ] && [ -n "$same" ] && [ -n "$mixed" ] || app_fail "a take's sound could not be measured"
awk -v m="$mono" 'BEGIN { exit !(m > 0.3) }' || app_fail "the mono microphone is not heard: $mono"
awk -v m="$mono" -v s="$same" 'BEGIN { d = 20 * log(s / m) / log(10); exit !(d > -1 && d < 1) }' \
  || app_fail "the six-channel tone is not at the mono level: $same against $mono"
awk -v x="$mixed" 'BEGIN { exit !(x < 0.99) }' || app_fail "six different tones reach full scale: $mixed"
echo "PASS"
