#!/usr/bin/env bash
# Caption files of a recording: two keypress layers that emit captions, keys typed with
# xdotool while recording; the stop writes Recording_captions.srt and
# Recording_captions_2.srt beside the movie, each holding the typed keys in cues that lie
# inside the movie's duration. Runs on a private test environment.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
root="$QTR_SOURCE_DIR"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$root/tools/tests-scripts/lib/sound-test.sh"
sound_test_env_start
out="$tmp/out"
mkdir -p "$out"
"$tool" --canvas 640x360 --fps 30 --container mov \
    --layer keypress@0,0,640,180 --layer-param keypressEmitCaptionFile=true \
    --layer keypress@0,180,640,180 --layer-param keypressEmitCaptionFile=true \
    --seconds 8 --folder "$out" >"$tmp/rec.txt" 2>"$tmp/rec.err" &
rec=$!; pids+=("$rec")
sleep 3
xdotool type --delay 150 "abc"
wait "$rec" || fail "record-preset failed: $(cat "$tmp/rec.txt" "$tmp/rec.err" | tail -20)"
movie=$(sed -n 's/^file=//p' "$tmp/rec.txt")
[ -f "$movie" ] || fail "no movie: $(cat "$tmp/rec.txt")"
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$movie")
for name in Recording_captions.srt Recording_captions_2.srt; do
    srt="$out/$name"
    [ -f "$srt" ] || fail "no $name beside the movie: $(ls "$out" | tr '\n' ' ')"
    grep -q "abc" "$srt" || fail "$name does not hold the typed keys: $(cat "$srt")"
    # Every cue ends within the movie.
    last=$(grep -- '-->' "$srt" | tail -1 | sed 's/.*--> //' | tr ',' '.')
    secs=$(awk -F: '{print $1*3600 + $2*60 + $3}' <<<"$last")
    awk -v s="$secs" -v d="$duration" 'BEGIN { exit !(s <= d + 0.05) }' ||
        fail "$name has a cue ending at $secs s after the movie's $duration s"
    echo "$name: $(grep -c -- '-->' "$srt") cue(s), last ends at $secs s of $duration s"
done
