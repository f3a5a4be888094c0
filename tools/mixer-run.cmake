qtr_add_tool(mixer-run LIBS QTRAudio2)
qtr_add_script_test(NAME tools/mixer-run SCRIPT tools/tests-scripts/mixer-run.sh LABELS QTRAudio2)
if(QTR_BUILD_TESTS)
  # It plays and records on the shared test sinks: other tests' sound must not reach them.
  set_tests_properties(tools/mixer-run PROPERTIES RUN_SERIAL TRUE)
endif()
