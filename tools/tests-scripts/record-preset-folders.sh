#!/usr/bin/env bash
# record-preset when the recording folder cannot be used: with the default folder usable
# the recording goes there, the user is told where and the default becomes the stored
# folder; with neither usable nothing is recorded, the user is told why, no writer is
# left, nothing that was there changes and the stored folder stays the chosen one.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-test.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
preset=(--canvas 320x180 --fps 30 --codec h264 --container mov --layer display:main)

# A home of our own, its videos folder named in user-dirs.dirs.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/config"
mkdir -p "$XDG_CONFIG_HOME"
echo 'XDG_VIDEOS_DIR="$HOME/Videos"' > "$XDG_CONFIG_HOME/user-dirs.dirs"
# The chosen folder is a file.
head -c 5000 /dev/urandom > "$tmp/chosen"
chosen_sum=$(md5sum < "$tmp/chosen")

# The default folder is usable: the recording lands there and the user hears of it.
"$tool" "${preset[@]}" --seconds 1 --folder "$tmp/chosen" >"$tmp/fallback.txt" 2>"$tmp/fallback.err" \
  || fail "fallback recording: $(cat "$tmp/fallback.txt" "$tmp/fallback.err")"
cat "$tmp/fallback.txt"
grep -qx "file=$HOME/Videos/Dovovo6/Recording.mov" "$tmp/fallback.txt" || fail "not recorded into the default folder"
grep -q "Recording into the default folder: The recording folder $tmp/chosen cannot be used" "$tmp/fallback.err" \
  || fail "the user was not told: $(cat "$tmp/fallback.err")"
grep -q "This recording is saved in $HOME/Videos/Dovovo6" "$tmp/fallback.err" || fail "the alert does not say where"
grep -qx "folder_preference=$HOME/Videos/Dovovo6" "$tmp/fallback.txt" || fail "the default did not become the folder"
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$HOME/Videos/Dovovo6/Recording.mov")" = h264 ] \
  || fail "the fallback recording is not a movie"

# Neither is usable: the default folder's place is taken by a file too.
rm -rf "$HOME/Videos"
head -c 5000 /dev/urandom > "$HOME/Videos"
videos_sum=$(md5sum < "$HOME/Videos")
code=0
"$tool" "${preset[@]}" --seconds 2 --folder "$tmp/chosen" >"$tmp/none.txt" 2>"$tmp/none.err" || code=$?
cat "$tmp/none.txt"
[ "$code" -eq 1 ] || fail "exit $code without a usable folder"
grep -q "^result=aborted message=Could not record: Could not create recording in $tmp/chosen" "$tmp/none.txt" \
  || fail "no clear result line"
grep -qx "file=" "$tmp/none.txt" || fail "a file was named"
grep -qx "status=" "$tmp/none.txt" || fail "the recording started: $(grep '^status=' "$tmp/none.txt")"
grep -qx "recorder_left=no" "$tmp/none.txt" || fail "a writer was left behind"
grep -qx "folder_preference=$tmp/chosen" "$tmp/none.txt" || fail "the stored folder changed"
[ "$(md5sum < "$tmp/chosen")" = "$chosen_sum" ] || fail "the chosen path's file changed"
[ "$(md5sum < "$HOME/Videos")" = "$videos_sum" ] || fail "the default path's file changed"
[ "$(ls -A "$tmp" | sort | tr '\n' ' ')" = "chosen fallback.err fallback.txt home none.err none.txt " ] \
  || fail "something new in the folder: $(ls -A "$tmp")"
echo "record-preset folder cases passed"
