#!/usr/bin/env bash
# The data and settings folders on a small file system that fills up after the launch (a
# tmpfs; the movies are elsewhere): a take, a change of preset and of a setting cannot be
# saved, and each of presets.json, recordings.json and defaults.json stays byte for byte as
# it was, with nothing left beside it; a window says once for each which file and why (one
# photographed into $QTR_BINARY_DIR/test-shots/disk-full-data), however many saves fail.
# With room again the next saves write everything that was kept back, and the next launch
# reads it all, nothing set aside. Skipped (77) where a tmpfs cannot be mounted.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
shots="$QTR_BINARY_DIR/test-shots/disk-full-data"
rm -rf "$shots"; mkdir -p "$shots"
app_env_start
full="$APP_WORK/full"
mkdir -p "$full"
if ! mount -t tmpfs -o size=1m tmpfs "$full" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here"
  exit 77
fi
unmount() { umount "$full" 2>/dev/null; app_env_cleanup; }
trap unmount EXIT
export XDG_DATA_HOME="$full/data" XDG_CONFIG_HOME="$full/config"
mkdir -p "$XDG_DATA_HOME/Dovovo6" "$XDG_CONFIG_HOME/Dovovo6"
APP_DATA="$XDG_DATA_HOME/Dovovo6"
presets="$APP_DATA/presets.json" history="$APP_DATA/recordings.json" settings="$XDG_CONFIG_HOME/Dovovo6/defaults.json"
app_preset --canvas 320x180 --fps 30 --container mov --layer display:main
# A second preset, a copy under ids of its own: recording with it selects it, a change of the presets.
second=$(/usr/bin/python3 - "$presets" <<'PY'
import copy, json, sys, uuid
d = json.load(open(sys.argv[1]))
p = copy.deepcopy(d["presets"][0])
def fresh(v):
    if isinstance(v, dict):
        for k in v:
            if k == "id" and isinstance(v[k], str):
                v[k] = str(uuid.uuid4()).upper()
            else:
                fresh(v[k])
    elif isinstance(v, list):
        for x in v:
            fresh(x)
fresh(p)
p["name"] = "Second"
d["presets"].append(p)
json.dump(d, open(sys.argv[1], "w"), indent=1)
print(p["id"])
PY
)
[ -n "$second" ] || app_fail "no second preset"
map="$APP_WORK/map.txt"
export DOVOVO6_UI_MAP="$map"
app_launch
if [ -z "${APP_HAS_LOG:-}" ]; then
  echo "skipped: the recorder's log cannot be seen here, so neither can the saves it tries"
  exit 77
fi
# The failed tries of a save so far (each one a log line matching PATTERN).   tries PATTERN
tries() { grep -c -- "$1" "$APP_LOG" 2>/dev/null; }
# Waits (60 s) until COUNT tries were made.   wait_tries PATTERN COUNT WHAT
wait_tries() {
  local _
  for _ in $(seq 1 600); do [ "$(tries "$1")" -ge "$2" ] && return 0; sleep 0.1; done
  app_fail "$3 was not tried: $(tries "$1") tries, waited for $2"
}

take() {  # PRESET: a take of a second
  "$APP_CTL" start --preset "$1" >/dev/null || app_fail "start with $1"
  app_wait_status recording 30
  "$APP_CTL" stop || app_fail "stop"
  app_wait_status notRecording 30
}
data_state() { sha256sum "$presets" "$history" "$settings" 2>/dev/null; ls -a "$APP_DATA" "$XDG_CONFIG_HOME/Dovovo6"; }
# Waits until the files have held still for a second (the saves are throttled and queued).
settle() {
  local last="" now _
  for _ in $(seq 1 30); do
    now=$(data_state)
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 1
  done
  app_fail "the data files never settled"
}

# With room: one take writes the history, and shows and hides the control panel once.
take "$APP_PRESET_ID"
"$APP_CTL" toggle-control-panel
for _ in $(seq 1 100); do [ -s "$history" ] && grep -q controlPanelIsShowing "$settings" && break; sleep 0.1; done
[ -s "$history" ] || app_fail "no history after the first take"
settle
before=$(data_state)
for f in "$presets" "$history" "$settings"; do cp "$f" "$APP_WORK/$(basename "$f").before"; done

# The disk fills up.
dd if=/dev/zero of="$full/filler" bs=64k 2>/dev/null
df "$full" | tail -1
take "$second"
"$APP_CTL" toggle-control-panel
# Each file in one window: which file, and why.
said() { grep -cF "text=Could not save $1: Cannot write $2: No space left on device (saving will be retried)" "$map" 2>/dev/null; }
for _ in $(seq 1 100); do
  [ "$(said "recording history" "$history")" -ge 1 ] && [ "$(said presets "$presets")" -ge 1 ] \
    && [ "$(said "the settings" "$settings")" -ge 1 ] && break
  sleep 0.1
done
for what in "recording history:$history" "presets:$presets" "the settings:$settings"; do
  [ "$(said "${what%%:*}" "${what#*:}")" -eq 1 ] || app_fail "not one window for ${what%%:*}: $(said "${what%%:*}" "${what#*:}") ($(grep -v '^item' "$map" | grep -i "could not" | head -5))"
done
win=$(grep -F "Could not save recording history" "$map" | grep -o 'win=[0-9]*' | head -1 | cut -d= -f2)
[ -n "$win" ] || win=$(awk -F'\t' '$1 == "window" && /modal=false/ { sub("id=", "", $2); w = $2 } END { print w }' "$map")
# More saves that fail: the files stay as they were, and nothing more is said. The saves are
# queued: the files are compared once each was tried after the last change to it. The history
# and the presets try a failed save again at every interval (3 s, 2 s), so the second try
# counted from the batch's end began after it; the settings try one at each change.
take "$second"
take "$APP_PRESET_ID"
history_tries=$(tries "Could not save recording history") presets_tries=$(tries "Could not save presets")
settings_tries=$(tries "Could not write user defaults")
"$APP_CTL" toggle-control-panel
wait_tries "Could not save recording history" $((history_tries + 2)) "the history's save"
wait_tries "Could not save presets" $((presets_tries + 2)) "the presets' save"
wait_tries "Could not write user defaults" $((settings_tries + 1)) "the settings' save of the control panel's toggle"
for f in "$presets" "$history" "$settings"; do
  cmp -s "$f" "$APP_WORK/$(basename "$f").before" || app_fail "$(basename "$f") changed on the full disk: $(wc -c <"$f") bytes, $(head -c 200 "$f")"
done
[ "$(data_state)" = "$before" ] || app_fail "the data folders changed: $(diff <(echo "$before") <(data_state))"
for what in "recording history:$history" "presets:$presets" "the settings:$settings"; do
  [ "$(said "${what%%:*}" "${what#*:}")" -eq 1 ] || app_fail "${what%%:*} was said again"
done
xdotool windowactivate --sync "$win" 2>/dev/null || true
for _ in $(seq 1 50); do
  import -window "$win" "$shots/history-not-saved.png" 2>/dev/null \
    && [ "$(convert "$shots/history-not-saved.png" -format '%[fx:maxima.intensity]' info: 2>/dev/null)" != 0 ] && break
  sleep 0.1
done
[ -s "$shots/history-not-saved.png" ] || app_fail "the window could not be photographed"
echo "full disk: the three files kept byte for byte, each said once"

# Room again: the next saves write what was kept back (the settings at their next change).
rm -f "$full/filler"
"$APP_CTL" toggle-control-panel
movies=$(app_movies | wc -l)
[ "$movies" -eq 4 ] || app_fail "$movies movies, not 4"
for _ in $(seq 1 100); do
  n=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))['recordings']))" "$history" 2>/dev/null)
  [ "${n:-0}" -eq 4 ] && grep -q "\"selectedPresetID\": \"$APP_PRESET_ID\"" "$presets" && ! cmp -s "$settings" "$APP_WORK/defaults.json.before" && break
  sleep 0.1
done
[ "${n:-0}" -eq 4 ] || app_fail "the history holds ${n:-none} takes, not 4: $(head -c 300 "$history")"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
python3 -c "import json,sys; [json.load(open(f)) for f in sys.argv[1:]]" "$presets" "$history" "$settings" || app_fail "a data file does not parse"
app_launch
"$APP_CTL" presets | grep -q "^id=$second " || app_fail "the second preset is gone: $("$APP_CTL" presets)"
ls -a "$APP_DATA" "$XDG_CONFIG_HOME/Dovovo6" | grep -q "\.changed-\|\.unreadable-\|\.corrupt-\|\.new-" \
  && app_fail "a data file was set aside or left behind: $(ls -a "$APP_DATA" "$XDG_CONFIG_HOME/Dovovo6")"
app_quit
echo "disk-full-data: ok"
