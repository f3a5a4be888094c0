#!/usr/bin/python3
# Another program that holds the recorder's bus name (io.dovovo.Dovovo6) and offers its
# object, for the tests of a start that finds the name taken by something that is no
# recorder. Each call of ActivateMainWindow is written to CALLS, one line each; once the name
# is held, READY is written.
#
#   bus-name-holder.py MODE READY CALLS
#
# MODE: how it answers ActivateMainWindow: "answer" (at once), "slow" (after 3 s), "error"
# (a D-Bus error of its own), "never" (the call is held and never answered).
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

mode, ready, calls = sys.argv[1:4]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
held = []  # the calls that are never answered stay referenced here


class Holder(dbus.service.Object):
    @dbus.service.method("io.dovovo.Dovovo6.Recording", in_signature="s", out_signature="",
                         async_callbacks=("reply", "fail"))
    def ActivateMainWindow(self, token, reply, fail):
        with open(calls, "a") as out:
            out.write("ActivateMainWindow\n")
        if mode == "answer":
            reply()
        elif mode == "slow":
            GLib.timeout_add(3000, lambda: (reply(), False)[1])
        elif mode == "error":
            fail(dbus.exceptions.DBusException("not a recorder", name="org.example.Holder.Error.NotARecorder"))
        else:
            held.append((reply, fail))


name = dbus.service.BusName("io.dovovo.Dovovo6", bus, do_not_queue=True)
Holder(bus, "/io/dovovo/Dovovo6")
with open(ready, "w") as out:
    out.write("held\n")
GLib.MainLoop().run()
