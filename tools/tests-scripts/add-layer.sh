#!/usr/bin/env bash
# add-layer under the test display: a 640x480 window is discovered at its own size and
# fitted to a 1280x720 canvas; a window that never appears is waited for, the file written
# and 1 returned; a 300x200 PNG keeps its pixel size; a display; a keypress
# layer at 0.9 of the canvas; each written file passes presets-check --reencode. Bad usage
# is 2.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/add-layer"
check="$QTR_BINARY_DIR/tools/presets-check"
winbin="$QTR_BINARY_DIR/tools/x11-test-window"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
winpid=
cleanup() { signal_own TERM "$winpid"; exec 7>&- 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

value() { sed -n "s/^$1=//p" "$2"; }

# A window.
mkfifo "$work/in"
"$winbin" --color 2060a0 --title "add-layer window" --geometry 640x480+200+150 < "$work/in" > "$work/wid" &
winpid=$!
exec 7> "$work/in"
for i in $(seq 1 100); do [ -s "$work/wid" ] && break; sleep 0.05; done
wid=$(cat "$work/wid")
[ -n "$wid" ] || fail "no test window"
sleep 0.3
set +e
"$tool" --new-preset Win --canvas 1280x720 --fps 30 --add "window:$wid" --timeout 8 --out "$work/win.json" > "$work/win.out"
rc=$?
set -e
cat "$work/win.out"
[ "$(value undo "$work/win.out")" = "Add Layer" ] || fail "window undo"
"$check" --reencode "$work/win.json" > /dev/null || fail "window file"
[ "$rc" -eq 0 ] || fail "window layer exit $rc"
[ "$(value native_size "$work/win.out" | cut -d' ' -f1)" = "640x480" ] || fail "window size"
grep -q "source=discovered" "$work/win.out" || fail "window source"
[ "$(value pending "$work/win.out")" = "0" ] || fail "window pending"
# 640x480 fitted into 1280x720 keeps its ratio: 960x720, centred.
[ "$(value frame "$work/win.out")" = "160,0,960,720" ] || fail "window frame $(value frame "$work/win.out")"

# A window that never appears: the whole time-out is waited, the presets are written
# (the preset without the layer) and the exit is 1.
start=$(date +%s.%N)
set +e
"$tool" --new-preset Gone --canvas 1280x720 --fps 30 --add window:4294967294 --timeout 2 --out "$work/gone.json" \
  > "$work/gone.out" 2> "$work/gone.err"
rc=$?
set -e
waited=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
[ "$rc" -eq 1 ] || fail "missing window exit $rc"
awk -v w="$waited" 'BEGIN { exit !(w >= 1.9) }' || fail "missing window: gave up after $waited s"
[ -s "$work/gone.json" ] || fail "missing window: no presets file"
"$check" --reencode "$work/gone.json" > /dev/null || fail "missing window file"
[ "$(python3 -c 'import json,sys; p=json.load(open(sys.argv[1]))["presets"]; print(p[0]["name"], len(p[0]["layers"]))' \
     "$work/gone.json")" = "Gone 0" ] || fail "missing window: the preset written is not the one asked for"
grep -q "no window 4294967294" "$work/gone.err" || fail "missing window: $(cat "$work/gone.err")"

# A PNG.
python3 - "$work/logo.png" <<'PY'
import struct, sys, zlib
w, h = 300, 200
raw = b"".join(b"\x00" + b"\xff\x00\x00" * w for _ in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
"$tool" --presets "$work/win.json" --preset Win --add "image:$work/logo.png" --out "$work/img.json" > "$work/img.out" \
  || { cat "$work/img.out"; fail "image layer"; }
cat "$work/img.out"
[ "$(value native_size "$work/img.out" | cut -d' ' -f1)" = "300x200" ] || fail "image size"
grep -q "source=guessed" "$work/img.out" || fail "image source"
[ "$(value pending "$work/img.out")" = "0" ] || fail "image pending"
[ "$(value frame "$work/img.out")" = "100,0,1080,720" ] || fail "image frame $(value frame "$work/img.out")"
"$check" --reencode "$work/img.json" > /dev/null || fail "image file"
[ "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["presets"][0]["layers"]))' "$work/img.json")" = 2 ] \
  || fail "the window layer was not kept"

# A display.
"$tool" --new-preset Disp --canvas 1920x1080 --fps 30 --add display:main --out "$work/disp.json" > "$work/disp.out" \
  || { cat "$work/disp.out"; fail "display layer"; }
cat "$work/disp.out"
[ "$(value native_size "$work/disp.out" | cut -d' ' -f1)" = "1920x1080" ] || fail "display size"
[ "$(value frame "$work/disp.out")" = "0,0,1920,1080" ] || fail "display frame"
"$check" --reencode "$work/disp.json" > /dev/null || fail "display file"

# A keypress layer: 1800x220 at 0.9 of the canvas width.
"$tool" --new-preset Keys --canvas 1280x720 --fps 30 --add keypress --out "$work/keys.json" > "$work/keys.out" \
  || { cat "$work/keys.out"; fail "keypress layer"; }
cat "$work/keys.out"
[ "$(value native_size "$work/keys.out" | cut -d' ' -f1)" = "1800x220" ] || fail "keypress size"
[ "$(value frame "$work/keys.out" | cut -d, -f3)" = "1152" ] || fail "keypress width $(value frame "$work/keys.out")"
"$check" --reencode "$work/keys.json" > /dev/null || fail "keypress file"

# Usage.
set +e
"$tool" --add keypress --out "$work/x.json" 2>/dev/null; [ $? -eq 2 ] || fail "usage exit"
"$tool" --new-preset X --canvas 64x64 --fps 30 --add window:abc --out "$work/x.json" 2>/dev/null
[ $? -eq 2 ] || fail "a window id that is no number is a usage error"
set -e
echo "add-layer: ok"
