#!/usr/bin/env bash
# The developer views in the running recorder, started as the README's run command starts it
# with the test marker unset, on a preset rendering the screen at 30 fps: the "Stats" window
# (its fifteen controls, the gain steppers of "pidStats" and "Dequeue Reset", series drawn in
# the charts and fewer of them just after "Clear", clicked with xdotool), the statistics bar
# along the main window's bottom, "Instance Count" and "Clock Debugging". Windows, controls and
# texts are read from the interface map; only the charts' drawn points, which no control
# shows, come from the statistics view's texts (DOVOVO6_VIEW_TEXTS). The windows are
# photographed into $QTR_BINARY_DIR/test-shots/stats-views.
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
export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
ui_fail() { app_fail "$@"; }
# shellcheck source=tools/tests-scripts/lib/ui-map.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch

# Waits until FILE (a view's texts) has a line matching the extended regular expression.
wait_line() {
  local file=$1 pattern=$2 seconds=${3:-20} _
  for _ in $(seq 1 $((seconds * 10))); do
    grep -Eq -- "$pattern" "$texts/$file.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "--- $file.txt:" >&2; cat "$texts/$file.txt" >&2 2>/dev/null
  app_fail "$file: no line matching '$pattern' within ${seconds}s"
}
# The texts of the controls of window WIN in the interface map, top to bottom, then left to right.
shown_texts() {
  python3 - "$UI_MAP" "$1" <<'PY'
import sys
rows = []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    if parts[0] != "control":
        continue
    f = dict(p.split("=", 1) for p in parts[1:])
    if f.get("win") == sys.argv[2] and f.get("text"):
        rows.append((int(f["y"]), int(f["x"]), f["text"]))
for _, _, text in sorted(rows):
    print(text)
PY
}
# Waits until a control of WIN shows a text matching the extended regular expression.
wait_text() {
  local win=$1 pattern=$2 seconds=${3:-20} _
  for _ in $(seq 1 $((seconds * 10))); do
    shown_texts "$win" 2>/dev/null | grep -Eq -- "$pattern" && return 0
    sleep 0.1
  done
  echo "--- shown in window $win:" >&2; shown_texts "$win" >&2
  app_fail "window $win: no text matching '$pattern' within ${seconds}s"
}
window_of() {
  ui_map_wait window title="$1"
  ui_map_field window id title="$1"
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
  ui_map_wait control win="$stats" text="$control"
done
wait_text "$stats" '^P:0\.050000$'
wait_text "$stats" '^I:0\.005000$'
wait_text "$stats" '^D:0\.000000$'
ui_map_wait control win="$stats" text="Dequeue Reset"
wait_line statistics '^render time: .*CARender=[1-9]' 30
wait_line statistics '^count: .*Render Stats=[1-9]' 30
sleep 3
series=$(drawn_series)
[ "$series" -ge 3 ] || app_fail "only $series series drawn in the charts"
before=$(drawn_points)
import -window "$stats" "$shots/stats.png"
ui_map_click control win="$stats" text=Clear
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

# ---- the statistics bar, along the bottom of the main window
main=$(window_of "") || exit 1  # the main window (untitled while the presets sit in the toolbar)
wait_text "$main" '^Render \(target\): 32$' 30
for rate in "Render \\(pre\\)" "Render \\(throttle\\)" "CARender" "Writer"; do
  wait_text "$main" "^$rate: [0-9]+\$"
done
wait_text "$main" '^Used textures: [0-9]+/[0-9]+, max: [0-9]+$'
wait_text "$main" '^Audio: [0-9]+/[0-9]+$'
if shown_texts "$main" | grep -q '^Sync Clock: '; then app_fail "the sync-clock group shows with the new audio method"; fi
bar_y=$(python3 - "$UI_MAP" "$main" <<'PY'
import sys
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    p = line.split("\t")
    f = dict(x.split("=", 1) for x in p[1:])
    if p[0] == "window" and f["id"] == sys.argv[2]:
        bottom = int(f["y"]) + int(f["h"])
    if p[0] == "control" and f.get("win") == sys.argv[2] and f.get("text", "").startswith("Render (target): "):
        label = int(f["y"]) + int(f["h"])
print(bottom - label)
PY
)
[ "$bar_y" -ge 0 ] && [ "$bar_y" -le 20 ] || app_fail "the statistics bar is not along the window's bottom ($bar_y px above it)"
import -window root "$shots/screen-with-bar.png"

# ---- Instance Count
instances=$(window_of "Instance Count") || exit 1
wait_text "$instances" '^[0-9]+\.[0-9]{2}$' 10
ages=$(shown_texts "$instances" | grep -E '^[0-9]+\.[0-9]{2}$')
[ "$ages" = "$(sort -g <<<"$ages")" ] || app_fail "the ages are not ascending: $ages"
import -window "$instances" "$shots/instances.png"

# ---- Clock Debugging
clocks=$(window_of "Clock Debugging") || exit 1
wait_text "$clocks" '^Clocks, at time: '
wait_text "$clocks" '^Host Clock$'
wait_text "$clocks" '^CA Renderer$' 30
wait_text "$clocks" '^Rate relative to: Host Clock, 1\.0000000$' 30
wait_text "$clocks" '^Rate relative to: CA Renderer, 1\.0000000$'
first=$(shown_texts "$clocks" | grep '^Clocks, at time: ')
sleep 1.5
[ "$(shown_texts "$clocks" | grep '^Clocks, at time: ')" != "$first" ] || app_fail "the clocks' time did not advance: $first"
import -window "$clocks" "$shots/clocks.png"

import -window root "$shots/screen.png"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
echo "stats-views: ok"
