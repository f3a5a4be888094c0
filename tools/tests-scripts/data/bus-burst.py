#!/usr/bin/python3
# Sends recording requests to the running recorder over the session bus as fast as one
# connection can, without waiting for any answer: bus-burst.py METHOD [METHOD...] [xN]
# ("StartRecording StopRecording x20" sends the pair twenty times). With --gaps MAX each
# call is followed by a pause of up to MAX seconds (random, seeded by --seed, default 1).
import random
import sys
import time

import dbus

args = sys.argv[1:]
gaps = 0.0
seed = 1
while args and args[0].startswith("--"):
    option, value = args[0], args[1]
    args = args[2:]
    if option == "--gaps":
        gaps = float(value)
    elif option == "--seed":
        seed = int(value)
    else:
        sys.exit("unknown option " + option)
random.seed(seed)
times = 1
if args and args[-1].startswith("x"):
    times = int(args.pop()[1:])
bus = dbus.SessionBus()
recorder = dbus.Interface(bus.get_object("io.dovovo.Dovovo6", "/io/dovovo/Dovovo6", introspect=False),
                          "io.dovovo.Dovovo6.Recording")
for _ in range(times):
    for method in args:
        getattr(recorder, method)(ignore_reply=True)
        if gaps:
            bus.flush()
            time.sleep(random.uniform(0, gaps))
bus.flush()
