qtr_add_tool(dev-views LIBS QTRVideo2)
qtr_add_script_test(NAME tools/dev-views SCRIPT tools/tests-scripts/dev-views.sh LABELS QTRVideo2)
