#!/usr/bin/env bash
# The live preview's cost on a private Xvfb 1920x1080 display whose whole screen a pattern
# redraws at 60 Hz: a 1920x1080, 30 fps preset of the display, an image and a keypress line,
# measured by build/bench/preset-preview (see its header for the printed lines).
#
#   bench/preset-preview.sh [--seconds S] [--switch-every T] [--build DIR]
#
# Goals: cpu_seconds_per_second at most 0.25 with renderer_share_percent under 10; with
# --seconds 600 --switch-every 5, rss_end_mb and rss_max_mb within 20 MB of rss_start_mb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
seconds=20
switch=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --switch-every) switch=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        *) echo "usage: preset-preview.sh [--seconds S] [--switch-every T] [--build DIR]" >&2; exit 2 ;;
    esac
done
bench="$build/bench/preset-preview"
pattern="$build/bench/moving-pattern"
for f in "$bench" "$pattern"; do [ -x "$f" ] || { echo "preset-preview.sh: build $f first" >&2; exit 1; }; done

tmp=$(mktemp -d)
xvfb_pid=""
pattern_pid=""
cleanup() {
    exec 7>&- 2>/dev/null || true
    [ -n "$pattern_pid" ] && kill "$pattern_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension RANDR +extension Composite \
    3> "$tmp/displayfd" > "$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display < "$tmp/displayfd" || { echo "preset-preview.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
unset WAYLAND_DISPLAY

mkfifo "$tmp/pattern-in"
"$pattern" --rate 60 < "$tmp/pattern-in" > "$tmp/pattern-win" &
pattern_pid=$!
exec 7> "$tmp/pattern-in"
for _ in $(seq 1 100); do [ -s "$tmp/pattern-win" ] && break; sleep 0.05; done

convert -size 480x270 gradient:blue-yellow "$tmp/image.png"
"$bench" --canvas 1920x1080 --fps 30 --layer display:main --layer "image:$tmp/image.png@1380,60,480,270" \
    --layer keypress@100,900,900,100 --seconds "$seconds" --switch-every "$switch"
