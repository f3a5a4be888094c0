#!/usr/bin/env bash
# record-display end to end under the test Xvfb: a moving pattern recorded for 2 s at
# 30 fps with an image overlay gives an H.264 movie of about 60 frames and 2 s, whose
# pictures change and carry the overlay in the upper right corner; bad input fails
# without leaving a movie.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-test.sh"
tool="$QTR_BINARY_DIR/tools/record-display"
pattern="$QTR_BINARY_DIR/bench/moving-pattern"
fail() { echo "FAIL: $*" >&2; [ -s "$tmp/out.txt" ] && cat "$tmp/out.txt" >&2; exit 1; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

mkfifo "$tmp/in"
# In the lower right corner: other tests share this display and look at its root.
"$pattern" --geometry 640x360+1280+720 < "$tmp/in" > "$tmp/win" &
pids+=($!); exec 7> "$tmp/in"
for i in $(seq 1 100); do [ -s "$tmp/win" ] && break; sleep 0.05; done
[ -s "$tmp/win" ] || fail "the moving pattern did not start"

convert -size 240x160 xc:'#ff00ff' "$tmp/overlay.png"
"$tool" --display main --fps 30 --seconds 2 --codec h264 --out "$tmp/movie.mp4" --overlay "$tmp/overlay.png" \
    > "$tmp/out.txt" || fail "record-display failed: $(cat "$tmp/out.txt")"
for key in captured rendered written duplicated dropped; do
    grep -Eq "^$key=[0-9]+$" "$tmp/out.txt" || fail "no $key= line: $(cat "$tmp/out.txt")"
done
written=$(sed -n 's/^written=//p' "$tmp/out.txt")
captured=$(sed -n 's/^captured=//p' "$tmp/out.txt")
tail -1 "$tmp/out.txt" | python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["written"] >= 1' \
    || fail "last line is not the JSON summary"
[ "$captured" -ge 10 ] || fail "only $captured frames captured from a moving picture"

codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$tmp/movie.mp4")
[ "$codec" = h264 ] || fail "codec $codec"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$tmp/movie.mp4")
near "$frames" 60 3 || fail "frame count $frames, expected about 60"
[ "$frames" = "$written" ] || fail "movie has $frames frames, the tool wrote $written"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$tmp/movie.mp4")
near "$duration" 2 0.1 || fail "duration $duration, expected about 2"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$tmp/movie.mp4")
[ "$size" = 1920x1080 ] || fail "size $size"

# The picture moves: the first and the last frame differ.
ffmpeg -v error -i "$tmp/movie.mp4" -vf "select=eq(n\,0)" -frames:v 1 "$tmp/first.png"
ffmpeg -v error -sseof -0.2 -i "$tmp/movie.mp4" -update 1 "$tmp/last.png"
diff=$(compare -metric AE -fuzz 10% "$tmp/first.png" "$tmp/last.png" null: 2>&1 || true)
awk -v d="${diff%% *}" 'BEGIN { exit !(d + 0 > 20000) }' || fail "first and last frames hardly differ: $diff"
# The overlay sits in the upper right corner (16 px margin), the screen elsewhere.
rgb=$(convert "$tmp/first.png" -crop 1x1+1784+96 -depth 8 txt:- | tail -1 | grep -o '#[0-9A-F]\{6\}')
r=$((16#${rgb:1:2})); g=$((16#${rgb:3:2})); b=$((16#${rgb:5:2}))
[ "$r" -gt 200 ] && [ "$g" -lt 50 ] && [ "$b" -gt 200 ] || fail "no overlay at the corner: $rgb"

# Bad input: refused, no movie left behind.
for args in "--fps 25 --seconds 1" "--fps 30 --seconds 0" "--fps 30 --seconds 1 --overlay $tmp/missing.png" \
            "--fps 30 --seconds 1 --display 99"; do
    # shellcheck disable=SC2086
    if "$tool" --display main --codec h264 --out "$tmp/bad.mp4" $args > /dev/null 2> "$tmp/err"; then
        fail "accepted: $args"
    fi
    [ -s "$tmp/err" ] || fail "no message for: $args"
    [ ! -e "$tmp/bad.mp4" ] || fail "a movie was left by: $args"
done
if "$tool" --display main --fps 30 --seconds 1 --codec hevc --out "$tmp/bad.mp4" 2>/dev/null; then fail "codec hevc accepted"; fi
if "$tool" --display main --fps 30 --seconds 1 --codec h264 --out "$tmp/no/such/dir/x.mp4" 2> "$tmp/err"; then
    fail "a movie in a missing folder reported as written"
fi
exec 7>&-
echo "record-display: ok"
