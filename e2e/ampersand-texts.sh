#!/usr/bin/env bash
# Ampersands in the running recorder's texts are characters, never shortcuts:
#  - a microphone the sound server calls "R&D Mic" reads so in the advanced window's
#    add-layer menu (not "RD Mic"), and its "D" picks nothing there;
#  - while recording, the quit alert (Ctrl+Q) reads "Save & Quit" as Qt takes the text, with
#    no mnemonic (a lone "&" made Alt+Space its shortcut); "Continue Recording" keeps the
#    recording going.
# (Alt+Space itself cannot be sent here: the window manager keeps it for its window menu,
# and Qt takes no shortcut from a key event sent to a window; the kit's alert test sends it.)
# Screenshots: $QTR_BINARY_DIR/test-shots/ampersand-texts.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start ampersand-texts
pactl load-module module-remap-source master=test_mic_sink.monitor source_name=rd_mic \
    "source_properties=\"device.description='R&D Mic'\"" >/dev/null || app_fail "no source R&D Mic"
app_preset --canvas 640x360 --fps 30 --layer display:main --layer-param audioEnabled=false
python3 - "$APP_DATA/presets.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["viewMode"] = "advanced"
d["presets"][0]["mode"] = "advanced"
json.dump(d, open(sys.argv[1], "w"), indent=1)
PY
app_launch

UI_MAP_SECONDS=30 ui_map_wait control name="Add Layer"
win=$(ui_map_field control win name="Add Layer")
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
ui_map_click control "win=$win" name="Add Layer"
UI_MAP_SECONDS=20 ui_map_wait item "menu=Add Layer" "text=R&D Mic" \
    || app_fail "the add-layer menu: $(ui_map_lines item "menu=Add Layer")"
ui_map_settled item "menu=Add Layer"
import -window root "$shots/add-layer-menu.png" || app_fail "no photograph of the menu"
xdotool key --clearmodifiers d
sleep 0.5
if ui_map_lines item "menu=Add Layer" "text=R&D Mic" >/dev/null; then
  xdotool key --clearmodifiers Escape
  ui_map_wait_gone item "menu=Add Layer" "text=R&D Mic"
fi
rows=$(ui_map_lines control "win=$win" "name=Layer Name" | wc -l)
[ "$rows" -eq 1 ] || app_fail "the D key added a layer: $rows rows"

# The quit alert while recording.
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers ctrl+q
UI_MAP_SECONDS=20 ui_map_wait control name="Continue Recording"
alert=$(ui_map_field control win name="Continue Recording")
# The map reads a text as Qt takes it: a lone "&" would be a mnemonic, dropped here.
ui_map_lines control "win=$alert" text="Save & Quit" >/dev/null \
    || app_fail "the quit alert's first button: $(ui_map_lines control "win=$alert")"
xdotool windowactivate --sync "$alert" 2>/dev/null || xdotool windowfocus --sync "$alert"
import -window "$alert" "$shots/quit-alert.png" || app_fail "no photograph of the quit alert"
ui_map_close_with "$alert" "Continue Recording"
[ "$(app_status)" = "status=recording" ] || app_fail "Continue Recording: $(app_status)"
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30
app_quit >/dev/null
echo "ampersand-texts: ok"
