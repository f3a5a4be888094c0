#!/usr/bin/env bash
# record-preset into a folder whose disk fills up while recording: the recording is
# aborted with the writer's error, the frames written before stay playable, an earlier
# file in the folder is untouched, no half-written report is left and no writer stays
# behind. Needs a small tmpfs; skipped (exit 77, which ctest reports as skipped) where
# mounting is refused.
set -uo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/small-disk.sh"
small_disk 1m

# Noise compresses badly: an image of it over the display fills the megabyte in seconds.
ffmpeg -v error -f lavfi -i "nullsrc=s=640x360,geq=random(1)*255:128:128" -frames:v 1 "$tmp/noise.png" \
  || fail "cannot make the noise image"
head -c 20000 /dev/urandom > "$mnt/Recording.mov"
before=$(md5sum < "$mnt/Recording.mov")

timeout 300 "$tool" --canvas 640x360 --fps 30 --codec h264 --container mov --layer display:main \
  --layer "image:$tmp/noise.png@0,0,640,360" --pref createRecordingAuditLogs=true \
  --seconds 20 --folder "$mnt" >"$tmp/out" 2>"$tmp/err"
rc=$?
cat "$tmp/out"
[ "$rc" -eq 1 ] || fail "a full disk gave exit $rc: $(tail -5 "$tmp/err")"
movie="$mnt/Recording 2.mov"
grep -qx "file=$movie" "$tmp/out" || fail "file= line"
grep -q '^result=aborted message=.*No space left on device' "$tmp/out" || fail "the result does not name the cause"
grep -q '^event=recording_aborted ' "$tmp/out" || fail "no recording_aborted event"
grep -qx 'recorder_left=no' "$tmp/out" || fail "a writer was left behind"

# What was written before the disk filled up plays; at most the last fragment is lost.
[ -s "$movie" ] || fail "the recording was removed"
written=$(sed -n 's/^frames_written=//p' "$tmp/out")
readable=$(ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$movie")
echo "written $written, readable $readable"
[ "${readable:-0}" -gt 0 ] && [ "$readable" -ge $((written - 60)) ] || fail "only ${readable:-0} of $written frames readable"
[ "$(md5sum < "$mnt/Recording.mov")" = "$before" ] || fail "the earlier file changed"
# A report that could not be written completely is not left behind.
if [ -e "$mnt/Recording 2.txt" ]; then
  [ -s "$mnt/Recording 2.txt" ] || fail "an empty report was left"
fi
echo "record-preset disk-full case passed"
