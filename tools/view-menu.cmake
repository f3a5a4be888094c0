# The View menu driven from outside the process through the interface map (DOVOVO6_UI_MAP).
qtr_add_script_test(NAME e2e/view-menu SCRIPT tools/tests-scripts/view-menu-e2e.sh LABELS e2e Dovovo6)
