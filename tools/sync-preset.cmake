qtr_add_tool(sync-preset LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/sync-preset SCRIPT tools/tests-scripts/sync-preset.sh LABELS Dovovo6 x11)
if(QTR_BUILD_TESTS)
  # It checks captured screen pixels: nothing else may draw on the shared display meanwhile.
  set_tests_properties(tools/sync-preset PROPERTIES RUN_SERIAL TRUE)
endif()
