#!/usr/bin/env bash
# record-preset records a display preset through the store, the preset renderer and the
# recording writer: the movie's codec, size, frame count and duration, numbering of a second
# recording, a pause cut out of the movie, a timer end, the audit log, the no-frames abort
# and a killed recording that stays playable.
set -euo pipefail
TOOL_TEST_SIGNAL=KILL
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-test.sh"
tool="$QTR_BINARY_DIR/tools/record-preset"
fail() { echo "FAIL: $*" >&2; exit 1; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
between() { awk -v a="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(a >= lo && a <= hi) }'; }
probe() { ffprobe -v error -select_streams v:0 -show_entries "stream=$1" -of csv=p=0 "$2"; }
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
preset=(--canvas 640x360 --fps 30 --codec h264 --container mov --layer display:main)
record() { "$tool" "${preset[@]}" --folder "$tmp/movies" "$@"; }

# Usage.
for bad in "--seconds 2" "--folder $tmp/x" "--seconds 0 --folder $tmp/x" "--seconds 2 --folder $tmp/x --pause-at 1" \
           "--seconds 2 --folder $tmp/x --bogus 1"; do
    code=0; "$tool" "${preset[@]}" $bad >/dev/null 2>&1 || code=$?
    [ "$code" -eq 2 ] || fail "usage '$bad' gave $code"
done

# Four seconds at 30 fps, with the audit log.
record --seconds 4 --pref createRecordingAuditLogs=true > "$tmp/one.txt" 2>"$tmp/one.err" \
    || fail "first recording: $(cat "$tmp/one.txt" "$tmp/one.err")"
cat "$tmp/one.txt"
movie="$tmp/movies/Recording.mov"
grep -qx "file=$movie" "$tmp/one.txt" || fail "file= line"
grep -qx "status=starting,recording,finishing,notRecording" "$tmp/one.txt" || fail "status= line"
grep -qx "result=ok" "$tmp/one.txt" || fail "result= line"
grep -q '^event=recording_started {.*"preset_name":"Command Line"' "$tmp/one.txt" || fail "no recording_started event"
grep -q '^event=recording_completed {.*"error":false' "$tmp/one.txt" || fail "no recording_completed event"
# The rendered pictures were watched: they settled, and never stopped.
grep -q '^problem=Layer: [0-9A-F-]*, problem: ok$' "$tmp/one.txt" || fail "the pictures were not seen to settle"
! grep -q '^problem=.*stoppedSendingFrames' "$tmp/one.txt" || fail "the pictures were reported stopped"
[ "$(probe codec_name "$movie")" = h264 ] || fail "codec $(probe codec_name "$movie")"
[ "$(probe width,height "$movie")" = "640,360" ] || fail "size $(probe width,height "$movie")"
n=$(frames "$movie"); d=$(duration "$movie")
echo "4 s at 30 fps: $n frames, $d s"
near "$n" 120 2 || fail "$n frames"
near "$d" 4 0.15 || fail "duration $d"
grep -qx "frames_written=$n" "$tmp/one.txt" || fail "frames_written is not the movie's $n"
# The report beside the movie.
report="$tmp/movies/Recording.txt"
grep -qx "audit=$report" "$tmp/one.txt" || fail "audit= line"
grep -q "^Events for recording: $report$" "$report" || fail "report header"
grep -q "^  - video @ .* - Warm up on 'video' complete$" "$report" || fail "no warm-up line"
grep -q " video First video frame was at absolute: " "$report" || fail "no first frame line"
grep -q "Container type: mov. Movie fragment possible: yes" "$report" || fail "no container line"
# Every written frame is one event; frames that came while the sound was still warming up
# add theirs.
events=$(sed -n 's/^video had \([0-9]*\) non important events$/\1/p' "$report")
[ -n "$events" ] && [ "$events" -ge "$n" ] || fail "video count: $(tail -3 "$report")"

# A second recording is numbered; the first file is left alone.
before=$(md5sum < "$movie")
record --seconds 1 > "$tmp/two.txt" 2>/dev/null || fail "second recording: $(cat "$tmp/two.txt")"
grep -qx "file=$tmp/movies/Recording 2.mov" "$tmp/two.txt" || fail "second file: $(cat "$tmp/two.txt")"
grep -qx "audit=none" "$tmp/two.txt" || fail "an audit log without the setting"
[ "$(md5sum < "$movie")" = "$before" ] || fail "the first movie changed"

# Paused from 2 s to 4 s of 6 s: 4 s of movie.
record --seconds 6 --pause-at 2 --resume-at 4 > "$tmp/pause.txt" 2>/dev/null || fail "paused recording"
grep -qx "status=starting,recording,paused,recording,finishing,notRecording" "$tmp/pause.txt" || fail "pause states"
d=$(duration "$tmp/movies/Recording 3.mov"); echo "paused: $d s"
near "$d" 4 0.2 || fail "paused duration $d"

# A timer end after 3 s stops a 10 s run.
record --seconds 10 --end-after 3 --pref createRecordingAuditLogs=true > "$tmp/end.txt" 2>/dev/null || fail "timer end"
d=$(duration "$tmp/movies/Recording 4.mov"); echo "timer end: $d s"
between "$d" 3 4.1 || fail "timer end at $d"
grep -q "Recording stopped automatically at: " "$tmp/movies/Recording 4.txt" || fail "no automatic stop in the report"
grep -q '"end_timer":"enabled"' "$tmp/end.txt" || fail "end_timer not enabled"

# Nothing composited: no frame within 3 s aborts, and no file is left.
code=0; record --seconds 10 --pref renderingDisableCompositor=true > "$tmp/none.txt" 2>/dev/null || code=$?
[ "$code" -eq 1 ] || fail "no-frames run exit $code"
grep -q "^result=aborted message=No frames received in 3 seconds - aborting recording: " "$tmp/none.txt" \
    || fail "no-frames result: $(cat "$tmp/none.txt")"
grep -q '^event=recording_aborted ' "$tmp/none.txt" || fail "no recording_aborted event"
[ ! -e "$tmp/movies/Recording 5.mov" ] || fail "the aborted recording left a file"

# Tracing on: a collector on the loopback interface receives the spans as OTLP/HTTP JSON.
cat > "$tmp/collector.py" <<'PY'
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        with open(sys.argv[2], 'ab') as out:
            out.write(self.path.encode() + b' ' + body + b'\n')
        self.send_response(200)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
open(sys.argv[1] + '.tmp', 'w').write(str(server.server_address[1]))
import os; os.rename(sys.argv[1] + '.tmp', sys.argv[1])
server.serve_forever()
PY
python3 "$tmp/collector.py" "$tmp/port" "$tmp/posts" & pids+=($!)
for _ in $(seq 1 200); do [ -s "$tmp/port" ] && break; sleep 0.05; done
[ -s "$tmp/port" ] || fail "the collector did not start"
OTEL_EXPORTER_OTLP_ENDPOINT="http://127.0.0.1:$(cat "$tmp/port")" record --seconds 1 --pref emitTracing=true \
    > "$tmp/traced.txt" 2>/dev/null || fail "traced recording"
grep -q '^/v1/traces {"resourceSpans"' "$tmp/posts" || fail "no OTLP post: $(head -c 300 "$tmp/posts" 2>&1)"
grep -q '"name":"Send Produce Frame Signal"' "$tmp/posts" || fail "no render signal span"
# A malformed endpoint: tracing does not start, the recording does.
OTEL_EXPORTER_OTLP_TRACES_ENDPOINT="not a url" record --seconds 1 --pref emitTracing=true \
    > "$tmp/untraced.txt" 2>"$tmp/untraced.err" || fail "recording without tracing"
grep -q "Could not start tracing: " "$tmp/untraced.err" || fail "no tracing error: $(cat "$tmp/untraced.err")"
grep -qx "result=ok" "$tmp/untraced.txt" || fail "the untraced recording failed"

# Killed 8 s into 30 s (the sound output takes up to 2 s to start): at least 4 s stay
# readable.
"$tool" "${preset[@]}" --folder "$tmp/killed" --seconds 30 >/dev/null 2>&1 &
pid=$!; pids+=("$pid")
sleep 8
kill -9 "$pid"; wait "$pid" 2>/dev/null || true
cut="$tmp/killed/Recording.mov"
[ -s "$cut" ] || fail "no file after the kill"
ffmpeg -v error -i "$cut" -f null - 2>"$tmp/decode.txt" || fail "the killed recording does not decode: $(cat "$tmp/decode.txt")"
n=$(frames "$cut"); echo "killed: $n frames readable"
[ "$n" -ge 120 ] || fail "only $n frames readable"
echo "record-preset passed"
