#!/usr/bin/env bash
# presets.json edited by hand into nonsense while the recorder runs: the recorder keeps the
# presets it holds, and its next save (at quit) sets the edited file aside, byte for byte,
# before writing its own, instead of overwriting it.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch
presets="$APP_DATA/presets.json"
printf '{ "presets": [ this is not what the recorder wrote\n' > "$presets"
cp "$presets" "$APP_WORK/edited"
sleep 1
"$APP_CTL" presets | grep -q "^id=$APP_PRESET_ID " || app_fail "the running recorder lost its preset"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
aside=$(ls "$APP_DATA" | grep '^presets\.json\.changed-' | head -1)
[ -n "$aside" ] || app_fail "the edited file was not set aside: $(ls "$APP_DATA")"
cmp "$APP_DATA/$aside" "$APP_WORK/edited" || app_fail "the file set aside is not the edited one"
"$QTR_BINARY_DIR/tools/presets-check" "$presets" > /dev/null || app_fail "the recorder's own presets.json does not decode"
grep -q "$APP_PRESET_ID" "$presets" || app_fail "the recorder's presets were not written"
app_expect_log "presets.json was changed by another program since it was read" "the notice"
echo "set aside as $aside"
echo "presets-edited: ok"
