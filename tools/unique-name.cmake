qtr_add_tool(unique-name LIBS QTRShared2)
qtr_add_script_test(NAME tools/unique-name SCRIPT tools/tests-scripts/unique-name.sh LABELS QTRShared2)
