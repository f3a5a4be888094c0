#!/usr/bin/env bash
# trim-movie onto a disk that fills up: the trim reports failed with the cause and leaves
# nothing behind (no partial movie, no temporary file). Needs a small tmpfs; skipped
# (exit 77, which ctest reports as skipped) where mounting is refused.
set -uo pipefail
tool="$QTR_BINARY_DIR/tools/trim-movie"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/small-disk.sh"
small_disk 256k

# A movie that cannot fit: 4 s of noise (nothing compresses it) with a tone.
ffmpeg -v error -f lavfi -i "nullsrc=s=640x360:r=30,geq=random(1)*255:128:128" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 4 -c:v libx264 -crf 18 -pix_fmt yuv420p \
  -c:a aac -shortest "$tmp/Noise.mov" || fail "cannot make the fixture"

timeout 300 "$tool" --in "$tmp/Noise.mov" --start 0 --end 4 --out "$mnt/Trimmed.mov" >"$tmp/out" 2>&1
rc=$?
cat "$tmp/out"
[ "$rc" -eq 1 ] || fail "a full disk gave exit $rc"
grep -q '^error=' "$tmp/out" || fail "no error line"
! grep -q '^out=' "$tmp/out" || fail "success reported on a full disk"
left=$(ls -A "$mnt")
[ -z "$left" ] || fail "left behind on the full disk: $left"
echo "trim-movie disk-full case passed"
