#!/usr/bin/env bash
# The application's recordings convert only the rows that changed: a still desktop recorded
# through record-preset with a display layer under an image and a typed-keys layer writes
# every picture but the first and each key-frame interval's first converted in part
# (frames_converted_in_part, the writer's count), in H.264 (its interval asked for) and in
# HEVC (whose encoder picks its own), and the movies hold every frame. Runs on a display of
# its own, where nothing moves.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
bin="$QTR_BINARY_DIR/tools"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { signal_own TERM "${pids[@]}"; rm -rf "$work"; }
trap cleanup EXIT

source "$(dirname "$0")/private-display.sh"
start_private_display

ffmpeg -v error -f lavfi -i "color=c=0x3070c0:s=160x90" -frames:v 1 "$work/logo.png"
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }

for codec in h264 hevc; do
  out="$work/$codec.txt"
  "$bin/record-preset" --canvas 640x360 --fps 30 --codec "$codec" --container mov --layer display:main \
    --layer "image:$work/logo.png@460,20,160,90" --layer "keypress@20,300,400,40" \
    --seconds 3 --folder "$work/$codec" > "$out" 2> "$work/$codec.err" \
    || fail "$codec: record-preset: $(cat "$out" "$work/$codec.err")"
  grep -qx "result=ok" "$out" || fail "$codec: $(cat "$out")"
  movie=$(sed -n 's/^file=//p' "$out")
  written=$(sed -n 's/^frames_written=//p' "$out")
  partial=$(sed -n 's/^frames_converted_in_part=//p' "$out")
  n=$(frames "$movie")
  echo "$codec: $written pictures written, $partial converted in part, $n frames in the movie"
  [ "$n" = "$written" ] || fail "$codec: the movie holds $n frames of $written written"
  [ "$written" -ge 80 ] || fail "$codec: only $written pictures in 3 s at 30 fps"
  # Whole: the first picture and one per 60 frames (two seconds at 30 fps).
  whole=$(( written - partial ))
  [ "$whole" -ge 1 ] && [ "$whole" -le $(( written / 60 + 1 )) ] \
    || fail "$codec: $whole of $written pictures converted whole"
done
echo "record-preset-changed-rows: ok"
