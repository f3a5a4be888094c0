qtr_add_tool(update-check LIBS QTRVideo2 Qt6::Core)
qtr_add_script_test(NAME tools/update-check SCRIPT tools/tests-scripts/update-check.sh LABELS QTRVideo2)
