qtr_add_tool(record-display LIBS QTRVideo2)
qtr_add_script_test(NAME tools/record-display SCRIPT tools/tests-scripts/record-display.sh LABELS QTRVideo2)
