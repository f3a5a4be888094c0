qtr_add_tool(preview-preset LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/preview-preset SCRIPT tools/tests-scripts/preview-preset.sh LABELS Dovovo6 x11)
