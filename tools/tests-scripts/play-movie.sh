#!/usr/bin/env bash
# play-movie end to end: exact seeks and frame steps land on the frame asked for (by
# number and by the colour of the picture shown), playing advances frames and sends the
# movie's tone to the test sound server, an unreadable movie shows an error.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-test.sh"
tool="$QTR_BINARY_DIR/tools/play-movie"
fail() { echo "FAIL: $*" >&2; exit 1; }

ffmpeg -v error -f lavfi -i "color=c=black:s=320x240:r=30,format=gbrp,geq=r='mod(N*41,256)':g='mod(N*89+60,256)':b='mod(N*23+120,256)'" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 6 -c:v libx264 -g 60 -bf 2 -pix_fmt yuv420p -crf 10 \
  -c:a aac -shortest "$tmp/clip.mov"
source_colour() { ffmpeg -v error -i "$tmp/clip.mov" -vf "select=eq(n\,$1),crop=2:2:160:120" -frames:v 1 -f rawvideo -pix_fmt rgb24 - |
  od -An -tu1 -N3 | xargs; }
shot_colour() {  # the centre of a screenshot
  read -r w h <<<"$(identify -format '%w %h' "$1")"
  convert "$1" -format "%[fx:int(255*p{$((w / 2)),$((h / 2))}.r+0.5)] %[fx:int(255*p{$((w / 2)),$((h / 2))}.g+0.5)] %[fx:int(255*p{$((w / 2)),$((h / 2))}.b+0.5)]" info:
}
close() {
  read -r a b c <<<"$1"; read -r x y z <<<"$2"
  for d in $((a - x)) $((b - y)) $((c - z)); do [ ${d#-} -le 14 ] || return 1; done
}

# Exact seek, off a keyframe.
"$tool" --in "$tmp/clip.mov" --seek 2.5 --screenshot "$tmp/seek.png" > "$tmp/seek.txt"
grep -qx 'position frame=75 time=2.500' "$tmp/seek.txt" || fail "seek: $(cat "$tmp/seek.txt")"
close "$(shot_colour "$tmp/seek.png")" "$(source_colour 75)" || fail "seek shows $(shot_colour "$tmp/seek.png"), frame 75 is $(source_colour 75)"

# Frame steps after a seek.
"$tool" --in "$tmp/clip.mov" --seek 1.0 --step 4 --screenshot "$tmp/step.png" > "$tmp/step.txt"
grep -qx 'position frame=34 time=1.133' "$tmp/step.txt" || fail "step: $(cat "$tmp/step.txt")"
close "$(shot_colour "$tmp/step.png")" "$(source_colour 34)" || fail "step shows $(shot_colour "$tmp/step.png"), frame 34 is $(source_colour 34)"

# Playing: frames advance and the tone reaches the sound server's output. The player gets a
# sink of its own (PULSE_SINK), so other tests playing on the shared output are not heard.
sink="play_movie_$$"
module=$(pactl load-module module-null-sink sink_name="$sink" rate=48000 channels=2)
trap 'pactl unload-module "$module" 2>/dev/null || true; cleanup' EXIT
parec -d "$sink.monitor" --format=s16le --rate=48000 --channels=1 --raw > "$tmp/out.raw" &
pids+=($!)
sleep 0.3
PULSE_SINK="$sink" "$tool" --in "$tmp/clip.mov" --seek 0 --play 3 > "$tmp/play.txt"
kill "${pids[-1]}" 2>/dev/null || true
n=$(sed -n 's/^played frames=\([0-9]*\)$/\1/p' "$tmp/play.txt")
# 3 s at 30 fps is 90 frames; a machine busy with other tests draws fewer, but they advance.
[ -n "$n" ] && [ "$n" -ge 20 ] && [ "$n" -le 100 ] || fail "played: $(cat "$tmp/play.txt")"
sox -t raw -r 48000 -e signed -b 16 -c 1 "$tmp/out.raw" -n stat 2> "$tmp/stat.txt" || fail "no sound recorded"
awk '/RMS +amplitude/ { rms = $3 } /Rough +frequency/ { f = $3 } END { exit !(rms > 0.02 && f > 400 && f < 480) }' "$tmp/stat.txt" ||
  fail "the output did not carry the tone: $(tr '\n' ' ' < "$tmp/stat.txt")"

# An unreadable movie: an error line, exit 1, the error shown in the view.
head -c 100000 /dev/urandom > "$tmp/bad.mov"
set +e; "$tool" --in "$tmp/bad.mov" --screenshot "$tmp/bad.png" > "$tmp/bad.txt"; rc=$?; set -e
[ "$rc" = 1 ] && grep -q '^error=' "$tmp/bad.txt" || fail "unreadable movie: rc $rc, $(cat "$tmp/bad.txt")"
[ "$(convert "$tmp/bad.png" -format '%k' info:)" -gt 2 ] || fail "the view shows no error text"
echo "play-movie: ok"
