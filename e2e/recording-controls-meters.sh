#!/usr/bin/env bash
# The control panel's level meters of the running recorder (the README's binary, openbox, the
# test environment's display and sound server), read from outside through the interface map
# (DOVOVO6_UI_MAP: a meter's text is its value, "-6.0 dBFS"). The preset holds a microphone
# layer on test_mic, which hears test_mic_sink. With the control panel open (Ctrl+Shift+.),
# not recording:
#  - with nothing played into the sink, "Mic Audio" reads at or near the floor (-120 dBFS);
#  - a tone of amplitude 0.5 (about -6 dBFS) played into the sink lifts it above -30 dBFS
#    within a few seconds, and not above full scale;
#  - once the tone stops, it falls below -60 dBFS again;
#  - the same while recording (dovovo6-ctl start), when the main window is hidden and only the
#    panel's meters look at the levels.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
fail() { echo "--- map:" >&2; cat "$UI_MAP" >&2 2>/dev/null; app_fail "$@"; }
ui_fail() { fail "$@"; }
app_env_start
app_preset --canvas 640x360 --fps 30 --layer mic:test_mic
export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
app_launch

# The main window: the one with the menu bar.
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
win=$(ui_map_field item win menu=menubar text=View)
panel=""
for attempt in 1 2 3; do
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers ctrl+shift+period
  for _ in $(seq 1 $((attempt * 100))); do
    panel=$(ui_map_field window id "title=Dovovo v6 Control Panel" 2>/dev/null) && break
    sleep 0.05
  done
  [ -n "$panel" ] && break
done
[ -n "$panel" ] || fail "the control panel did not open after three presses of Ctrl+Shift+."
UI_MAP_SECONDS=10 ui_map_wait control "win=$panel" "name=Mic Audio"

# The meter's value in dBFS, as the map shows it ("-6.0 dBFS").
mic_dbfs() {
  local text
  text=$(ui_map_field control text "win=$panel" "name=Mic Audio") || fail "no \"Mic Audio\" meter in the control panel"
  [[ $text =~ ^(-?[0-9]+\.[0-9])\ dBFS$ ]] || fail "the meter reads \"$text\", not \"<value> dBFS\""
  echo "${BASH_REMATCH[1]}"
}
# Waits up to SECONDS for the meter's value to satisfy the awk condition on v; echoes it.
wait_mic() {  # CONDITION SECONDS WHAT
  local v _
  for _ in $(seq 1 $(($2 * 10))); do
    v=$(mic_dbfs) || exit 1
    awk -v v="$v" "BEGIN { exit !($1) }" && { echo "$v"; return 0; }
    sleep 0.1
  done
  fail "$3: the meter reads $v dBFS after $2 s"
}

# Silent: the floor, for a second and a half on end.
wait_mic 'v <= -100' 10 "silence" >/dev/null
for _ in $(seq 1 15); do
  v=$(mic_dbfs) || exit 1
  awk -v v="$v" 'BEGIN { exit !(v <= -100) }' || fail "the meter reads $v dBFS with nothing played"
  sleep 0.1
done
app_tone 440 60
tone_pid=${APP_PIDS[-1]}
loud=$(wait_mic 'v > -30' 10 "a -6 dBFS tone") || exit 1
# The tone is about -6 dBFS: never above full scale, and held high while it plays. A second
# in, the meter reads high again within a second (a player starved of the processor on a
# busy machine leaves a short gap in the sink, and the meter falls with it); above full
# scale at no reading.
sleep 1
v=$(wait_mic 'v > -30' 1 "a second into the tone") || exit 1
awk -v v="$v" 'BEGIN { exit !(v <= 0) }' || fail "the meter reads $v dBFS a second into the tone"
# Stopping the player (the pipeline's last process) stops the tone; sox ends at its next write.
kill "$tone_pid" 2>/dev/null
quiet=$(wait_mic 'v < -60' 10 "the tone stopped") || exit 1
echo "idle: silent, $loud dBFS with the tone ($v a second in), $quiet after it"

# Recording: the main window hides, the panel stays and its meter still follows the microphone.
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || fail "dovovo6-ctl start failed"
app_wait_status recording 30
ui_map_wait window "id=$panel"
wait_mic 'v <= -100' 10 "silence while recording" >/dev/null
app_tone 440 60
tone_pid=${APP_PIDS[-1]}
loud=$(wait_mic 'v > -30' 10 "a -6 dBFS tone while recording") || exit 1
kill "$tone_pid" 2>/dev/null
quiet=$(wait_mic 'v < -60' 10 "the tone stopped while recording") || exit 1
"$APP_CTL" stop >/dev/null || fail "dovovo6-ctl stop failed"
app_wait_status notRecording 30
echo "recording: $loud dBFS with the tone, $quiet after it"
echo "recording-controls meters: ok"
