qtr_add_tool(prefs LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/prefs SCRIPT tools/tests-scripts/prefs.sh LABELS Dovovo6)
