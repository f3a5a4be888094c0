# The recorder's windows going and coming back around a recording, on X11 and on Wayland.
qtr_add_script_test(NAME e2e/hide-when-recording SCRIPT e2e/hide-when-recording.sh LABELS Dovovo6 e2e x11)
