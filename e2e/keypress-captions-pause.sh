#!/usr/bin/env bash
# Captions keep the movie's time line across a pause: keys typed before a pause of several
# seconds and keys typed after it are captioned where the movie shows them, so the second
# caption follows the first by the time between the keys less the pause, and every caption
# lies inside the movie.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_keypress_caption_preset
app_launch
app_other_client

now() { date +%s.%N; }
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
xdotool windowactivate --sync "$APP_OTHER" >/dev/null 2>&1 || app_fail "cannot focus the other client"
sleep 1
first=$(now); xdotool type "abc"
sleep 2.5   # the first text's caption closes after 2 s without a key
"$APP_CTL" pause || app_fail "pause"
app_wait_status paused 10
paused=$(now)
sleep 5     # the pause under test
"$APP_CTL" resume || app_fail "resume"
app_wait_status recording 10
resumed=$(now)
sleep 1
second=$(now); xdotool type "xyz"
sleep 2.5
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30

srt=$(app_caption_file) || exit 1
movie=$(app_movies | head -1)
[ -n "$movie" ] || app_fail "no movie"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")
cat "$srt"
# The start of the first cue whose text begins with each typed text.
cue_start() {
  awk -v want="$1" '/-->/ { t = $1 } index($0, want) == 1 && t != "" { print t; exit }' "$srt" \
    | awk -F'[:,]' '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 + $4 / 1000 }'
}
a=$(cue_start a); x=$(cue_start x)
[ -n "$a" ] && [ -n "$x" ] || app_fail "the captions lack the typed texts"
echo "caption a at $a s, x at $x s; movie $duration s; pause $(awk -v p="$paused" -v r="$resumed" 'BEGIN { print r - p }') s"
awk -v a="$a" -v x="$x" -v f="$first" -v s="$second" -v p="$paused" -v r="$resumed" -v d="$duration" 'BEGIN {
  want = (s - f) - (r - p)
  if ((x - a) - want > 0.6 || want - (x - a) > 0.6) { printf "x follows a by %.2f s, the movie by %.2f s\n", x - a, want; exit 1 }
  if (x >= d) { printf "the caption at %.2f s lies beyond the movie of %.2f s\n", x, d; exit 1 }
}' || app_fail "the captions after the pause are off the movie's time line"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "keypress-captions-pause: ok"
