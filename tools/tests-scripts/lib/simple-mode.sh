# What the simple-mode script tests share, sourced after `set -euo pipefail`: the session of
# ui-session.sh (`ui_app_session`) with the helpers of ui-map.sh and sound-test.sh, a line
# naming where a failing command stopped, a fresh profile recording into $work/movies without
# a countdown or hiding, the fake camera "Test Camera", a microphone hearing a 1 kHz tone, the
# main window, the big button, the sources chosen, the single-column layout, and reading the
# camera's moving bar back from a movie.
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
ui_app_session
set -E
trap 'echo "stopped at line $LINENO: $BASH_COMMAND" >&2' ERR

# simple_profile [JSON MEMBERS]: writes the defaults (with the members given added) and sets
# $movies.
simple_profile() {
  movies="$work/movies"
  mkdir -p "$XDG_CONFIG_HOME/Dovovo6" "$movies"
  cat >"$defaults" <<JSON
{"haveSetupDefaults": true, "showPermissionsDialogIfSomeAreMissing": false, "dontTryToSleepSystemOnRecord": true,
 "showCountdownTimer": false, "hideWhenRecording": false, "recordingOpenWhenFinished": false,
 "openInFinderAfterRecording": false, "movieOutputFolderPath": "$movies"${1:+, $1}}
JSON
  export QTR_FAKE_CAMERA="Test Camera"
}

# simple_mic SINK NAME: a null sink SINK playing 1 kHz and the microphone NAME (the source
# SINK_in) that hears it; a sink's monitor itself is not offered as a microphone. The
# microphone's module is $micmodule; simple_load_mic loads it again after an unplug.
# Each script gives its microphone a name of its own: scripts run side by side on one server.
simple_mic() {
  mic_sink=$1 mic_name=$2 mic="${1}_in"
  modules+=("$(pactl load-module module-null-sink sink_name="$mic_sink" rate=48000 channels=1 \
    sink_properties=device.description="${mic_name}Sink")")
  simple_load_mic
  prompt_null_sinks "$mic_sink" || fail "cannot set up the microphone's sink"
  mic_tone_loop "$mic_sink" 1000 0.5 >/dev/null 2>&1 & ui_track $!
  wait_until_heard "$mic" || fail "the microphone's tone is not heard on $mic"
}
simple_load_mic() {
  micmodule=$(pactl load-module module-remap-source master="$mic_sink.monitor" source_name="$mic" \
    source_properties=device.description="$mic_name")
  modules+=("$micmodule")
}

# The last instance's map would answer for the new one until it writes its own: it goes first.
start_app() {
  rm -f "$UI_MAP"
  "$app" >"$work/stdout.txt" 2>>"$work/app.log" & apppid=$!; ui_track $apppid
  UI_MAP_SECONDS=40 ui_map_wait window "title=Dovovo — Main Display"
  win=$(ui_map_field window id "title=Dovovo — Main Display")
}
focus() { xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true; }
quit_app() {
  focus
  xdotool key --clearmodifiers ctrl+q
  for _ in $(seq 1 100); do kill -0 "$apppid" 2>/dev/null || return 0; sleep 0.1; done
  kill "$apppid" 2>/dev/null || true
  wait "$apppid" 2>/dev/null || true
}
# press NOW THEN: the big button, from NOW to THEN.
press() { ui_press_record "$@"; }
# simple_choose_sources MIC: "Entire Screen", the camera "Test Camera" and the microphone MIC.
simple_choose_sources() {
  focus
  ui_map_click control "win=$win" "name=Entire Screen"
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Camera
  ui_map_click control "win=$win" name=Camera
  ui_map_pick Camera "Test Camera"
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Camera "text=Test Camera"
  ui_map_click control "win=$win" name=Microphone
  ui_map_pick Microphone "$1"
  UI_MAP_SECONDS=20 ui_map_wait control "win=$win" name=Microphone "text=$1"
}
# simple_column_layout: the app restarted in the single-column layout, scrolled until the
# summary's "Show Me" is in view. The column is taller than the window: the wheel over the
# lowest group heading in view brings it up, as a person scrolls.
simple_column_layout() {
  quit_app
  python3 - "$defaults" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); d["simpleModeShowsAsUIStack"] = False
json.dump(d, open(sys.argv[1], "w"))
PY
  start_app
  ui_map_wait control "win=$win" name=Timer
  ui_map_wait control "win=$win" name=Output
  local group gx gy
  for _ in $(seq 1 20); do
    ui_map_lines control "win=$win" "name=Show Me" clipped=false >/dev/null && break
    for group in Summary Output Audio Video; do
      ui_map_lines control "win=$win" "name=$group" >/dev/null && break
    done
    read -r gx gy < <(_ui_map_query center control "win=$win" "name=$group")
    xdotool mousemove --sync "$gx" "$gy" click 5
    sleep 0.2
  done
  ui_map_wait control "win=$win" "name=Show Me" clipped=false
}
stored() {  # KEY: the value stored in the defaults file
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], ""))' "$defaults" "$1"
}

# camera_bar MOVIE FROM LENGTH: one line per frame of that stretch of MOVIE, the column of the
# camera's white bar in the movie's bottom-right third, or "-" where no bar shows; the corner's
# width comes first, on a line "width=W".
camera_bar() {
  local w h
  IFS=, read -r w h < <(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$1")
  local cw=$((w / 3)) ch=$((h / 3))
  ffmpeg -v error -y -ss "$2" -t "$3" -i "$1" -vf "crop=$cw:$ch:$((w - cw)):$((h - ch)),format=gray" \
    -f rawvideo "$work/corner.gray"
  python3 - "$work/corner.gray" "$cw" "$ch" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = int(sys.argv[2]), int(sys.argv[3])
size = w * h
print("width=%d" % w)
for f in range(len(data) // size):
    frame = data[f * size:(f + 1) * size]
    cols = [0] * w
    for y in range(0, h, 4):
        for x, v in enumerate(frame[y * w:(y + 1) * w]):
            if v > 200:
                cols[x] += 1
    total = sum(cols)
    print("%.3f" % (sum(x * c for x, c in enumerate(cols)) / total) if total >= 10 else "-")
PY
}
