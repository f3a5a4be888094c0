#!/usr/bin/env bash
# bench/wayland-cast once, short, idle: it runs to its end and prints its two figures, once,
# as numbers (the figures against their goals are the benchmark's to report).
set -uo pipefail
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$("$QTR_SOURCE_DIR/bench/wayland-cast" --seconds 2 --warmup 1 --scenario idle --build "$QTR_BINARY_DIR" 2>"$err")
rc=$?
echo "$out"
[ $rc -eq 0 ] || { tail -30 "$err"; echo "FAIL: wayland-cast ended with $rc"; exit 1; }
[ "$(grep -c . <<<"$out")" -eq 1 ] || { echo "FAIL: not one line of figures alone"; exit 1; }
grep -Eq "^idle_compositor_cpu_s_per_s=[0-9]+\.[0-9]+ idle_recorder_cpu_s_per_s=[0-9]+\.[0-9]+$" <<<"$out" \
    || { echo "FAIL: no figures: $out"; exit 1; }
echo "wayland-cast: ok"
