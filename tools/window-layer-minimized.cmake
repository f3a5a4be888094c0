# A window layer whose window is minimised keeps the window's last picture and stays
# connected, and follows the window again once it is restored, in the running recorder.
qtr_add_script_test(NAME e2e/window-layer-minimized SCRIPT tools/tests-scripts/window-layer-minimized-e2e.sh LABELS e2e x11 ui Dovovo6)
