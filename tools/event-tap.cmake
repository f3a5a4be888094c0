qtr_add_tool(event-tap LIBS QTRVideo2 Dovovo6Core Qt6::Core)
qtr_add_script_test(NAME tools/event-tap SCRIPT tools/tests-scripts/event-tap.sh LABELS QTRVideo2)
qtr_add_script_test(NAME tools/event-tap-records SCRIPT tools/tests-scripts/event-tap-records.sh LABELS Dovovo6)
