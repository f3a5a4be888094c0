# Sourced by sound script tests on a private test environment (scripts/test-env start).
#
#   prompt_null_sinks test_preview test_mic_sink   # after each (re)start of the daemon
#   mic_tone_loop test_mic_sink 440 0.5 & pids+=($!)
#   band_rms movie.wav 400 480 [sox trim args]      # RMS amplitude of one band
#   sound_test_env_start                             # see below
#
# A null sink without a low-latency stream renders two seconds ahead, so a stream that
# connects to it is not played (and its monitor hears nothing) for up to two seconds: just
# after the daemon starts, and whenever the sink was idle. prompt_null_sinks keeps a silent
# 20 ms loopback on each named sink and restarts its clock (suspend, resume), so every new
# stream is played at once, as on a sound card.
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"

prompt_null_sinks() {
  pactl list short sources | grep -q "	test_silence	" \
    || pactl load-module module-null-source source_name=test_silence rate=48000 >/dev/null || return 1
  local sink
  for sink in "$@"; do
    pactl load-module module-loopback source=test_silence sink="$sink" latency_msec=20 \
      source_dont_move=true sink_dont_move=true >/dev/null || return 1
    pactl suspend-sink "$sink" 1 && pactl suspend-sink "$sink" 0 || return 1
  done
}

# A paced microphone: a float32 sine of HZ at AMPLITUDE played into the null sink SINK (its
# monitor is the microphone), played again whenever the daemon went away. Run it in the
# background; kill it at the end.
mic_tone_loop() {
  while true; do
    sox -n -t raw -r 48000 -e float -b 32 -c 1 - synth 600 sine "$2" vol "$3" 2>/dev/null \
      | pacat --device="$1" --format=float32le --rate=48000 --channels=1 --latency-msec=20 2>/dev/null || true
    sleep 0.05
  done
}

# Waits until the source SOURCE carries sound (up to 10 s): a tone loop's player connects to
# its sink only when the daemon gets to it, late on a busy machine.
wait_until_heard() {
  local rms _
  for _ in $(seq 1 20); do
    rms=$(timeout 2 parec --device="$1" --format=float32le --rate=48000 --channels=1 --latency-msec=20 2>/dev/null \
            | head -c 38400 | sox -t raw -r 48000 -e float -b 32 -c 1 - -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
    awk -v x="${rms:-0}" 'BEGIN { exit !(x > 0.01) }' && return 0
  done
  return 1
}

# The RMS amplitude of the band LO..HI Hz of a sound file (a long band-pass: a short one
# lets the neighbouring tone through), after optional sox effects such as "trim 9 3".
band_rms() {
  local file=$1 lo=$2 hi=$3; shift 3
  sox "$file" -n remix - "$@" sinc -n 16384 "$lo-$hi" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}

# Waits until the daemon answers again (up to 10 s).
wait_for_sound_server() {
  local _
  for _ in $(seq 1 500); do pactl info >/dev/null 2>&1 && return 0; sleep 0.02; done
  return 1
}

# Starts a private test environment (Xvfb, sound daemon, session bus) for the calling script
# and its variables in the script's shell; at exit stops it, kills the processes listed in
# `pids` and removes `tmp`, the script's scratch folder (file descriptor 3, when the script
# holds a fifo open on it, is closed first). `fail TEXT` ends the script.
sound_test_env_start() {
    tmp=$(mktemp -d)
    pids=()
    trap sound_test_env_stop EXIT
    "$QTR_SOURCE_DIR/scripts/test-env" start "$tmp/env" >/dev/null
    # shellcheck disable=SC1091
    . "$tmp/env/env"
}
sound_test_env_stop() {
    exec 3>&- 2>/dev/null || true
    signal_own TERM "${pids[@]}"
    "$QTR_SOURCE_DIR/scripts/test-env" stop "$tmp/env" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
fail() { echo "FAIL: $*" >&2; exit 1; }

# For a script on the shared test sound server: a scratch folder `work`, a `tag` for the
# names of its sinks, and the lists `modules` (module indices) and `pids` it fills; at exit
# the processes are stopped, the modules unloaded and the folder removed.
shared_sound_scratch_start() {
    work=$(mktemp -d)
    tag=$$
    modules=()
    pids=()
    trap shared_sound_scratch_stop EXIT
}
shared_sound_scratch_stop() {
    local p m
    signal_own TERM "${pids[@]}"
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    for m in "${modules[@]}"; do pactl unload-module "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
