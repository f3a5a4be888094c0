#!/usr/bin/env bash
# The screens tool under the test display: the 1920x1080 screen is listed as main with
# the fields a stored screen description keeps, and owns rectangles inside it only.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/screens"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$tool" --json)
echo "$out"
[[ "$out" == '{"screens":['* ]] || fail "not a screen list"
count=$(grep -o '"displayID":' <<<"$out" | wc -l)
[ "$count" -ge 1 ] || fail "no screens"
[ "$(grep -o '"main":true' <<<"$out" | wc -l)" -eq 1 ] || fail "exactly one screen must be main"
grep -q '"frame":\[\[0.0,0.0\],\[1920.0,1080.0\]\]' <<<"$out" || fail "the main frame is not 1920x1080 at the origin"
grep -q '"scale":1.0' <<<"$out" || fail "no scale"
info=${out#*\"screenInfo\":}
for key in name frame screenNumber modelNumber serialNumber vendorNumber; do
  grep -q "\"$key\":" <<<"$info" || fail "screenInfo lacks $key"
done
main_id=$(grep -o '"displayID":[0-9]*' <<<"$out" | head -1 | cut -d: -f2)

inside=$("$tool" --owner 100,100,300,200)
[ "$inside" = "{\"owner\":$main_id}" ] || fail "inside rectangle owned by '$inside', expected $main_id"
straddling=$("$tool" --owner 1800,500,400,100)
[ "$straddling" = "{\"owner\":$main_id}" ] || fail "straddling rectangle: '$straddling'"
outside=$("$tool" --owner 5000,5000,100,100)
[ "$outside" = '{"owner":null}' ] || fail "outside rectangle owned by '$outside'"
edge=$("$tool" --owner 1920,0,100,100)
[ "$edge" = '{"owner":null}' ] || fail "edge-touching rectangle owned by '$edge'"
if "$tool" --owner 1,2,3 >/dev/null 2>&1; then fail "a malformed rectangle was accepted"; fi
echo PASS
