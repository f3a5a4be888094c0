qtr_add_tool(compose LIBS QTRVideo2)
qtr_add_script_test(NAME tools/compose SCRIPT tools/tests-scripts/compose.sh LABELS QTRVideo2)
