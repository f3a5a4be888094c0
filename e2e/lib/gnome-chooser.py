#!/usr/bin/env python3
"""Answers the desktop's own screen-cast chooser, the "Screen Share" dialog of the GNOME
portal backend, as a person would, through its accessibility nodes on the at-spi bus of the
session (scripts/test-env start DIR --wayland --shell gnome-shell).

    gnome-chooser.py wait [SECONDS]     until a dialog is open; prints "open"
    gnome-chooser.py closed [SECONDS]   until none is open; prints "closed"
    gnome-chooser.py cancel [SECONDS]   waits for a dialog, presses its Cancel
    gnome-chooser.py share [SECONDS]    waits for a dialog, selects its first source (the
                                        monitor, or the first window) and presses Share,
                                        with "Remember this selection" as the dialog has it
    gnome-chooser.py count              how many dialogs are open now

SECONDS bounds the wait (20 unless given). A press is followed by a wait until that
dialog is gone. Exit 1 when what was waited for did not come.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BACKEND = "xdg-desktop-portal-gnome"
TITLE = "Screen Share"


def find(node, wanted, depth=0):
    """The first node under `node` (itself included) that `wanted` accepts."""
    if node is None or depth > 40:
        return None
    try:
        if wanted(node):
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), wanted, depth + 1)
            if found is not None:
                return found
    except gi.repository.GLib.Error:
        # A node that went while it was read (the dialog closing).
        return None
    return None


def dialogs():
    """The open chooser dialogs: frames titled Screen Share of the portal backend."""
    found = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_name() != BACKEND:
                continue
            for j in range(app.get_child_count()):
                frame = app.get_child_at_index(j)
                if frame is not None and frame.get_role() == Atspi.Role.FRAME and frame.get_name() == TITLE:
                    found.append(frame)
        except gi.repository.GLib.Error:
            continue
    return found


def wait_for(done, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = done()
        if value:
            return value
        time.sleep(0.1)
    return None


def button(dialog, label):
    # GTK names a button with a mnemonic after both forms of its label ("_Share Share").
    return find(dialog, lambda n: n.get_role() == Atspi.Role.PUSH_BUTTON and
                n.get_name().split(" ")[-1] == label)


def press(dialog, label):
    node = button(dialog, label)
    if node is None:
        print("gnome-chooser: the dialog has no %s button" % label, file=sys.stderr)
        sys.exit(1)
    node.do_action(0)


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else ""
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    if what == "count":
        print(len(dialogs()))
        return
    if what == "closed":
        if not wait_for(lambda: not dialogs(), seconds):
            print("gnome-chooser: a chooser is still open after %g s" % seconds, file=sys.stderr)
            sys.exit(1)
        print("closed")
        return
    if what not in ("wait", "cancel", "share"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    found = wait_for(dialogs, seconds)
    if not found:
        print("gnome-chooser: no chooser opened in %g s" % seconds, file=sys.stderr)
        sys.exit(1)
    dialog = found[0]
    if what == "wait":
        print("open")
        return
    if what == "share":
        # The sources are the rows of the dialog's list; the first one is chosen as a click
        # on it would choose it, which makes Share pressable.
        sources = find(dialog, lambda n: n.get_role() == Atspi.Role.LIST and "Selection" in n.get_interfaces())
        if sources is None or sources.get_child_count() == 0:
            print("gnome-chooser: the dialog lists no source", file=sys.stderr)
            sys.exit(1)
        sources.select_child(0)
        # Share takes the row once the dialog has seen it chosen.
        share = wait_for(lambda: (lambda b: b if b is not None and
                                  b.get_state_set().contains(Atspi.StateType.SENSITIVE) else None)(button(dialog, "Share")),
                         seconds)
        if share is None:
            print("gnome-chooser: Share did not become pressable", file=sys.stderr)
            sys.exit(1)
        share.do_action(0)
    else:
        press(dialog, "Cancel")
    if not wait_for(lambda: len(dialogs()) < len(found), seconds):
        print("gnome-chooser: the dialog stayed open after %s" % what, file=sys.stderr)
        sys.exit(1)
    print(what)


if __name__ == "__main__":
    main()
