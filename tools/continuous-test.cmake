qtr_add_tool(continuous-test LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/continuous-test SCRIPT tools/tests-scripts/continuous-test.sh LABELS Dovovo6 e2e x11)
