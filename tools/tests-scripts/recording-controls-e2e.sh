#!/usr/bin/env bash
# The recording controls of the main window on a private display with openbox and the test
# marker unset, driven at the places the interface map (DOVOVO6_UI_MAP) gives (the set-up of
# lib/recording-controls.sh: one advanced preset "Controls", a red image, 1280 x 720 at
# 30 fps, HEVC, MP4, and a history of a one-colour movie, an audio-only file, a deleted
# movie and one in the trash; the countdown on; a control-panel selection with a bit no
# part names).
#  - the toolbar shows "Recording Options" naming "HEVC - 30 fps, 1280x720" (the settings' summary), the record
#    button ("Record", "Start recording", red), the time "00:00" and "Recordings";
#  - the options popover: MP4 offers no ProRes; MP4 off offers four ProRes codecs, and a
#    ProRes codec has no "Quality"; MP4 on again stores HEVC in MP4, and one Ctrl+Z restores
#    the ProRes codec and the MOV container together; "50%" stores the scaling 0.5 and the
#    summary and "Capturing: " follow; "Output to: " names the next movie;
#  - the history popup lists the four entries newest first under "Recording History (4)";
#    "Open Recordings Folder" and a row's "Show in File Manager" ask a fake file manager on the
#    session bus to show the folder and the file;
#    "Clear Missing" leaves the two that are there;
#  - the control panel (Ctrl+Shift+.) shows "n/a" for the recording size, the output size (scaled) and
#    rate, and the measured free space; the gear's toggles store ControlPanelViewMode with
#    the unknown bit kept; while recording the size grows between its polls;
#  - a press on the record button counts down (the button disabled, the panel's status
#    cyan), then records ("Stop", the status green, the options disabled), a second stops, and the popup opened then lists
#    the new movie first.
set -euo pipefail
extra_defaults='{"showCountdownTimer": true, "ControlPanelViewMode": 95}'
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/recording-controls.sh"
presets="$XDG_DATA_HOME/Dovovo6/presets.json"

# How many pixels of the rectangle X Y W H of a PNG are within 12 % of #RRGGBB.
colour_pixels() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz 12% -fill black +opaque "#$6" -fill white -opaque "#$6" \
    -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info:
}
# A control's picture holds at least 20 pixels of the colour (its symbol's tint). The
# screen is captured (the map gives root-window places).
tinted() {  # RRGGBB WHAT WINDOW NAME
  local bx by bw bh n=0
  for _ in $(seq 1 20); do
    bx=$(ui_map_field control x "win=$3" "name=$4"); by=$(ui_map_field control y "win=$3" "name=$4")
    bw=$(ui_map_field control w "win=$3" "name=$4"); bh=$(ui_map_field control h "win=$3" "name=$4")
    rm -f "$work/tint.png"
    # A capture can fail for a moment while a window is redrawn; it is taken again.
    import -window root "$work/tint.png" 2>/dev/null || { sleep 0.05; continue; }
    [ -n "$bx" ] && n=$(colour_pixels "$work/tint.png" "$bx" "$by" "$bw" "$bh" "$1")
    [ "$n" -ge 20 ] && return 0
    sleep 0.05
  done
  cp "$work/tint.png" "$work/tint-$2.png" 2>/dev/null || true
  fail "$4 is not $2 (#$1): $n pixels of it"
}
# The selected preset's video settings in presets.json: "codec container scaling".
stored_video() {
  python3 - "$presets" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
p = next(p for p in d["presets"] if p["id"] == d["selectedPresetID"])
v = p["renderSettings"]["videoSettings"]
print(v["codec"], "mp4" if v["containerIsMp4"] else "mov", v["scaling"])
PY
}
stored_is() {  # EXPECTED WHAT: waits for presets.json to hold the settings
  local got
  for _ in $(seq 1 100); do got=$(stored_video 2>/dev/null || true); [ "$got" = "$1" ] && return 0; sleep 0.1; done
  fail "$2: presets.json holds \"$got\", expected \"$1\""
}
stored_mode() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("ControlPanelViewMode"))' "$defaults"; }

# The toolbar.
ui_map_wait control "win=$win" "name=Recording Options" "text=HEVC - 30 fps, 1280x720"
ui_map_wait control "win=$win" name=Record enabled=true
ui_map_wait control "win=$win" name=00:00
ui_map_wait control "win=$win" name=Recordings
tinted FF3B30 red "$win" Record
ui_screenshot "$win" "$work/toolbar.png"

# The options popover.
open_options() {
  local attempt
  for attempt in 1 2 3; do
    focus
    ui_map_click control "win=$win" "name=Recording Options"
    for _ in $(seq 1 $((attempt * 40))); do
      if ui_map_lines control name=MP4 >/dev/null; then
        options=$(ui_map_field control win name=MP4)
        return 0
      fi
      sleep 0.05
    done
  done
  fail "the options popover did not open after three clicks"
}
codec_entries() {  # TITLE: the codec menu's entries, comma-separated (the menu opened and closed)
  ui_map_click control "win=$options" name=Codec "text=$1"
  UI_MAP_SECONDS=5 ui_map_wait item "menu=$1"
  python3 - "$UI_MAP" "$1" <<'PY'
import sys
out = []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    if parts[0] != "item":
        continue
    f = dict(p.split("=", 1) for p in parts[1:])
    if f.get("menu") == sys.argv[2] and f.get("separator") != "true" and f.get("text"):
        out.append(f["text"])
print(",".join(out))
PY
}
close_menu() { xdotool key --clearmodifiers Escape; ui_map_wait_gone item "menu=$1"; }
open_options
ui_map_wait control "win=$options" name=MP4 checked=true
ui_map_wait control "win=$options" name=Quality
next=$(ui_map_lines control "win=$options" | grep -o 'text=Output to: [^	]*' | head -1 | sed 's/^text=Output to: //')
case "$next" in "$movies"/Recording*.mp4) ;; *) fail "\"Output to: \" names \"$next\", not the next movie" ;; esac
entries=$(codec_entries HEVC)
[ "$entries" = "HEVC,H.264,Motion JPEG" ] || fail "the MP4 codecs are \"$entries\""
close_menu HEVC
ui_screenshot "$options" "$work/options.png"
ui_map_click control "win=$options" name=MP4
ui_map_wait control "win=$options" name=MP4 checked=false
codec=$(ui_map_field control text "win=$options" name=Codec)
entries=$(codec_entries "$codec")
[ "$entries" = "HEVC,H.264,ProRes 422 Proxy,ProRes 422 LT,ProRes 422 HQ,ProRes 4444,Motion JPEG" ] ||
  fail "the MOV codecs are \"$entries\""
ui_map_click item "menu=$codec" "text=ProRes 422 HQ"
ui_map_wait control "win=$options" name=Codec "text=ProRes 422 HQ"
stored_is "apch mov 1.0" "ProRes chosen"
ui_map_wait_gone control "win=$options" name=Quality
ui_map_click control "win=$options" name=MP4
ui_map_wait control "win=$options" name=MP4 checked=true
ui_map_wait control "win=$options" name=Codec text=HEVC
stored_is "hvc1 mp4 1.0" "MP4 on again"
# One undo restores codec and container together.
xdotool key --clearmodifiers Escape
ui_map_wait_gone control name=MP4
focus
xdotool key --clearmodifiers ctrl+z
stored_is "apch mov 1.0" "one undo"
open_options
ui_map_wait control "win=$options" name=MP4 checked=false
ui_map_click control "win=$options" name=MP4
stored_is "hvc1 mp4 1.0" "MP4 on"
# "50%": the scaling is stored and the summaries follow.
ui_map_click control "win=$options" name=100%
ui_map_click item menu=100% text=50%
stored_is "hvc1 mp4 0.5" "50%"
ui_map_wait control "win=$options" name=50%
ui_map_lines control "win=$options" | grep -q 'text=Capturing: 640x360' ||
  fail "\"Capturing: \" does not follow the scale: $(ui_map_lines control "win=$options" | grep -o 'text=Capturing[^\t]*')"
xdotool key --clearmodifiers Escape
ui_map_wait_gone control name=MP4
ui_map_wait control "win=$win" "name=Recording Options" "text=HEVC - 30 fps, 640x360"

open_history
ui_map_wait control "win=$popup" "text=Recording History (4)"
got=$(rows | paste -sd,)
[ "$got" = "Green.mp4,Tone.m4a,Trashed.mp4,Deleted.mp4" ] || fail "rows: $got"
ui_screenshot "$popup" "$work/history.png"
# "Open Recordings Folder" and a row's "Show in File Manager" ask the file manager.
ui_map_click control "win=$popup" "name=Open Recordings Folder"
shown "file://$movies"
ui_map_wait window title=Recordings
popup=$(ui_map_field window id title=Recordings)
read -r rx ry < <(_ui_map_query center row "win=$popup" text=Green.mp4)
xdotool mousemove --sync "$rx" "$ry" click 3
ui_map_click item "menu=Green.mp4" "text=Show in File Manager"
shown "file://$movies/Green.mp4"
ui_map_click control "win=$popup" "name=Clear Missing"
ui_map_wait control "win=$popup" "text=Recording History (2)"
got=$(rows | paste -sd,)
[ "$got" = "Green.mp4,Tone.m4a" ] || fail "rows after Clear Missing: $got"
close_history

# The control panel (View > Toggle Control Panel): idle figures, the free space measured.
focus
xdotool key --clearmodifiers ctrl+shift+period
UI_MAP_SECONDS=15 ui_map_wait window "title=Dovovo v6 Control Panel"
panel=$(ui_map_field window id "title=Dovovo v6 Control Panel")
ui_map_wait control "win=$panel" "name=Recording Size" text=n/a
ui_map_wait control "win=$panel" "name=Output Size" text=640x360  # 1280x720 at 50%
ui_map_wait control "win=$panel" "name=Frame Rate" text=30
free=$(ui_map_field control text "win=$panel" "name=Free Space")
[ -n "$free" ] && [ "$free" != "..." ] || fail "free space reads \"$free\""
ui_map_wait control "win=$panel" "name=Control Panel Parts"
ui_screenshot "$panel" "$work/panel.png"
# The gear's toggles store the selection; the bit no part names (64) stays.
[ "$(stored_mode)" = 95 ] || fail "ControlPanelViewMode is $(stored_mode) before the toggles"
ui_map_wait control "win=$panel" "name=App Audio"
ui_map_click control "win=$panel" "name=Control Panel Parts"
UI_MAP_SECONDS=5 ui_map_wait control "name=Audio Levels" checked=true
parts=$(ui_map_field control win "name=Audio Levels")
ui_map_click control "win=$parts" "name=Audio Levels"
for _ in $(seq 1 50); do [ "$(stored_mode)" = 91 ] && break; sleep 0.1; done
[ "$(stored_mode)" = 91 ] || fail "Audio Levels off stores $(stored_mode), not 91"
ui_map_wait_gone control "win=$panel" "name=App Audio"
ui_map_click control "win=$parts" "name=Audio Levels"
for _ in $(seq 1 50); do [ "$(stored_mode)" = 95 ] && break; sleep 0.1; done
[ "$(stored_mode)" = 95 ] || fail "Audio Levels on stores $(stored_mode), not 95"
ui_map_wait control "win=$panel" "name=App Audio"
xdotool key --clearmodifiers Escape

# Record and stop; a click lost on a busy machine is repeated (at most three times).
press() { ui_press_record "$@"; }  # NOW THEN
# The countdown: "Stop", disabled, the panel's status "Countdown" in cyan; then recording:
# enabled, the status "Recording" in green. (The toolbar is not on screen meanwhile: the
# countdown's window covers it, and the main window hides while recording; the unit tests
# hold the button's tint for every status.)
press Record Stop
ui_map_wait control "win=$win" name=Stop enabled=false
ui_map_wait control "win=$panel" name=Countdown
tinted 32ADE6 cyan "$panel" ellipsis.circle.fill
UI_MAP_SECONDS=15 ui_map_wait control "win=$win" name=Stop enabled=true
ui_map_wait control "win=$panel" name=Recording
tinted 34C759 green "$panel" circle.circle.fill
ui_map_wait control "win=$win" "name=Recording Options" enabled=false
# The time runs while recording, and the panel's recording size grows between its polls.
UI_MAP_SECONDS=15 ui_map_wait control "win=$win" name=00:02
UI_MAP_SECONDS=15 ui_map_wait control "win=$panel" "name=Recording Duration"
size1=$(ui_map_field control text "win=$panel" "name=Recording Size")
for _ in $(seq 1 120); do
  size2=$(ui_map_field control text "win=$panel" "name=Recording Size")
  [ "$size2" != "$size1" ] && [ "$size2" != "n/a" ] && break
  sleep 0.1
done
[ "$size2" != "$size1" ] && [ "$size2" != "n/a" ] || fail "the recording size stays \"$size2\""
ui_screenshot "$panel" "$work/panel-recording.png"
press Stop Record
for _ in $(seq 1 100); do ls "$movies"/Recording*.mp4 >/dev/null 2>&1 && break; sleep 0.2; done
movie=$(ls "$movies"/Recording*.mp4 2>/dev/null | head -1)
[ -n "$movie" ] || fail "no movie in $movies: $(ls "$movies")"
open_history
UI_MAP_SECONDS=20 ui_map_wait control "win=$popup" "text=Recording History (3)"
first=$(rows | sed -n 1p)
[ "$first" = "$(basename "$movie")" ] || fail "the newest row is $first, not $(basename "$movie")"
ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$movie" | grep -q '^640,360$' ||
  fail "the movie is not 640x360 (1280x720 at 50%): $(ffprobe -v error -show_streams "$movie" | head -20)"
[ -n "${QTR_E2E_KEEP:-}" ] && cp "$work"/*.png "$work"/*.txt "$QTR_E2E_KEEP/" 2>/dev/null
echo "recording controls: ok"
