#!/usr/bin/env bash
# The audio diagnostic window on a display with a window manager: chosen twice it is one
# window, titled "Audio Diagnostic", whose title names the audio conductor, whose lists
# hold the sound server's input and output devices (a sine source and a null sink made
# here among them) and
# whose mixing graph is drawn; the screenshot is within the screen and not blank. Closing
# it through the window manager makes the controller forget it.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
tool="$QTR_BINARY_DIR/tools/audio-diagnostic"
out=$(mktemp -d)
sink="diag_sink_$$"
source="diag_source_$$"
hz=$((300 + $$ % 600))
modules=()
cleanup() {
  for m in "${modules[@]}"; do pactl unload-module "$m" 2>/dev/null || true; done
  ui_session_stop
  rm -rf "$out"
}
trap cleanup EXIT
modules+=("$(pactl load-module module-null-sink sink_name="$sink" rate=48000 channels=2 sink_properties=device.description="$sink")")
modules+=("$(pactl load-module module-sine-source source_name="$source" frequency="$hz")")
ui_session_start

"$tool" --seconds 6 > "$out/run.txt" 2> "$out/run.err" &
ui_track $!
pid=$!
# After both choices (the first window is gone by then).
ui_wait_line "$out/run.txt" '^size=' 15
win=$(ui_wait_window "Audio Diagnostic" 15)
sleep 0.5
ui_screenshot "$win" "$out/window.png"
cat "$out/run.txt"
grep -qx "windows=1" "$out/run.txt" || ui_fail "windows: $(cat "$out/run.txt")"
grep -qE '^title=Audio Mixing Graph for Audio2Conductor: .+\)$' "$out/run.txt" || ui_fail "title line"
grep -q "^outputs=.*$sink" "$out/run.txt" || ui_fail "the output list lacks $sink"
grep -q "^inputs=.*Sine source at $hz Hz" "$out/run.txt" || ui_fail "the input list lacks the $hz Hz source"
grep -qx "graph=drawn" "$out/run.txt" || ui_fail "the mixing graph was not drawn"
# Within the 1280x800 screen, not blank.
read -r w h <<<"$(identify -format '%w %h' "$out/window.png")"
echo "screenshot: ${w}x${h}"
[ "$w" -ge 200 ] && [ "$w" -le 1280 ] && [ "$h" -ge 400 ] && [ "$h" -le 800 ] || ui_fail "window size ${w}x${h}"
read -r x y <<<"$(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((y + h)) -le 800 ] && [ $((x + w)) -le 1280 ] || ui_fail "window at $x,$y is off screen"
colours=$(convert "$out/window.png" -format '%k' info:)
[ "$colours" -ge 40 ] || ui_fail "screenshot has only $colours colours"
# AUDIO_DIAGNOSTIC_SHOT=FILE keeps the screenshot for a look.
if [ -n "${AUDIO_DIAGNOSTIC_SHOT:-}" ]; then cp "$out/window.png" "$AUDIO_DIAGNOSTIC_SHOT"; fi
ui_close "$win"
wait "$pid" || ui_fail "the tool failed: $(cat "$out/run.err")"
grep -qx "closed=yes" "$out/run.txt" || ui_fail "the controller kept the closed window"
echo "audio-diagnostic: OK"
