#!/usr/bin/env bash
# trim-movie under a limit of its address space (prlimit --as), from little more than it
# needs to load to more than the HEVC encoder takes on every processor: each trim ends
# within a minute (the encoder once waited for ever for a thread it could not start), and
# either writes the whole part asked for or says that memory is short and leaves nothing
# behind. The limits give at least one of each.
set -uo pipefail
tool="$QTR_BINARY_DIR/tools/trim-movie"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -t 2 -c:v libx264 -pix_fmt yuv420p "$tmp/Clip.mov" ||
  fail "cannot make the fixture"

# The lowest limits are tried ten times each: what runs out there first (the decoder, a
# thread of the trim's own, the timers' thread) changes from run to run with where the
# libraries land.
written=0 short=0
for mb in $(for _ in $(seq 1 10); do echo 300 400; done) 500 600 800 1000 1200 1500 2000 2500 3000 4000 6000; do
  mkdir "$tmp/out"
  timeout 60 prlimit --as=$((mb << 20)) -- "$tool" --in "$tmp/Clip.mov" --start 0 --end 1 --out "$tmp/out/Trimmed.mov" \
    >"$tmp/said" 2>"$tmp/errors"
  rc=$?
  said=$(grep -E '^(out|error)=' "$tmp/said" | tail -1)
  echo "$mb MB: exit $rc: $said"
  [ "$rc" -ne 124 ] || fail "the trim under $mb MB did not end within a minute"
  if [ "$rc" -eq 0 ]; then
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,codec_tag_string \
      -of default=nw=1 "$tmp/out/Trimmed.mov")
    grep -qx 'nb_read_frames=30' <<<"$frames" && grep -qx 'codec_tag_string=hvc1' <<<"$frames" ||
      fail "the trim under $mb MB wrote something else than the second asked for: $frames"
    written=$((written + 1))
  else
    [ "$rc" -eq 1 ] || fail "the trim under $mb MB ended with $rc: $(tail -3 "$tmp/errors")"
    grep -qE '^error=.*(not enough memory|had no room to start it)' <<<"$said" ||
      fail "the trim under $mb MB failed without saying memory is short: $said"
    left=$(ls -A "$tmp/out")
    [ -z "$left" ] || fail "a failed trim under $mb MB left $left"
    short=$((short + 1))
  fi
  rm -rf "$tmp/out"
done
echo "written $written, short of memory $short"
[ "$written" -gt 0 ] && [ "$short" -gt 0 ] || fail "the limits no longer give both a trim and a shortage"
echo "trim-movie memory case passed"
