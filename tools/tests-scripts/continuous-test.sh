#!/usr/bin/env bash
# The renderer's continuous tests on a real renderer: the recording test records a display
# preset 2 seconds at a time for 7 seconds; every movie it finished is read by ffprobe, and
# the test's own check printed its file, duration, size and frame-time lines for each; the
# stop leaves the renderer idle. The named-clock test churns clocks and stops. The stress
# test, through the application's start-up on the display with the clock movie of the build,
# validates iteration after iteration until stopped, and the stop closes the movie. The
# layer test adds its preset, then its two layers per pass. Bad usage exits 2.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/continuous-test"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
tmp=$(mktemp -d)
cleanup() { ui_session_stop; rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
preset=(--canvas 320x180 --fps 30 --codec h264 --container mov --layer display:main)

for bad in "--mode recording --seconds 2" "--mode bogus --seconds 2" "--mode recording --interval 2 --folder $tmp/x" \
           "--mode layers" "--mode layers --runs 0"; do
    code=0; "$tool" "${preset[@]}" $bad >/dev/null 2>&1 || code=$?
    [ "$code" -eq 2 ] || fail "usage '$bad' gave $code"
done

timeout 90 "$tool" "${preset[@]}" --mode recording --interval 2 --seconds 7 --folder "$tmp/movies" \
    > "$tmp/rec.txt" 2> "$tmp/rec.err" || fail "recording test: $(cat "$tmp/rec.txt" "$tmp/rec.err")"
cat "$tmp/rec.txt"
grep -qx "Starting continuous testing" "$tmp/rec.txt" || fail "no start line"
grep -qx "Begin a new test recording, iteration: 1, prob count: 0" "$tmp/rec.txt" || fail "no first iteration"
grep -qx "Stopping continuous recording" "$tmp/rec.txt" || fail "no stop line"
grep -qx "mode_after_stop=idle" "$tmp/rec.txt" || fail "not idle after the stop"
! grep -q '^\*\*\*ERROR\*\*\*' "$tmp/rec.txt" || fail "the check found errors"
checked=$(grep -c '^Average frame time difference: 0\.0[0-9], iteration: [0-9]*$' "$tmp/rec.txt" || true)
[ "$checked" -ge 2 ] || fail "only $checked movies were checked"
# The stop can end the last iteration a moment after it began: a movie of one picture has
# no time between pictures ("nan"). Only the last may be that short.
files=$(grep -c '^File exists: true, size: [0-9]*, iteration: ' "$tmp/rec.txt" || true)
last=$(grep -o '^File exists: true, size: [0-9]*, iteration: [0-9]*$' "$tmp/rec.txt" | tail -1 | sed 's/.*: //')
short=$(grep -c '^Average frame time difference: nan, iteration: ' "$tmp/rec.txt" || true)
[ "$short" -eq 0 ] || { [ "$short" -eq 1 ] && grep -qx "Average frame time difference: nan, iteration: $last" "$tmp/rec.txt"; } ||
  fail "a movie before the last has no time between its pictures"
[ "$files" -eq $((checked + short)) ] || fail "file lines"
[ "$(grep -c '^Video size: 320x180, iteration: ' "$tmp/rec.txt")" -eq "$files" ] || fail "size lines"
# Every movie the test made is a movie, close to the interval long (the last one is cut
# short by the stop).
shopt -s nullglob
movies=("$tmp"/movies/*.mov)
[ "${#movies[@]}" -ge 2 ] || fail "${#movies[@]} movies"
[ "${#movies[@]}" -eq "$files" ] || fail "${#movies[@]} movies but $files checked"
full=0
for m in "${movies[@]}"; do
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$m") || fail "ffprobe cannot read $m"
    [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$m")" = h264 ] || fail "$m codec"
    echo "$(basename "$m"): $d s"
    awk -v d="$d" 'BEGIN { exit !(d >= 1.7 && d <= 2.6) }' && full=$((full + 1))
done
[ "$full" -ge 2 ] || fail "only $full movies of about 2 s"

timeout 60 "$tool" "${preset[@]}" --mode named-clock --seconds 2 > "$tmp/clock.txt" 2> "$tmp/clock.err" \
    || fail "named-clock test: $(cat "$tmp/clock.txt" "$tmp/clock.err")"
grep -qx "Starting continuous testing" "$tmp/clock.txt" || fail "no clock start line"
grep -qx "Stopping continuous clock creation" "$tmp/clock.txt" || fail "no clock stop line"
grep -qx "mode_after_stop=idle" "$tmp/clock.txt" || fail "clock test not idle"
n=$(sed -n 's/^iterations=\([0-9]*\) .*/\1/p' "$tmp/clock.txt")
echo "named-clock iterations in 2 s: $n"
[ "$n" -ge 100 ] || fail "only $n clock iterations"
grep -qx "Iteration: 100" "$tmp/clock.txt" || fail "no hundredth-iteration line"
# The stress test shows the clock movie and captures the whole screen: on a display of its
# own, so that no other test sees its window.
ui_session_start
timeout 60 "$tool" --mode stress --seconds 12 > "$tmp/stress.txt" 2> "$tmp/stress.err" \
    || fail "stress test: $(cat "$tmp/stress.txt" "$tmp/stress.err")"
grep -v '^EMERGENCY' "$tmp/stress.txt"
ok=$(grep -c '^Stress test validated video frames OK$' "$tmp/stress.txt" || true)
[ "$ok" -ge 1 ] || fail "no stress iteration validated"
! grep -q 'failed to validate\|^No source\|^No sync\|Failed to check state' "$tmp/stress.txt" || fail "a stress check failed"
n=$(sed -n 's/^stress_iterations=\([0-9]*\) .*/\1/p' "$tmp/stress.txt")
[ "$n" -gt "$ok" ] || [ "$n" -eq "$ok" ] || fail "$n iterations, $ok validated"
grep -q ' running_after_stop=no movie_window_after_stop=no$' "$tmp/stress.txt" || fail "the stop left the test or the movie"
echo "stress iterations in 12 s: $n ($ok validated)"
# The per-second sound check: with per-layer sound on, the entire screen records it and the
# window does not, so no mismatch is reported.
! grep -q 'has an audio mismatch\|SCConfiguration' "$tmp/stress.txt" || fail "a sound check failed"
# With per-layer sound off no layer records the applications' sound: the entire screen's
# check fails at once and stops the test.
mkdir -p "$tmp/off/Dovovo6"
for f in defaults.json defaults-testing.json; do echo '{"useNewSCKitAudioMethod": false}' > "$tmp/off/Dovovo6/$f"; done
XDG_CONFIG_HOME="$tmp/off" timeout 60 "$tool" --mode stress --seconds 12 > "$tmp/off.txt" 2> "$tmp/off.err" \
    || fail "stress test without per-layer sound: $(cat "$tmp/off.txt" "$tmp/off.err")"
grep -v '^EMERGENCY' "$tmp/off.txt"
grep -qx "The layer: .* has an audio mismatch. Should output: true, but is: false" "$tmp/off.txt" \
    || fail "no audio mismatch without per-layer sound"
! grep -q '^Stress test validated video frames OK$' "$tmp/off.txt" || fail "validated without per-layer sound"
grep -q '^stress_iterations=1 running_after_stop=no movie_window_after_stop=no$' "$tmp/off.txt" \
    || fail "the mismatch did not stop the test"

# The layer test: the first pass adds and selects the test preset, each later one adds an
# entire-screen layer at the display's size and a window layer on the clock movie.
timeout 60 "$tool" --mode layers --runs 3 > "$tmp/layers.txt" 2> "$tmp/layers.err" \
    || fail "layer test: $(cat "$tmp/layers.txt" "$tmp/layers.err")"
grep -v '^EMERGENCY' "$tmp/layers.txt"
display=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')
grep -qx "run=1 test_presets=1 selected=yes layers=" "$tmp/layers.txt" || fail "run 1"
# The store names the layers after what they show: the display and the movie's window.
run2=$(sed -n 's/^run=2 test_presets=1 selected=yes layers=//p' "$tmp/layers.txt")
[ "$(echo "$run2" | tr ',' '\n' | sed 's/.*@//' | sort | tr '\n' ' ')" = "$(printf '%s\n' 1920x1080 "$display" | sort | tr '\n' ' ')" ] \
    || fail "run 2 layers '$run2' (display $display)"
[ "$(sed -n 's/^run=3 .*layers=//p' "$tmp/layers.txt" | tr ',' '\n' | wc -l)" -eq 4 ] || fail "run 3 does not hold four layers"
grep -qx "single_window_title=Infinite Clock.mp4 single_application=.\+" "$tmp/layers.txt" || fail "the window choice"
echo "continuous-test: OK"
