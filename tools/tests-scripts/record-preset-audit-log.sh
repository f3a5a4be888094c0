#!/usr/bin/env bash
# record-preset with the audit log on, into a folder where the report's name may be taken:
# a report goes in only under a free name. A take passes over the names whose report is
# taken before it (a link to a folder, which cannot be opened for writing even by root, and
# a link to a file of the user's), which keep what they were; a link planted at the report's
# name during the take (to a folder, to a file of the user's) is refused when the report is
# written: said once, the link and what it leads to unchanged. The files around them are
# unchanged and nothing of the recorder's own is left in the folder.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/record-preset"
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-test.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
preset=(--canvas 320x180 --fps 30 --codec h264 --container mov --layer display:main)
movies="$tmp/movies"
mkdir -p "$movies/kept"
echo "the user's own notes" > "$movies/kept/inside.txt"
ln -s kept "$movies/Recording.txt"
head -c 3000 /dev/urandom > "$tmp/precious"
ln -s "$tmp/precious" "$movies/Recording 2.txt"
head -c 3000 /dev/urandom > "$movies/notes.txt"
# Every name in the folder with its kind and link target, and the user's contents.
user_files() {
  (cd "$movies" && find . -printf '%p %y %l\n' | grep -v '\.mov ' | sort)
  md5sum "$tmp/precious" "$movies/kept/inside.txt" "$movies/notes.txt"
}
before=$(user_files)

record() {  # expected movie, output file
  "$tool" "${preset[@]}" --seconds 1 --folder "$movies" --pref createRecordingAuditLogs=true >"$2" 2>"$2.err" \
    || fail "recording $1: $(cat "$2" "$2.err")"
  grep -qx "file=$movies/$1" "$2" || fail "not recorded as $1: $(cat "$2")"
  grep -qx "result=ok" "$2" || fail "$1: $(cat "$2")"
  [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$movies/$1")" = h264 ] \
    || fail "$1 is not a movie"
}

# The report's name is a link to a folder, then a link to a file of the user's: a take's name
# passes over both to the first name whose report is free, and the report is written there,
# whole, with no report of the recorder's near the taken names.
record "Recording 3.mov" "$tmp/three.out"
! grep -q "^Error writing audit log" "$tmp/three.out" || fail "a free name failed: $(cat "$tmp/three.out")"
report="$movies/Recording 3.txt"
[ -f "$report" ] && [ ! -L "$report" ] || fail "no report at a free name"
grep -qx "Events for recording: $report" "$report" || fail "report header: $(head -3 "$report")"
grep -q "Container type: mov" "$report" || fail "the report is not whole"
[ "$(user_files | grep -v 'Recording 3.txt')" = "$before" ] || fail "the user's files changed"
[ -L "$movies/Recording.txt" ] && [ "$(readlink "$movies/Recording.txt")" = kept ] || fail "the link to the folder went"
[ -L "$movies/Recording 2.txt" ] || fail "the link to the file went"

# A link planted at the report's name while the take runs (once its movie is being
# written): the report is not written through it, and that is said once.
planted_take() {  # movie, link target, output file
  local movie=$1 target=$2 out=$3 report="$movies/${1%.mov}.txt" rc=0 _
  "$tool" "${preset[@]}" --seconds 2 --folder "$movies" --pref createRecordingAuditLogs=true >"$out" 2>"$out.err" &
  local take=$!
  pids+=("$take")
  for _ in $(seq 1 300); do [ -s "$movies/$movie" ] && break; sleep 0.1; done
  [ -s "$movies/$movie" ] || fail "$movie: the take did not begin: $(cat "$out" "$out.err")"
  [ ! -e "$report" ] && [ ! -L "$report" ] || fail "$movie: its report is there before the take ended"
  ln -s "$target" "$report"
  wait "$take" || rc=$?
  [ "$rc" -eq 0 ] || fail "$movie: the take failed ($rc): $(cat "$out" "$out.err")"
  grep -qx "file=$movies/$movie" "$out" || fail "not recorded as $movie: $(cat "$out")"
  local n
  n=$(grep -c "^Error writing audit log to disk: " "$out" || true)
  [ "$n" -eq 1 ] || fail "$movie: the refusal was said $n times: $(cat "$out")"
  grep "^Error writing audit log to disk: " "$out"
  [ -L "$report" ] && [ "$(readlink "$report")" = "$target" ] || fail "$movie: the planted link changed"
}
after=$(user_files)
planted_take "Recording 4.mov" kept "$tmp/four.out"
planted_take "Recording 5.mov" "$tmp/precious" "$tmp/five.out"
[ "$(user_files | grep -v -e 'Recording [45].txt')" = "$after" ] \
  || fail "the user's files changed: $(diff <(echo "$after") <(user_files))"

# Nothing of the recorder's own is left beside the movies.
leftovers=$(ls -A "$movies" | grep -v -x -e kept -e notes.txt -e "Recording.txt" -e "Recording 2.txt" \
  -e "Recording 3.txt" -e "Recording 3.mov" -e "Recording 4.txt" -e "Recording 4.mov" -e "Recording 5.txt" \
  -e "Recording 5.mov" || true)
[ -z "$leftovers" ] || fail "left in the folder: $leftovers"
echo "record-preset-audit-log: all checks passed"
