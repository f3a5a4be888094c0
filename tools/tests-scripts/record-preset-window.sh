#!/usr/bin/env bash
# A window layer given by the window's id records that window: an x11-test-window of a
# colour of its own, recorded through record-preset --layer window:ID, fills the movie with
# its colour; the same window added as a layer by add-layer (which fills the layer as the
# window picker does) and recorded from the written presets file gives the same picture.
# A window id that is not listed is refused. Runs on a display of its own.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-display.sh"
start_private_display

colour=d04080
mkfifo "$work/hold"
"$bin/x11-test-window" --color "$colour" --title "Window Layer Colour" --class WindowLayerTest \
  --geometry 320x240+100+100 < "$work/hold" > "$work/wid" &
pids+=($!)
exec 4> "$work/hold"
for _ in $(seq 1 100); do [ -s "$work/wid" ] && break; sleep 0.05; done
wid=$(head -1 "$work/wid")
[ -n "$wid" ] || fail "no test window"
# Listed among the windows once it is on the screen (its id comes before its mapping, which
# a busy server can take a while to carry out).
for _ in $(seq 1 200); do xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable' && break; sleep 0.05; done
xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable' || fail "the test window was never shown"

# The movie's picture at its middle, 1 s in, as RRGGBB.
middle() {
  ffmpeg -v error -ss 1 -i "$1" -frames:v 1 -vf "crop=2:2:159:119,scale=1:1" -f rawvideo -pix_fmt rgb24 - \
    | od -An -tx1 | tr -d ' \n'
}
# True when two RRGGBB colours differ by at most 24 in each channel (the encoder's rounding).
near() {
  local a=$1 b=$2 i d
  for i in 0 2 4; do
    d=$(( 16#${a:$i:2} - 16#${b:$i:2} )); [ "${d#-}" -le 24 ] || return 1
  done
}
record() {  # NAME FLAGS...: records 2 s into $work/NAME, prints the movie's path
  local name=$1; shift
  "$bin/record-preset" "$@" --seconds 2 --folder "$work/$name" > "$work/$name.txt" 2> "$work/$name.err" \
    || fail "$name: record-preset: $(cat "$work/$name.txt" "$work/$name.err")"
  grep -qx "result=ok" "$work/$name.txt" || fail "$name: $(cat "$work/$name.txt")"
  sed -n 's/^file=//p' "$work/$name.txt"
}

# 1. By id on the command line.
movie=$(record byid --canvas 320x240 --fps 30 --layer "window:$wid")
got=$(middle "$movie")
echo "window:$wid recorded $got (window $colour)"
near "$got" "$colour" || fail "window:$wid recorded $got, not the window's $colour"

# 2. Added by add-layer, recorded from the presets file.
"$bin/add-layer" --new-preset Picked --canvas 320x240 --fps 30 --add "window:$wid" --timeout 8 \
  --out "$work/picked.json" > "$work/add.txt" || fail "add-layer: $(cat "$work/add.txt")"
movie=$(record picked --presets "$work/picked.json" --preset Picked)
got=$(middle "$movie")
echo "the added window layer recorded $got"
near "$got" "$colour" || fail "the added window layer recorded $got, not the window's $colour"

# 3. A window that is not there.
set +e
"$bin/record-preset" --canvas 320x240 --fps 30 --layer window:4294967294 --seconds 1 --folder "$work/none" \
  > /dev/null 2> "$work/none.err"
rc=$?
set -e
[ "$rc" -ne 0 ] || fail "a window that is not there was recorded"
grep -q "no window 4294967294" "$work/none.err" || fail "missing window: $(cat "$work/none.err")"
[ -z "$(ls -A "$work/none" 2>/dev/null)" ] || fail "a movie was written for a missing window"
echo "record-preset-window: ok"
