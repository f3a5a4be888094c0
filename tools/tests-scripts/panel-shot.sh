#!/usr/bin/env bash
# panel-shot from outside: the timer editor in its three layouts on a preset with a start
# time and a stop duration, the two audio panels for a display capture and a keypress
# layer, each picture checked for size and content and each run for the controls it names;
# the preset debugging window's content;
# a missing layer shows nothing; a preset that cannot be built exits 1, bad usage 2.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
tool="$QTR_BINARY_DIR/tools/panel-shot"
out=$(mktemp -d)
cleanup() { ui_session_stop; rm -rf "$out"; }
trap cleanup EXIT
ui_session_start

# A preset with a keypress layer; its timer starts at a time and stops after 1m 30s.
"$QTR_BINARY_DIR/tools/add-layer" --new-preset Timed --canvas 640x360 --fps 30 --add keypress --out "$out/base.json" \
  > "$out/add.txt" 2>&1 || ui_fail "add-layer: $(cat "$out/add.txt")"
python3 - "$out/base.json" "$out/presets.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["presets"][0]["renderSettings"]["timerSettings"] = {
    "start": {"type": {"atTime": {}}, "date": 800000000.0},
    "end": {"type": {"afterDuration": {}}, "durationComponents": {"hour": 0, "minute": 1, "second": 30}},
}
json.dump(d, open(sys.argv[2], "w"))
PY
timed=(--presets "$out/presets.json" --preset Timed)

shot() {  # NAME ARGS...: runs the tool, keeps its lines in $out/NAME.txt
  local name=$1; shift
  "$tool" "$@" --out "$out/$name.png" > "$out/$name.txt" 2> "$out/$name.err" || ui_fail "$name: $(cat "$out/$name.err")"
}
controls() { sed -n 's/^controls=//p' "$out/$1.txt"; }
texts() { sed -n 's/^texts=//p' "$out/$1.txt"; }
size() { identify -format '%w %h' "$out/$1.png"; }
content() {  # NAME MIN_COLOURS
  local c
  c=$(convert "$out/$1.png" -format '%k' info:)
  [ "$c" -ge "$2" ] || ui_fail "$1.png has only $c colours"
}

timer_controls="typeMenu.start,resetButton.start,timePicker.start,typeMenu.end,resetButton.end,durationField.end"
shot timer-alone --panel timer "${timed[@]}"
shot timer-pro-horizontal --panel timer --pro --horizontal "${timed[@]}"
shot timer-pro-vertical --panel timer --pro "${timed[@]}"
for n in timer-alone timer-pro-horizontal timer-pro-vertical; do
  [ "$(controls $n)" = "$timer_controls" ] || ui_fail "$n controls: $(controls $n)"
  texts $n | grep -q 'Stops after 1m 30s' || ui_fail "$n texts: $(texts $n)"
  content $n 20
done
read -r hw hh <<<"$(size timer-pro-horizontal)"
read -r vw vh <<<"$(size timer-pro-vertical)"
[ "$hw" -gt "$vw" ] && [ "$vh" -gt "$hh" ] || ui_fail "side by side ${hw}x${hh} vs one below the other ${vw}x${vh}"

shot audio-device --panel audio-device "${timed[@]}" --for-layer "Keypress Animation" --width 300
[ "$(controls audio-device)" = "deviceMenu" ] || ui_fail "audio-device controls: $(controls audio-device)"
[ "$(texts audio-device)" = "Keypress" ] || ui_fail "audio-device texts: $(texts audio-device)"
[ "$(size audio-device | cut -d' ' -f1)" -eq 300 ] || ui_fail "--width not kept: $(size audio-device)"
content audio-device 5

shot app-audio --panel app-audio --canvas 640x360 --fps 30 --layer display:main --width 420
[ "$(controls app-audio)" = "volumeSlider,appAudioToggle,monitoringMenu,levelMeter" ] ||
  ui_fail "app-audio controls: $(controls app-audio)"
texts app-audio | grep -q '^Volume|.*App Audio|Output Only$' || ui_fail "app-audio texts: $(texts app-audio)"
content app-audio 20

# The volume row follows "useCompactSliders" while the panel is shown: compact, then the
# standard form with the same value, and the two pictures differ.
sliders() { sed -n 's/^sliders=//p' "$out/$1.txt"; }
shot app-audio-swap --panel app-audio --canvas 640x360 --fps 30 --layer display:main --width 420 \
  --pref useCompactSliders=true --then-pref useCompactSliders=false --out2 "$out/app-audio-swap-2.png"
mapfile -t rows < <(sliders app-audio-swap)
[ "${#rows[@]}" -eq 2 ] || ui_fail "app-audio-swap printed ${#rows[@]} sliders lines"
[ "${rows[0]}" = "Volume:compact:100 %" ] || ui_fail "before the change: ${rows[0]}"
[ "${rows[1]}" = "Volume:standard:100 %" ] || ui_fail "after the change: ${rows[1]}"
content app-audio-swap-2 20
[ "$(compare -metric AE "$out/app-audio-swap.png" "$out/app-audio-swap-2.png" null: 2>&1 || true)" != 0 ] ||
  ui_fail "the standard form looks like the compact one"

# No application sound for a keypress layer, nothing at all for a layer that is not there.
shot app-audio-keys --panel app-audio "${timed[@]}"
[ -z "$(controls app-audio-keys)" ] || ui_fail "keypress layer: $(controls app-audio-keys)"
shot no-layer --panel audio-device "${timed[@]}" --for-layer Nope
[ -z "$(controls no-layer)" ] || ui_fail "missing layer: $(controls no-layer)"

# The "Preset Debugging" window's content: the preset's summary, its one layer's sync rows
# (refreshed once: the keypress layer's parameters grant no permission) and the change row.
shot debug --panel preset-debugging "${timed[@]}"
t=$(texts debug)
for want in 'Preset: Timed</b>' 'FPS: 30.000000' 'Mode: advanced' 'Target Size: 640x360, rate: 30.000000' \
            'Crop Area: n/a, orig canvas (pixels): n/a' 'IN STARTUP' 'Has sync info: NO' 'VFrames: 0' \
            'AudioOutputStream' 'requiresRelayout' 'Sync #: 0' 'Render size (pixels): ' 'Texture Count: '; do
  grep -qF "$want" <<<"$t" || ui_fail "preset debugging lacks \"$want\": $t"
done
content debug 20
read -r dw dh <<<"$(size debug)"
[ "$dw" -ge 700 ] && [ "$dh" -ge 600 ] || ui_fail "preset debugging picture is $dw x $dh"

set +e
"$tool" --panel timer --presets "$out/none.json" --preset Timed --out "$out/x.png" > /dev/null 2>&1; rc=$?
[ $rc -eq 1 ] || ui_fail "an unreadable presets file gave $rc"
"$tool" --panel clock "${timed[@]}" --out "$out/x.png" > /dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || ui_fail "an unknown panel gave $rc"
"$tool" --panel timer "${timed[@]}" > /dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || ui_fail "no --out gave $rc"
"$tool" --panel app-audio "${timed[@]}" --then-pref useCompactSliders=false --out "$out/x.png" > /dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || ui_fail "--then-pref without --out2 gave $rc"
set -e
echo "panel-shot: ok"
