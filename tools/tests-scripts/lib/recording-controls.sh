# The set-up the recording-controls script tests share: a private display with openbox, the
# test marker unset, a fresh home holding the recording-controls profile
# (data/recording-controls-fixture.py: the "Controls" preset and a history of four), a
# session bus of its own with a fake file manager that logs what it is asked to show, and a
# default player (mimeapps.list) that logs the files it is asked to open. The caller may set
# `no_file_manager` (no file manager on the bus) and `xdg_open_body` (the recorder's xdg-open,
# a shell script body) before sourcing. Then the recorder,
# its interface map and helpers to reach its main window and history popup. The caller
# sets `extra_defaults` (JSON merged into defaults.json) before sourcing, if it needs any.
#   . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/recording-controls.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
ui_app_session
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
movies="$work/movies"
python3 "$QTR_SOURCE_DIR/tools/tests-scripts/data/recording-controls-fixture.py" "$QTR_SOURCE_DIR" \
  "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$work" "$movies"
if [ -n "${extra_defaults:-}" ]; then
  python3 - "$defaults" "$extra_defaults" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); d.update(json.loads(sys.argv[2])); json.dump(d, open(sys.argv[1], "w"))
PY
fi

# The default player for movies and sound: it logs each file it is given.
mkdir -p "$work/bin" "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nfor f in "$@"; do echo "$f" >> "%s"; done\n' "$work/player.log" > "$work/bin/log-player"
chmod +x "$work/bin/log-player"
cat > "$XDG_DATA_HOME/applications/log-player.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Log Player
Exec=$work/bin/log-player %f
MimeType=video/mp4;video/quicktime;audio/mp4;
NoDisplay=true
DESKTOP
printf '[Default Applications]\nvideo/mp4=log-player.desktop\nvideo/quicktime=log-player.desktop\naudio/mp4=log-player.desktop\n' \
  > "$XDG_CONFIG_HOME/mimeapps.list"
played() {  # PATH COUNT: waits for the player to have been given PATH COUNT times
  local n
  for _ in $(seq 1 150); do
    n=$(grep -cxF "$1" "$work/player.log" 2>/dev/null || true)
    [ "${n:-0}" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "the player was given $1 ${n:-0} times, not $2: $(cat "$work/player.log" 2>/dev/null)"
}

# A file manager on the bus that logs what it is asked to show (none with no_file_manager set).
if [ -z "${no_file_manager:-}" ]; then
/usr/bin/python3 -m dbusmock --session -l "$work/fm.log" org.freedesktop.FileManager1 /org/freedesktop/FileManager1 \
  org.freedesktop.FileManager1 >"$work/fm.out" 2>&1 & ui_track $!
for _ in $(seq 1 100); do
  gdbus call --session -d org.freedesktop.FileManager1 -o /org/freedesktop/FileManager1 \
    -m org.freedesktop.DBus.Mock.AddMethod org.freedesktop.FileManager1 ShowItems ass '' '' >/dev/null 2>&1 && break
  sleep 0.1
done
fi
# The caller's own xdg-open (a shell body in `xdg_open_body`), first on the recorder's PATH.
if [ -n "${xdg_open_body:-}" ]; then
  mkdir -p "$work/fakebin"
  printf '#!/bin/sh\n%s\n' "$xdg_open_body" > "$work/fakebin/xdg-open"
  chmod +x "$work/fakebin/xdg-open"
  export PATH="$work/fakebin:$PATH"
fi
shown() {  # URI: waits for the file manager to have been asked to show it
  for _ in $(seq 1 100); do grep -qF "ShowItems \"$1\"" "$work/fm.log" 2>/dev/null && return 0
    grep -qF "$1" "$work/fm.log" 2>/dev/null && return 0; sleep 0.1; done
  fail "the file manager was not asked to show $1: $(cat "$work/fm.log" 2>/dev/null)"
}

ui_app_start
ui_app_wait window "title=Dovovo — Controls"
win=$(ui_map_field window id "title=Dovovo — Controls")
focus() { xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true; }

open_history() {
  local attempt
  for attempt in 1 2 3; do
    focus
    ui_map_click control "win=$win" name=Recordings
    for _ in $(seq 1 $((attempt * 40))); do
      if ui_map_lines window title=Recordings >/dev/null; then
        popup=$(ui_map_field window id title=Recordings)
        return 0
      fi
      sleep 0.05
    done
  done
  fail "the history popup did not open after three clicks"
}
close_history() {
  local attempt
  for attempt in 1 2 3; do
    xdotool key --clearmodifiers Escape
    for _ in $(seq 1 $((attempt * 40))); do ui_map_lines window title=Recordings >/dev/null || return 0; sleep 0.05; done
  done
  fail "the history popup stays open after three presses of Escape"
}
menu_on() {  # ROW ITEM: the row's context menu in the history popup (opened), then the item
  local x y
  ui_map_lines window title=Recordings >/dev/null || open_history
  read -r x y < <(_ui_map_query center row "win=$popup" "text=$1")
  xdotool mousemove --sync $((x - 60)) "$y" click 3
  ui_map_click item "menu=$1" "text=$2" enabled=true
}
rows() {  # the row texts of the history list (in the popup window), in order
  python3 - "$UI_MAP" "$popup" <<'PY'
import sys
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = line.split("\t")
    if parts[0] != "row":
        continue
    f = dict(p.split("=", 1) for p in parts[1:])
    if f.get("win") == sys.argv[2]:
        print(f.get("text", ""))
PY
}
# recordings.json as "name:isAudioOnly" lines, in stored order.
stored_history() {
  python3 - "$XDG_DATA_HOME/Dovovo6/recordings.json" <<'PY'
import json, os, sys, urllib.parse
for r in json.load(open(sys.argv[1]))["recordings"]:
    print(os.path.basename(urllib.parse.unquote(r["url"]["url"])) + ":" + str(r.get("isAudioOnly")).lower())
PY
}
