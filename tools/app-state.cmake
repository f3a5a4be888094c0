qtr_add_tool(app-state LIBS QTRVideo2 Qt6::Widgets)
qtr_add_script_test(NAME tools/app-state SCRIPT tools/tests-scripts/app-state.sh LABELS QTRVideo2)
if(QTR_BUILD_TESTS)
  # It moves the focus between windows: another test's window on the shared display takes it.
  set_tests_properties(tools/app-state PROPERTIES RUN_SERIAL TRUE)
endif()
