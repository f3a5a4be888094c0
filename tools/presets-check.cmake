qtr_add_tool(presets-check LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/presets-check SCRIPT tools/tests-scripts/presets-check.sh LABELS Dovovo6)
