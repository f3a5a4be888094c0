#!/usr/bin/env bash
# prefs: the settings listing (defaults, a wrong-typed stored value), the folder check
# (a user's own "test-file" survives; a file in the way fails) and the open-with lists on
# fixture desktop files.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/prefs"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$QTR_SOURCE_DIR/tools/tests-scripts/data/prefs-apps" XDG_DATA_DIRS="$work/none"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Dovovo6"
defaults="$XDG_CONFIG_HOME/Dovovo6/defaults${QTR_TESTING:+-testing}.json"

out=$("$tool" --list)
[ "$(wc -l <<<"$out")" -eq 77 ] || fail "expected 77 settings, got $(wc -l <<<"$out")"
bad=$(grep -Ev '^key=[A-Za-z]+ type=(bool|int|uint|double|text|data|optional-text|optional-data) value=' <<<"$out" || true)
[ -z "$bad" ] || fail "malformed lines: $bad"
grep -qxF "key=movieOutputFolderPath type=text value=$HOME/Videos/Dovovo6" <<<"$out" || fail "folder default"
grep -qxF "key=hideWhenRecording type=bool value=true" <<<"$out" || fail "hideWhenRecording default"
grep -qxF "key=tracePort type=uint value=4317" <<<"$out" || fail "tracePort default"
grep -qxF "key=loggingOptionsData type=optional-data value=none" <<<"$out" || fail "absent optional"
grep -qxF "key=appToUseToOpenVideo type=optional-text value=com.apple.finder" <<<"$out" || fail "open-with default"
color=$(sed -n 's/^key=previewHighlightColor type=data value=//p' <<<"$out")
[ "$(base64 -d <<<"$color")" = '{"r":0.0,"g":1.0,"b":0.0,"a":0.7}' ] || fail "colour record"

# Wrong-typed and corrupt stored values read as defaults; good ones are read.
echo '{"hideWhenRecording":"no","tracePort":8080,"saveRecordingPeriod":"x","loggingOptionsData":{"data":"AAE="}}' >"$defaults"
out=$("$tool" --list)
grep -qxF "key=hideWhenRecording type=bool value=true" <<<"$out" || fail "text under a Boolean"
grep -qxF "key=tracePort type=uint value=8080" <<<"$out" || fail "stored port"
grep -qxF "key=saveRecordingPeriod type=double value=60.0" <<<"$out" || fail "text under a double"
grep -qxF "key=loggingOptionsData type=optional-data value=AAE=" <<<"$out" || fail "stored data"
echo '{not json' >"$defaults"
"$tool" --list | grep -qxF "key=hideWhenRecording type=bool value=true" || fail "corrupt file"

# Folder check.
mkdir -p "$work/rec"
echo mine >"$work/rec/test-file"
[ "$("$tool" --check-folder "$work/rec")" = "folder=ok" ] || fail "writable folder"
[ "$(cat "$work/rec/test-file")" = mine ] || fail "the user's test-file was touched"
[ "$(ls -A "$work/rec")" = test-file ] || fail "probe left behind: $(ls -A "$work/rec")"
[ "$("$tool" --check-folder "$work/new/a/b")" = "folder=ok" ] || fail "missing folder"
[ -d "$work/new/a/b" ] || fail "folder not created"
set +e
msg=$("$tool" --check-folder "$work/rec/test-file"); rc=$?
set -e
[ $rc -eq 1 ] || fail "a file in the way: exit $rc"
[[ "$msg" == 'folder=error message="Cannot write to folder: '* ]] || fail "a file in the way: $msg"
set +e
msg=$("$tool" --check-folder "$work/rec/test-file/sub"); rc=$?
set -e
[ $rc -eq 1 ] && [[ "$msg" == 'folder=error message="Cannot create folder: '* ]] || fail "cannot create: $msg"

# Open-with lists, sorted by name as the pane shows them.
video=$("$tool" --open-with video)
expected_video='app=org.example.Cutter name="Clip Cutter"
app=com.apple.Finder name="Files"
app=org.example.Player name="Movie Player"'
[ "$video" = "$expected_video" ] || fail "video list: $video"
audio=$("$tool" --open-with audio)
expected_audio='app=org.example.AudioEditor name="Audio Editor"
app=com.apple.Finder name="Files"
app=org.example.Player name="Movie Player"'
[ "$audio" = "$expected_audio" ] || fail "audio list: $audio"

# A configured companion editor joins the video list.
echo '{"companionVideoEditorID":"org.example.Companion"}' >"$defaults"
"$tool" --open-with video | grep -qxF 'app=org.example.Companion name="Companion Editor"' || fail "companion editor"
set +e
"$tool" --open-with pictures >/dev/null 2>&1; rc=$?
set -e
[ $rc -eq 2 ] || fail "usage exit $rc"
echo "prefs: ok"
