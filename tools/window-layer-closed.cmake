# Window layers whose windows close (killed, closed by the window manager, unmapped then
# destroyed, closed while the layer was hidden, picked in the picker then killed, killed
# while recording) in the running recorder.
qtr_add_script_test(NAME e2e/window-layer-closed SCRIPT tools/tests-scripts/window-layer-closed-e2e.sh LABELS e2e x11 ui Dovovo6)
