#!/usr/bin/env bash
# The developer views in the running recorder, started as the README's run command starts it
# with the test marker unset, on a preset rendering the screen at 30 fps: the "Stats" window
# (its fifteen controls, the gain steppers of "pidStats" and "Dequeue Reset", series drawn in
# the charts and fewer of them just after "Clear", clicked with xdotool), the statistics bar
# along the main window's bottom, "Instance Count" and "Clock Debugging". The views write what
# they show to DOVOVO6_VIEW_TEXTS; the windows are photographed into
# $QTR_BINARY_DIR/test-shots/stats-views.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
shots="$QTR_BINARY_DIR/test-shots/stats-views"
rm -rf "$shots"; mkdir -p "$shots"
app_env_start
export DOVOVO6_VIEW_TEXTS="$APP_WORK/texts"
texts="$DOVOVO6_VIEW_TEXTS"
app_defaults showStatisticsView=true showClockDebugging=true showInstanceDebugging=true \
  showBottomFeedbackBar=true pidStats=true showDebuggingMenuItemsInHelp=true
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch

# Waits until FILE has a line matching the extended regular expression, for up to SECONDS.
wait_line() {
  local file=$1 pattern=$2 seconds=${3:-20} _
  for _ in $(seq 1 $((seconds * 10))); do
    grep -Eq -- "$pattern" "$texts/$file.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "--- $file.txt:" >&2; cat "$texts/$file.txt" >&2 2>/dev/null
  app_fail "$file: no line matching '$pattern' within ${seconds}s"
}
window_of() {
  local id _
  for _ in $(seq 1 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  app_fail "no window titled \"$1\""
}
# The number of series with points in the charts of the statistics window, and of their points.
drawn_series() { grep -E '^(audio buffers|render time|writer|PID|count): ' "$texts/statistics.txt" | grep -oE '=[1-9][0-9]*' | wc -l; }
drawn_points() {
  grep -E '^(audio buffers|render time|writer|PID|count): ' "$texts/statistics.txt" | grep -oE '=[0-9]+' | tr -d = |
    awk '{n += $1} END {print n + 0}'
}

# ---- Stats
stats=$(window_of "Stats") || exit 1
for control in Clear "Dur:" 5s 10s 20s 30s 60s "Upd:" "1/4fps" "1/2fps" 1fps 2fps 4fps; do
  wait_line statistics "^${control//\//\\/}\$" 10
done
wait_line statistics '^P:0\.050000$'
wait_line statistics '^I:0\.005000$'
wait_line statistics '^D:0\.000000$'
wait_line statistics '^Dequeue Reset$'
wait_line statistics '^render time: .*CARender=[1-9]' 30
wait_line statistics '^count: .*Render Stats=[1-9]' 30
sleep 3
series=$(drawn_series)
[ "$series" -ge 3 ] || app_fail "only $series series drawn in the charts"
before=$(drawn_points)
import -window "$stats" "$shots/stats.png"
read -r _ _ x y < <(grep '^Clear at ' "$texts/statistics.txt")
xdotool mousemove --sync --window "$stats" "$x" "$y" click 1
# The charts show the emptied store at the next announcement (within a second), then fill again.
after=""
for _ in $(seq 1 60); do
  n=$(drawn_points)
  if [ "$n" -lt $((before / 2)) ]; then after=$n; break; fi
  sleep 0.05
done
[ -n "$after" ] || app_fail "not fewer points drawn after Clear (before: $before, now: $(drawn_points))"
import -window "$stats" "$shots/stats-after-clear.png"
echo "series drawn: $series with $before points, just after Clear: $after points"

# ---- the statistics bar
wait_line statistics-bar '^Render \(target\): 32$' 30
for rate in "Render \\(pre\\)" "Render \\(throttle\\)" "CARender" "Writer"; do
  wait_line statistics-bar "^$rate: [0-9]+\$"
done
wait_line statistics-bar '^Used textures: [0-9]+/[0-9]+, max: [0-9]+$'
wait_line statistics-bar '^Audio: [0-9]+/[0-9]+$'
if grep -q '^Sync Clock: ' "$texts/statistics-bar.txt"; then app_fail "the sync-clock group shows with the new audio method"; fi
import -window root "$shots/screen-with-bar.png"

# ---- Instance Count
instances=$(window_of "Instance Count") || exit 1
wait_line instances '^[0-9]+\.[0-9]{2} [A-Za-z]' 10
ages=$(tail -n +2 "$texts/instances.txt" | awk '{print $1}')
[ "$ages" = "$(sort -g <<<"$ages")" ] || app_fail "the ages are not ascending: $ages"
import -window "$instances" "$shots/instances.png"

# ---- Clock Debugging
clocks=$(window_of "Clock Debugging") || exit 1
wait_line clocks '^Clocks, at time: '
wait_line clocks '^Host Clock \| Seconds: '
wait_line clocks '^CA Renderer \| Seconds: .*Rate relative to: Host Clock, 1\.0000000' 30
wait_line clocks '^Host Clock \| .*Rate relative to: CA Renderer, 1\.0000000'
first=$(head -1 "$texts/clocks.txt")
sleep 1.5
[ "$(head -1 "$texts/clocks.txt")" != "$first" ] || app_fail "the clocks' time did not advance: $first"
import -window "$clocks" "$shots/clocks.png"

import -window root "$shots/screen.png"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "stats-views: ok"
