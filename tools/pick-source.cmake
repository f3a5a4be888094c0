qtr_add_tool(pick-source LIBS QTRVideo2Views)
qtr_add_script_test(NAME tools/pick-source SCRIPT tools/tests-scripts/pick-source.sh LABELS QTRVideo2)
