#!/usr/bin/env bash
# The running recorder records a real movie when asked over D-Bus: dovovo6-ctl start (with
# a preset and its countdown), status while recording, pause and resume, stop; the movie
# lands in the recording folder with the expected size and a duration without the pause,
# and enters the recording history.
set -uo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/app-run.sh"
fail() { echo "FAIL: $*" >&2; [ -f "$work/app.log" ] && tail -40 "$work/app.log" >&2; exit 1; }

movies="$work/movies"
# Nothing is opened after the recording; a short countdown.
cat > "$XDG_CONFIG_HOME/Dovovo6/defaults.json" <<JSON
{"openInFinderAfterRecording": false, "countdownTimerDuration": 1.0, "movieOutputFolderPath": "$movies",
 "createRecordingAuditLogs": true, "loggingEnabled": true}
JSON

# A private session bus and the inhibitors the recorder asks for.
start_private_listening_bus

wait_status() {  # wait_status STATE SECONDS
  for _ in $(seq 1 $(( $2 * 10 ))); do [ "$(status)" = "status=$1" ] && return 0; sleep 0.1; done
  fail "status $(status), expected $1"
}
"$app" >>"$work/app.log" 2>&1 & apppid=$!; pids+=($apppid)
for _ in $(seq 1 200); do status >/dev/null && break; sleep 0.1; done
status >/dev/null || fail "the recorder did not offer its bus service"

# A display preset of the defaults.
preset=$("$ctl" presets | grep -i 'display\|screen' | head -1 | sed -n 's/^id=\([^ ]*\) .*/\1/p')
[ -n "$preset" ] || preset=$("$ctl" presets | head -1 | sed -n 's/^id=\([^ ]*\) .*/\1/p')
[ -n "$preset" ] || fail "no preset: $("$ctl" presets)"
"$ctl" start --preset "$preset" || fail "start"
now() { date +%s.%N; }
wait_status recording 30
t_recording=$(now)
sleep 2
"$ctl" pause || fail "pause"
t_pause=$(now)
wait_status paused 10
sleep 2
"$ctl" resume || fail "resume"
wait_status recording 10
t_resume=$(now)
sleep 2
"$ctl" stop || fail "stop"
t_stop=$(now)
wait_status notRecording 30

movie=$(ls "$movies"/Recording.* 2>/dev/null | grep -v '\.txt$' | head -1)
[ -n "$movie" ] && [ -s "$movie" ] || fail "no movie in $movies: $(ls -la "$movies" 2>&1)"
ffmpeg -v error -i "$movie" -f null - 2>"$work/decode.txt" || fail "the movie does not decode: $(cat "$work/decode.txt")"
d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")
echo "recorded $movie: $d s"
# About 4 s of recording: what went by between the commands, the pause cut out, with a
# margin for the status polls (a pause left in would add 2 s or more).
recorded=$(awk -v a="$t_recording" -v b="$t_pause" -v c="$t_resume" -v e="$t_stop" 'BEGIN { print (b - a) + (e - c) }')
awk -v d="$d" -v r="$recorded" 'BEGIN { exit !(d >= 3.0 && d <= r + 0.8) }' || fail "duration $d, recorded for $recorded s"
[ -s "${movie%.*}.txt" ] || fail "no audit log beside the movie"
grep -q "Warm up on 'video' complete" "${movie%.*}.txt" || fail "audit log without the warm-up"
kill -TERM "$apppid"
wait "$apppid"; rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM ended with $rc"
grep -q "$(basename "$movie")" "$XDG_DATA_HOME/Dovovo6/recordings.json" || fail "not in the history: $(cat "$XDG_DATA_HOME"/Dovovo6/recordings*.json 2>&1)"
echo "ctl-record: ok"
