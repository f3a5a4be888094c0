qtr_add_tool(screens LIBS QTRShared2)
qtr_add_script_test(NAME tools/screens SCRIPT tools/tests-scripts/screens.sh LABELS QTRShared2)
