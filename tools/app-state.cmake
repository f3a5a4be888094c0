qtr_add_tool(app-state LIBS QTRVideo2 Qt6::Widgets)
qtr_add_script_test(NAME tools/app-state SCRIPT tools/tests-scripts/app-state.sh LABELS QTRVideo2)
