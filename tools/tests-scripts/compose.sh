#!/usr/bin/env bash
# compose renders one scene on both backends; the pictures agree and show the scene.
set -euo pipefail
compose="$QTR_BINARY_DIR/tools/compose"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 64x64 picture: red top half, blue bottom half.
convert -size 64x32 xc:'#ff0000' -size 64x32 xc:'#0000ff' -append "$work/half.png"
cat > "$work/scene.json" <<'JSON'
{"canvas":[320,200], "background":"#202020", "layers":[
 {"frame":[[10,120],[80,60]], "color":"#00ff00"},
 {"frame":[[110,110],[64,64]], "image":"half.png", "cornerRadius":12, "border":{"width":3,"color":"#ffffff"}},
 {"frame":[[200,100],[64,64]], "image":"half.png", "contentsRect":[[0,0],[1,0.5]]},
 {"frame":[[40,20],[120,60]], "color":"#ffff00", "opacity":0.5, "rotation":15, "z":2},
 {"frame":[[220,20],[60,50]], "color":"#0000ff", "image":"half.png", "contentsRect":[[0.25,0.5],[0.5,0.5]]}
]}
JSON

pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }

for backend in cpu gl auto; do
  "$compose" --scene "$work/scene.json" --out "$work/$backend.png" --backend "$backend" | tee "$work/$backend.txt"
  [ "$(identify -format '%w x %h' "$work/$backend.png")" = "320 x 200" ]
  # y up: the green layer at y 120..180 is rows 20..80 from the top.
  [ "$(pixel "$work/$backend.png" 50 50)" = "0,255,0" ]
  [ "$(pixel "$work/$backend.png" 5 5)" = "32,32,32" ]
  # The lower half of the picture (contentsRect y 0..0.5, y up) is blue.
  [ "$(pixel "$work/$backend.png" 232 60)" = "0,0,255" ]
  # The rounded image: its top half red, its corner clipped to the background.
  [ "$(pixel "$work/$backend.png" 142 35)" = "255,0,0" ]
  [ "$(pixel "$work/$backend.png" 110 26)" = "32,32,32" ]
done
grep -q "backend=cpu" "$work/cpu.txt"
grep -q "backend=gl" "$work/gl.txt"
# "auto" takes OpenGL on a hardware GPU and the CPU backend on a software GL driver; which
# one depends on the machine, so the rule is checked against what the GL run reports.
if grep -qiE "backend=gl \((OpenGL )?(llvmpipe|softpipe|swrast|software)" "$work/gl.txt"; then
  grep -q "backend=cpu" "$work/auto.txt"
else
  grep -q "backend=gl" "$work/auto.txt"
fi

# The two backends agree: no channel differs by more than 3 (1.2 % of 255).
differing=$(compare -metric AE -fuzz 1.2% "$work/cpu.png" "$work/gl.png" null: 2>&1 || true)
[ "$differing" = "0" ] || { echo "backends differ in $differing pixels"; exit 1; }

# Bad input: a clear error and no picture.
echo '{"canvas":[0,10]}' > "$work/bad.json"
if "$compose" --scene "$work/bad.json" --out "$work/bad.png" 2> "$work/err.txt"; then exit 1; fi
grep -q "canvas" "$work/err.txt"
echo '{"canvas":[10,10], "layers":[{"z":1}]}' > "$work/nofr.json"
if "$compose" --scene "$work/nofr.json" --out "$work/bad.png" 2> "$work/err.txt"; then exit 1; fi
grep -q 'missing "frame"' "$work/err.txt"
echo '{"canvas":[10,' > "$work/broken.json"
if "$compose" --scene "$work/broken.json" --out "$work/bad.png" 2> "$work/err.txt"; then exit 1; fi
grep -q "not valid JSON" "$work/err.txt"
[ ! -e "$work/bad.png" ]
if "$compose" --scene "$work/scene.json" --out "$work/x.png" --backend vulkan 2>/dev/null; then exit 1; fi
echo "compose: ok"
