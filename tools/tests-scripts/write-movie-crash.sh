#!/usr/bin/env bash
# A recording killed with SIGKILL leaves a movie that plays up to its last second or two.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/write-movie"
dir=$(mktemp -d); trap 'signal_own KILL "${pid:-}"; rm -rf "$dir"' EXIT
"$tool" --codec h264 --container mp4 --size 320x240 --fps 30 --seconds 30 --audio-tone 440 --out "$dir/cut.mp4" >/dev/null 2>&1 &
pid=$!
sleep 6
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$dir/cut.mp4")
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$dir/cut.mp4")
ffmpeg -v error -i "$dir/cut.mp4" -f null - 2>"$dir/decode.txt" || { echo "FAIL: the cut file does not decode"; cat "$dir/decode.txt"; exit 1; }
echo "killed after 6 s: readable duration $duration s, $frames frames"
awk -v d="$duration" 'BEGIN { exit !(d >= 4) }' || { echo "FAIL: only $duration s readable"; exit 1; }
[ "$frames" -ge 120 ] || { echo "FAIL: only $frames frames decode"; exit 1; }
echo "crash safety passed"
