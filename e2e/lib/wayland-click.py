#!/usr/bin/env python3
"""Clicks the first monitor of the Wayland test session at X Y as a person would: a left
button pressed and released through one of the compositor's remote-desktop sessions
(org.gnome.Mutter.RemoteDesktop), on the session bus of the environment.

    wayland-click.py X Y [CLICKS]

The session's pointer is a new device: a client learns of it and binds it only after the
compositor has already sent it the first events, which it then never sees. The click is
therefore repeated CLICKS times (4 unless given), a quarter of a second apart; the caller
makes sure a second click where the first one landed does no harm.
"""
import sys
import time

import dbus

REMOTE = "org.gnome.Mutter.RemoteDesktop"
MUTTER = "org.gnome.Mutter.ScreenCast"
DISPLAY_CONFIG = "org.gnome.Mutter.DisplayConfig"
BTN_LEFT = 0x110
TIMEOUT_S = 10


def main():
    x, y = float(sys.argv[1]), float(sys.argv[2])
    clicks = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    bus = dbus.SessionBus()
    config = dbus.Interface(bus.get_object(DISPLAY_CONFIG, "/org/gnome/Mutter/DisplayConfig"), DISPLAY_CONFIG)
    connector = str(config.GetCurrentState(timeout=TIMEOUT_S)[1][0][0][0])
    rd = dbus.Interface(bus.get_object(REMOTE, "/org/gnome/Mutter/RemoteDesktop"), REMOTE)
    rd_path = rd.CreateSession(timeout=TIMEOUT_S)
    session = dbus.Interface(bus.get_object(REMOTE, rd_path), REMOTE + ".Session")
    session_id = bus.get_object(REMOTE, rd_path).Get(REMOTE + ".Session", "SessionId",
                                                     dbus_interface=dbus.PROPERTIES_IFACE)
    sc = dbus.Interface(bus.get_object(MUTTER, "/org/gnome/Mutter/ScreenCast"), MUTTER)
    sc_path = sc.CreateSession({"remote-desktop-session-id": session_id}, timeout=TIMEOUT_S)
    stream = dbus.Interface(bus.get_object(MUTTER, sc_path), MUTTER + ".Session").RecordMonitor(
        connector, {}, timeout=TIMEOUT_S)
    session.Start(timeout=TIMEOUT_S)
    try:
        session.NotifyPointerMotionAbsolute(stream, x, y, timeout=TIMEOUT_S)
        for _ in range(clicks):
            time.sleep(0.25)
            session.NotifyPointerMotionAbsolute(stream, x, y, timeout=TIMEOUT_S)
            session.NotifyPointerButton(BTN_LEFT, True, timeout=TIMEOUT_S)
            session.NotifyPointerButton(BTN_LEFT, False, timeout=TIMEOUT_S)
        # A round trip to the compositor after the click lets it land before we leave.
        bus.get_object(DISPLAY_CONFIG, "/org/gnome/Mutter/DisplayConfig").Get(
            DISPLAY_CONFIG, "PowerSaveMode", dbus_interface=dbus.PROPERTIES_IFACE, timeout=TIMEOUT_S)
    finally:
        session.Stop(timeout=TIMEOUT_S)


if __name__ == "__main__":
    main()
