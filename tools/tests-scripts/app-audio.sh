#!/usr/bin/env bash
# Application audio through the daemon's capture sink. Two players (fake applications) on
# a sink of their own: one is captured by its pid (its 600 Hz tone in the recording, the
# other's 1300 Hz not), and both are still heard on their sink. The default output goes
# to the capture sink and back. A tool killed with SIGKILL is cleaned up by the daemon:
# the captured player back on its sink, the default back, within 2 s.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/app-audio"
daemon="$QTR_BINARY_DIR/tools/qtr-audio-daemon"
work=$(mktemp -d)
tag=$$
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
modules=()
pids=()
default_before=$(pactl get-default-sink)
cleanup() {
    signal_own TERM "${pids[@]}"
    pactl set-default-sink "$default_before" 2>/dev/null || true
    for m in "${modules[@]}"; do pactl unload-module "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

modules+=("$(pactl load-module module-null-sink sink_name=aa_real_$tag rate=48000 channels=2)")
sox -n -r 48000 -c 2 -b 16 "$work/a.wav" synth 60 sine 600 vol 0.5
sox -n -r 48000 -c 2 -b 16 "$work/b.wav" synth 60 sine 1300 vol 0.5
paplay --device=aa_real_$tag "$work/a.wav" & app=$!; pids+=($app)
paplay --device=aa_real_$tag "$work/b.wav" & other=$!; pids+=($other)
"$daemon" --idle-exit-seconds 60 & daemon_pid=$!; pids+=($daemon_pid)
sleep 0.7

band_rms() {  # file hz [start]
    sox "$1" -n remix 1 sinc -n 16384 $(($2 - 40))-$(($2 + 40)) trim "${3:-0}" stat 2>&1 | awk '/RMS +amplitude/ {print $3}'
}
sink_of() {  # pid -> the sink index its stream plays on
    pactl list sink-inputs | awk -v p="$1" '/^Sink Input/ {s=""} /^\tSink:/ {s=$2} /application.process.id = / {gsub("\"","",$3); if ($3==p) print s}'
}
sink_index() { pactl list sinks short | awk -v n="$1" '$2==n {print $1}'; }
real=$(sink_index aa_real_$tag)

# Usage errors exit 2; a pid that plays nothing exits 1.
set +e
"$tool" capture --pid "$app" --seconds 1 2>/dev/null; rc=$?
[ "$rc" = 2 ] || { echo "capture without --wav gave exit $rc, not 2"; exit 1; }
sleep 30 & silent=$!; pids+=($silent)
"$tool" capture --pid $silent --seconds 1 --wav "$work/x.wav" 2>"$work/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -q "nothing to capture" "$work/err" || { echo "a silent pid gave exit $rc: $(cat "$work/err")"; exit 1; }

"$tool" apps --json > "$work/apps.json"
python3 -c "import json,sys; [json.loads(l) for l in open(sys.argv[1]) if l.strip()]" "$work/apps.json"

# Capture by pid while recording the players' own sink.
parecord -d aa_real_$tag.monitor --file-format=wav "$work/real.wav" & rec=$!; pids+=($rec)
out=$(timeout 60 "$tool" capture --pid "$app" --seconds 6 --wav "$work/cap.wav")
sleep 0.3; kill $rec 2>/dev/null || true; wait $rec 2>/dev/null || true
echo "$out"
echo "$out" | grep -q '^moved=1$' || { echo "the player's stream was not moved"; exit 1; }
echo "$out" | grep -q '^restored=1$' || { echo "the player's stream was not moved back"; exit 1; }
[ "$(sink_of "$app")" = "$real" ] || { echo "the player is not back on its sink"; exit 1; }
a=$(band_rms "$work/cap.wav" 600 3)
b=$(band_rms "$work/cap.wav" 1300 3)
ra=$(band_rms "$work/real.wav" 600 1)
rb=$(band_rms "$work/real.wav" 1300 1)
echo "captured: 600 Hz $a, 1300 Hz $b; on the sink: 600 Hz $ra, 1300 Hz $rb"
python3 - "$a" "$b" "$ra" "$rb" <<'PY'
import sys
a, b, ra, rb = map(float, sys.argv[1:])
if a < 0.1: sys.exit(f"the captured player is missing from the capture (rms {a})")
if b > 0.01: sys.exit(f"the other player reached the capture (rms {b})")
if ra < 0.1 or rb < 0.1: sys.exit(f"a player went silent on its own sink ({ra}, {rb})")
PY

# The default output goes to the capture sink and comes back.
out=$(timeout 60 "$tool" switch --seconds 1)
echo "$out"
before=$(echo "$out" | sed -n 's/^default_before=//p')
during=$(echo "$out" | sed -n 's/^default_during=//p')
after=$(echo "$out" | sed -n 's/^default_after=//p')
[ "$during" = "QTRAudioCapture:3" ] || { echo "the capture sink was not the default during the switch"; exit 1; }
[ -n "$before" ] && [ "$before" = "$after" ] || { echo "the default did not come back ($before -> $after)"; exit 1; }
[ "$(pactl get-default-sink)" = "$default_before" ] || { echo "the server's default changed"; exit 1; }

# SIGKILL in the middle of a capture and of a switch: the daemon puts things back.
"$tool" capture --pid "$app" --seconds 30 --wav "$work/k.wav" >/dev/null & victim=$!; pids+=($victim)
for i in $(seq 1 100); do [ "$(sink_of "$app")" != "$real" ] && break; sleep 0.05; done
[ "$(sink_of "$app")" != "$real" ] || { echo "the capture never moved the player"; exit 1; }
kill -9 $victim; wait $victim 2>/dev/null || true
for i in $(seq 1 20); do [ "$(sink_of "$app")" = "$real" ] && break; sleep 0.1; done
[ "$(sink_of "$app")" = "$real" ] || { echo "the player was not put back within 2 s of the kill"; exit 1; }

"$tool" switch --seconds 30 >/dev/null & victim=$!; pids+=($victim)
for i in $(seq 1 100); do [ "$(pactl get-default-sink)" = QTRAudioCapture_3 ] && break; sleep 0.05; done
[ "$(pactl get-default-sink)" = QTRAudioCapture_3 ] || { echo "the switch never happened"; exit 1; }
kill -9 $victim; wait $victim 2>/dev/null || true
for i in $(seq 1 20); do [ "$(pactl get-default-sink)" = "$default_before" ] && break; sleep 0.1; done
[ "$(pactl get-default-sink)" = "$default_before" ] || { echo "the default was not put back within 2 s of the kill"; exit 1; }
kill -0 "$app" || { echo "the player died"; exit 1; }

# Without a daemon the tool starts the one installed next to it.
kill $daemon_pid; wait $daemon_pid 2>/dev/null || true
[ ! -S "$XDG_RUNTIME_DIR/qtr-audio/daemon.sock" ] || { echo "the daemon left its socket behind"; exit 1; }
out=$(timeout 60 "$tool" switch --seconds 0.5)
echo "$out" | grep -q '^default_during=QTRAudioCapture:3$' || { echo "no switch with a daemon started on demand"; exit 1; }
[ -S "$XDG_RUNTIME_DIR/qtr-audio/daemon.sock" ] || { echo "no daemon was started"; exit 1; }
[ "$(stat -c %a "$XDG_RUNTIME_DIR/qtr-audio")" = 700 ] || { echo "the daemon's folder is not private"; exit 1; }
echo "app-audio: ok"   # the started daemon leaves once the temporary folder is removed
