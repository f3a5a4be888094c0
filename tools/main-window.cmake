# The main window driven from outside the process on its own display with a window manager.
qtr_add_script_test(NAME e2e/main-window SCRIPT tools/tests-scripts/main-window-e2e.sh LABELS e2e Dovovo6)
