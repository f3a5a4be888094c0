#!/usr/bin/env bash
# "Open files after recording" on a desktop that cannot show a file: no file manager on the
# session bus and an xdg-open that fails ("no method available", status 4). The first take's
# failure is said in an alert that names the movie, the reason and how to turn the option
# off; the second take's is not said again (the desktop is asked all the same). The set-up is
# lib/recording-controls.sh's (the "Controls" preset, no countdown).
set -euo pipefail
no_file_manager=1
xdg_open_body='echo "$1" >> "$XDG_OPEN_LOG"
echo "xdg-open: no method available for opening '"'"'$1'"'"'" >&2; exit 4'
export XDG_OPEN_LOG
XDG_OPEN_LOG=$(mktemp)
extra_defaults='{"openInFinderAfterRecording": true}'
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/recording-controls.sh"
trap 'rm -f "$XDG_OPEN_LOG"; _ui_app_cleanup' EXIT

asks() { grep -c . "$XDG_OPEN_LOG" 2>/dev/null || true; }
# A take of a second or so, stopped from the toolbar; then the N-th request to the desktop.
take() {  # N
  ui_press_record Record Stop
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=00:01
  ui_press_record Stop Record
  for _ in $(seq 1 200); do [ "$(asks)" -ge "$1" ] && return 0; sleep 0.1; done
  fail "the desktop was asked $(asks) times, not $1: $(cat "$XDG_OPEN_LOG")"
}
failed() { ui_map_lines window | grep -F 'title=Could not show' || true; }

take 1
title='Could not show "Recording.mp4" in the file manager'
UI_MAP_SECONDS=20 ui_map_wait window "title=$title"
box=$(ui_map_field window id "title=$title")
text=$(ui_map_lines control "win=$box" | sed -n 's/.*\ttext=\([^\t]*\).*/\1/p' | paste -sd' ')
for part in "$movies" "No file manager answers on the session bus" \
  "turn off “Open files after recording” in File ▸ Settings... ▸ Interface"; do
  grep -qF -- "$part" <<<"$text" || fail "the alert does not say \"$part\": $text"
done
ui_screenshot "$box" "$work/first-take-alert.png"
ui_map_click control "win=$box" name=OK
UI_MAP_SECONDS=10 ui_map_wait_gone window "title=$title"

# The second take: the desktop is asked again and fails again, quietly. (The history popup
# opened and closed after that is a turn of the recorder's loop past the failure's answer.)
take 2
open_history
close_history
[ -z "$(failed)" ] || fail "the second take's failure is said again: $(failed)"
[ -n "${QTR_E2E_KEEP:-}" ] && cp "$work"/*.png "$QTR_E2E_KEEP/" 2>/dev/null
echo "open after recording: said once"
