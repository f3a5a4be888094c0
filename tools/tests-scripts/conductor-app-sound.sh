#!/usr/bin/env bash
# An application's sound in a recording: tone-app (1000 Hz) on a layer at volume 0.25 is in
# the movie within 0.5 % of its frequency and within 1 dB of its source level - 12 dB with
# the per-layer application sound (useNewSCKitAudioMethod on), and of its source level with
# the one shared capture (off), whose volume is the preset's application-sound volume (1);
# the audio graph written at the stop holds the application sound's node
# ("SCKit: " and its counters, one per line). Runs on a private test environment.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
root="$QTR_SOURCE_DIR"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$root/tools/tests-scripts/lib/sound-test.sh"
sound_test_env_start
prompt_null_sinks test_preview test_out || fail "cannot set up the null sinks"
mkfifo "$tmp/hold"
"$QTR_BINARY_DIR/tools/tone-app" --hz 1000 --amplitude 0.5 --app-id CondAppTone < "$tmp/hold" > "$tmp/tone.txt" &
pids+=($!)
exec 3>"$tmp/hold"
for _ in $(seq 100); do grep -q '^app_id=' "$tmp/tone.txt" && break; sleep 0.1; done
grep -q '^app_id=CondAppTone' "$tmp/tone.txt" || fail "tone-app did not start"

# The source level: the application's stream as the output sink hears it (nothing else
# plays there in this environment).
sleep 0.5
parec -d test_out.monitor --format=float32le --rate=48000 --channels=2 > "$tmp/source.raw" &
p=$!; sleep 2; kill "$p"; wait "$p" 2>/dev/null || true
sox -t raw -r 48000 -e float -b 32 -c 2 "$tmp/source.raw" "$tmp/source.wav" trim 0.3
source=$(band_rms "$tmp/source.wav" 950 1050)
echo "source: RMS $source"

for run in "true 12.0412" "false 0"; do
    set -- $run
    method=$1 below=$2
    "$tool" --canvas 320x240 --fps 30 --layer "app:CondAppTone@0.25,2" --pref "useNewSCKitAudioMethod=$method" \
        --output-device test_preview --seconds 4 --folder "$tmp/$method" --dot "$tmp/$method.dot" \
        > "$tmp/$method.txt" 2>"$tmp/$method.err" || fail "$method: $(cat "$tmp/$method.txt" "$tmp/$method.err")"
    grep -qx "result=ok" "$tmp/$method.txt" || fail "$method: result"
    movie=$(sed -n 's/^file=//p' "$tmp/$method.txt")
    ffmpeg -v error -y -ss 1.5 -i "$movie" -vn -ac 1 -ar 48000 "$tmp/$method.wav"
    level=$(band_rms "$tmp/$method.wav" 950 1050)
    hz=$(sox "$tmp/$method.wav" -n sinc -n 16384 950-1050 stat 2>&1 | awk '/Rough +frequency/ { print $3 }')
    crossings=$(python3 "$root/tools/tests-scripts/data/tone-check.py" "$tmp/$method.wav" 1000 0.125 1 || true)
    echo "per-layer sound $method: RMS $level ($hz Hz); $crossings"
    awk -v x="$level" -v s="$source" -v b="$below" 'BEGIN { d = (x > 0 ? 20 * log(x / s) / log(10) : -200) + b; exit !(d > -1 && d < 1) }' \
        || fail "$method: level $level, source $source (expected $below dB below)"
    grep -q "frequency 99[5-9]\.[0-9]*\|frequency 100[0-5]\.[0-9]*" <<<"$crossings" || fail "$method: frequency: $crossings"
    # The graph: the application sound's node, labelled "SCKit: ..." with its counters.
    # (DOT continues long lines with a backslash before the line break.)
    node=$(sed ':a;N;$!ba;s/\\\n//g' "$tmp/$method.dot" | awk '/label="SCKit: /,/\]/')
    [ -n "$node" ] || fail "$method: no SCKit node in the graph: $(head -c 600 "$tmp/$method.dot")"
    for line in "Render Count: [1-9]" "Reached Fetch Threshold: Y" "Failed Fetch #: " "Reset Count (lag): "; do
        grep -q "^$line" <<<"$node" || fail "$method: the SCKit node has no \"$line\" line: $node"
    done
done
echo "conductor-app-sound passed"
