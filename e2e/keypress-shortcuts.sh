#!/usr/bin/env bash
# The recorder's own shortcuts are not captioned: a recording with a keypress layer that
# writes a caption file, "abc" typed, the pause and the resume shortcuts pressed (each
# pauses or resumes the recording), "def" typed, then a stop; the caption file beside the
# movie holds the typed letters and nothing of the shortcuts.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_keypress_caption_preset
app_launch

"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
sleep 1
xdotool type --delay 120 "abc"
xdotool key --delay 60 ctrl+shift+p
app_wait_status paused 10
sleep 0.5
xdotool key --delay 60 ctrl+shift+r
app_wait_status recording 10
sleep 0.5
xdotool type --delay 120 "def"
sleep 1
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30

srt=$(app_caption_file) || exit 1
echo "$(basename "$srt"):"
cat "$srt"
# The cue texts, one a line (no numbers, no times, no blank lines).
texts=$(grep -v -- '-->' "$srt" | grep -v '^[0-9]*$' | tr -d '\r' | sed '/^$/d')
grep -q "abc" <<<"$texts" || app_fail "the letters typed before the pause are not captioned"
grep -q "def" <<<"$texts" || app_fail "the letters typed after the resume are not captioned"
# Only the typed letters: no modifier symbol, no shortcut key.
if grep -q '[^abcdef]' <<<"$texts"; then app_fail "a shortcut is captioned: $(tr '\n' '|' <<<"$texts")"; fi
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "keypress-shortcuts: ok"
