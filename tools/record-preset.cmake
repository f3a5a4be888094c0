qtr_add_tool(record-preset LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/record-preset SCRIPT tools/tests-scripts/record-preset.sh LABELS Dovovo6 e2e x11)
qtr_add_script_test(NAME e2e/ctl-record SCRIPT tools/tests-scripts/ctl-record.sh LABELS Dovovo6 e2e x11)
