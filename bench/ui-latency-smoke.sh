#!/usr/bin/env bash
# bench/ui-latency once, short: it runs to its end and prints each of its figures, exactly
# once, as a number (the figures against their goals are the benchmark's to report).
set -uo pipefail
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$("$QTR_SOURCE_DIR/bench/ui-latency" --seconds 2 --warmup 1 --moves 30 --scrolls 10 --build "$QTR_BINARY_DIR" 2>"$err")
rc=$?
echo "$out"
[ $rc -eq 0 ] || { tail -30 "$err"; echo "FAIL: ui-latency ended with $rc"; exit 1; }
keys="launch_to_preview_ms drag_main_us_per_move add_layer_to_picture_ms preset50_max_frame_ms idle_cpu_s_per_s idle_rss_mb"
for key in $keys; do
    n=$(grep -c "^$key=" <<<"$out")
    [ "$n" -eq 1 ] || { echo "FAIL: $key printed $n times"; exit 1; }
    grep -Eq "^$key=[0-9]+(\.[0-9]+)?$" <<<"$out" || { echo "FAIL: $key is not a number: $(grep "^$key=" <<<"$out")"; exit 1; }
done
lines=$(grep -c . <<<"$out")
[ "$lines" -eq 6 ] || { echo "FAIL: $lines lines printed, not the 6 figures alone"; exit 1; }
awk -F= '$1 == "idle_rss_mb" && $2 <= 0 { exit 1 }' <<<"$out" || { echo "FAIL: no resident memory measured"; exit 1; }
echo "ui-latency: ok"
