"""Reads the snapshots of the Preset Debugging window's controls that the debug-views test
gathers while it scrolls (a "snapshot N" line, then that moment's control lines) and tells
which layer card each control belongs to: the card whose title ("Layer: NAME - selected" or
"... - not selected") is the nearest above it, or, above the first title on screen, the card
before that title in the order the cards came on screen.

    cards.py FILE lines                 every NAME<TAB>TEXT seen, unique
    cards.py FILE audio                 NAME x y w h snapshot, each "Audio" indicator seen
    cards.py FILE last NAME TEXT        the centre "x y" of TEXT in NAME's card in the last snapshot
    cards.py FILE tag NAME              the centre of the first composition row of NAME's card
                                        in the last snapshot
"""
import re, sys

TITLE = re.compile(r"^Layer: (.*) - (?:selected|not selected)$")


def snapshots(path):
    snaps, current = [], None
    for line in open(path, encoding="utf-8").read().splitlines():
        if line.startswith("snapshot "):
            current = (line.split()[1], [])
            snaps.append(current)
            continue
        parts = line.split("\t")
        if current is None or parts[0] != "control":
            continue
        f = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
        current[1].append({"text": f.get("text", ""), "name": f.get("name", ""), "x": int(f["x"]), "y": int(f["y"]),
                           "w": int(f["w"]), "h": int(f["h"])})
    return snaps


def owned(path):
    order, out = [], []
    for number, controls in snapshots(path):
        controls.sort(key=lambda c: (c["y"], c["x"]))
        titles = [c for c in controls if TITLE.match(c["text"])]
        first = TITLE.match(titles[0]["text"]).group(1) if titles else None
        for t in titles:
            name = TITLE.match(t["text"]).group(1)
            if name not in order:
                order.append(name)
        if first is None:
            above = order[-1] if order else ""
        else:
            i = order.index(first)
            above = order[i - 1] if i > 0 else ""
        owner, rows = above, []
        for c in controls:
            m = TITLE.match(c["text"])
            # A title sits on its card's first line, beside its ID.
            if m:
                owner = m.group(1)
            rows.append((owner, c))
        # The ID line stands on the title's row, to its right.
        for k, (o, c) in enumerate(rows):
            for t in titles:
                if c["text"].startswith("ID: ") and abs(c["y"] - t["y"]) <= 2:
                    rows[k] = (TITLE.match(t["text"]).group(1), c)
        out.append((number, rows))
    return out


def centre(c):
    return "%d %d" % (c["x"] + c["w"] // 2, c["y"] + c["h"] // 2)


path, mode = sys.argv[1], sys.argv[2]
snaps = owned(path)
if mode == "lines":
    seen = set()
    for _, rows in snaps:
        for o, c in rows:
            for t in (c["text"], c["name"]):
                if t and (o, t) not in seen:
                    seen.add((o, t))
                    print("%s\t%s" % (o, t))
elif mode == "audio":
    for number, rows in snaps:
        for o, c in rows:
            if c["text"] == "Audio" and c["name"] == "Audio" and o:
                print(o, c["x"], c["y"], c["w"], c["h"], number)
elif mode == "last":
    for o, c in (snaps[-1][1] if snaps else []):
        if o == sys.argv[3] and c["text"] == sys.argv[4]:
            print(centre(c))
            break
    else:
        sys.exit(1)
elif mode == "tag":
    rows = [c for o, c in (snaps[-1][1] if snaps else []) if o == sys.argv[3]]
    top = [c["y"] for c in rows if c["text"] == "Layer Composition"]
    below = [c for c in rows if top and c["y"] > top[0] + 4 and not c["text"].startswith("Z Posiiton")]
    end = [c["y"] for c in rows if top and c["y"] > top[0] and c["text"].startswith(("Z Posiiton", "Cannot Find"))]
    tags = [c for c in below if end and c["y"] < end[0] and c["h"] >= 8]
    if not tags:
        sys.exit(1)
    print(centre(tags[0]), tags[0]["text"])
