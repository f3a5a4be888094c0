#!/usr/bin/env bash
# The drawing of a mixer with one tone input on the null device: the tone's own node
# ("Tone: " and its id, titled "Tone Generator", its frequency, format and monitoring),
# its chain into the volume mixer (converter, then "Varispeed Sync" in the engine format),
# and one "Varispeed Sync" per input, the silence's too.
set -euo pipefail
tool="$QTR_BINARY_DIR/tools/mixer-run"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

timeout 60 "$tool" --output-device null --seconds 1 --record t.wav --dot t.dot \
    --input name=t,tone=660,rate=22050,channels=2 >out.txt
test -s t.dot
# Graphviz reads the drawing back; its JSON form is what we look at.
dot -Tjson0 t.dot >t.json
python3 - t.json <<'PY'
import json, sys

graph = json.load(open(sys.argv[1]))
nodes = graph.get("objects", [])
label = {n["_gvid"]: n.get("label", "") for n in nodes}
name = {n["_gvid"]: n["name"] for n in nodes}
edges = [(e["tail"], e["head"]) for e in graph.get("edges", [])]

def fail(why):
    sys.exit("mixer-run --dot: " + why)

def after(node, title):
    # The nodes this one has an edge to, with that title.
    return [h for t, h in edges if t == node and label[h].startswith(title)]

tones = [i for i in name if name[i].startswith("Tone: ")]
if len(tones) != 1:
    fail(f"expected one Tone: node, found {len(tones)}")
tone = tones[0]
for line in ["Tone Generator", "Freq: 660.0", "From: 2ch 22050Hz", "Monitoring: Monitor & Output"]:
    if line not in label[tone].split("\n"):
        fail(f"tone node lacks the line {line!r}: {label[tone]!r}")

syncs = [i for i in label if label[i].startswith("Varispeed Sync")]
if len(syncs) != 2:
    fail(f"expected a Varispeed Sync node for the tone and the silence, found {len(syncs)}")

converters = after(tone, "Audio Converter")
if len(converters) != 1:
    fail("the tone does not lead to its converter")
sync = after(converters[0], "Varispeed Sync")
if len(sync) != 1:
    fail("the tone's converter does not lead to a Varispeed Sync")
if "Format 2ch 48000Hz" not in label[sync[0]].split("\n"):
    fail(f"the tone's varispeed is not in the engine format: {label[sync[0]]!r}")
volume = [h for t, h in edges if t == sync[0]]
if len(volume) != 1 or not any(t == volume[0] for t, _ in edges):
    fail("the tone's varispeed does not feed the volume mixer")

silence = [i for i in name if name[i] == "silence"]
if len(silence) != 1 or not after(silence[0], "Audio Converter"):
    fail("the silence's chain is missing")
print("mixer-run dot: tone", name[tone], "and", len(syncs), "Varispeed Sync nodes")
PY
echo OK
