#!/usr/bin/env bash
# Start and stop asked of the running recorder over the bus in quick succession, sent by
# one client without waiting for answers: 2, 20 and 200 alternating calls, then one stop;
# and 20 with pauses of up to 0.4 s between them, so that stops land in every step of a start.
# Each round ends with the status "notRecording" within 10 s and stays so; the recorder never
# holds more than one movie open at a time (its open files are watched throughout) and
# holds none at the end; every movie left decodes.
set -uo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/app-run.sh"
burst="/usr/bin/python3 $QTR_SOURCE_DIR/tools/tests-scripts/data/bus-burst.py"
fail() { echo "FAIL: $*" >&2; [ -f "$work/app.log" ] && tail -40 "$work/app.log" >&2; exit 1; }

movies="$work/movies"
cat > "$XDG_CONFIG_HOME/Dovovo6/defaults.json" <<JSON
{"openInFinderAfterRecording": false, "showCountdownTimer": false, "movieOutputFolderPath": "$movies",
 "showAlertWhenAbortingRecording": false, "loggingEnabled": true}
JSON

# A private session bus and the inhibitors the recorder asks for.
start_private_bus

# The movies the recorder holds open now, one a line (the copy a movie is finished into,
# ".NAME.finishing-*", counts as NAME).
open_movies() {
  ls -l "/proc/$apppid/fd" 2>/dev/null | sed -n "s|.* -> \($movies/.*\)|\1|p" |
    sed 's|/\.\([^/]*\)\.finishing-[^/]*$|/\1|' | sort -u
}
# Writes the most movies seen open at once to $work/most until $work/watching goes.
watch_writers() {
  local most=0 n
  while [ -e "$work/watching" ]; do
    open_movies | grep -v '\.txt$\|\.srt$' > "$work/open-now"
    n=$(wc -l < "$work/open-now")
    [ "$n" -gt "$most" ] && { most=$n; cp "$work/open-now" "$work/most-open"; }
    echo "$most" > "$work/most"
  done
}
"$app" >>"$work/app.log" 2>&1 & apppid=$!; pids+=($apppid)
for _ in $(seq 1 200); do status >/dev/null && break; sleep 0.1; done
status >/dev/null || fail "the recorder did not offer its bus service"
# A display preset of the defaults, selected.
preset=$("$ctl" presets | grep -i 'display\|screen' | head -1 | sed -n 's/^id=\([^ ]*\) .*/\1/p')
[ -n "$preset" ] || fail "no preset: $("$ctl" presets)"
"$ctl" start --preset "$preset" || fail "start with the preset"
for _ in $(seq 1 300); do [ "$(status)" = "status=recording" ] && break; sleep 0.1; done
[ "$(status)" = "status=recording" ] || fail "the first recording did not start: $(status)"
sleep 1
[ -n "$(open_movies)" ] || fail "the movie being written is not among the recorder's open files"
"$ctl" stop || fail "stop"
for _ in $(seq 1 100); do [ "$(status)" = "status=notRecording" ] && break; sleep 0.1; done

for round in "1" "10" "100" "10 0.4"; do
  read -r pairs gaps <<<"$round"
  touch "$work/watching"; echo 0 > "$work/most"
  watch_writers & watcher=$!; pids+=($watcher)
  $burst --gaps "${gaps:-0}" StartRecording StopRecording "x$pairs" || fail "the burst of $pairs pairs was not sent"
  $burst StopRecording || fail "the last stop was not sent"
  ok=""
  for _ in $(seq 1 100); do [ "$(status)" = "status=notRecording" ] && { ok=1; break; }; sleep 0.1; done
  [ -n "$ok" ] || fail "$((pairs * 2)) calls: the status stays $(status) 10 s after the last stop"
  # And it stays so: nothing starts or goes on afterwards.
  for _ in $(seq 1 10); do
    now=$(status)
    [ "$now" = "status=notRecording" ] || fail "$((pairs * 2)) calls: the status went back to ${now:-(no answer)}"
    sleep 0.1
  done
  rm -f "$work/watching"; wait "$watcher"
  most=$(cat "$work/most")
  [ "$most" -le 1 ] || fail "$((pairs * 2)) calls: $most movies written at once: $(cat "$work/most-open")"
  [ -z "$(open_movies | grep -v '\.txt$\|\.srt$')" ] || fail "$((pairs * 2)) calls: a movie is still open: $(open_movies)"
  echo "$((pairs * 2)) calls and a stop: notRecording, at most $most movie open at once"
done
kill -0 "$apppid" 2>/dev/null || fail "the recorder ended"

n=0
for movie in "$movies"/*; do
  case "$movie" in *.txt|*.srt) continue ;; esac
  [ -e "$movie" ] || continue
  n=$((n + 1))
  ffmpeg -v error -i "$movie" -f null - 2>"$work/decode.txt" || fail "$(basename "$movie") does not decode: $(cat "$work/decode.txt")"
done
[ "$n" -ge 1 ] || fail "no movie in $movies"
echo "$n movies decode"
kill -TERM "$apppid"
wait "$apppid"; rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM ended with $rc"
echo "ctl-rapid: ok"
