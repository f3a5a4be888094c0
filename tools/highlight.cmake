qtr_add_tool(highlight LIBS QTRVideo2Views)
qtr_add_script_test(NAME tools/highlight SCRIPT tools/tests-scripts/highlight.sh LABELS QTRVideo2)
