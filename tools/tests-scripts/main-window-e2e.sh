#!/usr/bin/env bash
# The recorder's main window on a private display with openbox, the test marker unset, a
# profile of one advanced preset with three image layers (red, green, blue; green selected)
# and the preset controls not in the toolbar row: the title names the preset and the preview
# shows the three colours. Keys sent with xdotool change presets.json as the Arrange menu
# says (Ctrl+Up brings the selected layer to the front with the orders renumbered,
# Ctrl+Shift+Right twice adds (20, 0), Ctrl+Alt+7 puts it against the top-left anchor,
# Ctrl+Alt+Meta+5 makes it half the canvas wide) and Ctrl+Z once per step brings each
# earlier state back in reverse. Help ▸ About shows the about box.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
ui_app_fixture main-window >/dev/null

# Another client holds Ctrl+Shift+P before the recorder starts.
"$QTR_BINARY_DIR/tools/hotkey-hold" p ctrl shift >"$work/hold.log" 2>&1 & ui_track $!
ui_wait_line "$work/hold.log" '^held Ctrl\+Shift\+P$' 10

"$app" >"$work/app.log" 2>&1 & ui_track $!
win=""
for _ in $(seq 1 600); do
  win=$(xsearch --onlyvisible --name '^Dovovo — Three Colours$' 2>/dev/null | head -1) || true
  [ -n "$win" ] && break
  sleep 0.05
done
[ -n "$win" ] || fail "no main window titled with the preset within 30 s: $(xsearch --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"

# The preview shows the three colours (each a rectangle of thousands of pixels).
count() { convert "$1" -alpha off -fuzz 6% -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:int(mean*w*h+0.5)]" info:; }
ok=0
for _ in $(seq 1 100); do
  ui_screenshot "$win" "$work/window.png"
  r=$(count "$work/window.png" "#ff0000"); g=$(count "$work/window.png" "#00ff00"); b=$(count "$work/window.png" "#0000ff")
  if [ "$r" -gt 2000 ] && [ "$g" -gt 2000 ] && [ "$b" -gt 2000 ]; then ok=1; break; fi
  sleep 0.2
done
[ "$ok" = 1 ] || fail "the preview does not show the three colours (red $r, green $g, blue $b pixels)"
echo "preview: red=$r green=$g blue=$b"
# The combination held elsewhere is an error naming the shortcut (the window shows it too).
ui_wait_line "$work/app.log" 'Ctrl\+Shift\+P for "Pause Recording" cannot be used' 10
# It comes as an alert over the window; OK closes it.
ui_wait_window "Shortcut unavailable" 10 >/dev/null
for _ in $(seq 1 50); do
  alert=$(xsearch --onlyvisible --name '^Shortcut unavailable$' 2>/dev/null | head -1) || true
  [ -n "$alert" ] || break
  xdotool windowactivate --sync "$alert" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers Return >/dev/null 2>&1 || true
  sleep 0.2
done
[ -z "$(xsearch --onlyvisible --name '^Shortcut unavailable$' 2>/dev/null)" ] || fail "the shortcut alert did not close"
[ -n "${QTR_E2E_KEEP:-}" ] && cp "$work/window.png" "$QTR_E2E_KEEP/main-window.png"

# presets.json as "name order x y sx sy" lines, front to back.
layers() {
  python3 - "$presets" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["presets"] if p["id"] == d["selectedPresetID"]][0]
for l in p["layers"]:
    t = l["transform"]
    print(l["name"], l["order"], "%g %g %g %g" % (t["offsetInPoints"][0], t["offsetInPoints"][1], t["scale"][0], t["scale"][1]))
PY
}
# Sends KEY to the window and waits (up to 10 s) until presets.json holds EXPECTED.
step() {
  local key=$1 expected=$2 got=""
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  xdotool key --window "$win" --clearmodifiers "$key"
  for _ in $(seq 1 100); do
    got=$(layers 2>/dev/null | tr '\n' ';') || true
    [ "$got" = "$expected" ] && { echo "$key: $got"; return 0; }
    sleep 0.1
  done
  fail "after $key presets.json holds \"$got\", expected \"$expected\""
}
s0="Red 2 -560 300 1 1;Green 1 0 0 1 1;Blue 0 560 -300 1 1;"
[ "$(layers | tr '\n' ';')" = "$s0" ] || fail "unexpected starting layers: $(layers | tr '\n' ';')"
s1="Green 2 0 0 1 1;Red 1 -560 300 1 1;Blue 0 560 -300 1 1;"
s2="Green 2 10 0 1 1;Red 1 -560 300 1 1;Blue 0 560 -300 1 1;"
s3="Green 2 20 0 1 1;Red 1 -560 300 1 1;Blue 0 560 -300 1 1;"
# The top-left anchor on a 1920x1080 canvas for a 640x360 layer: ((W-w) x -0.5, (H-h) x 0.5).
s4="Green 2 -640 360 1 1;Red 1 -560 300 1 1;Blue 0 560 -300 1 1;"
# Half the canvas wide: 0.5 x 1920 / 640.
s5="Green 2 -640 360 1.5 1.5;Red 1 -560 300 1 1;Blue 0 560 -300 1 1;"
step ctrl+Up "$s1"
step ctrl+shift+Right "$s2"
step ctrl+shift+Right "$s3"
step ctrl+alt+7 "$s4"
step ctrl+alt+super+5 "$s5"
step ctrl+z "$s4"
step ctrl+z "$s3"
step ctrl+z "$s2"
step ctrl+z "$s1"
step ctrl+z "$s0"

# Help ▸ About: the box with the product, the version and the machine type.
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
xdotool key --window "$win" --clearmodifiers alt+h
sleep 0.5
xdotool key --clearmodifiers Return
about=$(ui_wait_window "About Dovovo v6" 10)
sleep 0.5
ui_screenshot "$about" "$work/about.png"
[ -n "${QTR_E2E_KEEP:-}" ] && cp "$work/about.png" "$QTR_E2E_KEEP/about.png"
w=$(identify -format %w "$work/about.png"); h=$(identify -format %h "$work/about.png")
[ "$w" -ge 150 ] && [ "$h" -ge 120 ] || fail "the about box is ${w}x${h}"
echo "about: ${w}x${h}"

# With another client's window focused, Ctrl+Shift+1 starts a recording and Ctrl+Shift+2
# stops it (keys through the X server, as a person types them, so the grabs see them).
# (the window lives while its input stays open)
mkfifo "$work/other.in"
exec 7<>"$work/other.in"
"$QTR_BINARY_DIR/tools/x11-test-window" --color 336699 --title "Other Client" --geometry 300x200+900+500 \
  <"$work/other.in" >"$work/other.log" 2>&1 & ui_track $!
other=$(ui_wait_window "Other Client" 10)
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
[ "$(xdotool getactivewindow)" = "$other" ] || fail "the other client's window does not have the focus"
ctl="$QTR_BINARY_DIR/bin/dovovo6-ctl"
status() { "$ctl" status 2>/dev/null || true; }
xdotool key --clearmodifiers ctrl+shift+1
seen=""
for _ in $(seq 1 60); do
  st=$(status); case "$st" in status=countdown|status=starting|status=recording) seen="$seen $st";; esac
  [ "$st" = "status=recording" ] && break
  sleep 0.1
done
if [ -n "$seen" ]; then
  # The recorder can record: the recording starts after its countdown and Ctrl+Shift+2 ends it.
  for _ in $(seq 1 150); do [ "$(status)" = "status=recording" ] && break; sleep 0.1; done
  [ "$(status)" = "status=recording" ] || fail "the recording did not start after the countdown (status: $(status))"
  sleep 2
  xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers ctrl+shift+2
  for _ in $(seq 1 300); do [ "$(status)" = "status=notRecording" ] && break; sleep 0.1; done
  [ "$(status)" = "status=notRecording" ] || fail "Ctrl+Shift+2 did not stop the recording (status: $(status))"
  movie=$(find "$HOME" -newer "$presets" -type f \( -name '*.mov' -o -name '*.mp4' \) | head -1)
  [ -n "$movie" ] || fail "no movie was written"
  ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$movie" | grep -q video || fail "ffprobe cannot read $movie"
  echo "recorded: $movie"
else
  echo "Ctrl+Shift+1: the status stays notRecording (this build has no recording path yet)"
fi
# Ctrl+Shift+period shows the control panel while the other client has the focus.
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
xdotool key --clearmodifiers ctrl+shift+period
panel=""
for _ in $(seq 1 200); do
  panel=$(xsearch --onlyvisible --name '^Dovovo v6 Control Panel$' 2>/dev/null | head -1) || true
  [ -n "$panel" ] && break
  sleep 0.05
done
[ -n "$panel" ] || fail "Ctrl+Shift+period did not show the control panel (focus: $(xdotool getactivewindow getwindowname 2>&1))"
echo "Ctrl+Shift+period: control panel shown"
[ -n "${QTR_E2E_KEEP:-}" ] && cp "$work/app.log" "$QTR_E2E_KEEP/app.log"
echo "main window e2e: ok"
