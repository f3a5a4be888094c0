# The recorder's windows going and coming back around a recording, on X11 and on Wayland.
qtr_add_script_test(NAME e2e/hide-when-recording SCRIPT e2e/hide-when-recording.sh LABELS Dovovo6 e2e x11 WMS mutter kwin i3 none)
# A launcher's activation token on the X display, for the second start on a Wayland session.
qtr_add_tool(launch-token LIBS PkgConfig::XCB)
qtr_add_script_test(NAME e2e/wayland-window-back SCRIPT e2e/wayland-window-back.sh LABELS wayland e2e Dovovo6)
# The keyboard leaves the hidden recorder (from the countdown on) and comes back with its main
# window at the stop; a window of ours on the screen takes keys as at idle.
qtr_add_script_test(NAME e2e/recording-keyboard SCRIPT e2e/recording-keyboard.sh LABELS Dovovo6 e2e x11 WMS mutter kwin i3)
# A take's first picture shows none of the recorder's windows.
qtr_add_script_test(NAME e2e/take-begins-hidden SCRIPT e2e/take-begins-hidden.sh LABELS Dovovo6 e2e x11 WMS mutter kwin i3 none)
# The countdown placed clear of the control panel from its first picture, its disc opaque.
qtr_add_script_test(NAME e2e/countdown-place SCRIPT e2e/countdown-place.sh LABELS Dovovo6 e2e x11 WMS mutter kwin i3 none)
# The recorder on XWayland goes for a take that opens the desktop's chooser, and comes back.
qtr_add_script_test(NAME e2e/wayland-xwayland-hide SCRIPT e2e/wayland-xwayland-hide.sh LABELS wayland e2e Dovovo6)
# The same on the desktop's own shell and chooser: the take waits for the chooser's answer
# and has no main window, and the control panel shows beside the main window from its first frame.
qtr_add_script_test(NAME e2e/wayland-gnome-chooser SCRIPT e2e/wayland-gnome-chooser.sh LABELS wayland e2e Dovovo6)
# The window manager replaced during a hiding take (mutter by openbox): the take goes on, the
# main window stays away and comes back at the stop.
qtr_add_script_test(NAME e2e/wm-replaced-during-take SCRIPT e2e/wm-replaced-during-take.sh LABELS Dovovo6 e2e x11)
