#!/usr/bin/env bash
# The audio conductor in a recording: a paced 440 Hz microphone recorded at volume 0.5 is
# in the movie at its source level - 6 dB and at its frequency; recorded-only sound is not
# played on the preview sink, and heard-only sound is not in the movie. Runs on a private
# test environment of its own, so its tone reaches no other test's capture.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/record-preset"
root="$QTR_SOURCE_DIR"
tmp=$(mktemp -d)
pids=()
cleanup() {
    signal_own TERM "${pids[@]}"
    "$root/scripts/test-env" stop "$tmp/env" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
"$root/scripts/test-env" start "$tmp/env" >/dev/null
# shellcheck disable=SC1091
. "$tmp/env/env"

# dB of the 440 Hz band of a WAV (RMS), and its rough frequency.
band_db() { sox "$1" -n sinc 400-480 stat 2>&1 | awk '/RMS     amp/ { v = $3; print (v > 0 ? 20 * log(v) / log(10) : -200) }'; }
band_hz() { sox "$1" -n sinc 400-480 stat 2>&1 | awk '/Rough   frequency/ { print $3 }'; }
raw_to_wav() { sox -t raw -r 48000 -e float -b 32 -c "$2" "$1" "$3"; }

# The microphone: a tone written into the paced null sink whose monitor is the source.
sox -n -t raw -r 48000 -e float -b 32 -c 1 - synth 60 sine 440 vol 0.5 2>/dev/null \
    | pacat --device=test_mic_sink --format=float32le --rate=48000 --channels=1 --latency-msec=20 &
pids+=($!)
ffmpeg -v error -f lavfi -i color=red:s=64x64 -frames:v 1 "$tmp/red.png"
sleep 1
parec -d test_mic_sink.monitor --format=float32le --rate=48000 --channels=1 > "$tmp/source.raw" &
src=$!; pids+=("$src")
sleep 1.5; kill "$src"; wait "$src" 2>/dev/null || true
raw_to_wav "$tmp/source.raw" 1 "$tmp/source.wav"
source_db=$(band_db "$tmp/source.wav")
echo "source: $source_db dB"

# One recording of 4 s with the preview on test_preview, captured while it runs.
record() {  # name monitoring
    parec -d test_preview.monitor --format=float32le --rate=48000 --channels=2 > "$tmp/$1.preview.raw" &
    local p=$!
    "$tool" --canvas 320x240 --fps 30 --layer "image:$tmp/red.png@0,0,320,240" \
        --layer "mic:test_mic_sink.monitor@0.5,$2" --output-device test_preview \
        --seconds 4 --folder "$tmp/$1" > "$tmp/$1.txt" 2>"$tmp/$1.err" || fail "$1: $(cat "$tmp/$1.txt" "$tmp/$1.err")"
    kill "$p"; wait "$p" 2>/dev/null || true
    grep -qx "result=ok" "$tmp/$1.txt" || fail "$1 result"
    grep -qx "conductors=1" "$tmp/$1.txt" || fail "$1 conductors"
    grep -q "^audio_inputs=.*[0-9A-F]\{8\}-" "$tmp/$1.txt" || fail "$1 has no layer input: $(grep audio_inputs "$tmp/$1.txt")"
    local movie; movie=$(sed -n 's/^file=//p' "$tmp/$1.txt")
    [ "$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_type -of csv=p=0 "$movie")" = audio ] \
        || fail "$1: no sound in the movie"
    # Past the start (the sound output takes a moment to begin).
    ffmpeg -v error -y -ss 1.5 -i "$movie" -vn -ac 1 -ar 48000 "$tmp/$1.file.wav"
    raw_to_wav "$tmp/$1.preview.raw" 2 "$tmp/$1.preview2.wav"
    sox "$tmp/$1.preview2.wav" "$tmp/$1.preview.wav" remix 1 trim 1.5
}

record recorded 2
file_db=$(band_db "$tmp/recorded.file.wav"); preview_db=$(band_db "$tmp/recorded.preview.wav")
hz=$(band_hz "$tmp/recorded.file.wav")
echo "recorded only: file $file_db dB at $hz Hz, preview $preview_db dB"
awk -v f="$file_db" -v s="$source_db" 'BEGIN { d = f - (s - 6.0206); exit !(d < 1 && d > -1) }' \
    || fail "file level $file_db dB, source $source_db dB"
awk -v h="$hz" 'BEGIN { exit !(h > 437.8 && h < 442.2) }' || fail "frequency $hz"
awk -v p="$preview_db" 'BEGIN { exit !(p < -50) }' || fail "recorded-only sound on the preview: $preview_db dB"

record heard 1
file_db=$(band_db "$tmp/heard.file.wav"); preview_db=$(band_db "$tmp/heard.preview.wav")
echo "heard only: file $file_db dB, preview $preview_db dB"
awk -v f="$file_db" 'BEGIN { exit !(f < -50) }' || fail "heard-only sound in the movie: $file_db dB"
awk -v p="$preview_db" -v s="$source_db" 'BEGIN { d = p - (s - 6.0206); exit !(d < 1 && d > -1) }' \
    || fail "preview level $preview_db dB, source $source_db dB"
echo "conductor-audio passed"
