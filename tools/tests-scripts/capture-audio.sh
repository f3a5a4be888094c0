#!/usr/bin/env bash
# capture-audio end to end on the test sound server. The microphone is a 1 kHz tone of
# amplitude 0.5 played into a null sink made at 44.1 kHz and read at its monitor (a paced
# 44.1 kHz source, so the conversion to 48 kHz runs). Checked: the WAV's length, frequency,
# level and that nothing but the tone is left after a high-pass (no gap, no click); the
# M4A's stream and the same checks on its decoded sound; a stalled consumer (silence from
# the pool, times still continuous); the source unloaded mid-run (silence, the run goes
# on); a source that sends 2 s bursts; a missing source; usage errors.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/capture-audio"
analyze="$QTR_SOURCE_DIR/tools/tests-scripts/data/tone-check.py"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
shared_sound_scratch_start

fail() { echo "capture-audio test: $*"; exit 1; }
value() { grep "^$1=" "$2" | cut -d= -f2; }
near() { python3 -c "import sys; a, b, t = map(float, sys.argv[1:]); sys.exit(0 if abs(a - b) <= t else 1)" "$@"; }

# A null sink at 44.1 kHz with the tone playing into it. A fresh null sink's monitor only
# starts delivering once the sink's first long block is over; a low-latency reader kept
# on it from the start makes the monitor a steady, paced source before the tool starts.
tone_source() {  # name; returns once the monitor delivers
    modules+=("$(pactl load-module module-null-sink sink_name="$1" rate=44100 channels=2)")
    paplay --device="$1" "$work/tone.wav" & pids+=($!)
    player=$!
    parec --raw --latency-msec=10 -d "$1.monitor" > "$work/$1.warm" & pids+=($!)
    for _ in $(seq 400); do [ -s "$work/$1.warm" ] && break; sleep 0.05; done
    [ -s "$work/$1.warm" ] || fail "the monitor of $1 delivers nothing"
}
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 60 sine 1000 vol 0.5

# Usage errors and a missing source.
set +e
"$tool" --seconds 1 --wav "$work/u.wav" --m4a "$work/u.m4a" >/dev/null 2>&1; [ $? = 2 ] || fail "no --source is not a usage error"
"$tool" --source x --seconds 0 --wav "$work/u.wav" --m4a "$work/u.m4a" >/dev/null 2>&1; [ $? = 2 ] || fail "--seconds 0 is not a usage error"
"$tool" --source x --seconds 1 --wav "$work/u.wav" --m4a "$work/u.m4a" --volume 2 >/dev/null 2>&1; [ $? = 2 ] || fail "--volume 2 is not a usage error"
"$tool" --source "nosuch_$tag" --seconds 1 --wav "$work/u.wav" --m4a "$work/u.m4a" >/dev/null 2>"$work/missing.err"
rc=$?
set -e
[ "$rc" = 1 ] || fail "a missing source exits $rc"
grep -q "nosuch_$tag" "$work/missing.err" || fail "the missing source is not named: $(cat "$work/missing.err")"
[ ! -e "$work/u.wav" ] && [ ! -e "$work/u.m4a" ] || fail "a missing source left a file"

# The main road: 3 s at volume 0.8.
seconds=3
tone_source "camic_$tag"
timeout 120 "$tool" --source "camic_$tag.monitor" --seconds $seconds --wav "$work/a.wav" --m4a "$work/a.m4a" \
    --volume 0.8 > "$work/a.out"
cat "$work/a.out"
[ "$(value source_rate "$work/a.out")" = 44100 ] || fail "source_rate is not 44100"
[ "$(value source_channels "$work/a.out")" = 2 ] || fail "source_channels is not 2"
[ "$(value pts_gaps "$work/a.out")" = 0 ] || fail "presentation times have gaps"
[ "$(value silence_buffers "$work/a.out")" = 0 ] || fail "silence was sent without a stall"
near "$(soxi -D "$work/a.wav")" $seconds 0.05 || fail "the WAV lasts $(soxi -D "$work/a.wav") s"
[ "$(soxi -r "$work/a.wav")" = 48000 ] && [ "$(soxi -c "$work/a.wav")" = 2 ] || fail "the WAV is not 48 kHz stereo"

# Only the tone: a high-pass above it leaves nothing above -50 dBFS (filtered over the whole
# file, looked at from 0.5 s to 0.1 s before the end, clear of the filter's own edges).
quiet_above_tone() {  # file duration
    local peak
    peak=$(sox "$1" -n sinc 2000 trim 0.5 "$(python3 -c "print($2 - 0.6)")" stat 2>&1 |
        awk '/Maximum amplitude/ {a=$3} /Minimum amplitude/ {b=-$3} END {print (a > b ? a : b)}')
    echo "$1: peak above the tone $peak"
    python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 10 ** (-50 / 20) else 1)" "$peak"
}
python3 "$analyze" "$work/a.wav" 1000 0.4 0.5 || fail "the WAV's tone is off"
quiet_above_tone "$work/a.wav" $seconds || fail "the WAV has a gap or a click"

probe=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels \
    -show_entries format=duration -of default=nw=1 "$work/a.m4a")
echo "$probe"
grep -qx "codec_name=aac" <<<"$probe" || fail "the M4A is not AAC"
grep -qx "sample_rate=48000" <<<"$probe" || fail "the M4A is not 48 kHz"
grep -qx "channels=2" <<<"$probe" || fail "the M4A is not stereo"
near "$(grep duration= <<<"$probe" | cut -d= -f2)" $seconds 0.1 || fail "the M4A's length is off"
ffmpeg -v error -y -i "$work/a.m4a" -c:a pcm_f32le "$work/decoded.wav"
python3 "$analyze" "$work/decoded.wav" 1000 0.4 1 || fail "the M4A's tone is off"
quiet_above_tone "$work/decoded.wav" "$(soxi -D "$work/decoded.wav")" || fail "the M4A has a gap or a click"

# A consumer that stalls for 500 ms with 10 pool entries: silence fills in, the times stay
# continuous and the recording keeps its length.
timeout 120 "$tool" --source "camic_$tag.monitor" --seconds $seconds --wav "$work/s.wav" --m4a "$work/s.m4a" \
    --pool-size 10 --stall-consumer-ms 500 > "$work/s.out"
cat "$work/s.out"
[ "$(value silence_buffers "$work/s.out")" -gt 0 ] || fail "a stalled consumer got no silence"
[ "$(value pts_gaps "$work/s.out")" = 0 ] || fail "a stalled consumer saw gaps in the times"
near "$(value duration_s "$work/s.out")" $seconds 0.001 || fail "a stalled consumer's recording is short"
near "$(soxi -D "$work/s.wav")" $seconds 0.05 || fail "a stalled consumer's WAV lasts $(soxi -D "$work/s.wav") s"

# The source goes away during the run: the recording goes on, in silence. The run is
# longer than the others: on a busy machine the source may go only a second or two in.
gone_seconds=6
tone_source "cagone_$tag"
gone=${modules[-1]}
gone_player=$player
timeout 120 "$tool" --source "cagone_$tag.monitor" --seconds $gone_seconds --wav "$work/g.wav" --m4a "$work/g.m4a" \
    > "$work/g.out" 2> "$work/g.err" &
run=$!
# Once half a second is written (the WAV grows as it goes), the source is unloaded.
for _ in $(seq 1200); do
    [ "$(stat -c %s "$work/g.wav" 2>/dev/null || echo 0)" -gt $((48000 * 8 / 2)) ] && break
    kill -0 $run 2>/dev/null || break
    sleep 0.05
done
# The player goes first: a sink's players move to the default sink when it is unloaded,
# where other tests listen.
kill "$gone_player" 2>/dev/null || true
wait "$gone_player" 2>/dev/null || true
pactl unload-module "$gone"
# How far the recording had got when the source was gone (48 kHz, two float channels).
gone_at=$(python3 -c "import sys; print(round(int(sys.argv[1]) / (48000 * 8), 2))" "$(stat -c %s "$work/g.wav" 2>/dev/null || echo 0)")
wait $run || fail "the run whose source went away failed"
near "$(soxi -D "$work/g.wav")" $gone_seconds 0.05 || fail "the run whose source went away is short"
# Silence from 2 s after the source went (what the ring held plays out first; never before
# 2.5 s), and at least over the last second.
tail_from=$(python3 -c "import sys; print(min(max(2.5, float(sys.argv[1]) + 2), float(sys.argv[2]) - 1))" "$gone_at" $gone_seconds)
tail_peak=$(sox "$work/g.wav" -n trim "$tail_from" stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 1e-4 else 1)" "$tail_peak" || {
    tail -5 "$work/g.err"
    pactl list source-outputs
    fail "after the source went away (at ${gone_at} s) the recording is not silent from ${tail_from} s (peak $tail_peak)"
}

# A source that delivers 2 s bursts: the ring repositions; no crash, no hang, full length.
modules+=("$(pactl load-module module-sine-source source_name=caburst_$tag rate=44100 frequency=440)")
timeout 120 "$tool" --source "caburst_$tag" --seconds 3 --wav "$work/b.wav" --m4a "$work/b.m4a" > "$work/b.out"
near "$(value duration_s "$work/b.out")" 3 0.001 || fail "the burst source's recording is short"
echo "capture-audio: ok"
