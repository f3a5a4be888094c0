qtr_add_tool(event-tap LIBS QTRVideo2 Qt6::Core)
qtr_add_script_test(NAME tools/event-tap SCRIPT tools/tests-scripts/event-tap.sh LABELS QTRVideo2)
