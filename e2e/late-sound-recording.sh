#!/usr/bin/env bash
# A microphone whose capture stream delivers nothing: the sound server's sinks and sources
# are suspended, so the recorder's streams open and never get a sample (as on a sound server
# whose session manager links nothing), and the microphone is a pipe source nobody feeds;
# then the same microphone, with the server going on and the pipe fed only some seconds into
# the take. Both takes keep their
# picture from the start: the movie lasts the take (within a frame of the recording time the
# status counted, give or take the first picture's write, and not seconds short of the start
# request). The silent take tells the
# person which input gave nothing, in an alert and in the history's entry; the late take
# keeps its sound track, silent until the tone comes, and the tone starts where it came.
# Last, where PipeWire is installed, the recorder on PipeWire's own pulse server with no
# session manager, as a desktop whose streams nothing links: its take keeps the picture too.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
app_ui_env_start
# The null sinks play a new stream at once (not two seconds ahead), also after a resume.
prompt_null_sinks test_out test_preview || app_fail "cannot set up the null sinks"
shots="$QTR_BINARY_DIR/test-shots/late-sound-recording"
rm -rf "$shots"; mkdir -p "$shots" "$APP_MOVIES"
fifo="$APP_WORK/late-mic.fifo"
pactl load-module module-pipe-source source_name=late_mic file="$fifo" format=float32le rate=48000 channels=1 \
    source_properties=device.description=Late_Microphone >/dev/null || app_fail "cannot load the pipe source"
app_preset --canvas 640x360 --fps 30 --codec h264 --container mov --layer display:main --layer-param audioEnabled=false \
    --layer "mic:late_mic@1.0,2"
app_launch

now() { date +%s.%N; }
# 1: every sink and source of the sound server stops (its streams get nothing); 0: goes on.
suspend_sinks() {
  local s
  for s in $(pactl list short sinks | cut -f2); do pactl suspend-sink "$s" "$1" 2>/dev/null; done
  return 0
}
suspend_sources() {
  local s
  for s in $(pactl list short sources | cut -f2); do pactl suspend-source "$s" "$1" 2>/dev/null; done
  return 0
}
suspend_all() { suspend_sinks "$1"; suspend_sources "$1"; }
# TAKE SECONDS [FEED_AFTER]: one take of about SECONDS from the start request; with
# FEED_AFTER, the sine source feeds the pipe from that many seconds after the request on.
# Sets movie, asked (request to stop, seconds), feed_at (seconds after the request).
take() {
  local before _ feeder=""
  before=$(app_movies)
  "$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
  local t0; t0=$(now)
  feed_at=""
  while :; do
    local t; t=$(now)
    local e; e=$(awk -v a="$t0" -v b="$t" 'BEGIN { print b - a }')
    if [ -n "${3:-}" ] && [ -z "$feeder" ] && awk -v e="$e" -v f="$3" 'BEGIN { exit !(e >= f) }'; then
      suspend_all 0
      parec --device=test_sine --format=float32le --rate=48000 --channels=1 --latency-msec=20 > "$fifo" &
      feeder=$!; APP_PIDS+=("$feeder"); feed_at=$e
    fi
    awk -v e="$e" -v s="$2" 'BEGIN { exit !(e >= s) }' && break
    sleep 0.02
  done
  "$APP_CTL" stop || app_fail "stop"
  asked=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')
  app_wait_status notRecording 30
  [ -n "$feeder" ] && signal_own TERM "$feeder"
  for _ in $(seq 1 100); do movie=$(comm -13 <(echo "$before") <(app_movies)); [ -n "$movie" ] && break; sleep 0.1; done
  [ -n "$movie" ] || app_fail "no new movie: $(ls -la "$APP_MOVIES")"
}

# The recording time the status counted when the stop came (the session logs it). The
# status's clock starts when the first picture is written, which a busy machine holds up by
# a few hundredths of a second after the picture's own time: a frame, and that much.
slack=0.1
counted() { grep -oE "Finishing recording after [0-9.]+ s" "$APP_LOG" | sed -n "${1}p" | grep -oE "[0-9.]+"; }
# The picture of take N ($video s of a take asked to last $asked s) is whole: not seconds
# short of the start request, and within a frame (and the slack) of what the status counted.
picture_is_whole() {
  awk -v v="$video" -v a="$asked" 'BEGIN { exit !(v >= a - 1.0) }' || app_fail "the picture lost the start: $video s of a $asked s take"
  app_expect_log "Finishing recording after" "the stop's recording time" 10
  local c; c=$(counted "$1")
  awk -v v="$video" -v c="$c" -v slack="$slack" 'BEGIN { d = v - c; if (d < 0) d = -d; exit !(d <= 1 / 30 + slack) }' \
    || app_fail "the picture lasts $video s, the status counted $c s"
}

# ---- a microphone that never delivers
suspend_all 1
take 1 8
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "silent microphone: asked $asked s, $video s of picture, $audio s of sound in $(basename "$movie")"
picture_is_whole 1
# The person is told which input gave nothing: an alert, and the history's entry.
for _ in $(seq 1 100); do xdotool search --name "^No sound was recorded\$" >/dev/null 2>&1 && break; sleep 0.1; done
win=$(xdotool search --name "^No sound was recorded\$" 2>/dev/null | head -1)
[ -n "$win" ] || app_fail "no alert about the missing sound"
import -window "$win" "$shots/no-sound-alert.png" 2>/dev/null || app_fail "no screenshot of the alert"
app_expect_log "No sound was recorded: .*Late_Microphone" "the alert names the microphone"
grep -o "No sound was recorded: .*" "$APP_LOG" | head -1
for _ in $(seq 1 100); do grep -q "$(basename "$movie")" "$APP_DATA/recordings.json" 2>/dev/null && break; sleep 0.1; done
/usr/bin/python3 - "$APP_DATA/recordings.json" "$(basename "$movie")" <<'PY' || app_fail "the history's entry does not say so"
import json, sys, urllib.parse
history, name = json.load(open(sys.argv[1])), sys.argv[2]
for r in history["recordings"]:
    if name in urllib.parse.unquote(json.dumps(r)):
        note = r.get("problem", "")
        print("history:", note)
        sys.exit(0 if "Late_Microphone" in note else 1)
sys.exit(1)
PY
xdotool key --window "$win" Return 2>/dev/null || true
UI_MAP_SECONDS=10 ui_map_wait_gone window "title=No sound was recorded"
# The history's row says it after the date.
ui_map_wait control name=Recordings
ui_map_click control name=Recordings
UI_MAP_SECONDS=10 ui_map_wait window title=Recordings
ui_map_wait row "win=$(ui_map_field window id title=Recordings)" "text=$(basename "$movie")"
import -window "$(ui_map_field window id title=Recordings)" "$shots/history.png" 2>/dev/null || app_fail "no screenshot of the history"
xdotool key --clearmodifiers Escape
UI_MAP_SECONDS=10 ui_map_wait_gone window title=Recordings

# ---- the same microphone, the server going on and the pipe fed 4 s after the start request
# (the microphone's source runs from the start, unfed: its stream gets nothing until then;
# the sinks, which pace the recorder's sound, go on with the feed).
suspend_sources 0
take 2 10 4
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "late microphone: asked $asked s, fed at $feed_at s, $video s of picture, $audio s of sound in $(basename "$movie")"
picture_is_whole 2
[ "$(ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 "$movie")" = aac ] \
  || app_fail "the late take has no sound track: $(ffprobe -v error -show_streams "$movie" | grep codec_name)"
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$APP_WORK/late.wav" || app_fail "the sound does not decode"
# Where the tone starts in the movie, against where it came: the feed began feed_at seconds
# after the request, and the movie began (take length - picture length) after it.
# The tone's own band: a click elsewhere is no tone.
onset=$(sox "$APP_WORK/late.wav" -n sinc -n 16384 400-480 silence 1 0.02 2% stat 2>&1 | awk '/Length \(seconds\)/ { print $3 }')
whole=$(soxi -D "$APP_WORK/late.wav")
onset=$(awk -v w="$whole" -v r="$onset" 'BEGIN { print w - r }')
expected=$(awk -v f="$feed_at" -v a="$asked" -v v="$video" 'BEGIN { print f - (a - v) }')
echo "the tone starts at $onset s of the movie; it came at about $expected s"
grep -o "The sound joined the recording [0-9.]* s in" "$APP_LOG" | tail -1
awk -v o="$onset" -v e="$expected" 'BEGIN { d = o - e; exit !(d > -0.4 && d < 0.6) }' \
  || app_fail "the tone starts at $onset s, it came at $expected s"
quiet=$(sox "$APP_WORK/late.wav" -n trim 0.2 "$(awk -v o="$onset" 'BEGIN { print o - 0.5 }')" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
tone=$(band_rms "$APP_WORK/late.wav" 400 480 trim "$(awk -v o="$onset" 'BEGIN { print o + 0.3 }')" 2)
echo "before the tone: RMS $quiet; the tone: $tone"
awk -v q="$quiet" -v t="$tone" 'BEGIN { exit !(q < 0.002 && t > 0.02) }' || app_fail "not silence then the tone: $quiet / $tone"
# A sound that came, late, is no missing sound.
[ "$(grep -c "No sound was recorded: " "$APP_LOG")" -eq 1 ] || app_fail "the late take was reported as silent"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"

# ---- PipeWire's pulse server without a session manager: nothing links the streams
pulse_module=$(find /usr/lib /usr/lib64 -name libpipewire-module-protocol-pulse.so 2>/dev/null | head -1)
if ! command -v pipewire >/dev/null || [ -z "$pulse_module" ]; then
  echo "note: no PipeWire with its pulse module here; its take is not checked"
  echo "late-sound-recording: ok"
  exit 0
fi
pw="$APP_WORK/pipewire"
mkdir -p "$pw/run"; chmod 700 "$pw/run"
# The pulse server's own configuration (what the pipewire-pulse package would install).
cat > "$pw/pulse.conf" <<'CONF'
context.spa-libs = { support.* = support/libspa-support }
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { server.address = [ "unix:native" ] } }
]
CONF
XDG_RUNTIME_DIR="$pw/run" pipewire >"$pw/pipewire.log" 2>&1 & APP_PIDS+=($!)
for _ in $(seq 1 100); do [ -S "$pw/run/pipewire-0" ] && break; sleep 0.05; done
XDG_RUNTIME_DIR="$pw/run" pipewire -c "$pw/pulse.conf" >"$pw/pulse.log" 2>&1 & APP_PIDS+=($!)
export PULSE_SERVER="unix:$pw/run/pulse/native"
wait_for_sound_server || app_fail "PipeWire's pulse server does not answer: $(cat "$pw/pulse.log")"
pactl info | grep -q "on PipeWire" || app_fail "not PipeWire's pulse server: $(pactl info | head -3)"
pactl load-module module-null-sink sink_name=pw_out >/dev/null || app_fail "no null sink on PipeWire"
pactl load-module module-null-sink sink_name=pw_mic sink_properties=device.description=Unlinked_Microphone >/dev/null \
  || app_fail "no null sink on PipeWire"
app_preset --canvas 640x360 --fps 30 --codec h264 --container mov --layer display:main --layer-param audioEnabled=false \
    --layer "mic:pw_mic.monitor@1.0,2"
: > "$APP_LOG"
app_launch
take 1 8
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "PipeWire without a session manager: asked $asked s, $video s of picture, $audio s of sound in $(basename "$movie")"
picture_is_whole 1
app_expect_log "No sound was recorded: .*(Unlinked_Microphone|pw_mic)" "the alert names the microphone"
grep -o "No sound was recorded: .*" "$APP_LOG" | head -1
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "late-sound-recording: ok"
