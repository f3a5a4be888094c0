#!/usr/bin/env bash
# keypress-captions: the SRT examples byte for byte on a manual clock, the numbering of
# several caption layers, a file that cannot be written (the others still are), usage and
# bad event lines, and live keys typed with xdotool under Xvfb.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/keypress-captions"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ev() { printf '{"t":%s,"type":%s,"keyCode":%s,"chars":"%s","mods":%s,"repeat":false}\n' "$@"; }

# Two texts at 1.25 s and 1.5 s, cleared 2 s later.
{ ev 1.25 10 0 a 0; ev 1.25 11 0 a 0; ev 1.5 10 11 b 0; } >"$work/ab.jsonl"
out=$("$tool" --movie "$work/Take.mov" --events "$work/ab.jsonl")
expected_lines='t=1.250 layer=1 text="a" stored=true empty=false
t=1.500 layer=1 text="ab" stored=true empty=false
t=3.500 layer=1 text="" stored=false empty=true
file='"$work"'/Take_captions.srt cues=2'
[ "$out" = "$expected_lines" ] || fail "published values: $out"
printf '1\n00:00:01,250 --> 00:00:01,500\na\n\n2\n00:00:01,500 --> 00:00:03,500\nab\n' >"$work/expected.srt"
cmp "$work/Take_captions.srt" "$work/expected.srt" || fail "SRT of two texts"

# Long times and truncation: 3725.5 s, 1.9 s (just below in binary).
{ ev 1.9 10 0 x 0; } >"$work/t.jsonl"
"$tool" --movie "$work/Short.mov" --events "$work/t.jsonl" >/dev/null
printf '1\n00:00:01,899 --> 00:00:03,899\nx\n' | cmp - "$work/Short_captions.srt" || fail "1.9 s"
{ ev 3725.5 10 0 y 0; } >"$work/long.jsonl"
"$tool" --movie "$work/Long.mov" --events "$work/long.jsonl" >/dev/null
printf '1\n01:02:05,500 --> 01:02:07,500\ny\n' | cmp - "$work/Long_captions.srt" || fail "3725.5 s"

# Three caption layers: captions, captions_2, captions_3; options 4 (single char).
{ ev 1 10 0 a 0; ev 1.25 10 11 b 0; } >"$work/three.jsonl"
out=$("$tool" --movie "$work/Three.mov" --caption-layers 3 --options 4 --events "$work/three.jsonl")
for f in Three_captions.srt Three_captions_2.srt Three_captions_3.srt; do
  [ -f "$work/$f" ] || fail "missing $f"
  printf '1\n00:00:01,000 --> 00:00:01,250\na\n\n2\n00:00:01,250 --> 00:00:03,250\nb\n' | cmp - "$work/$f" || fail "$f"
done
grep -qF "file=$work/Three_captions_3.srt cues=2" <<<"$out" || fail "file line of the third layer"

# A file that cannot be written: exit 1, the other file still written, its cues not lost.
mkdir "$work/Blocked_captions.srt"
set +e
"$tool" --movie "$work/Blocked.mov" --caption-layers 2 --events "$work/ab.jsonl" >"$work/blocked.out" 2>"$work/blocked.err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "blocked file: exit $rc"
cmp "$work/Blocked_captions_2.srt" "$work/expected.srt" || fail "the second file was not written"
grep -q "couldNotWriteSubtitleFile" "$work/blocked.err" || fail "failure not reported: $(cat "$work/blocked.err")"

# Usage and bad lines.
set +e
"$tool" --movie "$work/x.mov" >/dev/null 2>&1; [ $? -eq 2 ] || fail "usage without events"
printf '%s\n' '{"t":1,"type":10,"keyCode":0,"chars":"a"}' 'oops' >"$work/bad.jsonl"
err=$("$tool" --movie "$work/x.mov" --events "$work/bad.jsonl" 2>&1 >/dev/null); rc=$?
set -e
[ $rc -eq 2 ] || fail "bad line: exit $rc"
grep -qF "line 2" <<<"$err" || fail "bad line not named: $err"
[ ! -e "$work/x_captions.srt" ] || fail "a bad events file wrote captions"

# Live keys under Xvfb.
if command -v xdotool >/dev/null && [ -n "${DISPLAY:-}" ]; then
  "$tool" --movie "$work/Live.mov" --live 4 >"$work/live.out" 2>"$work/live.err" &
  pid=$!
  for _ in $(seq 1 100); do grep -q ready "$work/live.err" && break; sleep 0.05; done
  grep -q ready "$work/live.err" || { kill "$pid"; fail "the event tap did not start: $(cat "$work/live.err")"; }
  xdotool type --delay 50 hi
  xdotool key Return
  wait "$pid" || fail "live run failed: $(cat "$work/live.err")"
  grep -qF 'text="hi" stored=true' "$work/live.out" || fail "live texts: $(cat "$work/live.out")"
  grep -qF 'text="hi↩ " stored=true' "$work/live.out" || fail "live Return: $(cat "$work/live.out")"
  tail -n 1 "$work/Live_captions.srt" | grep -qxF 'hi↩ ' || fail "live captions: $(cat "$work/Live_captions.srt")"
  [ "$(grep -c -- '-->' "$work/Live_captions.srt")" -eq 3 ] || fail "live cue count: $(cat "$work/Live_captions.srt")"
fi
echo "keypress-captions: ok"
