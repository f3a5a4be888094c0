#!/usr/bin/env bash
# A recording onto a disk that fills up: the writer reports failed (not success) and what
# was written before stays playable to its last frame: the file is cut back to its last
# whole fragment, so a full decode finds no damaged frame (Motion JPEG and ProRes, whose
# large frames made a cut fragment likely). Needs a small tmpfs; skipped (exit 77, which
# ctest reports as skipped) where mounting is refused.
set -uo pipefail
wm() { timeout 60 "$QTR_BINARY_DIR/tools/write-movie" "$@"; }  # a hung writer fails the test, not the run
mnt=$(mktemp -d)
if ! mount -t tmpfs -o size=512k tmpfs "$mnt" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here (the injected write failure of the unit tests covers this)"
  rmdir "$mnt"; exit 77
fi
umount "$mnt"
trap 'umount "$mnt" 2>/dev/null; rmdir "$mnt"; rm -f "${mnt}.out" "${mnt}.decode"' EXIT
# codec, disk size, picture size
for run in "mjpeg 512k 640x360" "prores422 3m 640x360" "mjpeg 3m 1280x720" "prores422 6m 1280x720"; do
  set -- $run
  mount -t tmpfs -o "size=$2" tmpfs "$mnt" || { echo "FAIL: cannot mount a $2 tmpfs"; exit 1; }
  wm --codec "$1" --container mov --size "$3" --fps 30 --seconds 8 --fast --audio-tone 440 --out "$mnt/full.mov" \
    >"${mnt}.out" 2>/dev/null
  rc=$?
  out=$(cat "${mnt}.out")
  echo "$run: $out"
  [ $rc -ne 0 ] || { echo "FAIL: $run: the tool reported success on a full disk"; exit 1; }
  echo "$out" | grep -q "status failed" || { echo "FAIL: $run: status not failed"; exit 1; }
  frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$mnt/full.mov")
  echo "$run: frames readable from the full disk: $frames of $(stat -c %s "$mnt/full.mov") bytes"
  [ "${frames:-0}" -gt 0 ] || { echo "FAIL: $run: nothing playable was left"; exit 1; }
  ffmpeg -nostdin -v error -i "$mnt/full.mov" -f null - >"${mnt}.decode" 2>&1
  drc=$?
  [ $drc -eq 0 ] && [ ! -s "${mnt}.decode" ] || { echo "FAIL: $run: the kept movie does not decode whole: $(head -5 "${mnt}.decode")"; exit 1; }
  ls -a "$mnt" | grep -q finishing && { echo "FAIL: $run: a temporary file was left"; exit 1; }
  umount "$mnt"
done
echo "disk-full case passed"
