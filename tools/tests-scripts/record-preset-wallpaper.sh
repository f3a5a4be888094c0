#!/usr/bin/env bash
# A display recording leaves the recorder's own windows out and shows what lies behind them:
# on a private display with a window manager, a wallpaper set the way wallpaper setters set
# it (upright bands of colour), and the recorder's window "Dovovo v6" over it. While the
# recording runs the screen shows the window; a frame of the movie shows the wallpaper's
# bands all over the window's place, not black.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
UI_SCREEN_SIZE=1280x720 ui_session_start
tmp=$(mktemp -d)
trap 'ui_session_stop; rm -rf "$tmp"' EXIT

"$QTR_BINARY_DIR/tools/x11-test-window" --wallpaper >"$tmp/pixmap" || ui_fail "the wallpaper could not be set"
"$tool" --canvas 640x360 --fps 30 --codec h264 --container mov --layer display:main --window "Dovovo v6" \
  --pref hideWhenRecording=false --seconds 3 --folder "$tmp/movies" >"$tmp/out.txt" 2>"$tmp/err.txt" &
pid=$!; ui_track "$pid"
win=$(ui_wait_window "Dovovo v6" 20)
# The window's place on the screen, and the screen with it, while the recording runs.
geometry=$(xwininfo -id "$win")
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry"); y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
w=$(sed -n 's/.*Width: *//p' <<<"$geometry"); h=$(sed -n 's/.*Height: *//p' <<<"$geometry")
import -window root "$tmp/screen.png" || ui_fail "no screenshot"
grep -q '^file=' "$tmp/out.txt" && ui_fail "the recording ended before the screen was taken"
ui_wait_exit "$pid" 30 "the recording did not end"
wait "$pid" || ui_fail "recording: $(cat "$tmp/out.txt" "$tmp/err.txt")"
grep -qx 'result=ok' "$tmp/out.txt" || ui_fail "result: $(cat "$tmp/out.txt")"
movie=$(sed -n 's/^file=//p' "$tmp/out.txt")
ffmpeg -v error -ss 1.5 -i "$movie" -frames:v 1 "$tmp/frame.png" || ui_fail "no frame from $movie"
if [ -n "${QTR_KEEP_SHOT:-}" ]; then cp "$tmp/frame.png" "$QTR_KEEP_SHOT"; cp "$tmp/screen.png" "${QTR_KEEP_SHOT%.png}-screen.png"; fi
convert "$tmp/screen.png" -depth 8 "rgb:$tmp/screen.rgb"
convert "$tmp/frame.png" -depth 8 "rgb:$tmp/frame.rgb"
echo "window at $x,$y ${w}x$h"
# Points of the window's place away from the bands' edges (blurred by scaling and the codec):
# in the frame (half the screen's size) each is its band's colour; on the screen most are not.
python3 - "$tmp" "$x" "$y" "$w" "$h" <<'PY' || ui_fail "the movie does not show the wallpaper where the window is"
import sys
tmp, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:])
bands = [0x2060C0, 0xC03020, 0x30A040, 0xE0C020, 0x8030A0, 0x20B0B0, 0xF08040, 0x606060]
screen, frame = open(f"{tmp}/screen.rgb", "rb").read(), open(f"{tmp}/frame.rgb", "rb").read()
assert len(screen) == 1280 * 720 * 3 and len(frame) == 640 * 360 * 3, "sizes"
def at(data, width, px, py):
    i = (py * width + px) * 3
    return data[i], data[i + 1], data[i + 2]
def near(rgb, colour, tolerance):
    return all(abs(c - ((colour >> s) & 0xFF)) <= tolerance for c, s in zip(rgb, (16, 8, 0)))
points = wrong = hidden = 0
for py in range(y + 8, y + h - 8, 12):
    for px in range(x + 8, x + w - 8, 12):
        if px < 0 or py < 0 or px >= 1280 or py >= 720 or min(px % 160, 160 - px % 160) < 10:
            continue
        band = bands[px * 8 // 1280]
        points += 1
        got = at(frame, 640, px // 2, py // 2)
        if not near(got, band, 30):
            wrong += 1
            if wrong <= 5:
                print(f"frame at {px // 2},{py // 2}: {got}, wallpaper #{band:06X}")
        if near(at(screen, 1280, px, py), band, 30):
            hidden += 1
print(f"{points} points: {wrong} not the wallpaper in the movie, {hidden} the wallpaper on the screen")
sys.exit(0 if points >= 100 and wrong == 0 and hidden * 10 < points else 1)
PY
echo "record-preset wallpaper passed"
