#!/usr/bin/env bash
# A microphone layer whose sound-server source goes and comes back, in the running recorder:
# the layer's row shows "Device disconnected" while the source is gone and drops it when the
# source is back, the layer's connection is logged both ways, and after a quit with the
# source gone the stored layer holds "isConnected": "false". The microphone is a remapped
# source of the environment's paced null sink, loaded and unloaded by the script as a
# microphone is plugged and pulled.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start

plug() {
  pactl load-module module-remap-source master=test_mic_sink.monitor source_name=plug_mic \
    source_properties=device.description=PlugMic
}
module=$(plug) || app_fail "cannot load the microphone"
app_defaults 'layerSync="{\"loggerName\": \"layerSync\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 320x180 --fps 30 --layer display:main --layer mic:plug_mic
app_launch
ui_map_wait window title=
main=$(ui_map_field window id title=)
UI_MAP_SECONDS=20 ui_map_wait control win="$main" text=PlugMic
ui_map_lines control win="$main" name="Device disconnected" >/dev/null \
  && app_fail "the row of a plugged microphone says it is disconnected"

pactl unload-module "$module" || app_fail "cannot pull the microphone"
UI_MAP_SECONDS=20 ui_map_wait control win="$main" name="Device disconnected"
app_expect_log 'avDeviceID: Optional\("plug_mic"\), disconnected' "the layer marked disconnected" 10
shots=${E2E_SHOTS:-$QTR_BINARY_DIR/e2e-shots/microphone-unplugged}; mkdir -p "$shots"
import -window root "$shots/unplugged.png" 2>/dev/null && echo "screenshot: $shots/unplugged.png"

module=$(plug) || app_fail "cannot plug the microphone back"
UI_MAP_SECONDS=20 ui_map_wait_gone control win="$main" name="Device disconnected"
app_expect_log 'avDeviceID: Optional\("plug_mic"\), connected' "the layer marked connected again" 10

pactl unload-module "$module" || app_fail "cannot pull the microphone again"
UI_MAP_SECONDS=20 ui_map_wait control win="$main" name="Device disconnected"
app_quit
connected=$(/usr/bin/python3 - "$APP_DATA/presets.json" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
presets = state["presets"] if isinstance(state, dict) else state
for p in presets:
    for layer in p.get("layers", []):
        spec = layer.get("specification", {})
        params = spec.get("parameters", {}) or spec
        if params.get("avDeviceID") == "plug_mic":
            print(params.get("isConnected"))
PY
) || app_fail "cannot read the stored presets"
[ "$connected" = "false" ] || app_fail "the stored microphone layer has isConnected: $connected"
echo "PASS"
