#!/usr/bin/env bash
# Hiding while recording, on a private display with a window manager: with
# hideWhenRecording on, the windows whose titles begin with "Dovovo" are minimised while
# the recording runs, except the control panel (the recording is driven from it), and others
# are left alone; at the stop they come back, and the panel has stayed up throughout. With
# the setting off nothing is minimised.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
tool="$QTR_BINARY_DIR/tools/record-preset"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
ui_session_start
tmp=$(mktemp -d)
trap 'ui_session_stop; rm -rf "$tmp"' EXIT
preset=(--canvas 320x180 --fps 30 --codec h264 --container mov --layer display:main)
windows=(--window "Dovovo v6" --window "Dovovo v6 Control Panel" --window "Notes")

# "Iconic" or "Normal", as the window manager keeps it in WM_STATE.
state() {
  local id
  id=$(xsearch --name "^$1\$" 2>/dev/null | head -1)
  [ -n "$id" ] || { echo none; return; }
  xprop -id "$id" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'
}
wait_state() {  # TITLE STATE SECONDS
  local i
  for i in $(seq 1 $(($3 * 20))); do [ "$(state "$1")" = "$2" ] && return 0; sleep 0.05; done
  return 1
}

"$tool" "${preset[@]}" "${windows[@]}" --pref hideWhenRecording=true --seconds 6 --folder "$tmp/movies" \
  >"$tmp/on.txt" 2>"$tmp/on.err" &
pid=$!; ui_track "$pid"
wait_state "Dovovo v6" Iconic 20 || ui_fail "the main window was not minimised: $(state "Dovovo v6")"
grep -q '^file=' "$tmp/on.txt" && ui_fail "the recording ended before the windows were checked"
[ "$(state Notes)" = Normal ] || ui_fail "another window was touched: $(state Notes)"
# The panel stays up while the recording runs.
# (A state read once the recording has ended is not judged: the tool closes its windows then.)
while :; do
  panel=$(state "Dovovo v6 Control Panel") || panel=gone
  grep -q '^file=' "$tmp/on.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  [ "$panel" = Normal ] || ui_fail "the control panel was minimised: $panel"
  sleep 0.1
done
wait "$pid" || ui_fail "recording with hiding: $(cat "$tmp/on.txt" "$tmp/on.err")"
cat "$tmp/on.txt"
grep -qx 'result=ok' "$tmp/on.txt" || ui_fail "result"
grep -qx 'window=Dovovo v6 minimized=no' "$tmp/on.txt" || ui_fail "the main window did not come back"
grep -qx 'window=Dovovo v6 Control Panel minimized=no' "$tmp/on.txt" || ui_fail "the control panel did not stay up"
grep -qx 'window=Notes minimized=no' "$tmp/on.txt" || ui_fail "another window changed"

# Off: nothing is minimised while recording.
"$tool" "${preset[@]}" "${windows[@]}" --pref hideWhenRecording=false --seconds 4 --folder "$tmp/movies" \
  >"$tmp/off.txt" 2>"$tmp/off.err" &
pid=$!; ui_track "$pid"
wait_state "Dovovo v6" Normal 20 || ui_fail "the main window did not appear"
for _ in $(seq 1 60); do
  [ "$(state "Dovovo v6")" = Iconic ] && ui_fail "minimised with the setting off"
  grep -q '^file=' "$tmp/off.txt" && break
  sleep 0.1
done
wait "$pid" || ui_fail "recording without hiding: $(cat "$tmp/off.txt" "$tmp/off.err")"
grep -qx 'window=Dovovo v6 minimized=no' "$tmp/off.txt" || ui_fail "the main window changed with the setting off"
grep -qx 'window=Dovovo v6 Control Panel minimized=no' "$tmp/off.txt" || ui_fail "the panel changed with the setting off"
echo "record-preset hiding passed"
