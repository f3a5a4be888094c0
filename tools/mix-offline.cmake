qtr_add_tool(mix-offline LIBS QTRAudio2)
qtr_add_script_test(NAME tools/mix-offline SCRIPT tools/tests-scripts/mix-offline.sh LABELS QTRAudio2)
