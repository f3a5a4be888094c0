qtr_add_tool(permissions-dialog LIBS QTRShared2Views)
qtr_add_script_test(NAME tools/permissions-dialog SCRIPT tools/tests-scripts/permissions-dialog.sh LABELS QTRShared2)
