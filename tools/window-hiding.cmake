# The recorder's windows going and coming back around a recording, on X11 and on Wayland.
qtr_add_script_test(NAME e2e/hide-when-recording SCRIPT e2e/hide-when-recording.sh LABELS Dovovo6 e2e x11 WMS mutter kwin)
# A launcher's activation token on the X display, for the second start on a Wayland session.
qtr_add_tool(launch-token LIBS PkgConfig::XCB)
qtr_add_script_test(NAME e2e/wayland-window-back SCRIPT e2e/wayland-window-back.sh LABELS wayland e2e Dovovo6)
