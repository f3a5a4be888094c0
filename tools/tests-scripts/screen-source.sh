#!/usr/bin/env bash
# screen-source end to end under its own Xvfb: a display layer shows the root colour, an
# area shows only a known window, a covered window is captured whole by application and
# title (also by partial title), --highlight outlines the area on the screen, closing the
# window ends its stream by itself, bad input;
# then under a window manager: applications show only the chosen one, our own window is in
# the picture only with showSelfInRecording, and the sound of a tone application is in the
# layer's sound for the display and for that application, not for another, while our own
# tone never is.
#
# It runs on a private test environment: it sets the root colour and reads the display's
# pixels, and a display's sound is every other program's on the sound server, so a tone
# that a test running beside it plays on a shared server would be in the picture and the
# sound.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/screen-source"
winbin="$QTR_BINARY_DIR/tools/x11-test-window"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
sound_test_env_start
# The tones are played on the default sink; its monitor hears a new stream at once.
prompt_null_sinks test_out || fail "cannot set up the null sink"
# Waits (up to 10 s) until the window ID is mapped and viewable.
wait_viewable() {
  local _
  for _ in $(seq 1 200); do
    [[ $(xwininfo -id "$1" 2>/dev/null) == *"Map State: IsViewable"* ]] && return 0
    sleep 0.05
  done
  return 1
}
# Waits (up to 10 s) until process PID plays a stream on the sound server.
wait_playing() {
  local _
  for _ in $(seq 1 200); do
    [[ $(pactl list sink-inputs 2>/dev/null) == *"application.process.id = \"$1\""* ]] && return 0
    sleep 0.05
  done
  return 1
}
fraction() { convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:mean]' info:; }

mkfifo "$tmp/in1" "$tmp/in2"
"$winbin" --color ff2010 --title "qtr source target" --geometry 160x120+400+300 < "$tmp/in1" > "$tmp/win1" &
pids+=($!); exec 7> "$tmp/in1"
"$winbin" --color 10ff20 --title "qtr source cover" --geometry 300x300+350+250 < "$tmp/in2" > "$tmp/win2" &
pids+=($!); exec 8> "$tmp/in2"
for i in $(seq 1 100); do [ -s "$tmp/win1" ] && [ -s "$tmp/win2" ] && break; sleep 0.05; done
wait_viewable "$(head -1 "$tmp/win1")" && wait_viewable "$(head -1 "$tmp/win2")" || fail "the test windows are not shown"

# 1. Display: the root colour; interval 1/31 for 30 fps.
xsetroot -solid '#3a7bd5'
"$tool" --kind display --fps 30 --seconds 1 --out "$tmp/display.png" > "$tmp/display.txt" || fail "display: $(cat "$tmp/display.txt")"
grep -qx 'size=1920x1080' "$tmp/display.txt" || fail "display size: $(cat "$tmp/display.txt")"
grep -qx 'interval=1/31' "$tmp/display.txt" || fail "interval: $(cat "$tmp/display.txt")"
grep -qx 'stopped_by_itself=false' "$tmp/display.txt" || fail "display stopped"
grep -qx 'audio_owner=true' "$tmp/display.txt" || fail "a lone display layer owns the sound"
frames=$(sed -n 's/^frames=//p' "$tmp/display.txt")
[ "$frames" -ge 1 ] || fail "no display frames"
f=$(fraction "$tmp/display.png" '#3a7bd5')
awk -v f="$f" 'BEGIN { exit !(f > 0.5) }' || fail "root colour fraction $f"

# 2. Area: only the green window (a part the red one never covers).
"$tool" --kind area --area 360,440,200,100 --seconds 1 --out "$tmp/area.png" > "$tmp/area.txt" || fail "area"
grep -qx 'size=200x100' "$tmp/area.txt" || fail "area size: $(cat "$tmp/area.txt")"
[ "$(fraction "$tmp/area.png" '#10ff20')" = "1" ] || fail "area not only the known window"

# 2b. --highlight outlines the area with a band 5 px wide just outside it (root screenshot).
"$tool" --kind area --area 800,600,300,200 --highlight --seconds 5 > "$tmp/hl.txt" &
runner=$!
px() { convert "$tmp/root.png" -format "%[pixel:p{$1,$2}]" info:; }
band=""
for i in $(seq 1 40); do
  sleep 0.25
  import -window root "$tmp/root.png" 2>/dev/null || continue
  if [ "$(px 797 700)" != "$(px 790 700)" ]; then band=$(px 797 700); break; fi
done
wait "$runner" || fail "highlight: $(cat "$tmp/hl.txt")"
[ -n "$band" ] || fail "no outline around the area"
root=$(px 790 700)
for p in 795,700 799,700 1100,700 1104,700 950,595 950,599 950,800 950,804; do
  [ "$(px "${p%,*}" "${p#*,}")" = "$band" ] || fail "outline missing at $p"
done
for p in 794,700 800,700 1099,700 1105,700 950,594 950,600 950,799 950,805; do
  [ "$(px "${p%,*}" "${p#*,}")" = "$root" ] || fail "outline too wide at $p"
done

# 3. Window by application and title, although covered; then by partial title.
"$tool" --kind window --app QtrTestWindow --title "qtr source target" --seconds 1 --out "$tmp/win.png" > "$tmp/win.txt" \
  || fail "window: $(cat "$tmp/win.txt")"
grep -qx 'size=160x120' "$tmp/win.txt" || fail "window size: $(cat "$tmp/win.txt")"
[ "$(fraction "$tmp/win.png" '#ff2010')" = "1" ] || fail "covered window not captured whole"
grep -qx 'audio_owner=true' "$tmp/win.txt" || fail "a window layer owns its sound without display sound"
"$tool" --kind window --app QtrTestWindow --title "QTR whatever" --partial --seconds 1 --out "$tmp/part.png" > "$tmp/part.txt" \
  || fail "partial: $(cat "$tmp/part.txt")"
grep -qE '^size=(160x120|300x300)$' "$tmp/part.txt" || fail "partial size: $(cat "$tmp/part.txt")"
if "$tool" --kind window --app QtrTestWindow --title "QTR whatever" --seconds 1 > "$tmp/nopart.txt" 2>&1; then
  fail "an exact match found a window: $(cat "$tmp/nopart.txt")"
fi

# 4. Closing the captured window ends the stream by itself.
"$tool" --kind window --app QtrTestWindow --title "qtr source target" --seconds 6 > "$tmp/close.txt" &
runner=$!
sleep 1.5
exec 7>&-
kill "${pids[0]}" 2>/dev/null || true
wait "$runner" || true
grep -qx 'stopped_by_itself=true' "$tmp/close.txt" || fail "closing the window: $(cat "$tmp/close.txt")"

# 5. Applications, our own window and sound, under a window manager.
openbox --sm-disable > "$tmp/openbox.log" 2>&1 &
pids+=($!)
for i in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
tone="$QTR_BINARY_DIR/tools/tone-app"
mkfifo "$tmp/ta" "$tmp/tb"
"$tone" --hz 700 --app-id QtrToneA --title "tone a" --color ff0000 --geometry 200x150+300+300 < "$tmp/ta" > "$tmp/a.txt" &
pids+=($!); exec 5> "$tmp/ta"
"$tone" --hz 1900 --app-id QtrToneB --title "tone b" --color 0000ff --geometry 200x150+420+380 < "$tmp/tb" > "$tmp/b.txt" &
pids+=($!); exec 6> "$tmp/tb"
for i in $(seq 1 100); do grep -q '^app_id=' "$tmp/a.txt" && grep -q '^app_id=' "$tmp/b.txt" && break; sleep 0.05; done
grep -qx 'app_id=QtrToneA' "$tmp/a.txt" || fail "tone-app a: $(cat "$tmp/a.txt")"
grep -q '^pid=[0-9]' "$tmp/a.txt" || fail "tone-app prints its pid"
for t in a b; do
  wait_viewable "$(sed -n 's/^window=//p' "$tmp/$t.txt")" || fail "tone-app $t's window is not shown"
  wait_playing "$(sed -n 's/^pid=//p' "$tmp/$t.txt")" || fail "tone-app $t plays no sound"
done
# The RMS of one frequency band of a WAV.
band() { sox "$1" -n sinc "$2" stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'; }
loud() { awk -v v="$1" 'BEGIN { exit !(v > 0.02) }'; }
quiet() { awk -v v="$1" 'BEGIN { exit !(v < 0.005) }'; }

"$tool" --kind apps --app QtrToneA --seconds 3 --out "$tmp/apps.png" --wav "$tmp/apps.wav" --play-tone 3000 > "$tmp/apps.txt" \
  || fail "apps: $(cat "$tmp/apps.txt")"
grep -qx 'audio_owner=true' "$tmp/apps.txt" || fail "an applications layer alone owns its sound"
# The whole red window (200x150 of 1920x1080), no blue although blue covers part of it.
awk -v f="$(fraction "$tmp/apps.png" '#ff0000')" 'BEGIN { exit !(f > 0.0140 && f < 0.0150) }' || fail "apps: red $(fraction "$tmp/apps.png" '#ff0000')"
[ "$(fraction "$tmp/apps.png" '#0000ff')" = "0" ] || fail "apps shows another application"
[ "$(fraction "$tmp/apps.png" '#ff00ff')" = "0" ] || fail "apps shows our own window"
loud "$(band "$tmp/apps.wav" 650-750)" || fail "apps: no tone of its application ($(band "$tmp/apps.wav" 650-750))"
quiet "$(band "$tmp/apps.wav" 1850-1950)" || fail "apps: the tone of another application"
quiet "$(band "$tmp/apps.wav" 2950-3050)" || fail "apps: our own tone"

"$tool" --kind display --seconds 3 --out "$tmp/disp.png" --wav "$tmp/disp.wav" --play-tone 3000 > "$tmp/disp.txt" \
  || fail "display with sound: $(cat "$tmp/disp.txt")"
loud "$(band "$tmp/disp.wav" 650-750)" || fail "display: no tone a"
loud "$(band "$tmp/disp.wav" 1850-1950)" || fail "display: no tone b"
quiet "$(band "$tmp/disp.wav" 2950-3050)" || fail "display: our own tone ($(band "$tmp/disp.wav" 2950-3050))"
awk -v f="$(fraction "$tmp/disp.png" '#ff00ff')" 'BEGIN { exit !(f > 0.0038 && f < 0.0039) }' \
  || fail "our window is shown with showSelfInRecording: $(fraction "$tmp/disp.png" '#ff00ff')"
"$tool" --kind display --hide-self --seconds 1 --out "$tmp/hide.png" > "$tmp/hide.txt" || fail "hide-self"
[ "$(fraction "$tmp/hide.png" '#ff00ff')" = "0" ] || fail "our own window in the picture with --hide-self"
exec 5>&- 6>&-

# 6. Bad input.
set +e
"$tool" --kind display --play-tone 0 >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad tone"
"$tone" >/dev/null 2>&1; [ $? -eq 2 ] || fail "tone-app without --hz"
"$tool" --kind bogus >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad kind"
"$tool" --kind area >/dev/null 2>&1; [ $? -eq 2 ] || fail "area without --area"
"$tool" --kind display --display 9 >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown display"
set -e
exec 8>&-
echo "screen-source: ok"
