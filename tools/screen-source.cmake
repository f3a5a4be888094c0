qtr_add_tool(screen-source LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/screen-source SCRIPT tools/tests-scripts/screen-source.sh LABELS Dovovo6)
