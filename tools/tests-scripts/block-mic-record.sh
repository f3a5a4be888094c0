#!/usr/bin/env bash
# A microphone that hands over its sound in blocks of seconds is recorded whole: the test
# environment's sine source ("Sine source at 440 Hz", test_sine) delivers 2 s at a time,
# whatever block its recorders ask for. A recording of it has the sine in every whole
# second at the source's own level (no second of silence between fragments), and its sound
# lasts as long as its pictures. Runs on a private test environment of its own.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
sound_test_env_start

pactl list sources | grep -q "Description: Sine source at 440 Hz" || fail "no sine source: $(pactl list short sources)"
pactl list sources | awk '/Name: test_sine/ { s = 1 } s && /Latency:/ { print; exit }'

rms() { sox "$1" -n "${@:2}" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }

# The source's own level, read straight from the server (it delivers 2 s at once).
# Four seconds of it: the reading ends (and the recorder with it) once that much came.
{ timeout 20 parec -d test_sine --format=float32le --rate=48000 --channels=1 || true; } | head -c 768000 > "$tmp/source.raw"
[ "$(stat -c %s "$tmp/source.raw")" -eq 768000 ] || fail "the sine source gave $(stat -c %s "$tmp/source.raw") bytes"
sox -t raw -r 48000 -e float -b 32 -c 1 "$tmp/source.raw" "$tmp/source.wav" trim 0 2
source_rms=$(rms "$tmp/source.wav")
echo "source RMS $source_rms"
awk -v r="$source_rms" 'BEGIN { exit !(r > 0.01) }' || fail "the sine source is silent: $source_rms"

ffmpeg -v error -f lavfi -i color=red:s=64x64 -frames:v 1 "$tmp/red.png"
${WRAP:-} "$tool" --canvas 320x240 --fps 30 --layer "image:$tmp/red.png@0,0,320,240" --layer "mic:test_sine@1,2" \
    --seconds 5 --folder "$tmp/rec" > "$tmp/rec.txt" 2>"$tmp/rec.err" || fail "record: $(cat "$tmp/rec.txt" "$tmp/rec.err")"
grep -qx "result=ok" "$tmp/rec.txt" || fail "result: $(cat "$tmp/rec.txt")"
movie=$(sed -n 's/^file=//p' "$tmp/rec.txt")
[ -f "$movie" ] || fail "no movie: $(cat "$tmp/rec.txt")"

duration() { ffprobe -v error -select_streams "$1" -show_entries stream=duration -of csv=p=0 "$movie"; }
video=$(duration v:0); audio=$(duration a:0)
echo "video $video s, sound $audio s"
awk -v v="$video" -v a="$audio" 'BEGIN { d = v - a; exit !(v > 4.5 && d < 0.25 && d > -0.25) }' \
    || fail "sound of $audio s beside pictures of $video s"

ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$tmp/file.wav"
whole=$(awk -v a="$audio" 'BEGIN { print int(a) }')
bad=""
for s in $(seq 0 $((whole - 1))); do
    r=$(rms "$tmp/file.wav" trim "$s" 1)
    echo "second $s: RMS $r"
    awk -v r="$r" -v s="$source_rms" 'BEGIN { exit !(r > 0.8 * s && r < 1.2 * s) }' || bad="$bad $s"
done
[ -z "$bad" ] || fail "seconds without the sine's level ($source_rms):$bad"
echo "block-mic-record passed"
