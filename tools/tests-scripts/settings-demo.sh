#!/usr/bin/env bash
# settings-demo from outside: the eight tabs photographed (distinct, not blank); clicks on
# two switches of the Recording tab, where the window shows them, reach the defaults file;
# the masking panel offers its editors by layer type; bad usage exits 2.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
tool="$QTR_BINARY_DIR/tools/settings-demo"
out=$(mktemp -d)
cleanup() { ui_session_stop; rm -rf "$out"; }
trap cleanup EXIT
ui_session_start

# 1. The tabs.
"$tool" --screenshot-tabs "$out/tabs" > "$out/tabs.txt" 2> "$out/tabs.err" || ui_fail "screenshots: $(cat "$out/tabs.err")"
[ "$(grep -c '^tab=' "$out/tabs.txt")" -eq 8 ] || ui_fail "tab lines: $(cat "$out/tabs.txt")"
n=1
for title in "Recording" "Interface" "Shortcuts" "Software Update" "Prompts" "Permissions" "Logging" "Debugging"; do
  f="$out/tabs/$n-$title.png"
  grep -qxF "tab=$n title=\"$title\" file=$f" "$out/tabs.txt" || ui_fail "no line for tab $n $title"
  [ -s "$f" ] || ui_fail "$f missing"
  c=$(convert "$f" -format '%k' info:)
  [ "$c" -gt 20 ] || ui_fail "$f has only $c colours"
  n=$((n + 1))
done
[ "$(md5sum "$out"/tabs/*.png | cut -d' ' -f1 | sort -u | wc -l)" -eq 8 ] || ui_fail "some tab pictures are the same"

# 2. Clicks on the Recording tab reach the defaults file.
defaults_value() {  # KEY: the stored JSON value, or "absent"
  python3 - "$XDG_CONFIG_HOME/Dovovo6" "$1" <<'PY'
import glob, json, sys
for f in sorted(glob.glob(sys.argv[1] + "/defaults*.json")):
    with open(f) as fh:
        d = json.load(fh)
    if sys.argv[2] in d:
        print(json.dumps(d[sys.argv[2]])); sys.exit(0)
print("absent")
PY
}
wait_value() {  # KEY VALUE
  local i
  for i in $(seq 1 200); do
    [ "$(defaults_value "$1")" = "$2" ] && return 0
    sleep 0.05
  done
  ui_fail "$1 is $(defaults_value "$1"), expected $2"
}
"$tool" --show Recording --print-geometry --quit-after 60 > "$out/show.txt" 2> "$out/show.err" &
app=$!
ui_track "$app"
ui_wait_line "$out/show.txt" '^control="Hide app when recording" ' 20
ui_wait_line "$out/show.txt" '^control="Prevent Display and System sleep while recording" ' 20
click_control() {  # LABEL: a click on the box at the control's left edge
  local line x y h
  line=$(grep -F "control=\"$1\" " "$out/show.txt" | head -1)
  x=$(sed -n 's/.* x=\(-\?[0-9]*\) .*/\1/p' <<<"$line")
  y=$(sed -n 's/.* y=\(-\?[0-9]*\) .*/\1/p' <<<"$line")
  h=$(sed -n 's/.* h=\([0-9]*\).*/\1/p' <<<"$line")
  xdotool mousemove --sync $((x + 8)) $((y + h / 2)) click 1
}
[ "$(defaults_value hideWhenRecording)" != "false" ] || ui_fail "hideWhenRecording false before the click"
click_control "Hide app when recording"
wait_value hideWhenRecording false
click_control "Prevent Display and System sleep while recording"
wait_value dontTryToSleepSystemOnRecord true
win=$(ui_wait_window "Settings")
ui_screenshot "$win" "$out/after-clicks.png"
ui_close "$win"
ui_wait_exit "$app" 60 "settings-demo still running 60 s after its window closed"
wait "$app" || ui_fail "settings-demo exited with $?"

# 2b. The Logging tab: a logger's switch and the master switch are saved where the next
# launch reads them (the logger's choice as JSON text under its own name).
"$tool" --show Logging --print-geometry --quit-after 60 > "$out/logging.txt" 2> "$out/logging.err" &
app=$!
ui_track "$app"
ui_wait_line "$out/logging.txt" '^control="Ui" ' 20
ui_wait_line "$out/logging.txt" '^control="Enable Logging" ' 20
cp "$out/logging.txt" "$out/show.txt"
click_control "Enable Logging"
wait_value loggingEnabled true
click_control "Ui"
for i in $(seq 1 200); do
  v=$(defaults_value ui)
  [ "$v" != "absent" ] && break
  sleep 0.05
done
python3 - "$(defaults_value ui)" <<'PY' || ui_fail "the ui logger's saved choice: $(defaults_value ui)"
import json, sys
option = json.loads(json.loads(sys.argv[1]))
assert option == {"loggerName": "ui", "enabled": True, "level": 2}, option
PY
win=$(ui_wait_window "Settings")
ui_screenshot "$win" "$out/logging.png"
[ "$(convert "$out/logging.png" -format '%k' info:)" -gt 20 ] || ui_fail "the Logging tab is blank"
ui_close "$win"
ui_wait_exit "$app" 60 "settings-demo still running 60 s after its Logging window closed"
wait "$app" || ui_fail "settings-demo exited with $?"

# 3. The masking panel by layer type.
masking() { "$tool" --panel masking --layer-type "$1" --out "$out/mask-$1.png" 2>/dev/null | grep -E '^control="(Background|Mask)"$' | tr '\n' ' '; }
[ "$(masking screen)" = 'control="Mask" ' ] || ui_fail "screen layer: $(masking screen)"
[ "$(masking window)" = 'control="Background" control="Mask" ' ] || ui_fail "window layer: $(masking window)"
[ -z "$(masking microphone)" ] || ui_fail "microphone layer: $(masking microphone)"
[ "$(convert "$out/mask-window.png" -format '%k' info:)" -gt 5 ] || ui_fail "the window layer's masking panel is blank"

# 4. The other panels draw and name their controls.
"$tool" --panel person-mask --layer-type camera --out "$out/person.png" > "$out/person.txt"
grep -qx 'control="AI Person Mask"' "$out/person.txt" || ui_fail "person mask: $(cat "$out/person.txt")"
grep -qx 'control="Smoothing"' "$out/person.txt" || ui_fail "person mask slider: $(cat "$out/person.txt")"
"$tool" --panel context-menu --layer-type camera --discovery --out "$out/menu.png" > "$out/menu.txt"
[ "$(tail -1 "$out/menu.txt")" = 'control="Discover Frame Size"' ] || ui_fail "menu: $(cat "$out/menu.txt")"
"$tool" --panel context-menu --layer-type image --out "$out/menu2.png" > "$out/menu2.txt"
! grep -q 'Discover' "$out/menu2.txt" || ui_fail "discovery offered without discoveryState"

# 5. Usage.
set +e
"$tool" > /dev/null 2>&1; [ $? -eq 2 ] || ui_fail "no arguments did not exit 2"
"$tool" --panel masking --layer-type bogus --out "$out/x.png" > /dev/null 2>&1; [ $? -eq 2 ] || ui_fail "bad layer type did not exit 2"
"$tool" --show NoSuchTab > /dev/null 2>&1; [ $? -eq 2 ] || ui_fail "bad tab did not exit 2"
set -e
echo "settings-demo: ok"
