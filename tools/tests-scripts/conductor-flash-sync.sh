#!/usr/bin/env bash
# Picture and sound in step: tone-app's window turns from black to white and its 1000 Hz
# tone starts at the same moment (--flash-at); recorded through a preset of its window and
# its application sound, the first white frame and the tone's onset in the movie are no
# more than 100 ms apart. Runs on a private test environment. The flash must come while the
# recording shows the window: when the tone is already sounding as the movie begins (a slow
# start on a busy machine), nothing was measured, and it is tried once more with a later flash.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
root="$QTR_SOURCE_DIR"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$root/tools/tests-scripts/lib/sound-test.sh"
sound_test_env_start
prompt_null_sinks test_preview test_out || fail "cannot set up the null sinks"

# record FLASH_AT SECONDS: tone-app flashing FLASH_AT s after it starts, recorded for SECONDS;
# sets movie, vstart, astart, flash and onset.
record() {
  local flash_at=$1 seconds=$2 hold="$tmp/hold-$1" out="$tmp/out-$1" tone_pid window
  mkfifo "$hold"
  "$QTR_BINARY_DIR/tools/tone-app" --hz 1000 --amplitude 0.5 --app-id CondFlash --size 320x240 --flash-at "$flash_at" \
      < "$hold" > "$tmp/tone-$1.txt" &
  tone_pid=$!
  pids+=("$tone_pid")
  exec 3>"$hold"
  for _ in $(seq 100); do grep -q '^window=' "$tmp/tone-$1.txt" && break; sleep 0.1; done
  window=$(sed -n 's/^window=//p' "$tmp/tone-$1.txt")
  [ -n "$window" ] || fail "tone-app did not start"

  "$tool" --canvas 320x240 --fps 30 --layer "window:$window" --layer "app:CondFlash@1,2" \
      --output-device test_preview --seconds "$seconds" --folder "$out" > "$tmp/rec.txt" 2>"$tmp/rec.err" \
      || fail "record-preset: $(cat "$tmp/rec.txt" "$tmp/rec.err")"
  grep -qx "result=ok" "$tmp/rec.txt" || fail "result"
  movie=$(sed -n 's/^file=//p' "$tmp/rec.txt")
  exec 3>&-
  signal_own TERM "$tone_pid"

  vstart=$(start v:0); astart=$(start a:0)
  # The first frame whose mean brightness rose clearly above the first frame's (the window
  # is a part of the picture: the application layer shows it where it is on the display).
  flash=$(ffprobe -v error -f lavfi -i "movie=$movie,signalstats" \
      -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0 \
      | awk -F, 'NR == 1 { base = $2 } $2 > base + 4 { print $1; exit }')
  ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$tmp/a.wav"
  sox "$tmp/a.wav" -t f32 -r 48000 -c 1 "$tmp/band.f32" sinc -n 4096 900-1100
  onset=$(python3 - "$tmp/band.f32" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
s = struct.unpack("<%df" % (len(data) // 4), data)
w = 240  # 5 ms
rms = [math.sqrt(sum(x * x for x in s[i:i + w]) / w) for i in range(0, len(s) - w + 1, w)]
steady = sorted(rms)[int(len(rms) * 0.9)]
start = 40  # past the filter's own start
if rms[start] >= steady / 2:
    print("sounding")  # already at the start: the flash came before the recording
else:
    for i in range(start, len(rms)):
        if rms[i] >= steady / 2:
            print(f"{i * 0.005:.4f}")
            break
PY
)
}
start() { ffprobe -v error -select_streams "$1" -show_entries stream=start_time -of csv=p=0 "$movie"; }

record 4 6
if [ "$onset" = sounding ]; then
  echo "the tone sounded as the movie began (the recording started after the flash): once more, flashing later"
  record 10 12
  [ "$onset" != sounding ] || fail "the recording began after the flash twice"
fi
[ -n "$flash" ] || fail "the window never turned white in the movie"
[ -n "$onset" ] || fail "no tone onset in the movie"
echo "white frame at $flash s (video starts $vstart), tone onset at $onset s (audio starts $astart)"
awk -v f="$flash" -v o="$onset" -v vs="$vstart" -v as="$astart" \
    'BEGIN { d = (o + as) - f; if (d < 0) d = -d; printf "offset %.1f ms\n", d * 1000; exit !(d <= 0.1) }' \
    || fail "picture and sound more than 100 ms apart"
echo "conductor-flash-sync passed"
