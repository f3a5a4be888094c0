#!/usr/bin/env bash
# The presets state the application store writes after an editing session is a presets
# file that presets-check reads and re-encodes to the same bytes.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$QTR_BINARY_DIR/tools/store-presets" "$work/presets.json"
python3 - "$work/presets.json" <<'PY' || fail "unexpected content"
import json, sys
d = json.load(open(sys.argv[1]))
assert list(d) == ["presets", "selectedPresetID", "momento", "participantState",
                   "lastProModePresetID", "lastSimpleModePresetID", "viewMode"], list(d)
p = d["presets"][0]
assert p["name"] == "Store session"
names = [l["name"] for l in p["layers"]]
# Delete undone, reorder redone: Line went to the back and is still there.
assert names == ["Keys", "Brand", "Screen", "Line"], names
assert [l["order"] for l in p["layers"]] == [3, 2, 1, 0]
assert d["selectedPresetID"] == p["id"] and d["viewMode"] == "advanced"
PY
"$QTR_BINARY_DIR/tools/presets-check" "$work/presets.json"
"$QTR_BINARY_DIR/tools/presets-check" --reencode "$work/presets.json" >"$work/re.json"
cmp "$work/presets.json" "$work/re.json" || fail "presets-check re-encoded the store's file differently"
echo OK
