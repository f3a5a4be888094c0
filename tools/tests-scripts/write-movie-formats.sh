#!/usr/bin/env bash
# write-movie through the movie writer for each codec and container: ffprobe must read the
# codec, the (even) size, the frame count, the duration and the AAC track of every file.
set -euo pipefail
wm() { timeout 60 "$QTR_BINARY_DIR/tools/write-movie" "$@"; }  # a hung writer fails the test, not the run
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

probe() {  # probe FILE SELECT ENTRY -> value
  ffprobe -v error -select_streams "$2" -count_frames -show_entries "$3" -of default=nw=1:nk=1 "$1" | head -1
}
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

# codec container size fps seconds tone | ffprobe codec, width, height
cases=(
  "h264 mp4 320x240 30 2 440 h264 320 240"
  "h264 mov 322x181 25 1 0 h264 322 180"
  "h264 m4v 256x144 30 1 440 h264 256 144"
  "hevc mp4 320x240 30 1 440 hevc 320 240"
  "hevc mov 255x143 24 1 0 hevc 254 142"
  "prores422 mov 320x240 30 1 440 prores 320 240"
  "prores4444 mov 320x240 30 1 0 prores 320 240"
  "mjpeg mp4 320x240 30 1 440 mjpeg 320 240"
  "mjpeg mov 320x240 15 2 0 mjpeg 320 240"
)
for c in "${cases[@]}"; do
  read -r codec container size fps seconds tone wcodec wwidth wheight <<<"$c"
  out="$dir/$codec-$size-$fps.$container"
  args=(--codec "$codec" --container "$container" --size "$size" --fps "$fps" --seconds "$seconds" --fast --out "$out")
  [ "$tone" != 0 ] && args+=(--audio-tone "$tone")
  if ! wm "${args[@]}" >/dev/null 2>"$dir/err"; then bad "$c: tool failed: $(tail -2 "$dir/err")"; continue; fi
  got_codec=$(probe "$out" v:0 stream=codec_name)
  got_w=$(probe "$out" v:0 stream=width); got_h=$(probe "$out" v:0 stream=height)
  frames=$(probe "$out" v:0 stream=nb_read_frames)
  duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$out")
  want_frames=$((fps * seconds))
  [ "$got_codec" = "$wcodec" ] || bad "$c: codec $got_codec"
  [ "$got_w" = "$wwidth" ] && [ "$got_h" = "$wheight" ] || bad "$c: size ${got_w}x${got_h}"
  near "$frames" "$want_frames" 1 || bad "$c: $frames frames, want $want_frames"
  near "$duration" "$seconds" 0.1 || bad "$c: duration $duration"
  if [ "$tone" != 0 ]; then
    [ "$(probe "$out" a:0 stream=codec_name)" = aac ] || bad "$c: no aac track"
    [ "$(probe "$out" a:0 stream=sample_rate)" = 48000 ] || bad "$c: audio rate"
  fi
  if [ "$codec" = hevc ]; then [ "$(probe "$out" v:0 stream=codec_tag_string)" = hvc1 ] || bad "$c: hevc tag"; fi
  [ "$(probe "$out" v:0 stream=color_primaries)" = bt709 ] || bad "$c: colour primaries"
  echo "ok: $c -> $got_codec ${got_w}x${got_h} $frames frames ${duration}s"
done

# Audio only.
wm --codec h264 --container m4a --size 320x240 --fps 30 --seconds 2 --audio-tone 1000 --fast --out "$dir/a.m4a" >/dev/null 2>&1 || bad "m4a: tool failed"
[ "$(ffprobe -v error -show_entries stream=codec_type -of default=nw=1:nk=1 "$dir/a.m4a" | tr '\n' ' ')" = "audio " ] || bad "m4a: streams"
[ "$(probe "$dir/a.m4a" a:0 stream=sample_rate)" = 48000 ] || bad "m4a: rate"
near "$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$dir/a.m4a")" 2 0.1 || bad "m4a: duration"
echo "ok: m4a"

# Paced like a recording: takes about the movie's length.
start=$(date +%s.%N)
wm --codec h264 --container mp4 --size 160x120 --fps 30 --seconds 1 --audio-tone 440 --out "$dir/paced.mp4" >/dev/null 2>&1 || bad "paced: tool failed"
elapsed=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
awk -v e="$elapsed" 'BEGIN { exit !(e >= 0.95) }' || bad "paced: took only $elapsed s"
near "$(probe "$dir/paced.mp4" v:0 stream=nb_read_frames)" 30 1 || bad "paced: frame count"
echo "ok: paced in $elapsed s"

# An existing file is refused and left as it was; nothing is left beside it.
echo "precious" >"$dir/exists.mp4"
if wm --codec h264 --container mp4 --size 160x120 --fps 30 --seconds 1 --fast --out "$dir/exists.mp4" >/dev/null 2>"$dir/err"; then bad "existing file: tool succeeded"; fi
[ "$(cat "$dir/exists.mp4")" = precious ] || bad "existing file was changed"
grep -q "already exists" "$dir/err" || bad "existing file: message $(cat "$dir/err")"
[ -z "$(ls -A "$dir" | grep finishing || true)" ] || bad "temporary files left"
echo "ok: existing file untouched"

# A folder that does not exist: an error, no file.
if wm --codec h264 --container mp4 --size 160x120 --fps 30 --seconds 1 --fast --out "$dir/missing/x.mp4" >/dev/null 2>&1; then bad "missing folder: tool succeeded"; fi
echo "ok: missing folder refused"

[ $fail = 0 ] && echo "all write-movie cases passed"
exit $fail
