#!/usr/bin/env bash
# A display resized in the middle of a recording: on a private 1280x720 display with a
# wallpaper of eight upright bands, a recording of the display goes on while the display is
# switched to 960x540 (about 3 s in) and back (3 s later). Every picture of the movie shows
# the whole display filling the canvas: the eight bands ("F", the full display) or the six
# bands the small display shows of the wallpaper ("S"), never black, a corner or a stretch
# of the other size. The movie holds every picture written and plays to its end. Recorded
# twice: the display alone, and with the recorder's window on it (the frames then composed).
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
UI_SCREEN_SIZE=1280x720 ui_session_start
tmp=$(mktemp -d)
trap 'ui_session_stop; rm -rf "$tmp"' EXIT

# The small mode (the display's one output is "screen"; modes added by hand need a clock).
xrandr --newmode resize-960x540 32.0 960 968 976 984 540 541 542 543 || ui_fail "no new mode"
xrandr --addmode screen resize-960x540 || ui_fail "the mode could not be added"
size() { xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p'; }
switch_to() {  # MODE SIZE
  xrandr --output screen --mode "$1" || ui_fail "xrandr could not switch to $1"
  [ "$(size)" = "$2" ] || ui_fail "the display is $(size), not $2"
}
"$QTR_BINARY_DIR/tools/x11-test-window" --wallpaper >"$tmp/pixmap" || ui_fail "the wallpaper could not be set"

# One recording through both switches: a folder NAME, then the recorder's flags.
record_through_resizes() {
  local dir="$tmp/$1" pid probe frames duration movie written
  shift
  echo "--- $*"
  mkdir -p "$dir"
  "$tool" --canvas 640x360 --fps 30 --codec h264 --container mov --layer display:main "$@" --seconds 9 \
    --folder "$dir/movies" >"$dir/out.txt" 2>"$dir/err.txt" &
  pid=$!; ui_track "$pid"
  # The movie is made as the recording starts, some time before its first picture.
  for _ in $(seq 1 400); do
    [ -n "$(find "$dir/movies" -type f 2>/dev/null)" ] && break
    kill -0 "$pid" 2>/dev/null || ui_fail "the recording ended before it began: $(cat "$dir/out.txt" "$dir/err.txt")"
    sleep 0.05
  done
  [ -n "$(find "$dir/movies" -type f 2>/dev/null)" ] || ui_fail "no movie was begun"
  sleep 4
  switch_to resize-960x540 960x540
  sleep 3
  switch_to 1280x720 1280x720
  ui_wait_exit "$pid" 40 "the recording did not end"
  wait "$pid" || ui_fail "recording: $(cat "$dir/out.txt" "$dir/err.txt")"
  cat "$dir/out.txt"
  grep -qx 'result=ok' "$dir/out.txt" || ui_fail "result: $(cat "$dir/out.txt")"
  grep -q '^problem=.*stoppedSendingFrames' "$dir/out.txt" && ui_fail "the pictures were reported stopped"
  movie=$(sed -n 's/^file=//p' "$dir/out.txt")
  written=$(sed -n 's/^frames_written=//p' "$dir/out.txt")

  # The movie plays to its end: its length, and as many pictures decoded as were written.
  probe=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames,duration \
    -of default=nw=1 "$movie") || ui_fail "ffprobe could not read $movie"
  frames=$(sed -n 's/^nb_read_frames=//p' <<<"$probe"); duration=$(sed -n 's/^duration=//p' <<<"$probe")
  echo "movie: $frames pictures, $duration s, $written written"
  [ "$frames" = "$written" ] || ui_fail "$written pictures written, $frames in the movie"
  awk -v d="$duration" 'BEGIN { exit !(d >= 8.5 && d <= 9.6) }' || ui_fail "the movie lasts $duration s"
  [ "$frames" -ge 255 ] || ui_fail "only $frames pictures in 9 s at 30 fps"

  # Row 300 of every picture (the lower part of the canvas, below the pointer), decoded whole.
  ffmpeg -v error -i "$movie" -vf "format=rgb24,crop=640:1:0:300" -f rawvideo -pix_fmt rgb24 "$dir/rows.rgb" ||
    ui_fail "the movie could not be decoded"
  python3 - "$dir/rows.rgb" "$frames" <<'PY' || ui_fail "a picture is not the whole display filling the canvas"
import re, sys
data, frames = open(sys.argv[1], "rb").read(), int(sys.argv[2])
width, bands = 640, [0x2060C0, 0xC03020, 0x30A040, 0xE0C020, 0x8030A0, 0x20B0B0, 0xF08040, 0x606060]
assert len(data) == frames * width * 3, f"{len(data)} bytes for {frames} rows"
def near(rgb, colour):
    return all(abs(c - ((colour >> s) & 0xFF)) <= 30 for c, s in zip(rgb, (16, 8, 0)))
def shows(row, count):
    # `count` bands of equal width across the whole canvas (each read away from its edges).
    step = width / count
    for i in range(count):
        for x in range(int(step * i + 8), int(step * (i + 1) - 8), 4):
            if not near(row[x * 3:x * 3 + 3], bands[i]):
                return False
    return True
letters = ""
for n in range(frames):
    row = data[n * width * 3:(n + 1) * width * 3]
    letters += "F" if shows(row, 8) else "S" if shows(row, 6) else "B" if max(row) < 40 else "?"
# Two pictures a second, to read; every picture is judged.
print("pictures, two a second:", letters[::15])
odd = [(n, c) for n, c in enumerate(letters) if c not in "FS"]
if odd:
    print("pictures neither size:", odd[:10], "of", len(odd))
    sys.exit(1)
# The full display, then the small one for about 3 s, then the full one again to the end.
match = re.fullmatch(r"(F+)(S+)(F+)", letters)
if not match:
    print("not full, small, full:", re.sub(r"(.)\1*", lambda m: f"{m.group(1)}{len(m.group(0))} ", letters))
    sys.exit(1)
full, small, again = (len(match.group(i)) / 30 for i in (1, 2, 3))
print(f"full for {full:.2f} s, small for {small:.2f} s, full again for {again:.2f} s")
sys.exit(0 if 2.5 <= small <= 3.6 and full >= 0.3 and again >= 1 else 1)
PY
}

record_through_resizes plain
# With the recorder's own window on the display, whose place is composed from the wallpaper.
record_through_resizes window --window "Dovovo v6" --pref hideWhenRecording=false
echo "record-preset resize passed"
