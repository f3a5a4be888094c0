#!/usr/bin/env bash
# Adding a preset from "Manage Presets" selects it with its own canvas (the display's size,
# 3840 x 2160 here); the preset shown before ("Three Colours", 1920 x 1080, three image layers)
# keeps every layer's scale and offset in presets.json, also when the new preset's removal is
# undone. Driven on a private display through the interface map (DOVOVO6_UI_MAP).
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
first=$(ui_app_fixture main-window)

json() {  # EXPRESSION (python, over `d`, the stored presets)
  python3 - "$presets" "$1" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
print(eval(sys.argv[2]))
PY
}
presetnames() { json "'|'.join(p['name'] for p in d['presets'])"; }
# Each layer of the first preset: name, scale and offset.
placements() {
  json "' '.join('%s:%s:%s' % (l['name'], l['transform']['scale'], l['transform']['offsetInPoints']) \
    for p in d['presets'] if p['id'] == '$first' for l in p['layers'])"
}
wait_for() {  # FUNCTION EXPECTED WHAT
  local got=""
  for _ in $(seq 1 100); do got=$($1 2>/dev/null) || true; [ "$got" = "$2" ] && { echo "$3: $got"; return 0; }; sleep 0.1; done
  fail "$3: read \"$got\", expected \"$2\""
}
# The placements stay as they were for 3 s: presets.json is written at most every 2 s, so a
# change made after the step is in the file by then.
placements_hold() {  # WHAT
  local got
  for _ in $(seq 1 30); do
    got=$(placements 2>/dev/null) || got=""
    [ -z "$got" ] || [ "$got" = "$placed" ] || fail "$1: the first preset's layers are now \"$got\", were \"$placed\""
    sleep 0.1
  done
  echo "$1: the first preset's layers kept $placed"
}

ui_app_start
ui_app_wait window "title=Dovovo — Three Colours"
win=$(ui_map_field window id "title=Dovovo — Three Colours")
xdotool windowsize --sync "$win" 1200 760 >/dev/null 2>&1 || true
ui_map_wait control name=Layers
placed=$(placements)
[ "$placed" = "Red:[1.0, 1.0]:[-560.0, 300.0] Green:[1.0, 1.0]:[0.0, 0.0] Blue:[1.0, 1.0]:[560.0, -300.0]" ] \
  || fail "the profile's layers read \"$placed\""

ui_add_preset Desk
wait_for presetnames "Three Colours|Desk" "added a preset"
ui_map_wait window "title=Dovovo — Desk"
[ "$(json "[p for p in d['presets'] if p['name'] == 'Desk'][0]['renderSettings']['videoSettings']['targetFrameSize']")" \
  = "[3840.0, 2160.0]" ] || fail "the new preset's canvas is not 3840 x 2160"
ui_screenshot "$win" "$work/added.png"
placements_hold "added a preset"

ui_map_click control "name=Manage Presets"
ui_map_wait item "menu=Manage Presets" "text=Remove Preset"
ui_map_click item "menu=Manage Presets" "text=Remove Preset"
wait_for presetnames "Three Colours" "removed the preset"
ui_map_wait window "title=Dovovo — Three Colours"
ui_map_click item menu=menubar "text=Edit"
ui_map_click item "menu=Edit" "text=Undo Remove Preset"
wait_for presetnames "Three Colours|Desk" "undid the removal"
ui_map_wait window "title=Dovovo — Desk"
placements_hold "undid the removal"
ui_screenshot "$win" "$work/undone.png"

# Chosen again in the picker, the first preset shows its three layers where they were.
ui_map_click control "name=Selected Preset" "win=$win"
ui_map_click item "menu=Selected Preset" "text=Three Colours"
ui_map_wait window "title=Dovovo — Three Colours"
placements_hold "chose the first preset again"
ui_screenshot "$win" "$work/first-again.png"

keep
echo "preset add keeps layers: ok"
