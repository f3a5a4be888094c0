qtr_add_tool(screen-source LIBS Dovovo6Core PkgConfig::XCB qtr_platform_screencapture)
qtr_add_script_test(NAME tools/screen-source SCRIPT tools/tests-scripts/screen-source.sh LABELS Dovovo6 x11)
if(QTR_BUILD_TESTS)
  # It sets the root colour and checks pixels of the shared display: nothing else may draw
  # on it meanwhile.
  set_tests_properties(tools/screen-source PROPERTIES RUN_SERIAL TRUE)
endif()
