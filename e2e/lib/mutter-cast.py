#!/usr/bin/env python3
"""Saves frames of the compositor's own cast of its first monitor (org.gnome.Mutter.ScreenCast
on the session bus), without the portal: what the screen shows, the desktop's own dialogs
included, and nothing asked of the chooser.

    mutter-cast.py OUT.png [--for SECONDS]

Prints "node N" once the stream is there. With --for it keeps the cast for SECONDS and
writes each frame the compositor sends meanwhile (one a change of the screen) as
OUT-0001.png, OUT-0002.png, ... (OUT without its .png); else one frame into OUT.png. Reads the
stream with GStreamer's PipeWire source on the PipeWire instance of PIPEWIRE_RUNTIME_DIR.
Every wait is bounded; exit 1 on any failure.
"""
import argparse
import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

MUTTER = "org.gnome.Mutter.ScreenCast"
DISPLAY_CONFIG = "org.gnome.Mutter.DisplayConfig"
TIMEOUT_S = 20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--for", dest="seconds", type=float, default=0)
    args = ap.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    config = dbus.Interface(bus.get_object(DISPLAY_CONFIG, "/org/gnome/Mutter/DisplayConfig"), DISPLAY_CONFIG)
    connector = str(config.GetCurrentState(timeout=TIMEOUT_S)[1][0][0][0])
    cast = dbus.Interface(bus.get_object(MUTTER, "/org/gnome/Mutter/ScreenCast"), MUTTER)
    session_path = cast.CreateSession({}, timeout=TIMEOUT_S)
    session = dbus.Interface(bus.get_object(MUTTER, session_path), MUTTER + ".Session")
    # The pointer drawn in: a click lands where it shows.
    stream_path = session.RecordMonitor(connector, {"cursor-mode": dbus.UInt32(1)}, timeout=TIMEOUT_S)
    loop = GLib.MainLoop()
    node = []

    def added(node_id):
        node.append(int(node_id))
        loop.quit()
    bus.add_signal_receiver(added, signal_name="PipeWireStreamAdded", dbus_interface=MUTTER + ".Stream",
                            bus_name=MUTTER, path=stream_path)
    session.Start(timeout=TIMEOUT_S)
    timer = GLib.timeout_add_seconds(TIMEOUT_S, loop.quit)
    loop.run()
    if not node:
        print("mutter-cast: no stream in %d s" % TIMEOUT_S, file=sys.stderr)
        sys.exit(1)
    GLib.source_remove(timer)
    print("node %d" % node[0], flush=True)
    try:
        if args.seconds > 0:
            stem = args.out[:-4] if args.out.endswith(".png") else args.out
            # Every frame the compositor sends (it sends one when the screen changes).
            proc = subprocess.Popen(
                ["gst-launch-1.0", "-q", "pipewiresrc", "path=%d" % node[0], "always-copy=true",
                 "!", "videoconvert", "!", "pngenc", "!", "multifilesink", "index=1",
                 "location=%s-%%04d.png" % stem], stdout=subprocess.DEVNULL)
            try:
                proc.wait(timeout=args.seconds)
            except subprocess.TimeoutExpired:
                pass
            proc.terminate()
            proc.wait(timeout=TIMEOUT_S)
        else:
            subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", "path=%d" % node[0], "num-buffers=1",
                            "!", "videoconvert", "!", "pngenc", "!", "filesink", "location=%s" % args.out],
                           check=True, timeout=TIMEOUT_S, stdout=subprocess.DEVNULL)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print("mutter-cast: no frame from node %d: %s" % (node[0], e), file=sys.stderr)
        sys.exit(1)
    finally:
        try:
            session.Stop(timeout=TIMEOUT_S)
        except dbus.DBusException:
            pass


if __name__ == "__main__":
    main()
