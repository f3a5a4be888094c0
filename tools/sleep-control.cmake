qtr_add_tool(sleep-control LIBS QTRVideo2 Qt6::Core)
qtr_add_script_test(NAME tools/sleep-control SCRIPT tools/tests-scripts/sleep-control.sh LABELS QTRVideo2)
