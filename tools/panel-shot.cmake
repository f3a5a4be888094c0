qtr_add_tool(panel-shot LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/panel-shot SCRIPT tools/tests-scripts/panel-shot.sh LABELS ui Dovovo6)
