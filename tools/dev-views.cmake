qtr_add_tool(dev-views LIBS QTRVideo2Views)
qtr_add_script_test(NAME tools/dev-views SCRIPT tools/tests-scripts/dev-views.sh LABELS QTRVideo2)
if(QTR_BUILD_TESTS)
  # It covers the shared display with a window and reads that window's colour back.
  set_tests_properties(tools/dev-views PROPERTIES RUN_SERIAL TRUE)
endif()
