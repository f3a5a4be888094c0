#!/usr/bin/env python3
"""Takes the journal's native datagrams on SOCKET and appends one line per entry to OUT:
"<PRIORITY> <QTR_CATEGORY> <MESSAGE>". Used inside a private mount namespace whose /run is
a fresh tmpfs, so the recorder's log lines (it writes to the journal when its socket exists)
reach the test and nothing else.

    journal-listener.py SOCKET OUT
"""
import os, socket, struct, sys

path, out = sys.argv[1], sys.argv[2]
os.makedirs(os.path.dirname(path), exist_ok=True)
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)


def fields(data):
    f, i = {}, 0
    while i < len(data):
        nl = data.find(b"\n", i)
        if nl < 0:
            break
        line = data[i:nl]
        if b"=" in line:
            k, v = line.split(b"=", 1)
            f[k.decode(errors="replace")] = v.decode(errors="replace")
            i = nl + 1
        else:  # KEY\n<u64 length><value>\n
            n = struct.unpack_from("<Q", data, nl + 1)[0]
            f[line.decode(errors="replace")] = data[nl + 9:nl + 9 + n].decode(errors="replace")
            i = nl + 9 + n + 1
    return f


with open(out, "a", buffering=1) as log:
    while True:
        data = s.recv(1 << 20)
        f = fields(data)
        msg = f.get("MESSAGE", "").replace("\n", "\\n")
        log.write(f"{f.get('PRIORITY', '-')} {f.get('QTR_CATEGORY', '-')} {msg}\n")
