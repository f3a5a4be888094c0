qtr_add_tool(pid-sim LIBS QTRShared2)
qtr_add_script_test(NAME tools/pid-sim SCRIPT tools/tests-scripts/pid-sim.sh LABELS QTRShared2)
