# The layer inspector driven from outside the process through the interface map (DOVOVO6_UI_MAP).
qtr_add_script_test(NAME e2e/property-panels SCRIPT tools/tests-scripts/property-panels-e2e.sh LABELS e2e ui Dovovo6 COST 120)
