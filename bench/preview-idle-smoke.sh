#!/usr/bin/env bash
# bench/preview-idle once, short, with the six-layer preset: it runs to its end and prints
# its figure, once, as a number (the figure against its goal is the benchmark's to report).
set -uo pipefail
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$("$QTR_SOURCE_DIR/bench/preview-idle" --seconds 2 --warmup 1 --scenario six --build "$QTR_BINARY_DIR" 2>"$err")
rc=$?
echo "$out"
[ $rc -eq 0 ] || { tail -30 "$err"; echo "FAIL: preview-idle ended with $rc"; exit 1; }
[ "$(grep -c . <<<"$out")" -eq 1 ] || { echo "FAIL: not one figure alone"; exit 1; }
grep -Eq "^six_cpu_s_per_s=[0-9]+\.[0-9]+$" <<<"$out" || { echo "FAIL: no figure: $out"; exit 1; }
echo "preview-idle: ok"
