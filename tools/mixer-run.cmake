qtr_add_tool(mixer-run LIBS QTRAudio2)
qtr_add_script_test(NAME tools/mixer-run SCRIPT tools/tests-scripts/mixer-run.sh LABELS QTRAudio2)
