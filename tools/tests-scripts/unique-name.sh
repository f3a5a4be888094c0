#!/usr/bin/env bash
# unique-name gives the next free numbered name in a folder: names with pattern characters
# and spaces are taken literally, existing numbered copies (in any case) are stepped past.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/unique-name"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
fail=0

expect() {  # expect EXPECTED NAME
  local got; got=$("$tool" "$dir" "$2")
  if [ "$got" != "$1" ]; then echo "FAIL: $2 -> '$got', want '$1'"; fail=1; else echo "ok: $2 -> $got"; fi
  touch "$dir/$got"
}

expect "Clip.mov" "Clip.mov"
expect "Clip 2.mov" "Clip.mov"
expect "Clip 3.mov" "Clip.mov"
touch "$dir/clip 9.MOV"
expect "Clip 10.mov" "Clip.mov"
expect "Demo (final).mov" "Demo (final).mov"
expect "Demo (final) 2.mov" "Demo (final).mov"
expect "C++ talk [v2]?.mp4" "C++ talk [v2]?.mp4"
expect "C++ talk [v2]? 2.mp4" "C++ talk [v2]?.mp4"
expect "My  Screen Recording.mp4" "My  Screen Recording.mp4"
expect "My  Screen Recording 2.mp4" "My  Screen Recording.mp4"
touch "$dir/a.mov" "$dir/aXmov"
expect "a 2.mov" "a.mov"
expect "^.*$.mov" "^.*$.mov"
# The number the folder suggests is taken by a folder: step on.
touch "$dir/Talk.mov"; mkdir "$dir/Talk 2.mov"
expect "Talk 3.mov" "Talk.mov"

# A name that would leave the folder is refused.
if "$tool" "$dir" "../x.mov" 2>/dev/null; then echo "FAIL: ../x.mov accepted"; fail=1; fi
[ "$fail" = 0 ] && echo OK
exit $fail
