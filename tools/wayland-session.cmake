# The Wayland test session itself: casts through its portal show its clients' windows.
qtr_add_script_test(NAME e2e/wayland-session SCRIPT e2e/wayland-session.sh LABELS wayland)
# The recorder on a Wayland session: a display layer records through the portal (the
# recorder native and on XWayland), asks the chooser once, and outlives its cast's end.
qtr_add_script_test(NAME e2e/wayland-display SCRIPT e2e/wayland-display.sh LABELS wayland e2e Dovovo6)
qtr_add_script_test(NAME e2e/wayland-display-xwayland SCRIPT e2e/wayland-display.sh ARGS xcb LABELS wayland e2e Dovovo6)
qtr_add_script_test(NAME e2e/wayland-session-closed SCRIPT e2e/wayland-session-closed.sh LABELS wayland e2e Dovovo6)
# A window layer records the one window chosen in the desktop's chooser.
qtr_add_script_test(NAME e2e/wayland-window SCRIPT e2e/wayland-window.sh LABELS wayland e2e Dovovo6)
# PipeWire gone mid-recording: the layer's alert names it, and SIGTERM still saves and ends.
qtr_add_script_test(NAME e2e/wayland-pipewire-gone SCRIPT e2e/wayland-pipewire-gone.sh LABELS wayland e2e Dovovo6)
# SIGTERM ends the recorder as on X11: after a second start, and while a capture waits for the chooser.
qtr_add_script_test(NAME e2e/wayland-quit SCRIPT e2e/wayland-quit.sh LABELS wayland e2e Dovovo6)
# The chooser cancelled once, twice, then accepted: one request per action of the person.
qtr_add_script_test(NAME e2e/wayland-chooser-cancel SCRIPT e2e/wayland-chooser-cancel.sh LABELS wayland e2e Dovovo6)
# The chooser's parent window: the recorder's main window, native and on XWayland.
qtr_add_script_test(NAME e2e/wayland-chooser-parent SCRIPT e2e/wayland-chooser-parent.sh LABELS wayland e2e Dovovo6)
qtr_add_script_test(NAME e2e/wayland-chooser-parent-xwayland SCRIPT e2e/wayland-chooser-parent.sh ARGS xcb LABELS wayland e2e Dovovo6)
# The simple mode's Application: the desktop's window, named, and chosen again in its chooser.
qtr_add_script_test(NAME e2e/wayland-application-window SCRIPT e2e/wayland-application-window.sh LABELS wayland e2e Dovovo6)
# The advanced mode's window layer: "Choose..." offered and answered by the desktop's chooser.
qtr_add_script_test(NAME e2e/wayland-window-choose SCRIPT e2e/wayland-window-choose.sh LABELS wayland e2e Dovovo6)
# The screen-cast tokens file replaced by a pipe, a link to an endless device, a file of 100 MB.
qtr_add_script_test(NAME e2e/wayland-tokens-file SCRIPT e2e/wayland-tokens-file.sh LABELS wayland e2e Dovovo6)
