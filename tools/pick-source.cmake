qtr_add_tool(pick-source LIBS QTRVideo2 Qt6::Widgets)
qtr_add_script_test(NAME tools/pick-source SCRIPT tools/tests-scripts/pick-source.sh LABELS QTRVideo2)
