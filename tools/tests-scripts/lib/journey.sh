# A person's journey through the recorder, as a new user takes it: the set-up and the helpers
# of tools/tests-scripts/person-journey.sh. The recorder runs as the run command starts it (the
# built binary, the test marker unset) on a test environment of its own (e2e/lib/app-env.sh:
# Xvfb 1920x1080, PulseAudio with test_mic hearing test_mic_sink, a session bus) with openbox,
# a tray host, a paced tone into the microphone, a fresh home and a terminal-like window.
# Everything is driven with xdotool at the places the interface map (DOVOVO6_UI_MAP) gives.
#
#   . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/journey.sh"
#   journey_setup                 # sets $app $apppid $work $shots $win $term_wid $presets ...
#   journey_shot "01-first-start"
#
# The variables the steps share: $app (the binary), $apppid (its process), $work (scratch,
# removed at the end), $shots (screenshots, copied to QTR_E2E_KEEP), $preset_name, $term_wid
# (the terminal-like window), $term_log (the lines typed into it), $win (the main window),
# $presets, $defaults, $tone_pid.

# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
# ui-session.sh for its window and pixel helpers only (the display is the environment's).
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/screensaver-mock.sh"

app="$QTR_BINARY_DIR/bin/Dovovo6"
apppid=""
work=""
shots=""
win=""
term_wid=""
term_log=""
tone_pid=""
preset_name="Lesson 1"
term_title="Journey Terminal"

journey_keep() {
  [ -n "${QTR_E2E_KEEP:-}" ] && [ -n "$shots" ] && cp "$shots"/*.png "$QTR_E2E_KEEP/" 2>/dev/null
  [ -n "${QTR_E2E_KEEP:-}" ] && [ -n "$work" ] && cp "$work/map.txt" "$work/app.log" "$QTR_E2E_KEEP/" 2>/dev/null
  return 0
}
journey_fail() {
  echo "FAIL: $*" >&2
  [ -n "$shots" ] && import -window root "$shots/failed-root.png" 2>/dev/null
  echo "--- interface map:" >&2; cat "$UI_MAP" >&2 2>/dev/null
  journey_keep
  app_fail "$*"
}
fail() { journey_fail "$@"; }
ui_fail() { journey_fail "$@"; }

# Polls CMD... every 0.1 s for up to SECONDS; fails with WHAT when it never succeeds.
journey_until() {  # SECONDS WHAT CMD...
  local seconds=$1 what=$2; shift 2
  # By the clock, not by a count of tries: a slow command must not stretch the wait.
  local end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  "$@" >/dev/null 2>&1 && return 0
  journey_fail "$what (after ${seconds}s)"
}

journey_focus() { xdotool windowactivate --sync "${1:-$win}" >/dev/null 2>&1 || xdotool windowfocus --sync "${1:-$win}" 2>/dev/null || true; }

# A screenshot of the screen (or of window WID) after a short settle, kept as $shots/NAME.png;
# fails when it is blank (fewer than four colours).
journey_shot() {  # NAME [WID]
  sleep 0.4
  # (A capture of a window being mapped again can hang: it is bounded.)
  if [ -n "${2:-}" ]; then timeout 20 import -window "$2" "$shots/$1.png"; else timeout 20 import -window root "$shots/$1.png"; fi ||
    journey_fail "no screenshot $1"
  local colours
  colours=$(convert "$shots/$1.png" -colors 16 -unique-colors -format "%w" info:)
  [ "$colours" -gt 3 ] || journey_fail "the screenshot $1 is blank ($colours colours)"
  echo "screenshot: $1"
}

# Opens MENU of the main window's menu bar; a click lost on a busy machine is repeated.
journey_open_menu() {  # MENU
  local attempt _
  for attempt in 1 2 3; do
    journey_focus
    ui_map_click item menu=menubar "win=$win" "text=$1"
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item "menu=$1" >/dev/null && return 0; sleep 0.05; done
  done
  journey_fail "the $1 menu did not open after three clicks"
}
# Clicks a control that opens a menu until MENU's item TEXT (any item when empty) shows; a
# click lost on a busy machine is repeated, at most three times.
journey_open_popup() {  # MENU TEXT CONTROL-SELECTOR...
  local menu=$1 text=$2 attempt _; shift 2
  for attempt in 1 2 3; do
    journey_focus
    ui_map_click control "$@"
    for _ in $(seq 1 $((attempt * 40))); do
      if [ -n "$text" ]; then ui_map_lines item "menu=$menu" "text=$text" >/dev/null && return 0
      else ui_map_lines item "menu=$menu" >/dev/null && return 0; fi
      sleep 0.05
    done
  done
  journey_fail "the $menu menu did not open after three clicks"
}
# Chooses MENU ▸ ITEM and waits for the menu to close.
journey_menu() {  # MENU ITEM
  local attempt _
  journey_open_menu "$1"
  [ "$(ui_map_field item enabled "menu=$1" "text=$2")" = true ] || journey_fail "$1 ▸ $2 is not enabled"
  for attempt in 1 2 3; do
    ui_map_click item "menu=$1" "text=$2"
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item "menu=$1" "text=$2" >/dev/null || return 0; sleep 0.05; done
  done
  journey_fail "choosing $1 ▸ $2 left the menu open"
}
# The first item of the Edit menu ("Undo Position Layer" ...), the menu closed again.
journey_edit_first() {
  journey_open_menu Edit
  local first="" _
  # The map may be rewritten while the menu fills: its first item is read once it has a text.
  for _ in $(seq 1 30); do
    first=$(ui_map_lines item menu=Edit | sed -n '1s/.*\ttext=\([^\t]*\).*/\1/p')
    [ -n "$first" ] && break
    sleep 0.1
  done
  journey_close_menu Edit
  echo "$first"
}
# Escape closes an open menu; a press lost on a busy machine is repeated (at most three).
journey_close_menu() {  # MENU
  local attempt _
  for attempt in 1 2 3; do
    # A menu that missed its keyboard grab ignores Escape: the last try clicks outside it, on
    # the empty end of the menu bar (no control there).
    if [ "$attempt" = 3 ]; then
      local hx hy hw hh
      read -r hx hy hw hh < <(ui_map_lines item menu=menubar "win=$win" text=Help | python3 -c '
import sys
f = dict(p.split("=", 1) for p in sys.stdin.readline().rstrip("\n").split("\t")[1:])
print(f["x"], f["y"], f["w"], f["h"])')
      xdotool mousemove --sync $((hx + hw + 300)) $((hy + hh / 2)) click 1
    else
      xdotool key --clearmodifiers Escape
    fi
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item "menu=$1" >/dev/null || return 0; sleep 0.05; done
  done
  journey_fail "the $1 menu stays open after two presses of Escape and a click outside it"
}
journey_expect_undo() {  # TEXT WHAT
  local got; got=$(journey_edit_first)
  [ "$got" = "$1" ] || journey_fail "$2: Edit's first item reads \"$got\", expected \"$1\""
}

# The place of the first control matching the selector: "x y w h".
journey_place() {
  ui_map_lines control "$@" | head -1 | python3 -c '
import sys
f = dict(p.split("=", 1) for p in sys.stdin.readline().rstrip("\n").split("\t")[1:] if "=" in p)
print(f["x"], f["y"], f["w"], f["h"])'
}

# A press at X,Y, a move by DX,DY in STEPS steps, held (the caller releases with mouseup).
journey_drag() {  # X Y DX DY [STEPS]
  local i n=${5:-8}
  xdotool mousemove --sync "$1" "$2" mousedown 1
  for i in $(seq 1 "$n"); do xdotool mousemove --sync $(($1 + $3 * i / n)) $(($2 + $4 * i / n)); sleep 0.05; done
  sleep 0.2
}

# The recorder started as the run command starts it; waits for its main window.
journey_launch() {
  rm -f "$UI_MAP"
  app_launch
  apppid=$APP_PID
  UI_MAP_SECONDS=40 ui_map_wait item menu=menubar text=Edit
  win=$(ui_map_field item win menu=menubar text=Edit)
  journey_focus
}

# presets.json read back: a Python expression over d (the whole file) and p (the selected
# preset), printed.
journey_presets() {  # EXPRESSION
  python3 - "$presets" "$1" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = next((p for p in d["presets"] if p["id"] == d.get("selectedPresetID")), None)
print(eval(sys.argv[2]))
PY
}
journey_wait_presets() {  # EXPRESSION EXPECTED WHAT (presets.json is written at most every 2 s)
  local got="" _
  for _ in $(seq 1 100); do got=$(journey_presets "$1" 2>/dev/null) || true; [ "$got" = "$2" ] && return 0; sleep 0.1; done
  journey_fail "$3: presets.json gives \"$got\", expected \"$2\""
}

# The terminal-like window the script types into (every typed line lands in $term_log).
journey_terminal() {
  term_log="$work/terminal.txt"
  : >"$term_log"
  wish "$QTR_SOURCE_DIR/tools/tests-scripts/data/journey-terminal.tcl" "$term_title" "$term_log" \
    >"$work/terminal.log" 2>&1 &
  APP_PIDS+=($!)
  term_wid=$(ui_wait_window "$term_title" 20)
}

journey_setup() {
  command -v wish >/dev/null || app_fail "wish (tk) is not installed: scripts/install-deps"
  command -v trayer >/dev/null || app_fail "trayer is not installed: scripts/install-deps"
  QTR_TEST_MIC=1 app_env_start
  work=$APP_WORK
  shots="$work/shots"
  mkdir -p "$shots" "$work/files"
  presets="$XDG_DATA_HOME/Dovovo6/presets.json"
  movies="$HOME/Videos/Dovovo6"
  defaults="$XDG_CONFIG_HOME/Dovovo6/defaults.json"
  export DOVOVO6_UI_MAP="$work/map.txt" UI_MAP="$work/map.txt"
  trap 'rc=$?; journey_keep; app_env_cleanup; exit $rc' EXIT

  # The tray host along the bottom edge, where a panel would be.
  trayer --edge bottom --align right --widthtype request --height 28 --transparent false --tint 0x303030 \
    >"$work/trayer.log" 2>&1 &
  APP_PIDS+=($!)
  # The desktop's sleep inhibitors, which a recording asks to hold off sleep.
  start_screensaver_mock "$work/saver.log"; APP_PIDS+=("$SCREENSAVER_MOCK_PID")
  start_logind_mock "$work/logind.log"; APP_PIDS+=("${LOGIND_MOCK_PIDS[@]}")
  # A paced tone into the microphone, played again should the sound server restart.
  prompt_null_sinks test_mic_sink || app_fail "the null sinks cannot be made prompt"
  mic_tone_loop test_mic_sink 440 0.5 &
  tone_pid=$!
  APP_PIDS+=("$tone_pid")
  journey_terminal
  xdotool windowactivate --sync "$term_wid" >/dev/null 2>&1 || true
  xdotool type --delay 30 "echo ready"
  xdotool key Return
  journey_until 10 "the terminal window did not take typed text" grep -qx "echo ready" "$term_log"

  if declare -F journey_record_prepare >/dev/null; then journey_record_prepare; fi
  journey_launch
}

# ---------------------------------------------------------------- the steps

# A layer of the selected preset by name: a Python expression over l, printed.
journey_layer() {  # NAME EXPRESSION
  python3 - "$presets" "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = next(p for p in d["presets"] if p["id"] == d.get("selectedPresetID"))
l = next(l for l in p["layers"] if l["name"] == sys.argv[2])
print(eval(sys.argv[3]))
PY
}
journey_wait_layer() {  # NAME EXPRESSION EXPECTED WHAT
  local got="" _
  for _ in $(seq 1 100); do got=$(journey_layer "$1" "$2" 2>/dev/null) || true; [ "$got" = "$3" ] && return 0; sleep 0.1; done
  journey_fail "$4: layer $1 gives \"$got\", expected \"$3\""
}
# Waits until the layer's EXPRESSION differs from OLD; prints the new value.
journey_layer_changed() {  # NAME EXPRESSION OLD WHAT
  local got="" _
  for _ in $(seq 1 100); do
    got=$(journey_layer "$1" "$2" 2>/dev/null) || true
    [ -n "$got" ] && [ "$got" != "$3" ] && { echo "$got"; return 0; }
    sleep 0.1
  done
  journey_fail "$4: layer $1 still gives \"$3\""
}

# Texts of the open menu's items, "—" for a divider, one a line.
journey_menu_texts() {  # MENU
  ui_map_lines item "menu=$1" | python3 -c '
import sys
for line in sys.stdin:
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:] if "=" in p)
    print("—" if f.get("separator") == "true" else f.get("text", ""))'
}

# Opens the add-layer menu and chooses ENTRY; waits for a row named ROW (when given).
journey_add_layer() {  # ENTRY [ROW]
  local attempt _
  for attempt in 1 2 3; do
    journey_focus
    ui_map_click control "win=$win" "name=Add Layer"
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item "menu=Add Layer" "text=$1" >/dev/null && break 2; sleep 0.05; done
  done
  ui_map_pick "Add Layer" "$1"
  ui_map_wait_gone item "menu=Add Layer" "text=$1"
  [ -z "${2:-}" ] || ui_map_wait control "win=$win" "name=Layer Name" "text=$2"
}

# No two controls of the main window's column (the layer rows) overlap, and none is cut by its window.
journey_rows_apart() {
  python3 - "$UI_MAP" "$win" <<'PY' || journey_fail "layer rows overlap: $(grep 'name=Layer Name' "$UI_MAP")"
import sys
rows = []
for line in open(sys.argv[1], encoding="utf-8"):
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:] if "=" in p)
    if line.startswith("control\t") and f.get("win") == sys.argv[2] and f.get("name") == "Layer Name":
        rows.append((int(f["y"]), int(f["h"])))
rows.sort()
sys.exit(any(a[0] + a[1] > b[0] for a, b in zip(rows, rows[1:])))
PY
}

# Step 1: the first start shows the default presets in the mode a new user gets; View ▸
# Show Pro Mode reaches the advanced layout.
journey_first_start() {
  journey_until 20 "presets.json was not written at the first start" test -s "$presets"
  journey_wait_presets '"|".join(sorted(q["name"] + ":" + q["mode"] for q in d["presets"] if q["mode"] == "simple"))' \
    "Main Display:simple" "the default simple preset"
  local advanced
  # One advanced preset per screen, each with its display layer.
  advanced=$(journey_presets 'sum(1 for q in d["presets"] if q["mode"] == "advanced" and len(q["layers"]) == 1)')
  [ "$advanced" -ge 1 ] || journey_fail "no default advanced preset for the screen: $(journey_presets '[q["name"] for q in d["presets"]]')"
  journey_wait_presets 'd.get("viewMode") + " " + p["name"]' "simple Main Display" "a new user's mode"
  ui_map_wait window "id=$win" "title=Dovovo — Main Display"
  ui_map_wait control "win=$win" "name=Entire Screen"
  ui_map_wait control "win=$win" "name=Record"
  journey_shot 01-first-start
  journey_menu View "Show Pro Mode"
  journey_wait_presets 'd.get("viewMode")' advanced "View ▸ Show Pro Mode"
  ui_map_wait control "win=$win" "name=Editing canvas"
  ui_map_wait control "win=$win" "name=Add Layer"
  ui_map_wait control "win=$win" "name=Manage Presets"
  ui_map_wait control "win=$win" "name=Layer Name"
  journey_open_menu View
  [ "$(ui_map_field item checked menu=View "text=Show Pro Mode")" = true ] || journey_fail "Show Pro Mode is not ticked"
  journey_shot 01-view-menu
  journey_close_menu View
  journey_shot 01-pro-mode
  echo "step 1: default presets, simple mode at first, the pro layout from the View menu"
}

# Step 2: a preset named by typing through the preset management; 1280x720 and 30 fps from
# the toolbar.
journey_new_preset() {
  local attempt _
  for attempt in 1 2 3; do
    journey_focus
    ui_map_click control "win=$win" "name=Manage Presets"
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item "menu=Manage Presets" "text=Add Preset" >/dev/null && break 2; sleep 0.05; done
  done
  ui_map_click item "menu=Manage Presets" "text=Add Preset"
  ui_map_wait window "title=Manage Presets"
  ui_map_wait control "name=Preset Name" "text="
  [ "$(ui_map_field control enabled name=OK)" = false ] || journey_fail "OK is enabled for an empty preset name"
  xdotool type --delay 30 "$preset_name"
  ui_map_wait control "name=Preset Name" "text=$preset_name"
  ui_map_wait control name=OK enabled=true
  journey_shot 02-preset-name "$(ui_map_field window id "title=Manage Presets")"
  xdotool key --clearmodifiers Return
  ui_map_wait_gone window "title=Manage Presets"
  journey_wait_presets 'p["name"] + " " + p["mode"]' "$preset_name advanced" "the new preset, selected"
  ui_map_wait control "win=$win" "name=Selected Preset" "text=$preset_name"

  journey_open_popup "Canvas Size" "" "win=$win" "name=Canvas Size"
  local hd
  hd=$(journey_menu_texts "Canvas Size" | grep -m1 ' 1280x720 ') || journey_fail "the canvas sizes offer no 1280x720: $(journey_menu_texts "Canvas Size" | tr '\n' '|')"
  ui_map_click item "menu=Canvas Size" "text=$hd"
  ui_map_wait_gone item "menu=Canvas Size"
  journey_wait_presets '[round(v) for v in p["renderSettings"]["videoSettings"]["targetFrameSize"]]' "[1280, 720]" "the canvas size"
  local rate
  rate=$(ui_map_lines control "win=$win" "name=Render FPS" | grep -v $'\ttext=Render FPS\t' | head -1 | sed -n 's/.*\ttext=\([^\t]*\).*/\1/p')
  journey_open_popup "Render FPS" "30 FPS" "win=$win" "name=Render FPS" "text=$rate"
  ui_map_click item "menu=Render FPS" "text=30 FPS"
  ui_map_wait_gone item "menu=Render FPS"
  journey_wait_presets 'round(p["renderSettings"]["videoSettings"]["targetFrameRate"])' 30 "the render rate"
  ui_map_wait control "win=$win" "name=Canvas Size" "text=1280 x 720"
  ui_map_wait control "win=$win" "name=Render FPS" "text=30 FPS"
  journey_shot 02-new-preset
  echo "step 2: \"$preset_name\" made by typing, 1280x720 at 30 fps"
}

# The "Audio Level" meter of the selected microphone layer, in dBFS.
journey_mic_dbfs() {
  local text
  text=$(ui_map_field control text "win=$win" "name=Audio Level") || return 1
  [[ $text =~ ^(-?[0-9]+\.[0-9])\ dBFS$ ]] || return 1
  echo "${BASH_REMATCH[1]}"
}
journey_wait_mic() {  # CONDITION SECONDS WHAT: waits for the meter's v to satisfy the awk condition
  local v="" _
  for _ in $(seq 1 $(($2 * 10))); do
    v=$(journey_mic_dbfs) && awk -v v="$v" "BEGIN { exit !($1) }" && { echo "$v"; return 0; }
    sleep 0.1
  done
  journey_fail "$3: the microphone's meter reads \"$v\" after $2 s"
}
# The tone's stream into the microphone's sink, muted or not (the loop keeps playing).
journey_tone_mute() {  # 1|0
  local input
  input=$(pactl list short sink-inputs | awk -v s="$(pactl list short sinks | awk '$2 == "test_mic_sink" { print $1 }')" \
    '$2 == s && $3 != "-" { print $1 }' | tail -1)
  [ -n "$input" ] || journey_fail "no tone plays into test_mic_sink"
  pactl set-sink-input-mute "$input" "$1"
}

# Step 3: the display, an image chosen in the file dialog, the terminal-like window chosen by
# its thumbnail in the window picker, a keypress layer and the microphone, whose meter follows
# the tone.
journey_add_layers() {
  # The display: the menu's first entry (one per display, before "Applications").
  local display
  journey_focus
  ui_map_click control "win=$win" "name=Add Layer"
  ui_map_wait item "menu=Add Layer" "text=Applications"
  journey_menu_texts "Add Layer" >"$work/add-menu.txt"
  journey_shot 03-add-layer-menu
  display=$(head -1 "$work/add-menu.txt")
  [ -n "$display" ] && [ "$display" != Applications ] || journey_fail "the add menu starts with no display: $(tr '\n' '|' <"$work/add-menu.txt")"
  grep -qx "TestMic" "$work/add-menu.txt" || journey_fail "the add menu offers no TestMic: $(tr '\n' '|' <"$work/add-menu.txt")"
  ui_map_click item "menu=Add Layer" "text=$display"
  ui_map_wait_gone item "menu=Add Layer"
  # The layer is named as the system names the display; the menu raises its first letter.
  journey_wait_presets 'len(p["layers"])' 1 "the display layer"
  display_layer=$(journey_presets 'p["layers"][0]["name"]')
  [ "${display_layer,,}" = "${display,,}" ] || journey_fail "the menu's \"$display\" added a layer named \"$display_layer\""
  ui_map_wait control "win=$win" "name=Layer Name" "text=$display_layer"

  # An image, chosen in the file dialog by typing its path.
  convert -size 320x180 xc:'#22aa44' "$work/files/badge.png"
  journey_add_layer "Image ..."
  ui_map_wait window "title=Choose an Image"
  local dialog
  dialog=$(ui_map_field window id "title=Choose an Image")
  ui_map_click control "win=$dialog" "name=File name:" "text="
  xdotool type --delay 10 "$work/files/badge.png"
  ui_map_wait control "win=$dialog" name=Open enabled=true
  journey_shot 03-image-dialog "$dialog"
  xdotool key --clearmodifiers Return
  ui_map_wait_gone window "title=Choose an Image"
  ui_map_wait control "win=$win" "name=Layer Name" "text=badge"

  # A single window, chosen in the picker by the terminal's thumbnail.
  journey_add_layer "Single Window"
  ui_map_wait control "win=$win" "text=No window chosen yet"
  ui_map_click control "win=$win" "name=Choose..."
  UI_MAP_SECONDS=15 ui_map_wait window "title=Pick Window to Capture"
  local picker cell
  picker=$(ui_map_field window id "title=Pick Window to Capture")
  for _ in $(seq 1 100); do
    cell=$(ui_map_lines control "win=$picker" | sed -n "s/.*\tname=\([^\t]* - $term_title\)\t.*/\1/p" | head -1)
    [ -n "$cell" ] && break; sleep 0.1
  done
  [ -n "$cell" ] || journey_fail "the window picker shows no thumbnail of \"$term_title\""
  ui_map_click control "win=$picker" "name=$cell"
  ui_map_wait control "win=$picker" "name=Confirm Selection" enabled=true
  journey_shot 03-window-picker "$picker"
  # The thumbnail shows the terminal's own dark pixels.
  local cx cy cw ch dark
  read -r cx cy cw ch <<<"$(journey_place "win=$picker" "name=$cell")"
  import -window root "$work/picker.png"
  dark=$(journey_count "$work/picker.png" "#101418" "${cw}x${ch}+${cx}+${cy}")
  [ "$dark" -gt $((cw * ch / 8)) ] || journey_fail "the terminal's thumbnail does not show the terminal ($dark dark pixels)"
  ui_map_click control "win=$picker" "name=Confirm Selection"
  ui_map_wait_gone window "title=Pick Window to Capture"
  # The layer takes the application's name, as the thumbnail's heading shows it.
  window_layer=${cell% - *}
  ui_map_wait control "win=$win" "name=Layer Name" "text=$window_layer"
  ui_map_wait_gone control "win=$win" "text=No window chosen yet"

  # The keypress layer and the microphone.
  journey_add_layer "Key Animations"
  for _ in $(seq 1 100); do [ "$(journey_presets 'len(p["layers"])')" = 4 ] && break; sleep 0.1; done
  keypress_layer=$(journey_presets 'next(l["name"] for l in p["layers"] if "keypress" in l["specification"]["layerType"])')
  journey_add_layer "TestMic"
  for _ in $(seq 1 100); do [ "$(journey_presets 'len(p["layers"])')" = 5 ] && break; sleep 0.1; done
  mic_layer=$(journey_presets 'next(l["name"] for l in p["layers"] if l["specification"]["parameters"].get("avDeviceID") == "test_mic")') ||
    journey_fail "no layer records test_mic: $(journey_presets '[(l["name"], l["specification"]["parameters"].get("avDeviceID")) for l in p["layers"]]')"
  ui_map_wait control "win=$win" "name=Properties: $mic_layer"
  # The meter follows the tone: up with it, down when its stream is muted, up again.
  UI_MAP_SECONDS=10 ui_map_wait control "win=$win" "name=Audio Level"
  local loud quiet again
  loud=$(journey_wait_mic 'v > -20 && v <= 0' 10 "the tone into test_mic")
  journey_shot 03-microphone
  journey_tone_mute 1
  quiet=$(journey_wait_mic 'v < -60' 10 "the tone muted")
  journey_tone_mute 0
  again=$(journey_wait_mic 'v > -20' 10 "the tone back")
  echo "microphone meter: $loud dBFS with the tone, $quiet muted, $again again"
  journey_wait_presets 'len(p["layers"])' 5 "five layers"
  journey_rows_apart
  echo "step 3: $(journey_presets '", ".join(l["name"] for l in sorted(p["layers"], key=lambda l: -l["order"]))')"
}

# "x y w" of a slider of the inspector: the control of that name whose text is its value.
journey_slider() {  # NAME
  ui_map_lines control "win=$win" "name=$1" | python3 -c '
import sys
for line in sys.stdin:
    f = dict(p.split("=", 1) for p in line.rstrip("\n").split("\t")[1:] if "=" in p)
    if f.get("text", "").lstrip("-").isdigit():
        print(f["x"], int(f["y"]) + int(f["h"]) // 2, f["w"]); break'
}
# True when the inspector shows the slider NAME whole (not cut by the panel's edge).
journey_slider_shown() {  # NAME
  ui_map_lines control "win=$win" "name=$1" clipped=false | grep -qP '\ttext=-?[0-9]+\t'
}
# Brings the inspector's slider NAME into view as a person does: the wheel over the
# inspector's scroll bar (the tallest bar of the side panel, below the layer list).
journey_slider_into_view() {  # NAME
  local try bx by
  for try in 1 2 3 4 5 6 7 8 9 10 11 12; do
    journey_slider_shown "$1" && return 0
    read -r bx by < <(python3 - "$UI_MAP" "$win" <<'PY'
import sys
bars = []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    f = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if parts[0] == "control" and f.get("win") == sys.argv[2] and f.get("name") == "" and f.get("text", "").isdigit():
        if int(f["w"]) < 24 and int(f["h"]) > 80:
            bars.append((int(f["h"]), int(f["x"]) + int(f["w"]) // 2, int(f["y"]) + int(f["h"]) // 2))
if bars:
    _, x, y = max(bars)
    print(x, y)
PY
)
    [ -n "${by:-}" ] || journey_fail "the inspector has no scroll bar to bring \"$1\" into view"
    xdotool mousemove --sync "$bx" "$by" click 5 click 5
    sleep 0.3
  done
  journey_slider_shown "$1" || journey_fail "the slider \"$1\" stays out of view in the inspector"
}
# Drags a slider from one fraction of its length to another, in ten moves.
journey_drag_slider() {  # NAME FROM TO
  local sx sy sw a b step
  journey_slider_into_view "$1"
  read -r sx sy sw < <(journey_slider "$1")
  [ -n "${sw:-}" ] || journey_fail "no slider \"$1\" in the inspector"
  a=$(python3 -c "print(int($sx + 4 + ($sw - 8) * $2))"); b=$(python3 -c "print(int($sx + 4 + ($sw - 8) * $3))")
  xdotool mousemove --sync "$a" "$sy" mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove --sync $((a + (b - a) * step / 10)) "$sy"; sleep 0.03; done
  xdotool mouseup 1
}
# Chooses Edit ▸ ITEM (its text checked) and waits for the menu to close.
journey_edit() {  # ITEM
  journey_menu Edit "$1"
}
# Pixels of COLOUR (fuzz 8%) inside a crop of a PNG: PNG COLOUR WxH+X+Y.
journey_count() {
  # The matching pixels white first, then everything else black (a dark colour would match
  # the black of the other order).
  convert "$1" -crop "$3" +repage -alpha off -fuzz 8% -fill white -opaque "$2" -fuzz 0 -fill black +opaque white \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

# Step 4: on the canvas the window layer made smaller with a corner handle and dragged into
# the top-right quarter, each gesture one undo step, undone and redone; in the inspector a
# corner radius and a shadow; the layer list reordered by a drag.
journey_canvas() {
  local cx cy cw ch lx ly lw lh
  read -r cx cy cw ch <<<"$(journey_place "win=$win" "name=Editing canvas")"
  [ "${cw:-0}" -gt 200 ] || journey_fail "the editing canvas is ${cw:-0} points wide"
  read -r lx ly lw lh <<<"$(journey_place "win=$win" "name=$window_layer")"
  echo "canvas $cx,$cy ${cw}x$ch; window layer $lx,$ly ${lw}x$lh"
  # A click selects the layer: its corner handles show.
  xdotool mousemove --sync $((lx + lw / 2)) $((ly + lh / 3)) click 1
  journey_wait_presets 'next(l["name"] for l in p["layers"] if l["uuid"] == p.get("selectedLayerID"))' "$window_layer" "a click on the window layer"
  ui_map_wait control "win=$win" "name=bottom-trailing corner"
  journey_shot 04-selected

  # The bottom-trailing corner towards the top-leading one: smaller, the aspect kept.
  local hx hy hw hh scale fitted
  read -r hx hy hw hh <<<"$(journey_place "win=$win" "name=bottom-trailing corner")"
  fitted=$(journey_layer "$window_layer" '"%.3f %.3f" % tuple(l["transform"]["scale"])')
  journey_drag $((hx + hw / 2)) $((hy + hh / 2)) $((-lw * 55 / 100)) $((-lh * 55 / 100)) 10
  xdotool mouseup 1
  scale=$(journey_layer_changed "$window_layer" '"%.3f %.3f" % tuple(l["transform"]["scale"])' "$fitted" "the corner drag")
  python3 -c "
import sys
x, y = map(float, sys.argv[1].split()); x0, y0 = map(float, sys.argv[2].split())
sys.exit(not (abs(x / x0 - y / y0) < 0.01 and 0.3 < x / x0 < 0.6))" "$scale" "$fitted" ||
    journey_fail "the corner drag scaled $fitted to $scale, not to about 0.45 of it on both axes"
  journey_expect_undo "Undo Resize Layer" "after the corner drag"
  echo "resized: scale $scale"

  # Dragged by its middle into the middle of the canvas's top-right quarter.
  sleep 0.5
  read -r lx ly lw lh <<<"$(journey_place "win=$win" "name=$window_layer")"
  local tx=$((cx + cw * 3 / 4)) ty=$((cy + ch / 4)) before moved
  before=$(journey_layer "$window_layer" '"%.1f %.1f" % tuple(l["transform"]["offsetInPoints"])')
  journey_drag $((lx + lw / 2)) $((ly + lh / 2)) $((tx - lx - lw / 2)) $((ty - ly - lh / 2)) 10
  xdotool mouseup 1
  moved=$(journey_layer_changed "$window_layer" '"%.1f %.1f" % tuple(l["transform"]["offsetInPoints"])' "$before" "the drag")
  journey_expect_undo "Undo Position Layer" "after the drag"
  in_quarter() {
    local x y w h
    read -r x y w h <<<"$(journey_place "win=$win" "name=$window_layer")"
    [ "$x" -ge $((cx + cw / 2 - 2)) ] && [ $((x + w)) -le $((cx + cw + 2)) ] && [ "$y" -ge $((cy - 2)) ] && [ $((y + h)) -le $((cy + ch / 2 + 2)) ]
  }
  journey_until 5 "the window layer is not inside the top-right quarter: $(journey_place "win=$win" "name=$window_layer")" in_quarter
  journey_shot 04-moved
  echo "moved: offset $before -> $moved"

  # Undone once and redone once, from the Edit menu.
  journey_edit "Undo Position Layer"
  journey_wait_layer "$window_layer" '"%.1f %.1f" % tuple(l["transform"]["offsetInPoints"])' "$before" "Edit ▸ Undo Position Layer"
  journey_expect_undo "Undo Resize Layer" "after the undo"
  journey_edit "Redo Position Layer"
  journey_wait_layer "$window_layer" '"%.1f %.1f" % tuple(l["transform"]["offsetInPoints"])' "$moved" "Edit ▸ Redo Position Layer"
  journey_wait_layer "$window_layer" '"%.3f %.3f" % tuple(l["transform"]["scale"])' "$scale" "the size after the redo"
  journey_until 5 "after the redo the window layer left the top-right quarter" in_quarter
  journey_expect_undo "Undo Position Layer" "after the redo"

  # The inspector: a corner radius and a shadow.
  ui_map_wait control "win=$win" "name=Properties: $window_layer"
  param() { journey_layer "$window_layer" "l['specification']['parameters'].get('$1', '<none>')"; }
  journey_drag_slider "Corner Radius" 0 0.6
  radius=$(journey_layer_changed "$window_layer" "l['specification']['parameters'].get('cornerRadius', '<none>')" "<none>" "the corner radius drag")
  journey_expect_undo "Undo Change Corner Radius" "after the corner radius drag"
  journey_drag_slider "Shadow Opacity" 0 1
  journey_layer_changed "$window_layer" "l['specification']['parameters'].get('shadowOpacity', '<none>')" "<none>" "the shadow opacity drag" >/dev/null
  journey_expect_undo "Undo Change Shadow Opacity" "after the shadow opacity drag"
  journey_drag_slider "Shadow Radius" 0 0.5
  journey_layer_changed "$window_layer" "l['specification']['parameters'].get('shadowRadius', '<none>')" "<none>" "the shadow radius drag" >/dev/null
  echo "inspector: corner radius $radius, shadow opacity $(param shadowOpacity), shadow radius $(param shadowRadius)"
  # The rounded corner bares the image behind it; the middle stays the terminal's.
  sleep 1
  journey_shot 04-inspector
  read -r lx ly lw lh <<<"$(journey_place "win=$win" "name=$window_layer")"
  local corner middle
  # Just inside the top-trailing corner, clear of its handle and of the outline.
  corner=$(journey_count "$shots/04-inspector.png" "#101418" "3x3+$((lx + lw - 11))+$((ly + 8))")
  middle=$(journey_count "$shots/04-inspector.png" "#101418" "8x8+$((lx + lw / 2))+$((ly + lh / 2))")
  [ "$corner" -lt 2 ] && [ "$middle" -gt 40 ] ||
    journey_fail "the window layer's corner is not rounded ($corner dark pixels in its corner, $middle in its middle)"

  # The layer list: the keypress row dragged to the top.
  local top krow kx ky rx ry
  top=$(journey_presets 'max(p["layers"], key=lambda l: l["order"])["name"]')
  [ "$top" != "$keypress_layer" ] || journey_fail "the keypress layer is already in front"
  krow=$(ui_map_lines control "win=$win" "name=Layer Name" "text=$keypress_layer" | head -1)
  read -r kx ky < <(python3 -c 'import sys; f=dict(p.split("=",1) for p in sys.argv[1].split("\t")[1:]); print(int(f["x"]) - 16, int(f["y"]) + int(f["h"]) // 2)' "$krow")
  read -r rx ry < <(python3 -c 'import sys; f=dict(p.split("=",1) for p in sys.argv[1].split("\t")[1:]); print(int(f["x"]) - 16, int(f["y"]) + 2)' \
    "$(ui_map_lines control "win=$win" "name=Layer Name" "text=$top" | head -1)")
  xdotool mousemove --sync "$kx" "$ky" mousedown 1
  for d in 4 8 16 24; do xdotool mousemove --sync "$kx" $((ky - d)); sleep 0.05; done
  xdotool mousemove --sync "$rx" "$ry"; sleep 0.2
  xdotool mousemove --sync "$rx" $((ry - 1)); sleep 0.2
  xdotool mouseup 1
  journey_wait_presets 'max(p["layers"], key=lambda l: l["order"])["name"]' "$keypress_layer" "the keypress row dragged to the top"
  journey_expect_undo "Undo Change Order" "after the row drag"
  journey_rows_apart
  journey_shot 04-reordered
  echo "step 4: $(journey_presets '", ".join(l["name"] for l in sorted(p["layers"], key=lambda l: -l["order"]))')"
}

# ---------------------------------------------------------------- bad input

# The picked window closed while it is a layer (after the recording steps, which close it
# while recording): the canvas lays the not-connected note of a window layer over the layer's
# place, and the layer stays.
journey_window_closed() {
  ui_map_wait control "win=$win" "name=Editing canvas"
  if ui_window_shown "$term_wid"; then ui_close "$term_wid"; fi
  # Hidden is not gone: the recorder learns of the window's end when it is destroyed.
  journey_until 20 "the closed terminal window still exists" sh -c "! xwininfo -id $term_wid >/dev/null 2>&1"
  journey_focus
  local note="Please select a window to capture" nx ny nw nh lx ly lw lh
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" "text=$note"
  read -r nx ny nw nh <<<"$(journey_place "win=$win" "text=$note")"
  read -r lx ly lw lh <<<"$(journey_place "win=$win" "name=$window_layer")"
  [ "$nx" -ge "$lx" ] && [ "$ny" -ge "$ly" ] && [ $((nx + nw)) -le $((lx + lw)) ] && [ $((ny + nh)) -le $((ly + lh)) ] ||
    journey_fail "the note \"$note\" ($nx,$ny ${nw}x$nh) lies outside the window layer ($lx,$ly ${lw}x$lh)"
  journey_wait_presets "any(l['name'] == '$window_layer' for l in p['layers'])" True "the closed window's layer stays"
  journey_shot 09-window-closed
  echo "bad input: the closed window's layer shows as not connected"
}

# A preset renamed with "/" and ".." records into the recording folder all the same.
journey_slashed_preset() {
  # Short enough for the toolbar to keep the Record button beside the preset picker.
  local name="../x/.." before after attempt _
  journey_focus
  for attempt in 1 2 3; do
    ui_map_click control "win=$win" "name=Manage Presets"
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines item "menu=Manage Presets" "text=Duplicate Preset" >/dev/null && break 2; sleep 0.05; done
  done
  ui_map_click item "menu=Manage Presets" "text=Duplicate Preset"
  journey_wait_presets 'p["name"]' "$preset_name copy" "the duplicate, selected"
  journey_open_popup "Manage Presets" "Rename Preset" "win=$win" "name=Manage Presets"
  ui_map_click item "menu=Manage Presets" "text=Rename Preset"
  ui_map_wait window "title=Manage Presets"
  ui_map_wait control "name=Preset Name" "text=$preset_name copy"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$name"
  ui_map_wait control "name=Preset Name" "text=$name"
  journey_shot 09-slashed-name "$(ui_map_field window id "title=Manage Presets")"
  xdotool key --clearmodifiers Return
  ui_map_wait_gone window "title=Manage Presets"
  journey_wait_presets 'p["name"]' "$name" "the renamed preset, selected"
  ui_map_wait control "win=$win" "name=Selected Preset" "text=$name"
  before=$(app_movies "$movies" | wc -l)
  find "$work" -mindepth 1 -newer "$presets" -name '*.mp4' 2>/dev/null >"$work/movies-before.txt"
  ui_map_click control "win=$win" "name=Record"
  # The countdown, then the recording face; two seconds later the toolbar's Stop.
  UI_MAP_SECONDS=40 ui_map_wait control "win=$win" name=RECORDING
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Stop
  # Stop once the duration runs (two seconds in), as a person watching the clock would.
  journey_until 30 "the recording's duration does not run" grep -qP "^control\twin=$win\t.*\ttext=00:0[2-9]\t" "$UI_MAP"
  journey_focus
  ui_map_click control "win=$win" name=Stop
  UI_MAP_SECONDS=40 ui_map_wait_gone control "win=$win" name=RECORDING
  journey_until 30 "no new movie in the recording folder $movies" sh -c "[ \$(find '$movies' -maxdepth 1 -name '*.mp4' -o -maxdepth 1 -name '*.mov' | wc -l) -gt $before ]"
  # Nothing was written beside or above the folder.
  local stray
  stray=$(find "$HOME" \( -name '*.mp4' -o -name '*.mov' \) -newer "$work/movies-before.txt" ! -path "$movies/*" 2>/dev/null | head -3)
  [ -z "$stray" ] || journey_fail "a movie landed outside the recording folder: $stray"
  after=$(find "$movies" -maxdepth 1 -type f \( -name "*.mp4" -o -name "*.mov" \) -printf "%T@ %p\n" | sort -rn | head -1 | cut -d" " -f2-)
  echo "bad input: the preset \"$name\" recorded into $(basename "$after") inside the recording folder"
  journey_shot 09-slashed-recorded
}

# Faults found on the way that do not stop the road (each step after them still runs); the
# journey fails at its end when there are any.
journey_faults=()
journey_fault() { echo "FAULT: $*" >&2; journey_faults+=("$*"); }

# True when the window WID is seen on the screen: its place in a picture of the whole screen
# shows what the window itself draws (not covered by another window).
journey_window_seen() {  # WID
  local x y w h
  read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
  [ -n "${h:-}" ] || return 1
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$work/seen-root.png" 2>/dev/null || return 1
  import -window "$1" "$work/seen-window.png" 2>/dev/null || return 1
  local differ
  differ=$(compare -metric AE -fuzz 10% "$work/seen-root.png" "$work/seen-window.png" null: 2>&1 | cut -d' ' -f1)
  [ "${differ%.*}" -le $((w * h / 10)) ] 2>/dev/null
}

journey_finish() {
  journey_keep
  if [ "${#journey_faults[@]}" -gt 0 ]; then
    journey_fail "the journey went on past ${#journey_faults[@]} fault(s): $(printf '%s; ' "${journey_faults[@]}")"
  fi
  echo "person journey: ok"
}
