# The test scripts' signals reach only the processes they started.
qtr_add_script_test(NAME tools/own-processes SCRIPT tools/tests-scripts/own-processes.sh LABELS scripts)
