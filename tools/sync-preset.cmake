qtr_add_tool(sync-preset LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/sync-preset SCRIPT tools/tests-scripts/sync-preset.sh LABELS Dovovo6 x11)
