#!/usr/bin/env bash
# Opening from the recording history when the desktop cannot do it: no file manager on the
# session bus and an xdg-open that fails ("no method available", status 4). "Open Recordings
# Folder", a row's "Show in File Manager" and its "Open" each show an alert naming the folder
# or file and the reason, with "Copy Path"; nothing is reported as done. Then an xdg-open that
# never returns: the open gives up after its bound with the same alert, and the window
# answers meanwhile. The set-up is lib/recording-controls.sh's.
set -euo pipefail
no_file_manager=1
# The mode file says what the stand-in does; every request is noted beside it.
xdg_open_body='echo "$1" >> "$XDG_OPEN_MODE.log"
case "$(cat "$XDG_OPEN_MODE")" in
  hang) exec sleep 600 ;;
  *) echo "xdg-open: no method available for opening '"'"'$1'"'"'" >&2; exit 4 ;;
esac'
export XDG_OPEN_MODE
XDG_OPEN_MODE=$(mktemp)
echo fail > "$XDG_OPEN_MODE"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/recording-controls.sh"
trap 'rm -f "$XDG_OPEN_MODE" "$XDG_OPEN_MODE.log"; _ui_app_cleanup' EXIT

asked() {  # PATH: waits for xdg-open to have been asked to open it
  for _ in $(seq 1 100); do grep -qxF "$1" "$XDG_OPEN_MODE.log" 2>/dev/null && return 0; sleep 0.1; done
  fail "xdg-open was not asked for $1: $(cat "$XDG_OPEN_MODE.log" 2>/dev/null)"
}
# TITLE DETAIL-PART...: waits for the alert, checks that its details hold each part, takes
# its picture to SHOT (when set), answers it with BUTTON (OK unless set) and waits it out.
alert_says() {
  local title=$1 box text part
  shift
  UI_MAP_SECONDS=${ALERT_SECONDS:-15} ui_map_wait window "title=$title"
  box=$(ui_map_field window id "title=$title")
  ui_map_wait control "win=$box" name=OK
  ui_map_wait control "win=$box" "name=Copy Path"
  text=$(ui_map_lines control "win=$box" | sed -n 's/.*\ttext=\([^\t]*\).*/\1/p' | paste -sd' ')
  for part in "$@"; do
    grep -qF -- "$part" <<<"$text" || fail "the alert \"$title\" does not say \"$part\": $text"
  done
  if [ -n "${SHOT:-}" ]; then ui_screenshot "$box" "$SHOT"; fi
  ui_map_click control "win=$box" "name=${BUTTON:-OK}"
  UI_MAP_SECONDS=10 ui_map_wait_gone window "title=$title"
}
reason="xdg-open found no application that could open it (xdg-open: no method available for opening"

# 1. The recordings folder; "Copy Path" puts it on the clipboard.
open_history
ui_map_click control "win=$popup" "name=Open Recordings Folder"
asked "$movies"
SHOT="$work/folder-alert.png" BUTTON="Copy Path" alert_says "Could not open the folder \"movies\"" \
  "$movies" "No file manager answers on the session bus; $reason '$movies')."
if command -v xclip >/dev/null; then
  [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$movies" ] || fail "the clipboard holds \"$(xclip -selection clipboard -o 2>&1)\""
fi

# 2. A row's "Show in File Manager": its folder goes to xdg-open, and fails.
: > "$XDG_OPEN_MODE.log"
menu_on Green.mp4 "Show in File Manager"
asked "$movies"
alert_says "Could not show \"Green.mp4\" in the file manager" "$movies/Green.mp4" "$reason '$movies')."

# 3. Its "Open".
menu_on Green.mp4 Open
asked "$movies/Green.mp4"
alert_says "Could not open \"Green.mp4\"" "$movies/Green.mp4" "$reason '$movies/Green.mp4')."
[ ! -s "$work/player.log" ] || fail "the player was given a file: $(cat "$work/player.log")"

# 4. An xdg-open that hangs: the list still answers while it waits, then the same alert.
echo hang > "$XDG_OPEN_MODE"
: > "$XDG_OPEN_MODE.log"
menu_on Green.mp4 Open
asked "$movies/Green.mp4"
ui_map_lines window title=Recordings >/dev/null || open_history
read -r x y < <(_ui_map_query center row "win=$popup" text=Tone.m4a)
xdotool mousemove --sync $((x - 60)) "$y" click 1
ui_map_wait row "win=$popup" text=Tone.m4a selected=true
ui_map_lines window "title=Could not open \"Green.mp4\"" >/dev/null && fail "the alert came before the wait was over"
SHOT="$work/hang-alert.png" ALERT_SECONDS=20 alert_says "Could not open \"Green.mp4\"" \
  "$movies/Green.mp4" "xdg-open did not finish within 10 seconds."
[ -n "${QTR_E2E_KEEP:-}" ] && cp "$work"/*.png "$QTR_E2E_KEEP/" 2>/dev/null
echo "history open failures: ok"
