qtr_add_tool(store-presets LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/store-presets SCRIPT tools/tests-scripts/store-presets.sh LABELS Dovovo6)
