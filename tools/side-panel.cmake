# The side panel driven from outside the process through the interface map (DOVOVO6_UI_MAP).
qtr_add_script_test(NAME e2e/side-panel SCRIPT tools/tests-scripts/side-panel-e2e.sh LABELS e2e x11 Dovovo6)
