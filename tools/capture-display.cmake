qtr_add_tool(capture-display LIBS QTRVideo2 Qt6::Gui)
qtr_add_tool(x11-test-window LIBS PkgConfig::XCB)
qtr_add_script_test(NAME tools/capture-display SCRIPT tools/tests-scripts/capture-display.sh LABELS QTRVideo2)
if(QTR_BUILD_TESTS)
  # It checks the whole screen's pixels: nothing else may draw on the shared display meanwhile.
  set_tests_properties(tools/capture-display PROPERTIES RUN_SERIAL TRUE)
endif()
