#!/usr/bin/env bash
# Microphones of three to eight channels recorded through capture-audio into stereo, each
# the monitor of a null sink of that channel layout, with a tone of its own on every
# channel: each tone is on its own side (the left channels on the left only, the right on
# the right only, a centre on both alike, the LFE on neither) at the gain the fold gives
# its position. Then the same tone on every channel comes out at the level of the same tone
# from a mono microphone (within 1 dB).
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/capture-audio"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
shared_sound_scratch_start

fail() { echo "capture-audio layouts: $*"; exit 1; }

# A sink NAME of the channel MAP with the sox synth arguments ARGS... playing into it; returns
# once its monitor delivers (a reader kept on it makes the fresh monitor a paced source).
playing_sink() {  # NAME MAP ARGS...
    local name=$1 map=$2; shift 2
    local channels; channels=$(tr ',' '\n' <<<"$map" | wc -l)
    modules+=("$(pactl load-module module-null-sink sink_name="$name" rate=48000 format=float32le \
        channels="$channels" channel_map="$map")")
    sox -n -t raw -r 48000 -e float -b 32 -c "$channels" - synth 60 "$@" vol 0.5 2>/dev/null \
        | pacat --device="$name" --format=float32le --rate=48000 --channels="$channels" --channel-map="$map" \
            --latency-msec=20 & pids+=($!)
    parec --raw --latency-msec=10 -d "$name.monitor" > "$work/$name.warm" & pids+=($!)
    for _ in $(seq 400); do [ -s "$work/$name.warm" ] && break; sleep 0.05; done
    [ -s "$work/$name.warm" ] || fail "the monitor of $name delivers nothing"
}

record() {  # NAME: 3 s of NAME's monitor into $work/NAME.wav
    timeout 120 "$tool" --source "$1.monitor" --seconds 3 --wav "$work/$1.wav" --m4a "$work/$1.m4a" > "$work/$1.out" \
        || fail "capture-audio failed on $1: $(cat "$work/$1.out")"
}

# RMS of the band LO..HI of one side (1 left, 2 right) of a WAV, past its first half second.
side_band() { sox "$1" -n remix "$2" sinc -n 16384 "$3-$4" trim 0.5 2 stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }

freqs=(310 530 770 1030 1290 1570 1830 2110)
layouts=(
    "three front-left,front-right,front-center"
    "quad front-left,front-right,rear-left,rear-right"
    "five-one front-left,front-right,front-center,lfe,rear-left,rear-right"
    "five-one-side front-left,front-right,front-center,lfe,side-left,side-right"
    "six-one front-left,front-right,front-center,lfe,rear-center,side-left,side-right"
    "seven-one front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right"
)

# The sinks and the measurements of every layout first, then one check of them all.
: > "$work/levels"
for layout in "${layouts[@]}"; do
    read -r label map <<<"$layout"
    IFS=, read -r -a positions <<<"$map"
    args=()
    for i in "${!positions[@]}"; do args+=(sine "${freqs[i]}"); done
    playing_sink "lay_${label//-/_}_$tag" "$map" "${args[@]}"
    record "lay_${label//-/_}_$tag"
    for i in "${!positions[@]}"; do
        f=${freqs[i]}
        left=$(side_band "$work/lay_${label//-/_}_$tag.wav" 1 $((f - 60)) $((f + 60)))
        right=$(side_band "$work/lay_${label//-/_}_$tag.wav" 2 $((f - 60)) $((f + 60)))
        echo "$label $map ${positions[i]} $left $right" >> "$work/levels"
    done
done
cat "$work/levels"
python3 - "$work/levels" <<'PY' || fail "a channel is not on its side at the fold's gain"
import math, sys
# Where the fold puts each position on a stereo pair, before each side's gains are scaled
# down to add up to one.
side = 1 / math.sqrt(2)
share = {"front-left": (1, 0), "front-right": (0, 1), "front-center": (side, side), "lfe": (0, 0),
         "rear-left": (side, 0), "rear-right": (0, side), "side-left": (side, 0), "side-right": (0, side),
         "rear-center": (0.5, 0.5)}
tone_rms = 0.5 / math.sqrt(2)
ok = True
for line in open(sys.argv[1]):
    label, layout, position, left, right = line.split()
    shares = [share[p] for p in layout.split(",")]
    sums = [max(1.0, sum(s[k] for s in shares)) for k in (0, 1)]
    for k, measured in enumerate((float(left), float(right))):
        want = tone_rms * share[position][k] / sums[k]
        name = f"{label}: {position} on the {'left' if k == 0 else 'right'}"
        if want == 0:
            if measured > tone_rms * 0.01:  # -40 dB below the tone
                print(f"{name} is {measured:.4f}, expected nothing"); ok = False
        elif abs(20 * math.log10(max(measured, 1e-9) / want)) > 0.5:
            print(f"{name} is {measured:.4f}, expected {want:.4f}"); ok = False
sys.exit(0 if ok else 1)
PY

# The same tone on every channel, and on a mono microphone.
peak() { sox "$1" -n remix "$2" trim 0.5 2 stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'; }
playing_sink "same_mono_$tag" mono sine 440
record "same_mono_$tag"
mono=$(peak "$work/same_mono_$tag.wav" 1)
awk -v m="$mono" 'BEGIN { exit !(m > 0.4) }' || fail "the mono microphone is not heard: $mono"
for layout in "${layouts[@]}"; do
    read -r label map <<<"$layout"
    args=()
    for _ in $(tr ',' ' ' <<<"$map"); do args+=(sine 440); done
    playing_sink "same_${label//-/_}_$tag" "$map" "${args[@]}"
    record "same_${label//-/_}_$tag"
    for k in 1 2; do
        p=$(peak "$work/same_${label//-/_}_$tag.wav" $k)
        echo "$label: side $k peak $p against the mono microphone's $mono"
        awk -v m="$mono" -v s="$p" 'BEGIN { d = 20 * log(s / m) / log(10); exit !(d > -1 && d < 1) }' \
            || fail "$label: the same tone on every channel is not at the mono level on side $k: $p against $mono"
    done
done
echo "PASS"
