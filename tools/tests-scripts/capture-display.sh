#!/usr/bin/env bash
# capture-display end to end under the test Xvfb: a solid root colour comes back exactly,
# a covered window of our own is captured whole, the listing names it, bad input fails.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-test.sh"
tool="$QTR_BINARY_DIR/tools/capture-display"
winbin="$QTR_BINARY_DIR/tools/x11-test-window"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Fraction of the image's pixels that have exactly the colour.
fraction() { convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:mean]' info:; }

# Our windows stay connected throughout: Xvfb resets the root (and forgets xsetroot's
# colour) whenever its last client disconnects.
mkfifo "$tmp/in1" "$tmp/in2"
"$winbin" --color ff2010 --title "qtr capture target" --geometry 160x120+400+300 < "$tmp/in1" > "$tmp/win1" &
pids+=($!); exec 7> "$tmp/in1"
"$winbin" --color 10ff20 --title "qtr cover" --geometry 300x300+350+250 < "$tmp/in2" > "$tmp/win2" &
pids+=($!); exec 8> "$tmp/in2"
# Up to 20 s: the windows come up slowly when the machine is busy.
for i in $(seq 1 400); do [ -s "$tmp/win1" ] && [ -s "$tmp/win2" ] && break; sleep 0.05; done
# 1. The root colour comes back exactly (other tests may have windows on the screen, so
#    most of the screen, not all of it).
xsetroot -solid '#3a7bd5'
"$tool" --display main --frames 3 --out "$tmp/display.png" --idle-ms 800 > "$tmp/display.txt"
grep -q '1920x1080' "$tmp/display.txt" || fail "display size: $(cat "$tmp/display.txt")"
f=$(fraction "$tmp/display.png" '#3a7bd5')
awk -v f="$f" 'BEGIN { exit !(f > 0.5) }' || fail "root colour fraction $f"

# 2. A covered window is captured whole, by id.
target=$(head -1 "$tmp/win1")
[ -n "$target" ] || fail "test window did not start"
"$tool" --window "$target" --frames 2 --out "$tmp/window.png" --idle-ms 500 > "$tmp/window.txt"
grep -q '160x120' "$tmp/window.txt" || fail "window size: $(cat "$tmp/window.txt")"
f=$(fraction "$tmp/window.png" '#ff2010')
[ "$f" = "1" ] || fail "covered window not captured whole: fraction $f"

# 3. The listing names the window with its title, pid and application.
"$tool" --list --json > "$tmp/list.json"
grep -q "\"id\": $target" "$tmp/list.json" || fail "window $target not listed"
grep -q '"title": "qtr capture target"' "$tmp/list.json" || fail "title not listed"
grep -q "\"pid\": ${pids[0]}" "$tmp/list.json" || fail "pid not listed"
grep -q '"applicationId": "QtrTestWindow"' "$tmp/list.json" || fail "application not listed"
grep -q '"displays"' "$tmp/list.json" && grep -q '"applications"' "$tmp/list.json" || fail "sections missing"

# 4. Bad input: typed errors, no crash.
if DISPLAY= "$tool" --display main --frames 1 --out "$tmp/x.png" 2> "$tmp/err"; then fail "no DISPLAY accepted"; fi
grep -q 'noDisplayConnection' "$tmp/err" || fail "no typed error: $(cat "$tmp/err")"
if "$tool" --window 123456789 --frames 1 --out "$tmp/x.png" 2> "$tmp/err"; then fail "unknown window accepted"; fi
grep -q 'noSuchWindow' "$tmp/err" || fail "unknown window: $(cat "$tmp/err")"
if "$tool" --display 99 --frames 1 --out "$tmp/x.png" 2>/dev/null; then fail "unknown display accepted"; fi
if "$tool" --frames 0 --display main --out "$tmp/x.png" 2>/dev/null; then fail "zero frames accepted"; fi
exec 7>&- 8>&-
echo "capture-display: ok"
