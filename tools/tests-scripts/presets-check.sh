#!/usr/bin/env bash
# presets-check on the hand-written presets fixture (summary lines, byte-identical
# re-encoding) and on broken copies of it: each must fail with the path of its fault.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/presets-check"
fixture="$QTR_SOURCE_DIR/Dovovo6/Models2/tests/data/presets-fixture.json"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$tool" "$fixture")
echo "$out"
[ "$(wc -l <<<"$out")" -eq 2 ] || fail "expected one line per preset"
grep -qF $'Every kind of layer\tmode=advanced\tlayers=8\ttypes=[keypress, image, avfDevice, scKit(0), scKit(2), scKit(3), scKit(1), empty]' <<<"$out" \
  || fail "summary of the first preset"
grep -qF $'Separators — simple\tmode=simple\tlayers=3\ttypes=[uiSeparator, uiSeparator2, uiSeparator3]' <<<"$out" \
  || fail "summary of the second preset"

"$tool" --reencode "$fixture" >"$work/re.json"
cmp "$fixture" "$work/re.json" || fail "re-encoding changed the file"
# A re-encoded file re-encodes to itself.
"$tool" --reencode "$work/re.json" | cmp - "$work/re.json" || fail "second re-encoding differs"

# Broken copies: a Python expression edits the document `d`; the expected text is part of
# the error path and message the tool must print.
check_broken() {
  local name=$1 edit=$2 expected=$3
  python3 - "$fixture" "$work/$name.json" "$edit" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
exec(sys.argv[3])
open(sys.argv[2], "w").write(d if isinstance(d, str) else json.dumps(d, indent=2, ensure_ascii=False))
PY
  set +e
  err=$("$tool" "$work/$name.json" 2>&1 >/dev/null)
  rc=$?
  set -e
  echo "$name: rc=$rc $err"
  [ "$rc" -eq 1 ] || fail "$name: exit $rc, expected 1"
  grep -qF -- "$expected" <<<"$err" || fail "$name: error does not mention '$expected'"
}

check_broken missing-member "del d['presets'][0]['layers'][3]['transform']" \
  "presets[0].layers[3].transform: noTransform"
check_broken missing-name "del d['presets'][1]['name']" "presets[1].name: keyNotFound"
check_broken wrong-type "d['presets'][0]['layers'][1]['order'] = '6'" "presets[0].layers[1].order: typeMismatch"
check_broken wrong-parameter-type "d['presets'][0]['layers'][0]['specification']['parameters']['enabled'] = True" \
  "presets[0].layers[0].specification.parameters.enabled: typeMismatch"
check_broken unknown-enum-key "d['presets'][0]['layers'][2]['specification']['layerType'] = {'webcam': {}}" \
  "presets[0].layers[2].specification.layerType: typeMismatch: LayerType: Invalid number of keys found, expected one."
check_broken two-keys "d['presets'][1]['layers'][0]['specification']['layerType']['image'] = {}" \
  "presets[1].layers[0].specification.layerType: typeMismatch: LayerType: Invalid number of keys found, expected one."
check_broken two-keys-timer "d['presets'][0]['renderSettings']['timerSettings']['start']['type']['notSet'] = {}" \
  "presets[0].renderSettings.timerSettings.start.type: typeMismatch: TimeType: Invalid number of keys found, expected one."
check_broken unknown-mode "d['presets'][1]['mode'] = 'Simple'" "presets[1].mode: dataCorrupted"
check_broken bad-kind "d['presets'][0]['layers'][6]['specification']['layerType']['scKit']['kind'] = 9" \
  "presets[0].layers[6].specification.layerType.scKit.kind: dataCorrupted"
check_broken non-finite "d = json.dumps(d, indent=2).replace('\"sckitVolume\": 0.8', '\"sckitVolume\": 1e999')" \
  "number overflow"
check_broken non-finite-transform "d = json.dumps(d, indent=2).replace('\"rotation\": 0.0', '\"rotation\": -1e400', 1)" \
  "number overflow"
# The file is the presets state's: what the store refuses, the check refuses.
check_broken no-selection "del d['selectedPresetID']" "selectedPresetID: keyNotFound"
check_broken bad-view-mode "d['viewMode'] = 'Sideways'" "viewMode: Cannot initialize PresetMode"
check_broken not-an-object "d = '[]'" "QTRPresetsState"
check_broken not-json "d = '{\"presets\": ['" "not valid JSON"

# Hostile files are refused with the reason, never with a crash or a hang (bounded here so
# that a tool which reads without end cannot take the machine's memory; a sanitizer's
# reserved memory would not fit the bound).
memory_kib=4000000
if ldd "$tool" | grep -qE 'lib(a|t)san'; then memory_kib=unlimited; fi
check_hostile() {
  local name=$1 rc_expected=$2 expected=$3
  set +e
  err=$( (ulimit -v "$memory_kib"; exec timeout 30 "$tool" "$work/$name") 2>&1 >/dev/null)
  rc=$?
  set -e
  echo "$name: rc=$rc $err"
  [ "$rc" -eq "$rc_expected" ] || fail "$name: exit $rc, expected $rc_expected"
  grep -qF -- "$work/$name" <<<"$err" || fail "$name: the error does not name the file"
  grep -qF -- "$expected" <<<"$err" || fail "$name: error does not mention '$expected'"
}
# The fixture with a member of its own nested 80,000 levels deep.
python3 - "$fixture" >"$work/deep.json" <<'PY'
import sys
text = open(sys.argv[1]).read().rstrip()
sys.stdout.write(text[:-1] + ', "x": ' + "[" * 80000 + "]" * 80000 + "}")
PY
check_hostile deep.json 1 "nested deeper than 256 levels"
mkfifo "$work/fifo.json"
check_hostile fifo.json 2 "not a regular file"
ln -s /dev/zero "$work/zero.json"
check_hostile zero.json 2 "not a regular file"

# Display stacks: one line per capture layer, top first, in the stack form and in the bare
# list of earlier builds; text of neither form reads as empty and the layer still loads.
python3 - "$fixture" "$work/stacks.json" <<'PY'
import base64, json, sys
d = json.load(open(sys.argv[1]))
def screen(name, number):
    return {"name": name, "frame": [[0, 0], [1920, 1080]], "screenNumber": number, "modelNumber": 0,
            "serialNumber": 0, "vendorNumber": 0}
def b64(value):
    return base64.b64encode(json.dumps(value).encode()).decode()
layers = d['presets'][0]['layers']
layers[3]['specification']['parameters']['displayStack'] = b64({"array": [screen("Left", 1), screen("Right", 2)]})
layers[4]['specification']['parameters']['displayStack'] = b64([screen("Old", 3), screen("Older top", 4)])
layers[5]['specification']['parameters']['displayStack'] = b64({"list": [screen("Lost", 5)]})
layers[6]['specification']['parameters']['displayStack'] = "%%% not base64 %%%"
json.dump(d, open(sys.argv[2], "w"), indent=2, ensure_ascii=False)
PY
stacks=$("$tool" --display-stacks "$work/stacks.json")
echo "$stacks"
expected='layer="Editor window" stack=Right,Left
layer="Browsers" stack=Older top,Old
layer="Area" stack=
layer="Desktop" stack='
[ "$stacks" = "$expected" ] || fail "display stacks"
if "$tool" --display-stacks --reencode "$work/stacks.json" >/dev/null 2>&1; then fail "two modes accepted"; fi

if "$tool" >/dev/null 2>&1; then fail "no file accepted"; fi
if "$tool" "$work/does-not-exist.json" >/dev/null 2>&1; then fail "a missing file accepted"; fi
echo OK
