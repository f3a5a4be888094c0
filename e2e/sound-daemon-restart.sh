#!/usr/bin/env bash
# The recorder (started as the run command starts it, driven over its bus interface) records
# a display without its application sound and a microphone (test_mic, hearing a paced
# 440 Hz tone played into test_mic_sink);
# the sound daemon is killed 3 s into a 10 s recording and started again at 4 s. The
# recording goes on and ends normally; in the movie the video has no gap, the sound has one
# gap of at most the daemon's time away plus 0.5 s (1.5 s for the 1 s asked), and the
# microphone is heard again after it at its level.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
# shellcheck source=tools/tests-scripts/lib/sound-test.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/sound-test.sh"
app_env_start
app_display_and_mic_preset
# The preview plays on the default output, test_out.
prompt_null_sinks test_out test_mic_sink || app_fail "cannot set up the null sinks"
mic_tone_loop test_mic_sink 440 0.5 & APP_PIDS+=($!)
app_launch

"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "start"
app_wait_status recording 30
started=$(date +%s.%N)
at() { sleep "$(awk -v s="$started" -v t="$1" -v n="$(date +%s.%N)" 'BEGIN { d = s + t - n; print (d > 0 ? d : 0) }')"; }
at 3
killed=$(date +%s.%N)
# Killed now, started again 1 s later (the daemon is gone at once: it is not waited for).
"$QTR_SOURCE_DIR/scripts/test-env" restart-pulse "$APP_WORK/env" --down-ms 1000 || app_fail "restart-pulse"
wait_for_sound_server || app_fail "the daemon did not come back"
back=$(date +%s.%N)
prompt_null_sinks test_out test_mic_sink || app_fail "cannot set up the null sinks again"
down=$(awk -v a="$killed" -v b="$back" 'BEGIN { printf "%.2f", b - a }')
echo "daemon down for $down s"
[ "$(app_status)" = "status=recording" ] || app_fail "not recording after the restart: $(app_status)"
at 10
"$APP_CTL" stop || app_fail "stop"
app_wait_status notRecording 30
movie=$(app_movies)
[ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "movies: $(ls -la "$APP_MOVIES")"
ffmpeg -v error -i "$movie" -f null - 2>"$APP_WORK/decode.txt" || app_fail "the movie does not decode: $(cat "$APP_WORK/decode.txt")"
read -r video audio <<<"$(app_decoded_seconds "$movie")"
echo "$(basename "$movie"): $video s of video, $audio s of audio"
awk -v v="$video" -v a="$audio" 'BEGIN { exit !(v >= 9 && v <= 11.5 && a >= 9 && a <= 11.5) }' \
    || app_fail "expected about 10 s of each: $video s of video, $audio s of audio"

# Video: no step between frames longer than three frames (30 fps).
step=$(ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$movie" \
    | awk 'NF { if (n++) { d = $1 - p; if (d > m) m = d } p = $1 } END { printf "%.3f", m }')
echo "longest step between video frames: $step s"
awk -v s="$step" 'BEGIN { exit !(s <= 0.1) }' || app_fail "the video has a gap of $step s"

# Sound: the 440 Hz band in 50 ms windows; a window is heard at a quarter of the tone's
# RMS or more. From the first heard window on, the runs of unheard windows are the gaps.
ffmpeg -v error -y -i "$movie" -vn -ac 1 -ar 48000 "$APP_WORK/sound.wav"
sox "$APP_WORK/sound.wav" -t f32 -r 48000 -c 1 "$APP_WORK/band.f32" sinc -n 16384 400-480
/usr/bin/python3 - "$APP_WORK/band.f32" "$down" > "$APP_WORK/gaps.txt" <<'PY' || app_fail "sound: $(cat "$APP_WORK/gaps.txt")"
import math, struct, sys
data = open(sys.argv[1], "rb").read()
s = struct.unpack("<%df" % (len(data) // 4), data)
w = 2400  # 50 ms
rms = [math.sqrt(sum(x * x for x in s[i:i + w]) / w) for i in range(0, len(s) - w + 1, w)]
source = 0.5 / math.sqrt(2)
heard = [r >= source / 4 for r in rms]
first = heard.index(True) if True in heard else len(heard)
gaps, run = [], 0
for h in heard[first:] + [True]:
    if h:
        if run: gaps.append(run * 0.05)
        run = 0
    else:
        run += 1
# The end may lose a window to the last partial block: only gaps followed by sound count.
tail = rms[-40:-2]  # the last 2 s
level = math.sqrt(sum(r * r for r in tail) / len(tail))
db = 20 * math.log10(level / source) if level > 0 else -200
# The sound comes back within half a second of the daemon answering again: a 1 s outage
# gives a gap of at most 1.5 s, and a busy machine's slower restart of the daemon (and of
# the test's own tone player) is not counted against the recorder.
limit = max(1.0, float(sys.argv[2])) + 0.5
print(f"first heard at {first * 0.05:.2f} s; gaps {['%.2f' % g for g in gaps]} (at most {limit:.2f}); last 2 s {db:+.2f} dB of the source")
ok = first * 0.05 < 2 and len(gaps) == 1 and gaps[0] <= limit + 1e-9 and abs(db) <= 1
sys.exit(0 if ok else 1)
PY
cat "$APP_WORK/gaps.txt"
app_quit || app_fail "the recorder did not end cleanly"
echo "sound-daemon-restart: ok"
