#!/usr/bin/env bash
# The mixer's rate control holds a drifting ring at its dequeue latency (2048 frames):
# after 300 s the averaged fill is within 5 % of the target, and every rate is finite and
# inside [0.96, 1.04], also when one measurement is not a number.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/pid-sim"
target=2048

field() { sed -E "s/.*\"$1\":([^,}]*).*/\1/" <<<"$2"; }

check() {
  local out; out=$("$tool" "$@")
  echo "pid-sim $*: $out"
  local err min max nf
  err=$(field final_error_frames "$out"); min=$(field min_rate "$out")
  max=$(field max_rate "$out"); nf=$(field non_finite_rates "$out")
  awk -v e="$err" -v t="$target" -v lo="$min" -v hi="$max" -v nf="$nf" 'BEGIN {
    if (e < 0) e = -e
    if (!(e < 0.05 * t)) { print "fill error " e " is not under 5% of " t; exit 1 }
    if (!(lo >= 0.96 && hi <= 1.04)) { print "rate outside [0.96, 1.04]: " lo " .. " hi; exit 1 }
    if (nf != 0) { print nf " non-finite rates"; exit 1 }
  }'
}

check --drift-ppm 800 --seconds 300
check --drift-ppm -800 --seconds 300
check --drift-ppm 800 --seconds 300 --nan-at 120

# The drift really moves the loop: the fast producer is drained with rates above 1.
out=$("$tool" --drift-ppm 800 --seconds 300)
awk -v hi="$(field max_rate "$out")" 'BEGIN { if (!(hi > 1.0005)) { print "no correction seen"; exit 1 } }'

# Bad flags are refused with a usage line.
if "$tool" --seconds nan 2>/dev/null; then echo "accepted --seconds nan"; exit 1; fi
if "$tool" --bogus 1 2>/dev/null; then echo "accepted --bogus"; exit 1; fi
echo OK
