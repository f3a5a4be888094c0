#!/usr/bin/env bash
# trim-movie end to end: a fixture whose every frame has its own flat colour (B-frames,
# keyframes every 2 s, a tone) is cut on and off keyframes; ffprobe counts exactly the
# source frames in [start, end), the first and last frames have the colours of the first
# and last source frames in range, the video is hvc1, the sound ends with the picture,
# the source's extension picks the container; bad input fails and leaves nothing.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/trim-movie"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-test.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
fps=30

ffmpeg -v error -f lavfi -i "color=c=black:s=320x240:r=$fps,format=gbrp,geq=r='mod(N*41,256)':g='mod(N*89+60,256)':b='mod(N*23+120,256)'" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 6 -c:v libx264 -g 60 -bf 2 -pix_fmt yuv420p -crf 10 \
  -c:a aac -shortest "$tmp/Clip.mov"
cp "$tmp/Clip.mov" "$tmp/Upper.MOV"
cp "$tmp/Clip.mov" "$tmp/Plain.mp4"

# The colour at the centre of frame N: "r g b".
colour() { ffmpeg -v error -i "$1" -vf "select=eq(n\,$2),crop=2:2:160:120" -frames:v 1 -f rawvideo -pix_fmt rgb24 - |
  od -An -tu1 -N3 | xargs; }
close() {  # close "r g b" "r g b" -> within 6 per channel
  read -r a b c <<<"$1"; read -r x y z <<<"$2"
  for d in $((a - x)) $((b - y)) $((c - z)); do [ ${d#-} -le 6 ] || return 1; done
}
probe() { ffprobe -v error -count_frames -show_entries "$2" -of default=nw=1:nk=1 "$1"; }

# start end: on a keyframe (2.0), off keyframes (1.3, 0.5), to the end (past the duration).
for range in "2.0 4.0" "1.3 3.5" "0.5 2.9" "4.1 9"; do
  read -r s e <<<"$range"
  out="$tmp/out-$s-$e.mov"
  "$tool" --in "$tmp/Clip.mov" --start "$s" --end "$e" --out "$out" > "$tmp/run.txt" || fail "trim $range: $(cat "$tmp/run.txt")"
  first=$(awk -v s="$s" -v f=$fps 'BEGIN { x = s * f; n = int(x); if (n < x - 1e-9) n++; print n }')
  last=$(awk -v e="$e" -v f=$fps 'BEGIN { if (e > 6) e = 6; x = e * f; n = int(x); if (n < x - 1e-9) n++; print n - 1 }')
  want=$((last - first + 1))
  grep -q "^out=$out frames=$want duration=" "$tmp/run.txt" || fail "trim $range summary: $(tail -1 "$tmp/run.txt"), want $want frames"
  got=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$out")
  [ "$got" = "$want" ] || fail "trim $range: ffprobe counts $got frames, want $want"
  tag=$(ffprobe -v error -select_streams v -show_entries stream=codec_tag_string -of csv=p=0 "$out")
  [ "$tag" = hvc1 ] || fail "trim $range: video tag $tag"
  close "$(colour "$out" 0)" "$(colour "$tmp/Clip.mov" "$first")" || fail "trim $range: first frame $(colour "$out" 0) is not source frame $first"
  close "$(colour "$out" $((want - 1)))" "$(colour "$tmp/Clip.mov" "$last")" || fail "trim $range: last frame is not source frame $last"
  vs=$(ffprobe -v error -select_streams v -show_entries stream=start_time -of csv=p=0 "$out")
  vd=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 "$out")
  as=$(ffprobe -v error -select_streams a -show_entries stream=start_time -of csv=p=0 "$out")
  ad=$(ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 "$out")
  awk -v vs="$vs" -v as="$as" -v vd="$vd" -v ad="$ad" 'BEGIN { d1 = vs - as; d2 = (vs + vd) - (as + ad);
    exit !((d1 < 0.025 && d1 > -0.025) && (d2 < 0.025 && d2 > -0.025)) }' ||
    fail "trim $range: sound $as+$ad against picture $vs+$vd"
done
# The sound is the tone, not silence.
ffmpeg -v error -i "$tmp/out-1.3-3.5.mov" -vn -f wav "$tmp/tone.wav"
sox "$tmp/tone.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { rms = $3 } /Rough +frequency/ { f = $3 }
  END { exit !(rms > 0.05 && f > 400 && f < 480) }' || fail "the trimmed sound is not the tone: $(sox "$tmp/tone.wav" -n stat 2>&1 | tr '\n' ' ')"

# The container follows the source's extension, in any case.
"$tool" --in "$tmp/Upper.MOV" --start 1 --end 2 --out "$tmp/a.mp4" > /dev/null
[ "$(ffprobe -v error -show_entries format_tags=major_brand -of csv=p=0 "$tmp/a.mp4" | xargs)" = qt ] || fail ".MOV source is not QuickTime"
"$tool" --in "$tmp/Plain.mp4" --start 1 --end 2 --out "$tmp/b.mov" > /dev/null
[ "$(ffprobe -v error -show_entries format_tags=major_brand -of csv=p=0 "$tmp/b.mov" | xargs)" != qt ] || fail ".mp4 source gave QuickTime"

# Default names beside the source, numbered when taken; progress lines run 0..1.
"$tool" --in "$tmp/Clip.mov" --start 1 --end 3 > "$tmp/n1.txt"
"$tool" --in "$tmp/Clip.mov" --start 1 --end 3 > "$tmp/n2.txt"
grep -q "^out=$tmp/Clip_00_01-00_03.mov " "$tmp/n1.txt" || fail "first default name: $(tail -1 "$tmp/n1.txt")"
grep -q "^out=$tmp/Clip_00_01-00_03_1.mov " "$tmp/n2.txt" || fail "second default name: $(tail -1 "$tmp/n2.txt")"
grep -q '^progress=1.000$' "$tmp/n1.txt" || fail "no final progress line"

# A longer trim reports progress about twice a second, never going back.
ffmpeg -v error -f lavfi -i "testsrc2=s=1280x720:r=30" -t 12 -c:v libx264 -g 60 -pix_fmt yuv420p "$tmp/Long.mov"
start=$SECONDS
"$tool" --in "$tmp/Long.mov" --start 0 --end 12 --out "$tmp/long-out.mov" > "$tmp/long.txt"
took=$((SECONDS - start))
lines=$(grep -c '^progress=' "$tmp/long.txt")
[ "$took" -lt 2 ] || [ "$lines" -ge $((took)) ] || fail "$lines progress lines in ${took}s"
grep '^progress=' "$tmp/long.txt" | cut -d= -f2 | awk 'NR > 1 && $1 < prev { exit 1 } { prev = $1 } $1 < 0 || $1 > 1 { exit 1 }' ||
  fail "progress not within 0..1 or going back: $(tr '\n' ' ' < "$tmp/long.txt")"

# Bad input: a clear error, exit 1, nothing left behind.
expect_error() {
  local want=$1; shift
  set +e; "$tool" "$@" > "$tmp/bad.txt" 2>&1; local rc=$?; set -e
  [ "$rc" = "$want" ] || fail "$* exited $rc, want $want: $(cat "$tmp/bad.txt")"
  [ "$want" = 2 ] || grep -q '^error=' "$tmp/bad.txt" || fail "$*: no error line"
}
head -c 200000 /dev/urandom > "$tmp/corrupt.mov"
head -c 30000 "$tmp/Clip.mov" > "$tmp/truncated.mov"
ffmpeg -v error -f lavfi -i "sine=frequency=440" -t 2 -c:a aac "$tmp/sound.m4a"
before=$(ls -A "$tmp" | wc -l)
expect_error 1 --in "$tmp/corrupt.mov" --start 0 --end 1 --out "$tmp/x1.mov"
expect_error 1 --in "$tmp/truncated.mov" --start 0 --end 5 --out "$tmp/x2.mov"
expect_error 1 --in "$tmp/sound.m4a" --start 0 --end 1 --out "$tmp/x3.mov"
expect_error 1 --in "$tmp/missing.mov" --start 0 --end 1 --out "$tmp/x4.mov"
expect_error 1 --in "$tmp/Clip.mov" --start 3 --end 2 --out "$tmp/x5.mov"
expect_error 1 --in "$tmp/Clip.mov" --start -1 --end 2 --out "$tmp/x6.mov"
expect_error 1 --in "$tmp/Clip.mov" --start nan --end 2 --out "$tmp/x7.mov"
expect_error 1 --in "$tmp/Clip.mov" --start 7 --end 9 --out "$tmp/x8.mov"
expect_error 1 --in "$tmp/Clip.mov" --start 0 --end 1 --out "$tmp/no/such/folder/x9.mov"
expect_error 2 --in "$tmp/Clip.mov" --start 1
expect_error 2 --in "$tmp/Clip.mov" --start one --end 2
[ "$(ls -A "$tmp" | wc -l)" = "$((before + 1))" ] || fail "bad input left files: $(ls -A "$tmp")"  # bad.txt
# An existing destination: exit 3 and the file is left as it was.
echo keep > "$tmp/taken.mov"
expect_error 3 --in "$tmp/Clip.mov" --start 0 --end 1 --out "$tmp/taken.mov"
[ "$(cat "$tmp/taken.mov")" = keep ] || fail "existing destination changed"
if [ "$(id -u)" != 0 ]; then
  mkdir "$tmp/ro"; chmod 555 "$tmp/ro"
  expect_error 1 --in "$tmp/Clip.mov" --start 0 --end 1 --out "$tmp/ro/x.mov"
  [ -z "$(ls -A "$tmp/ro")" ] || fail "read-only folder got files"
fi
echo "trim-movie: ok"
