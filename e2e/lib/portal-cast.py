#!/usr/bin/python3
"""Asks the screen-cast portal for one source and saves one frame of its PipeWire stream.

    portal-cast.py OUT.png [--types monitor|window|both] [--restore TOKEN]
                           [--token-file FILE] [--wait-closed SECONDS]

Goes the client's whole road through the portal frontend: CreateSession, SelectSources
(persist mode 2), Start, OpenPipeWireRemote; then reads one frame of the node it was given
with GStreamer's PipeWire source over the remote it was handed, into OUT.png. Prints
"node N size W H position X Y" and, with --token-file, writes the restore token the portal
answered there. With --wait-closed, it then keeps the session and waits up to SECONDS for
the portal to close it (printing "closed"; exit 4 when it did not). Exit 3 when the portal refused or cancelled (response code printed),
1 on any other failure. Every wait is bounded.
"""
import argparse
import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.ScreenCast"
TIMEOUT_S = 20
TYPES = {"monitor": 1, "window": 2, "both": 3}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--types", default="monitor", choices=sorted(TYPES))
    ap.add_argument("--restore")
    ap.add_argument("--token-file")
    ap.add_argument("--wait-closed", type=int)
    args = ap.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = dbus.Interface(bus.get_object(PORTAL, PATH), IFACE)
    sender = bus.get_unique_name()[1:].replace(".", "_")
    loop = GLib.MainLoop()
    counter = [0]

    def request(method, *call_args):
        """Calls a method that answers through a Request object and waits for its Response."""
        counter[0] += 1
        token = "dovovo6test%d" % counter[0]
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
        answer = {}

        def response(code, results):
            answer["code"], answer["results"] = int(code), results
            loop.quit()
        match = bus.add_signal_receiver(response, signal_name="Response",
                                        dbus_interface="org.freedesktop.portal.Request",
                                        bus_name=PORTAL, path=path)
        options = dict(call_args[-1])
        options["handle_token"] = token
        getattr(portal, method)(*call_args[:-1], options, timeout=TIMEOUT_S)
        timer = GLib.timeout_add_seconds(TIMEOUT_S, loop.quit)
        loop.run()
        if "code" in answer:
            GLib.source_remove(timer)
        match.remove()
        if "code" not in answer:
            print("portal-cast: no answer to %s in %d s" % (method, TIMEOUT_S), file=sys.stderr)
            sys.exit(1)
        if answer["code"] != 0:
            print("portal-cast: %s answered %d" % (method, answer["code"]))
            sys.exit(3)
        return answer["results"]

    session = request("CreateSession", {"session_handle_token": "dovovo6testsession"})["session_handle"]
    closed = []

    def on_closed(*_):
        closed.append(True)
        loop.quit()
    bus.add_signal_receiver(on_closed, signal_name="Closed", dbus_interface="org.freedesktop.portal.Session",
                            bus_name=PORTAL, path=session)
    select = {"types": dbus.UInt32(TYPES[args.types]), "cursor_mode": dbus.UInt32(1),
              "persist_mode": dbus.UInt32(2), "multiple": False}
    if args.restore:
        select["restore_token"] = args.restore
    request("SelectSources", dbus.ObjectPath(session), select)
    started = request("Start", dbus.ObjectPath(session), "", {})
    streams = started.get("streams", [])
    if len(streams) != 1:
        print("portal-cast: %d streams" % len(streams), file=sys.stderr)
        sys.exit(1)
    node, props = int(streams[0][0]), streams[0][1]
    size = props.get("size", (0, 0))
    position = props.get("position", (0, 0))
    print("node %d size %d %d position %d %d" % (node, size[0], size[1], position[0], position[1]),
          flush=True)
    if args.token_file:
        with open(args.token_file, "w") as f:
            f.write(str(started.get("restore_token", "")))

    fd = portal.OpenPipeWireRemote(dbus.ObjectPath(session), {}, timeout=TIMEOUT_S).take()
    try:
        subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", "fd=%d" % fd, "path=%d" % node,
                        "num-buffers=1", "!", "videoconvert", "!", "pngenc", "!",
                        "filesink", "location=%s" % args.out],
                       pass_fds=(fd,), check=True, timeout=TIMEOUT_S, stdout=subprocess.DEVNULL)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print("portal-cast: no frame from node %d: %s" % (node, e), file=sys.stderr)
        sys.exit(1)
    finally:
        os.close(fd)
    if args.wait_closed:
        print("frame", flush=True)
        if not closed:
            timer = GLib.timeout_add_seconds(args.wait_closed, loop.quit)
            loop.run()
            if closed:
                GLib.source_remove(timer)
        if not closed:
            print("portal-cast: the session was not closed in %d s" % args.wait_closed, file=sys.stderr)
            sys.exit(4)
        print("closed")
        return
    try:
        dbus.Interface(bus.get_object(PORTAL, session), "org.freedesktop.portal.Session").Close(
            timeout=TIMEOUT_S)
    except dbus.DBusException:
        pass


if __name__ == "__main__":
    main()
