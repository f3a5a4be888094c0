# The side panel driven from outside the process through the interface map (DOVOVO6_UI_MAP).
qtr_add_script_test(NAME e2e/side-panel SCRIPT tools/tests-scripts/side-panel-e2e.sh LABELS e2e x11 Dovovo6)
# The main window's toolbar and sidebar items, the image file panel, preset renames and
# removals, and the outline mode's expanded rows over a restart.
qtr_add_script_test(NAME e2e/side-panel-window SCRIPT tools/tests-scripts/side-panel-window-e2e.sh LABELS e2e x11 Dovovo6)
