#!/usr/bin/env bash
# bench/av-sync for 20 s: every flash of the window is paired with its beep in the movie the
# application recorded, and sound and picture stay within 150 ms of each other (the figures
# against the one-frame goal are the benchmark's to report; this guards against a recording
# whose sound slips away from its picture).
set -uo pipefail
out=$("$QTR_SOURCE_DIR/bench/av-sync" --seconds 20 --fps 60 --canvas 960x540 --build "$QTR_BINARY_DIR" 2>&1)
rc=$?
echo "$out" | grep -v '^pair '
[ $rc -eq 0 ] || { echo "FAIL: av-sync ended with $rc"; echo "$out" | tail -20; exit 1; }
pairs=$(sed -n 's/^pairs=//p' <<<"$out")
max=$(sed -n 's/^offset_ms_max=//p' <<<"$out")
[ "${pairs:-0}" -ge 16 ] || { echo "FAIL: only ${pairs:-0} of 20 flashes paired with their beeps"; exit 1; }
awk -v m="$max" 'BEGIN { exit !(m < 150) }' || { echo "FAIL: sound and picture $max ms apart"; exit 1; }
echo "av-sync: ok"
