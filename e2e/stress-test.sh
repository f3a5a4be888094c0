#!/usr/bin/env bash
# Help ▸ "Continuous Preset Test (5s)" in the running recorder (debugging items shown), beside
# a user's own preset named "ContinuousStressPreset": the test validates its iterations, and
# chosen again it stops: the clock movie's window goes, the user's preset is the only one of
# that name in presets.json and is unchanged, and the preset selected before is selected.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start
app_defaults showDebuggingMenuItemsInHelp=true
app_preset --canvas 320x180 --fps 30 --layer display:main
# A second preset of the user's, named as the test's own, not selected.
python3 - "$APP_DATA/presets.json" <<'PY'
import copy, json, sys, uuid
d = json.load(open(sys.argv[1]))
mine = copy.deepcopy(d["presets"][0])
mine["id"] = str(uuid.uuid4()).upper()
mine["name"] = "ContinuousStressPreset"
d["presets"].append(mine)
json.dump(d, open(sys.argv[1], "w"), indent=1)
PY
users() {  # the user's presets of that name, as stored
  python3 - "$APP_DATA/presets.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
print(json.dumps([p for p in d["presets"] if p["name"] == "ContinuousStressPreset"], sort_keys=True))
PY
}
before=$(users)
selected_before=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["selectedPresetID"])' "$APP_DATA/presets.json")
app_launch

choose_test() {
  ui_map_wait window title=  # the main window (untitled while the presets sit in the toolbar)
  ui_map_choose "$(ui_map_field window id title=)" Help "Continuous Preset Test (5s)"
}
count_ok() { grep -c '^Stress test validated video frames OK$' "$APP_WORK/app.log"; }

choose_test
for _ in $(seq 1 600); do [ "$(count_ok)" -ge 2 ] && break; sleep 0.1; done
[ "$(count_ok)" -ge 2 ] || app_fail "$(count_ok) stress iterations validated in 60 s"
grep -q 'failed to validate\|^No source\|^No sync\|audio mismatch\|Cannot start stress test' "$APP_WORK/app.log" \
  && app_fail "a stress check failed: $(grep 'failed to validate\|^No \|mismatch\|Cannot' "$APP_WORK/app.log" | head -3)"
UI_MAP_SECONDS=5 ui_map_wait window "title=Infinite Clock.mp4"
choose_test
ui_map_wait_gone window "title=Infinite Clock.mp4"
app_quit >/dev/null
[ "$(users)" = "$before" ] || app_fail "the user's preset changed: $(users)"
selected_after=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["selectedPresetID"])' "$APP_DATA/presets.json")
[ "$selected_after" = "$selected_before" ] || app_fail "selected $selected_after after the stop, $selected_before before"
echo "stress iterations validated: $(count_ok)"
echo "stress-test: ok"
