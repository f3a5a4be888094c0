#!/usr/bin/env bash
# A recording onto a disk that fills up: the writer reports failed (not success) and what
# was written before stays playable. Needs a small tmpfs; skipped (exit 77, which ctest
# reports as skipped) where mounting is refused.
set -uo pipefail
wm() { timeout 60 "$QTR_BINARY_DIR/tools/write-movie" "$@"; }  # a hung writer fails the test, not the run
mnt=$(mktemp -d)
if ! mount -t tmpfs -o size=512k tmpfs "$mnt" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here (the injected write failure of the unit tests covers this)"
  rmdir "$mnt"; exit 77
fi
trap 'umount "$mnt"; rmdir "$mnt"' EXIT
wm --codec mjpeg --container mov --size 640x360 --fps 30 --seconds 6 --fast --out "$mnt/full.mov" >"${mnt}.out" 2>/dev/null
rc=$?
out=$(cat "${mnt}.out"); rm -f "${mnt}.out"
echo "$out"
[ $rc -ne 0 ] || { echo "FAIL: the tool reported success on a full disk"; exit 1; }
echo "$out" | grep -q "status failed" || { echo "FAIL: status not failed"; exit 1; }
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$mnt/full.mov")
echo "frames readable from the full disk: $frames"
[ "${frames:-0}" -gt 0 ] || { echo "FAIL: nothing playable was left"; exit 1; }
ls -a "$mnt" | grep -q finishing && { echo "FAIL: a temporary file was left"; exit 1; }
echo "disk-full case passed"
