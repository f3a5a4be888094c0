# Finding the application's windows, controls, menu items and list rows through its interface
# map (DOVOVO6_UI_MAP, see Dovovo6/Interface/Map/InterfaceMap.h) and clicking them where the
# map places them. Source after ui-session.sh:
#
#   export DOVOVO6_UI_MAP="$work/map.txt" UI_MAP="$work/map.txt"
#   "$app" & ui_track $!
#   ui_map_wait window title="Dovovo v6"
#   ui_map_click item menu=menubar text=View
#   ui_map_field item checked menu=View text="Show Pro Mode"     # true / false
#   ui_map_lines item menu=View                                  # the lines themselves
#
# A selector is a kind (window, control, item, row) and KEY=VALUE pairs that must all match
# exactly; the first matching line counts.

UI_MAP=${UI_MAP:-}

_ui_map_query() {  # MODE KIND [FIELD] KEY=VALUE...
  python3 - "$UI_MAP" "$@" <<'PY'
import os, sys
path, mode = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
field = None
if mode == "field":
    field, args = args[1], args[:1] + args[2:]
kind, wanted = args[0], dict(a.split("=", 1) for a in args[1:])
try:
    text = open(path, encoding="utf-8").read()
except OSError:
    sys.exit(1)
found = False
out = []
for line in text.splitlines():
    parts = line.split("\t")
    if parts[0] != kind:
        continue
    fields = dict(p.split("=", 1) for p in parts[1:])
    if any(fields.get(k) != v for k, v in wanted.items()):
        continue
    found = True
    if mode == "lines":
        out.append(line)
        continue
    if mode == "field":
        out.append(fields.get(field, ""))
    elif mode == "center":
        out.append("%d %d" % (int(fields["x"]) + int(fields["w"]) // 2, int(fields["y"]) + int(fields["h"]) // 2))
    break
try:
    sys.stdout.write("".join(l + "\n" for l in out))
except BrokenPipeError:
    pass
# A reader that stops at the first line it wants (grep -q) closes the pipe early: the
# answer stands, the rest of the lines go nowhere.
try:
    sys.stdout.flush()
except BrokenPipeError:
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
sys.exit(0 if found else 1)
PY
}

# The matching lines (none: status 1).
ui_map_lines() { _ui_map_query lines "$@"; }
# One field of the first matching line: KIND FIELD KEY=VALUE...
ui_map_field() { _ui_map_query field "$@"; }
# Waits up to UI_MAP_SECONDS (10) for a matching line.
ui_map_wait() {
  local i
  for i in $(seq 1 $((${UI_MAP_SECONDS:-10} * 20))); do
    _ui_map_query lines "$@" >/dev/null && return 0
    sleep 0.05
  done
  ui_fail "nothing in the interface map matches: $*"
}
# Waits up to UI_MAP_SECONDS (10) until nothing matches.
ui_map_wait_gone() {
  local i
  for i in $(seq 1 $((${UI_MAP_SECONDS:-10} * 20))); do
    _ui_map_query lines "$@" >/dev/null || return 0
    sleep 0.05
  done
  ui_fail "the interface map still shows: $*"
}
# The window that holds WID among the root's children (its frame, under a window manager
# that frames it; itself for a popup).
_ui_top_of() {
  local id=$1 parent _
  for _ in $(seq 1 20); do
    parent=$(xwininfo -id "$id" -tree 2>/dev/null | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$parent" ] || return 1
    [ "$(xwininfo -id "$parent" 2>/dev/null | grep -c 'the root window')" -gt 0 ] && { printf '%d\n' "$id"; return 0; }
    id=$parent
  done
  return 1
}
# Width and height of window WID ("W H").
_ui_size_of() { xwininfo -id "$1" 2>/dev/null | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }'; }
# A left click at X Y in window WID once the pointer is over it and its frame holds it whole
# (waited for up to 5 s): a window the window manager is bringing back is active from the
# start, but openbox grows its frame from the minimised place for some 0.1 s, and a click
# meanwhile lands on the window beneath or on the frame, not in the window.
ui_click_in() {  # WID X Y
  local top under fw fh ww wh _
  xdotool mousemove --sync "$2" "$3"
  if top=$(_ui_top_of "$1"); then
    read -r ww wh < <(_ui_size_of "$1")
    for _ in $(seq 1 250); do
      under=$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p')
      read -r fw fh < <(_ui_size_of "$top")
      [ "$under" = "$top" ] && [ "${fw:-0}" -ge "${ww:-0}" ] && [ "${fh:-0}" -ge "${wh:-0}" ] && break
      sleep 0.02
    done
  fi
  xdotool click 1
}
# A left click at the middle of the first matching line's place (waited for), in its window.
ui_map_click() {
  ui_map_wait "$@"
  local xy win
  xy=$(_ui_map_query center "$@") || ui_fail "nothing to click: $*"
  win=$(_ui_map_query field "$1" win "${@:2}" 2>/dev/null || true)
  [ -n "$win" ] || win=$(_ui_map_query field "$1" id "${@:2}" 2>/dev/null || true)
  # shellcheck disable=SC2086
  ui_click_in "$win" $xy
}
# Waits (up to 2 s) until the lines matching the selector read the same twice 150 ms apart:
# the application rewrites the map within 40 ms of a change, so what they then say is where
# things are (a menu whose items changed while it opened, say, has been written again).
ui_map_settled() {
  local _ before after
  before=$(_ui_map_query lines "$@") || true
  for _ in $(seq 1 13); do
    sleep 0.15
    after=$(_ui_map_query lines "$@") || true
    [ "$after" = "$before" ] && return 0
    before=$after
  done
}
# Moves the pointer onto ITEM of the open popup menu MENU until the menu highlights it with
# the pointer still on it (40 looks at the map), moving again while the map places it elsewhere.
# Status 1 when the menu never highlights it.
_ui_map_hover_item() {
  local menu=$1 item=$2 xy at="" _
  for _ in $(seq 1 40); do
    xy=$(_ui_map_query center item "menu=$menu" "text=$item") || return 1
    # Without --sync, which waits for the pointer to leave where it is (some 15 s when it is
    # there already); the map saying the item is highlighted is the wait.
    # shellcheck disable=SC2086
    [ "$xy" = "$at" ] || xdotool mousemove $xy
    at=$xy
    sleep 0.05
    [ "$(_ui_map_query field item active "menu=$menu" "text=$item")" = true ] &&
      [ "$(_ui_map_query center item "menu=$menu" "text=$item")" = "$xy" ] && return 0
  done
  return 1
}
# Chooses ITEM of the open popup menu titled MENU until the menu has closed: the item is
# highlighted under the pointer, then chosen with Return, which takes the highlighted item
# wherever it is by then. A menu that changes while it is open (a sound device that comes or
# goes, from another program) moves its items, and a click where the item was would choose
# its neighbour; the menu keeps its highlighted item through such a change. A choice that
# reached the menu before it took input (a busy machine) leaves it open and is repeated.
ui_map_pick() {
  local menu=$1 item=$2 attempt _
  for attempt in 1 2 3; do
    ui_map_wait item "menu=$menu" "text=$item"
    ui_map_settled item "menu=$menu"
    if _ui_map_hover_item "$menu" "$item"; then
      xdotool key --clearmodifiers Return
    else
      ui_map_click item "menu=$menu" "text=$item"
    fi
    for _ in $(seq 1 40); do
      _ui_map_query lines window "title=$menu" >/dev/null || return 0
      sleep 0.05
    done
  done
  ui_fail "the menu $menu stays open after clicking $item"
}
# Chooses MENU ▸ ITEM in the menu bar of window WIN (an X window id): activates the window,
# opens the menu, clicks the item and waits for the menu to close.
ui_map_choose() {
  local win=$1 menu=$2 item=$3
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  ui_map_click item menu=menubar text="$menu"
  ui_map_click item menu="$menu" text="$item"
  ui_map_wait_gone item menu="$menu" text="$item"
}
# Clicks BUTTON (an accessible name) of window WIN until the window has closed: a click lost
# on a busy machine (the window not yet taking input) is repeated, as a modal alert left open
# holds every click on the windows behind it.
ui_map_close_with() {
  local win=$1 button=$2 attempt _
  for attempt in 1 2 3 4; do
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    ui_map_click control "win=$win" "name=$button"
    for _ in $(seq 1 $((attempt * 30))); do
      _ui_map_query lines window "id=$win" >/dev/null || return 0
      sleep 0.1
    done
  done
  ui_fail "the window $win does not close with $button"
}
# In the window picker that "Choose..." opens: waits for it and for the cell of the window
# titled TITLE, clicks the cell and waits until "Confirm Selection" can be pressed. Sets
# UI_PICKER (the picker's window id) and UI_PICKER_CELL (the cell's accessible name).
ui_map_pick_window_cell() {
  local title=$1 _
  UI_MAP_SECONDS=20 ui_map_wait window "title=Pick Window to Capture"
  UI_PICKER=$(ui_map_field window id "title=Pick Window to Capture")
  UI_PICKER_CELL=""
  for _ in $(seq 1 150); do
    UI_PICKER_CELL=$(ui_map_lines control "win=$UI_PICKER" | sed -n "s/.*\tname=\([^\t]* - $title\)\t.*/\1/p" | head -1)
    [ -n "$UI_PICKER_CELL" ] && break
    sleep 0.1
  done
  [ -n "$UI_PICKER_CELL" ] || ui_fail "the window picker shows no cell of the window \"$title\""
  ui_map_click control "win=$UI_PICKER" "name=$UI_PICKER_CELL"
  ui_map_wait control "win=$UI_PICKER" "name=Confirm Selection" enabled=true
}

# Adds a preset named NAME through "Manage Presets" ▸ "Add Preset": the name typed into its
# field and taken with Return once "OK" can be pressed.
ui_add_preset() {  # NAME
  ui_map_click control "name=Manage Presets"
  ui_map_click item "menu=Manage Presets" "text=Add Preset"
  ui_map_wait window "title=Manage Presets"
  ui_map_wait control "name=Preset Name"
  xdotool type --delay 20 "$1"
  for _ in $(seq 1 50); do [ "$(ui_map_field control enabled name=OK)" = "true" ] && break; sleep 0.1; done
  xdotool key --clearmodifiers Return
}

# Clicks the record button of $win named NOW until it is named THEN; a click lost on a busy
# machine is repeated, at most three times. Uses the script's `focus` and `fail` (or the
# functions UI_FOCUS and UI_FAIL name).
ui_press_record() {  # NOW THEN
  local attempt
  for attempt in 1 2 3; do
    "${UI_FOCUS:-focus}"
    ui_map_click control "win=$win" "name=$1" enabled=true
    for _ in $(seq 1 $((attempt * 100))); do ui_map_lines control "win=$win" "name=$2" >/dev/null && return 0; sleep 0.1; done
  done
  "${UI_FAIL:-fail}" "the record button did not turn from $1 to $2 after three clicks"
}
