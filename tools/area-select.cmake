qtr_add_tool(area-select LIBS QTRVideo2Views)
qtr_add_script_test(NAME tools/area-select SCRIPT tools/tests-scripts/area-select.sh LABELS QTRVideo2)
