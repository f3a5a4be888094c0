qtr_add_tool(settings-demo LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/settings-demo SCRIPT tools/tests-scripts/settings-demo.sh LABELS Dovovo6)
