qtr_add_tool(add-layer LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/add-layer SCRIPT tools/tests-scripts/add-layer.sh LABELS Dovovo6 x11)
